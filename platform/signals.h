// Termination signals turned into an orderly quit: SIGTERM and SIGINT are taken by a watcher
// thread, which calls the host's function (the host then closes its main window).
#pragma once

#include "platform/export.h"

/// Called on the watcher thread for each SIGTERM or SIGINT.
using PlatQuitSignalFn = void (*)(void* user);

/// Blocks SIGTERM and SIGINT in the calling thread (and the threads it starts later) and starts
/// the watcher. Call on the main thread before other threads start. False when it could not start.
ZORV_PLAT_API bool Plat_StartQuitSignalWatch(PlatQuitSignalFn fn, void* user);
/// Stops the watcher and restores the signal mask. Safe when it was never started.
ZORV_PLAT_API void Plat_StopQuitSignalWatch();
