// Netplay's modes and its state queries. The modes are process-wide atomics: 0 none, 1 host,
// 2 client. Anything may ask for a mode; only the frame step's settling makes it the active one.
#pragma once

#include "host/plugins/host_state.h"

/// Settled (requested equals active) and not 0. Host entry 48.
bool Net_IsActive();
/// Settled and hosting. Host entry 49.
bool Net_IsHosting();
