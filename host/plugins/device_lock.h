// The device lock: it belongs with the devices it guards, below the window shell and the frame
// loop that take it too.
#pragma once

#include "base/lock_rank.h"

/// The device lock (recursive): every input plug-in call, a display-owning video plug-in's
/// message pump and the pointer sums that mouse moves write.
CRankedRecursiveMutex& Host_GetDeviceLock();
