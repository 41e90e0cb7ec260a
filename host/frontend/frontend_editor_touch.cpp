// The touch the touch-layout editor waits for: the first touch after a pick or place began is
// followed until it is lifted, which finishes the pick or the place.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_controls.h"

#include "host/config/config_settings.h"
#include "host/shell/touch_input.h"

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
