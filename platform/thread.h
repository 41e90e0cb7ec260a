// Thread scheduling requests.
#pragma once

#include "platform/export.h"

struct SPlatThread;

/// Asks for above-normal priority for the calling thread. Unprivileged users usually may not
/// raise priority; then nothing changes and the result is false. Never fails loudly.
ZORV_PLAT_API bool Plat_RaiseThreadPriority();

/// Names the calling thread for debuggers and `top` (cut to the system's 15-byte limit).
ZORV_PLAT_API void Plat_SetThreadName(const char* utf8Name);

/// The calling thread's handle: the same pointer on every call from one thread, distinct for
/// threads alive at the same time. Plug-ins compare it with host service 73.
ZORV_PLAT_API SPlatThread* Plat_CurrentThread();
