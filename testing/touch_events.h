// Tests' way into the host's touch input: one window touch event (UI units on a window whose client
// size equals the UI size), queued, taken and applied at once, as a frame step would.
#pragma once

#include "host/shell/touch_input.h"
#include "platform/message.h"

#include <cstdint>
#include <vector>

/// A mapping with the client and the UI both `width` x `height`.
inline STouchMapping TestTouch_Mapping(float width, float height)
{
  STouchMapping map;
  map.clientWidth = map.uiWidth = width;
  map.clientHeight = map.uiHeight = height;
  map.haveVideo = true;
  return map;
}

/// Touch `id` goes down, moves or goes up (PlatTouch_*) at (x, y).
inline void TestTouch_Send(uint32_t id, uint32_t flags, float x, float y, const STouchMapping& map,
                           const STouchInputSettings& settings, const STouchFrontEnd& frontEnd)
{
  // Window touch positions come in hundredths of a pixel.
  const SPlatTouchInput in{int32_t(x * 100.0f), int32_t(y * 100.0f), id, flags};
  CTouchInput& touch = Host_GetTouchInput();
  touch.QueueTouchInputs(&in, 1);
  std::vector<STouchEvent> downMove, up;
  touch.TakeEvents(downMove, up);
  touch.ApplyEvents(downMove, map, settings, frontEnd);
  touch.ApplyEvents(up, map, settings, frontEnd);
}
