// The front end's calls into the on-screen controls: the controller diagram, the on-screen
// keyboard prompt, touch regions and menu buttons, the touch-layout editor's drag tracking and the
// About show.
#pragma once

#include "plugin_api/plugin_record.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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
/// Follows this frame's touches for the layout editor's free transform (m_gestures): marks each
/// touch that goes down beside another, takes the first marked touch's movement from its start,
/// and a lone touch's motion since the last frame. Outside touch UI everything is cleared.
void FrontEnd_TrackTransformGestures(CZorvaneFrontEnd& frontEnd);
/// Starts waiting for a touch in `mode` (kEditorTouch_*), forgetting any earlier one.
void FrontEnd_BeginEditorTouch(CZorvaneFrontEnd& frontEnd, int32_t mode);
/// Ends the editor's touch modes and clears what they tracked.
void FrontEnd_EndEditorTouch(CZorvaneFrontEnd& frontEnd);
/// Starts About show `type` (1 the scrolling page over blue, 2 colour flashes to the music's level)
/// after stopping any running one. Other types run nothing; a tune or page that does not unpack
/// leaves the show without it.
void About_PlaySecretSound(CZorvaneFrontEnd& frontEnd, int32_t type);
/// Stops the About show and its sound.
void About_StopSecretSound(CZorvaneFrontEnd& frontEnd);
/// Draws the About show while it runs (not in portrait); the flashes end when their tune does.
void About_DrawShow(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);

/// One line of a show page: where its text starts, how many units it has and how many line feeds
/// come before it.
struct SAboutPageLine
{
  size_t start = 0, length = 0;
  uint32_t lineNumber = 0;
};
/// Splits a page of `count` units (up to a zero unit) into its non-empty lines: a line starts at
/// the first unit other than tab, line feed, carriage return and space, and ends before the next
/// line feed, carriage return or zero.
std::vector<SAboutPageLine> About_SplitPage(const char16_t* units, size_t count);
