// The front end's side of touch input in the menu: the touch regions of the rows drawn this frame,
// the touches released since the last frame, the swipe sums of touches outside the overlay, and
// the twelve on-screen menu buttons. Nothing here acts unless "TouchUI" is 1. Main thread.
#pragma once

#include "host/frontend/frontend.h"

/// Appends `id` to the touches released this frame.
void FrontEnd_QueueTouchRelease(CZorvaneFrontEnd& frontEnd, uint64_t id);
/// The host's swipe sums of this step: `reset` (the menu shows) zeroes the sums and the swipe id,
/// otherwise they add up. The x motion of a swipe touch is the drag offset of the menu buttons' swipe
/// gestures; it returns to 0 when no such touch is left (id 0).
void FrontEnd_AddSwipe(CZorvaneFrontEnd& frontEnd, float x, float y, uint64_t id, bool reset);
/// Start of a frame: this frame's release list becomes the previous one and is emptied.
void FrontEnd_SwapTouchReleases(CZorvaneFrontEnd& frontEnd);

/// Appends a touch region of a menu row (its flags as the row's handler answers them); its index,
/// or -1 when "TouchUI" is not 1.
int32_t FrontEnd_AddTouchRegion(CZorvaneFrontEnd& frontEnd, const STouchRegion& region);
/// The selected row's touch flags show their buttons this frame: 2 accept, 4 back, 8 the four
/// arrows, 0x10 exit (only with content loaded), 0x100 mode and the single arrows.
void FrontEnd_ShowTouchButtonsForRow(CZorvaneFrontEnd& frontEnd, int32_t flags, bool contentLoaded);

/// What the menu tells the buttons about this frame's layout.
struct STouchButtonFrame
{
  float uiWidth = 0.0f, uiHeight = 0.0f;
  bool portrait = false;
  float cameraX = 0.0f, cameraY = 0.0f; ///< the menu's camera, for the slider's place
  bool editorHoldsSelection = false;    ///< the touch-layout editor owns the touches
  int32_t selectedRowFlags = 0;         ///< the selected row's touch flags (0x80: no swipes)
};
/// Lays the buttons out for this frame, turns taps, holds and swipes on them into UI input bits
/// for the next input step, and returns true when a button holds a touch (the rows then ignore it).
bool FrontEnd_LayoutTouchMenuButtons(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem,
                                     const STouchButtonFrame& frame);
/// Draws the buttons (and the value slider, which writes the setting while it is dragged) at `alpha`.
void FrontEnd_DrawTouchMenuButtons(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video,
                                   CZorvaneTextSystem* textSystem, const STouchButtonFrame& frame, float alpha);
/// The value the slider stores for track position t (0..1) of `desc`: snapped to its step and held
/// to its range. False when the range is empty.
bool FrontEnd_SliderValue(const SSettingDesc& desc, double t, double* value);
