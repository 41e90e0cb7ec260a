// The audio capture extension Zorvane_Other_MMDev_Multi: the sound server's sources listed as
// capture devices (monitors of outputs count as loopback) and the table the host asks slot 97 for.
//
// Deliberate deviations from the design this follows:
// - The first enumeration releases an earlier capture without lowering the initialisation count
//   (otherwise Init would undo the plug-in's own initialisation).
// - Device names are "description (source name)", the names the sound server gives.
#pragma once

#include "plugin_api/extension_api.h"
#include "plugin_api/plugin_api.h"

/// Fills the record (other slots zeroed) and counts one initialisation.
void MMDevPlugin_FillRecord(SZorvanePluginRecord* record, const SZorvaneHostApi* host);
/// The extension table (filled by the first MMDevPlugin_FillRecord).
const SMMDevApi* MMDevPlugin_GetApi();
