// Inside the recording video plug-in.
#pragma once

#include "plugin_api/plugin_api.h"
#include "testing/fake_video/fake_video.h"

#include <string>
#include <vector>

/// The table slot 97 hands out.
extern const SFakeVideoControl g_fakeVideoControl;
/// Slots 3-41, 100 and 101.
void FakeVideo_FillSlots(SZorvanePluginRecord* record);
/// Slot 98: releases what is left.
void FakeVideo_Unload();
