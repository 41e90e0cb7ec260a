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
