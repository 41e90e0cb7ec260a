// The bindings hook-up: what the configuration reader and the input bindings read of the running
// host. Main thread.
#pragma once

/// Connects the configuration reader and the input bindings to the host (input plug-in, the
/// machine's input map and settings, the running machine).
void Host_InstallConfigHooks();
