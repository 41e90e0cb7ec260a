// The audio plug-in's record filler, shared by the plug-in's exports and the tests that drive the
// slots in-process.
#pragma once

#include "audio_directsound/sound_output.h"

#include "plugin_api/plugin_api.h"

struct SDSoundDevice;

/// Keeps `host` and fills the record: slots 0-3 and 42-48, every other slot null.
void DSoundPlugin_FillRecord(SZorvanePluginRecord* record, const SZorvaneHostApi* host);

/// Tests: the device the next open makes (null: the platform's), and whether it gets a thread.
void DSoundPlugin_SetOutputFactory(SoundOutputFactory factory, bool startThread);

/// Tests: the open device, or null.
SDSoundDevice* DSoundPlugin_GetDevice();
