// The machine plug-in's process-wide state and its machine interface table.
#pragma once

#include "machine_ki/board/ki_settings.h"
#include "plugin_api/plugin_api.h"

#include <span>

/// The host service table handed to ZorvanePlugin_Init (null before).
const SZorvaneHostApi* KIPlugin_Host();
/// The plug-in's settings (values persist across machine objects).
CKISettings& KIPlugin_Settings();
/// The machine interface table (record slot 111).
const SMachineApi* KIPlugin_GetMachineApi();
/// Writes one log line through the host (nothing before Init).
void KIPlugin_Log(int32_t level, const char* text);
