// The per-frame step of the front end and the animated background behind the menu.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/touch_controls.h"
#include "host/frontend/touch_overlay.h"
#include "host/frontend/ui_draw.h"

#include "host/config/config_settings.h"
#include "host/plugins/host_api.h"
#include "host/shell/window_shell.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
// One call advances the front end by a frame: clock and UI size are set first, then touch state is
// rolled over, gestures are tracked and the screen is drawn from back to front. Without a menu the
// frame ends early, after the touch overlay and the general overlays. With one, background, menu,
// input help and dialog share a single visibility value, and the menu clock moves on after they
// are drawn. That last step is also where a closing menu is finished.
void ReadUISize(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  float w = 640.0f, h = 480.0f;
  if (video && video->VideoPlugin_GetUISize)
    video->VideoPlugin_GetUISize(&w, &h);
  frontEnd.m_uiWidth = w;
  frontEnd.m_uiHeight = h;
  // A height of 0 gives an aspect of 0 instead of a division by zero.
  frontEnd.m_uiAspect = h > 0.0f ? w / h : 0.0f;
  frontEnd.m_portrait = h > w;
}

void StartTouchBookkeeping(CZorvaneFrontEnd& frontEnd)
{
  frontEnd.m_touchButtonMask = 0;
  FrontEnd_ClearFrameDescription(frontEnd);
  // The last frame's values must be saved before they are zeroed, or comparisons between frames
  // would see nothing.
  frontEnd.m_touchButtonFramePrev[0] = frontEnd.m_touchButtonFrame[0];
  frontEnd.m_touchButtonFramePrev[1] = frontEnd.m_touchButtonFrame[1];
  frontEnd.m_touchButtonFrame[0] = frontEnd.m_touchButtonFrame[1] = 0;
  FrontEnd_SwapTouchReleases(frontEnd);
  frontEnd.m_touchRegions.clear();
}

// Touch scroll follows its target at a rate proportional to the frame delta (full catch-up
// after 100 ms), so it settles at the same speed whatever the frame rate.
void SmoothTouchScroll(CZorvaneFrontEnd& frontEnd, double delta)
{
  if (g_Settings.Input.TouchUI != 1)
  {
    // Motion is cleared so that none is left over when touch is turned off; m_touchScroll keeps
    // its value.
    std::fill(std::begin(frontEnd.m_touchMotion), std::end(frontEnd.m_touchMotion), 0.0f);
    return;
  }
  Host_CollectTouchMotion(frontEnd.m_touchMotion, delta);
  const float target = 0.0f;
  const float gap = target - frontEnd.m_touchScroll;
  // The factor is capped at 1 so a long frame lands on the target without overshooting. From 40, a
  // delta of 25 ms moves a quarter of the way, to 30.
  if (std::fabs(gap) >= 0.001f)
    frontEnd.m_touchScroll += gap * float(std::min(delta / 100.0, 1.0));
  const SFrontEndMenuOps& ops = FrontEnd_GetMenuOps();
  // Added after the easing, so the menu's own offset is not damped until the next frame.
  if (frontEnd.m_menu && ops.scrollOffset)
    frontEnd.m_touchScroll += ops.scrollOffset(frontEnd.m_menu);
}

void DrawOverlays(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  FrontEnd_DrawTextPrompt(frontEnd, video);
  FrontEnd_DrawNotifications(frontEnd, video);
  FrontEnd_DrawStatusBanner(frontEnd, video);
}

bool HeldInputEverSeen(CZorvaneFrontEnd& frontEnd)
{
  // FrontEnd_SetHeldInputMask adds bits to m_heldSeen under this lock and removes none, so letting
  // go of an input does not turn the answer back to false.
  std::lock_guard lock(frontEnd.m_heldLock);
  return frontEnd.m_heldSeen != 0;
}

float MenuVisibility(const CZorvaneFrontEnd& frontEnd)
{
  float v = float(std::min(frontEnd.m_menuTime / kMenuFadeMs, 1.0));
  // Taking the smaller value avoids a jump when closing interrupts the fade-in. Closed at half
  // visibility, the menu rises to 0.75, where both ramps meet, and then falls to 0.
  if (frontEnd.m_flags & kUIFlag_MenuClosing)
    v = std::min(v, 1.0f - float(std::min(frontEnd.m_closeTime / kMenuFadeMs, 1.0)));
  return v;
}

