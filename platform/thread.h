// Thread scheduling requests.
#pragma once

#include "platform/export.h"

/// Asks for above-normal priority for the calling thread. Unprivileged users usually may not
/// raise priority; then nothing changes and the result is false. Never fails loudly.
ZORV_PLAT_API bool Plat_RaiseThreadPriority();

/// Names the calling thread for debuggers and `top` (cut to the system's 15-byte limit).
ZORV_PLAT_API void Plat_SetThreadName(const char* utf8Name);
