// Touch releases and swipe sums.
#include "host/frontend/touch_controls.h"

#include "host/config/config_settings.h"

// Gathers released touches in list 0 and moves them to list 1 at the swap, so readers of list 1
// see them one frame later, and adds up swipe motion.
void FrontEnd_QueueTouchRelease(CZorvaneFrontEnd& frontEnd, uint64_t id)
{
  if (g_Settings.Input.TouchUI != 1)
    return;
  frontEnd.m_touchReleased[0].push_back(id);
}

void FrontEnd_AddSwipe(CZorvaneFrontEnd& frontEnd, float x, float y, uint64_t id, bool reset)
{
  // Runs before the early return, so the drag offset keeps growing while a reset clears the sums.
  frontEnd.m_touchDragOffset = id != 0 ? frontEnd.m_touchDragOffset + x : 0.0f;
  if (reset)
  {
    frontEnd.m_swipeSum[0] = frontEnd.m_swipeSum[1] = 0.0f;
    frontEnd.m_swipeId = 0;
    return;
  }
  frontEnd.m_swipeSum[0] += x;
  frontEnd.m_swipeSum[1] += y;
  frontEnd.m_swipeId = id;
}

void FrontEnd_SwapTouchReleases(CZorvaneFrontEnd& frontEnd)
{
  frontEnd.m_touchReleased[1].swap(frontEnd.m_touchReleased[0]);
  frontEnd.m_touchReleased[0].clear();
}
