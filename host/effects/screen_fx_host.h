// Where the rest of the host meets the screen-effect object: the device hooks and a change of
// configuration.
#pragma once

#include "host/effects/screen_fx.h"

class CZorvaneConfig;

/// The context ScreenFX_Load uses: the plug-in set's video record, the program folder, the video
/// device's state and "ScreenEffectForceHDR".
SScreenFXContext ScreenFX_CurrentContext();

/// The video device just opened: loads the configured "ScreenEffect" (a failure is logged) and
/// applies the stored option values.
void ScreenFX_OnVideoOpened();
/// The video device is about to close: stores the option values, then unloads the effect.
void ScreenFX_OnVideoClosing();
/// A configuration change named `name` (null or empty: none) as the effect: loads it and applies
/// the stored option values, or unloads an effect that has passes.
void ScreenFX_FollowConfiguration(CZorvaneConfig& config, const char16_t* name);
