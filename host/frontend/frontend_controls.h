// The front end's calls into the on-screen controls: the controller diagram, the on-screen
// keyboard prompt, touch regions and menu buttons, the touch-layout editor's drag tracking and the
// About show. They are drawn and driven by the controls; until those exist each call does nothing.
#pragma once

#include "plugin_api/plugin_record.h"

#include <cstdint>

class CZorvaneFrontEnd;

/// Draws the controller diagram at `align` and `scale`.
void UI_DrawControllerDiagram(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, int32_t align,
                              float scale);
/// Draws the on-screen keyboard prompt while it is open (frontend_prompt.h has the rest).
void FrontEnd_DrawTextPrompt(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);
/// Resets the press highlight and time of the touch menu buttons.
void FrontEnd_ResetTouchMenuButtons(CZorvaneFrontEnd& frontEnd);
/// Follows the touch-layout editor's pending drag for this frame.
void FrontEnd_TrackEditorDrag(CZorvaneFrontEnd& frontEnd);
/// Stops the About show and its sound.
void About_StopSecretSound(CZorvaneFrontEnd& frontEnd);
/// Draws the About show while it runs.
void About_DrawShow(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);
