// Monotonic time and sleeping.
#pragma once

#include "platform/export.h"

/// Milliseconds on a monotonic clock (unaffected by wall-clock changes), with sub-millisecond
/// resolution. Only differences are meaningful. Any thread.
ZORV_PLAT_API double Plat_GetTimeMs();

/// Sleeps at least `ms` milliseconds (returns at once for 0 or less). Any thread.
ZORV_PLAT_API void Plat_SleepMs(double ms);

/// Sleeps until Plat_GetTimeMs() reaches `deadlineMs` (returns at once when it has passed).
ZORV_PLAT_API void Plat_SleepUntilMs(double deadlineMs);