void DrawMenu(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem, float v)
{
  const SFrontEndMenuOps& ops = FrontEnd_GetMenuOps();
  if (!frontEnd.m_menu)
    return;
  if (ops.refreshVisibleRows)
    ops.refreshVisibleRows(frontEnd.m_menu, frontEnd.m_menuTime);
  if (ops.updateDraw)
    ops.updateDraw(frontEnd.m_menu, video, textSystem, frontEnd, frontEnd.m_flags, 0.0f, 0.0f, Host_GetUIScale(),
                   frontEnd.m_menuTime, frontEnd.m_frameDelta, v);
}

void AdvanceMenuClock(CZorvaneFrontEnd& frontEnd, double delta)
{
  frontEnd.m_menuTime += delta;
  if (!(frontEnd.m_flags & kUIFlag_MenuClosing))
    return;
  // Tested before the time is added, so the menu is drawn once at visibility 0 before the close is
  // finished.
  if (frontEnd.m_closeTime >= kMenuFadeMs)
    FrontEnd_FinishClose(frontEnd);
  else
    frontEnd.m_closeTime += delta;
}
} // namespace

double FrontEnd_Now()
{
  const SFrontEndHostHooks& hooks = FrontEnd_GetHostHooks();
  return hooks.now ? hooks.now() : Host_GetTimeMS();
}

void FrontEnd_Frame(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
                    double nowMs)
{
  // After a stall the animations move by the cap at most. The clock still takes the full nowMs, so
  // the lost time is not made up later.
  const double delta = std::min(nowMs - frontEnd.m_uiClock.load(), kFrontEndMaxFrameDelta);
  frontEnd.m_uiClock.store(nowMs);
  frontEnd.m_frameDelta = delta;
  frontEnd.m_frameCount += 1;
  frontEnd.m_inputHelpShown = 0.0f;
  frontEnd.m_videoRecord = video;
  ReadUISize(frontEnd, video);
  if (frontEnd.m_showControllerDiagram)
  {
    // Drawn first so everything else lies over it. It sets its own text style, hence the outline
    // reset that follows.
    UI_DrawControllerDiagram(frontEnd, video, g_Settings.Input.OLAnchor, g_Settings.Input.OLScale * 1.5f);
    UI_ResetTextOutline(video);
  }
  StartTouchBookkeeping(frontEnd);
  SmoothTouchScroll(frontEnd, delta);
  if (HeldInputEverSeen(frontEnd))
    FrontEnd_DrawHeldInputHint(frontEnd, video);
  FrontEnd_TrackEditorDrag(frontEnd);
  FrontEnd_TrackTransformGestures(frontEnd);
  if (!(frontEnd.m_flags & kUIFlag_MenuShown))
  {
    if (g_Settings.Input.TouchUI == 1)
      FrontEnd_DrawTouchOverlay(frontEnd, video, nullptr);
    DrawOverlays(frontEnd, video);
    return;
  }
  UI_ResetTextOutline(video);
  const float v = MenuVisibility(frontEnd);
  FrontEnd_DrawMenuBackground(frontEnd, video, v);
  DrawMenu(frontEnd, video, textSystem, v);
  if (v > 0.0f)
  {
    FrontEnd_DrawInputHelp(frontEnd, video, frontEnd.m_uiWidth, frontEnd.m_uiHeight, v);
    // Cleared before the dialog is drawn, since AddButtons fills it again for a dialog with touch
    // buttons; buttons of a finished dialog would otherwise linger.
    frontEnd.m_dialogButtons[0] = 0;
    if (frontEnd.m_flags & kUIFlag_DialogOpen)
      FrontEnd_DrawDialog(frontEnd, video, v);
  }
  // Runs after drawing because it may finish the close, while the steps above rely on the flags
  // and times the frame began with.
  AdvanceMenuClock(frontEnd, delta);
  DrawOverlays(frontEnd, video);
  About_DrawShow(frontEnd, video);
}
