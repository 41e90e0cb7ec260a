// The tap on the touch overlay's menu element.
//
// Which touches began this step is learnt by comparing the host's touch ids with those seen at the
// previous step.
#include "host/frontend/touch_overlay.h"

#include "host/config/config_settings.h"
#include "host/shell/touch_input.h"

#include <algorithm>

namespace
{
bool Contains(const std::vector<uint64_t>& ids, uint64_t id)
{
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

int32_t FrontEnd_PollTouchMenuButton(CZorvaneFrontEnd& frontEnd, const CTouchInput& touch)
{
  std::vector<uint64_t> begun, current;
  for (uint32_t i = 0; i < touch.PointCount(); ++i)
  {
    current.push_back(touch.Point(i).id);
    if (!Contains(frontEnd.m_overlayKnownTouches, touch.Point(i).id))
      begun.push_back(touch.Point(i).id);
  }
  frontEnd.m_overlayKnownTouches = current;
  if (g_Settings.Input.TouchUI != 1 || !FrontEnd_PrepareTouchLayout(frontEnd))
  {
    frontEnd.m_overlayTapId = 0;
    return 0;
  }
  if (frontEnd.m_overlayTapId == 0)
  {
    for (uint32_t i = 0; i < touch.PointCount(); ++i)
    {
      const STouchPoint& p = touch.Point(i);
      if (Contains(begun, p.id) && FrontEnd_HitsTouchMenuElement(frontEnd, p.startX, p.startY, p.radius))
      {
        // A touch that begins and ends between two steps is seen only once: it is inside from
        // the start, or a quick tap would never count.
        frontEnd.m_overlayTapId = p.id;
        frontEnd.m_overlayTapInside = FrontEnd_HitsTouchMenuElement(frontEnd, p.x, p.y, p.radius);
        break;
      }
    }
    return 0;
  }
  for (uint32_t i = 0; i < touch.PointCount(); ++i)
  {
    const STouchPoint& p = touch.Point(i);
    if (p.id != frontEnd.m_overlayTapId)
      continue;
    frontEnd.m_overlayTapInside = FrontEnd_HitsTouchMenuElement(frontEnd, p.x, p.y, p.radius);
    return 0;
  }
  frontEnd.m_overlayTapId = 0;
  return frontEnd.m_overlayTapInside ? 1 : 0;
}

bool FrontEnd_TouchActive()
{
  return Host_GetTouchInput().PointCount() > 0;
}
