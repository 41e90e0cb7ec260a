// The menu's side of the touch UI: the touch regions of its rows, taps on them, which row a touch
// presses, the on-screen menu buttons for the selected row, and touch drags moving the camera and
// scrolling. Only with "TouchUI" 1. Main thread.
#pragma once

#include "host/menu/menu.h"

#include "host/frontend/touch_controls.h"

/// The tap callback of every row's touch region: the menu's pending tap (read by the next input
/// step) and, for rows other than directories, a fresh start of the description popup.
void Menu_OnTouchRegionTapped(CZorvaneFrontEnd& frontEnd, const STouchRegion& region);
/// Adds the touch region of `item` (a row of `node`) with `flags`, which the row's handler may
/// replace; the selected row's flags also bring up their on-screen buttons. The region's index.
int32_t Menu_AddRowTouchRegion(CZorvaneFrontEnd& frontEnd, CZorvaneMenu* menu, SMenuNode& node,
                               const SMenuDrawItem& item, uint32_t flags, int32_t value);
/// This frame's layout for the on-screen menu buttons.
STouchButtonFrame Menu_TouchButtonFrame(const CZorvaneMenu& menu, const SMenuDrawContext& ctx);
/// Lays the on-screen buttons out, runs the taps of rows whose touch was released since the last
/// frame, and records on each row's node the touch now pressing it. True when the buttons took
/// the touch.
bool Menu_TrackTouches(CZorvaneMenu& menu, CZorvaneFrontEnd& frontEnd, const SMenuDrawContext& ctx);
/// A row pressed this frame is drawn darker and yellower; a selected row's label region (flag
/// 0x40) loses its blue. True when the colour changed.
bool Menu_ApplyTouchColour(const CZorvaneMenu& menu, const CZorvaneFrontEnd& frontEnd, const SMenuDrawItem& item,
                           float* colour);
/// What a list drawn row by row (not through the menu's own rows) keeps per row to follow touches.
struct SMenuTouchRowState
{
  uint64_t stamp = 0;   ///< touch-frame counter of the last frame a touch was over the row; 0 never
  uint64_t touchId = 0; ///< that touch
  uint8_t tapped = 0;   ///< that touch was released on the previous frame
  uint8_t touched = 0;  ///< a touch is over the row on this frame
};
/// Follows the touches over row `row` at (x, y, w, h) into `rows[row]` (grown as needed): a row a
/// touch presses is `touched`, a row whose touch was just released is `tapped`. Call it once per
/// row per frame, after the menu's touch tracking. The row index, or -1 (its state untouched) outside
/// the touch UI, for a negative row, while an on-screen menu button holds a touch, or while the
/// touch-layout editor waits for a touch.
int32_t Menu_TrackRowTouch(CZorvaneFrontEnd& frontEnd, std::vector<SMenuTouchRowState>& rows, int32_t row, float x,
                           float y, float w, float h);
/// Touch motion of this frame moves the camera (dragX, dragY) and the scroll, unless the on-screen
/// buttons hold the touch.
void Menu_IntegrateTouchDrag(CZorvaneMenu& menu, CZorvaneFrontEnd& frontEnd, bool buttonsTookTouch);
