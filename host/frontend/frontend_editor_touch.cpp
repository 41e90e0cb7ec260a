// The touch the touch-layout editor waits for: the first touch after a pick or place began is
// followed until it is lifted, which finishes the pick or the place. Also the gestures of its free
// transform: a second finger's movement, or one finger's motion.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_controls.h"

#include "host/config/config_settings.h"
#include "host/shell/touch_input.h"

#include <algorithm>

namespace
{
template <size_t N>
bool Holds(const std::array<uint64_t, N>& ids, uint32_t count, uint64_t id)
{
  return std::find(ids.begin(), ids.begin() + count, id) != ids.begin() + count;
}
} // namespace

void FrontEnd_BeginEditorTouch(CZorvaneFrontEnd& frontEnd, int32_t mode)
{
  FrontEnd_EndEditorTouch(frontEnd);
  frontEnd.m_editorPending = mode;
}

void FrontEnd_EndEditorTouch(CZorvaneFrontEnd& frontEnd)
{
  frontEnd.m_editorPending = 0;
  frontEnd.m_editorFinished = 0;
  frontEnd.m_editorTracking = false;
  frontEnd.m_editorTouchId = 0;
  frontEnd.m_editorTouch[0] = frontEnd.m_editorTouch[1] = frontEnd.m_editorTouch[2] = 0.0f;
}

void FrontEnd_TrackEditorDrag(CZorvaneFrontEnd& frontEnd)
{
  if (frontEnd.m_editorPending == 0)
    return;
  const CTouchInput& touch = Host_GetTouchInput();
  if (!frontEnd.m_editorTracking)
  {
    if (g_Settings.Input.TouchUI != 1 || touch.PointCount() == 0)
      return;
    frontEnd.m_editorTracking = true;
    frontEnd.m_editorTouchId = touch.Point(0).id;
  }
  for (uint32_t i = 0; i < touch.PointCount(); ++i)
  {
    const STouchPoint& p = touch.Point(i);
    if (p.id != frontEnd.m_editorTouchId)
      continue;
    frontEnd.m_editorTouch[0] = p.x;
    frontEnd.m_editorTouch[1] = p.y;
    frontEnd.m_editorTouch[2] = p.radius;
    return;
  }
  // The tracked touch was lifted: the pick or place is done; its last place stays recorded.
  frontEnd.m_editorFinished = frontEnd.m_editorPending;
  frontEnd.m_editorPending = 0;
  frontEnd.m_editorTracking = false;
}

void FrontEnd_TrackTransformGestures(CZorvaneFrontEnd& frontEnd)
{
  SEditorGestures& g = frontEnd.m_gestures;
  if (g_Settings.Input.TouchUI != 1)
  {
    g = SEditorGestures{};
    return;
  }
  const CTouchInput& touch = Host_GetTouchInput();
  const uint32_t count = std::min<uint32_t>(touch.PointCount(), SEditorGestures::kMaxMarked);
  // Marks that outlive their touch go; a new touch beside another one is marked.
  SEditorGestures next;
  bool olderDown = false;
  for (uint32_t i = 0; i < count; ++i)
    olderDown = olderDown || Holds(g.known, g.knownCount, touch.Point(i).id);
  for (uint32_t i = 0; i < count; ++i)
  {
    const STouchPoint& p = touch.Point(i);
    const bool isNew = !Holds(g.known, g.knownCount, p.id);
    if (Holds(g.marked, g.markedCount, p.id) || (isNew && (olderDown || i > 0)))
      next.marked[next.markedCount++] = p.id;
    next.known[next.knownCount++] = p.id;
  }
  next.pointCount = count;
  for (uint32_t i = 0; i < count && !next.gesture; ++i)
  {
    const STouchPoint& p = touch.Point(i);
    if (!Holds(next.marked, next.markedCount, p.id))
      continue;
    next.gesture = true;
    next.gestureDx = p.x - p.startX;
    next.gestureDy = p.y - p.startY;
  }
  if (count == 1)
  {
    const STouchPoint& p = touch.Point(0);
    if (g.haveLast && g.lastId == p.id)
      next.moveDx = p.x - g.lastX, next.moveDy = p.y - g.lastY;
    next.haveLast = true;
    next.lastId = p.id;
    next.lastX = p.x;
    next.lastY = p.y;
  }
  g = next;
}
