// The front end's calls into the on-screen controls: the controller diagram, the on-screen
// keyboard prompt, touch regions and menu buttons, the touch-layout editor's drag tracking and the
// About show. They are drawn and driven by the controls; until those exist each call does nothing.
#pragma once

#include "plugin_api/plugin_record.h"

#include <cstdint>

class CZorvaneFrontEnd;

/// Draws the input diagram: the controller picture `scale` x 256 units wide with a leader line and
/// a label of device 0's bindings for each of the 21 inputs, the whole box placed at `align`
/// (0 centre, 1 top left, 2 bottom left, 3 top right, 4 bottom right, 5 left, 6 right, 7 top,
/// 8 bottom; 8 units from the edges; other values at the corner).
void UI_DrawControllerDiagram(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, int32_t align,
                              float scale);
/// Draws the on-screen keyboard prompt while it is open (frontend_prompt.h has the rest).
void FrontEnd_DrawTextPrompt(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);
/// Resets the press highlight and time of the touch menu buttons.
void FrontEnd_ResetTouchMenuButtons(CZorvaneFrontEnd& frontEnd);
/// What the touch-layout editor waits for a touch to do: pick a control, or place one.
inline constexpr int32_t kEditorTouch_Pick = 1;
inline constexpr int32_t kEditorTouch_Place = 2;
/// Follows the touch-layout editor's pending touch for this frame: with one pending and none
/// tracked, the first touch (touch UI only) is tracked; its position and radius are copied while
/// it lasts; when it is gone the pending mode becomes the finished one.
void FrontEnd_TrackEditorDrag(CZorvaneFrontEnd& frontEnd);
/// Starts waiting for a touch in `mode` (kEditorTouch_*), forgetting any earlier one.
void FrontEnd_BeginEditorTouch(CZorvaneFrontEnd& frontEnd, int32_t mode);
/// Ends the editor's touch modes and clears what they tracked.
void FrontEnd_EndEditorTouch(CZorvaneFrontEnd& frontEnd);
/// Stops the About show and its sound.
void About_StopSecretSound(CZorvaneFrontEnd& frontEnd);
/// Draws the About show while it runs.
void About_DrawShow(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);
