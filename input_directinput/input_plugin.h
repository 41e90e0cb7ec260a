// The input plug-in's record filler, shared by the plug-in's exports and the tests that drive the
// slots in-process.
#pragma once

#include "input_directinput/input_backend.h"

#include "plugin_api/plugin_api.h"

struct SInputContext;

/// Keeps `host` and fills the record: slots 0-3 and 50-71 (69 null), every other slot null.
void InputPlugin_FillRecord(SZorvanePluginRecord* record, const SZorvaneHostApi* host);

/// Tests: the device layer the next open uses (null: the platform's).
void InputPlugin_SetBackendFactory(InputBackendFactory factory);

/// Tests: the open context, or null.
SInputContext* InputPlugin_GetContext();
