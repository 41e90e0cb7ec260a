// The process-wide records of the start-up.
#include "host/plugins/host_state.h"

SHostState g_Host;
std::atomic<int32_t> sNetModeRequested{0};
std::atomic<int32_t> sNetModeActive{0};
SCommandLineValues g_CmdLine;

// The version section: found in the program file by its marker, read at start-up.
__attribute__((section(".zorver"), used))
const SZorvVersionSection g_ZorvVersionSection = {"ZOR_BUILD_VER_MARKER_8163FAB7", "1.01", {}};
