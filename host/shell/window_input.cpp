// Pointer, wheel, touch and text messages of the main window, the pointer host services and the
// installation of the shell's host services.
//
// Deliberate deviations:
// - There is no touch registration step: the platform reports touches whenever a touch device
//   exists, so the first touch message marks touch as registered.
// - Mouse messages the system made up from touches are not told apart from real ones, so with
//   touch registered the mouse counts only while "MouseInput" is 1.
#include "host/shell/window_shell.h"

#include "host/config/config.h"
#include "host/plugins/host_state.h"
#include "host/plugins/host_api.h"
#include "host/plugins/plugin_choice.h"
#include "host/shell/touch_input.h"
#include "platform/message.h"
#include "platform/window.h"
#include "plugin_api/plugin_api.h"

#include <mutex>

namespace
{
bool s_touchRegistered = false;
// Events swapped out of the window's lists for this main-loop iteration.
std::vector<STouchEvent> s_downMove, s_up;

STouchInputSettings TouchSettings()
{
  const SInputSettings& in = g_Settings.Input;
  STouchInputSettings s;
  s.touchUI = in.TouchUI == 1;
  s.mouseInput = in.MouseInput == 1;
  s.mouseSens = in.MouseSens;
  s.touchScale = in.TouchScale;
  s.tapRadius = in.TapRadius;
  s.swipeSens = in.SwipeSens;
  s.scrollFriction = in.ScrollFriction;
  return s;
}

bool Api_IsPointerInputEnabled()
{
  return g_Settings.Input.MouseInput == 1 || g_Settings.Input.TouchUI == 1;
}

void Api_GetMouseParams(float* sensitivity, float* threshold)
{
  if (sensitivity)
    *sensitivity = g_Settings.Input.MouseSens / 15.0f;
  if (threshold)
    *threshold = g_Settings.Input.MouseThresh;
}

void Api_AddPointerMotion(int32_t dx, int32_t dy, int32_t buttons)
{
  Host_GetTouchInput().AddPointerMotion(dx, dy, buttons);
}

void Api_PushTextInput(const char* utf8, uint32_t count)
{
  Host_GetTouchInput().PushTextInput(utf8, count);
}

SShellFrontEndHooks s_frontEndHooks;

void Api_DrawUIBackdrop()
{
  if (s_frontEndHooks.drawUIBackdrop)
    s_frontEndHooks.drawUIBackdrop();
}

// The touch state machine's view of the front end: its presence, menu and layout.
STouchFrontEnd TouchFrontEnd()
{
  STouchFrontEnd fe;
  if (s_frontEndHooks.describe)
    s_frontEndHooks.describe(&fe);
  return fe;
}

void Api_SyncPluginWindow()
{
  Host_SyncPluginWindow();
}

void OnMouseMove(int64_t lParam, uint64_t wParam)
{
  if (!(g_WindowShell.hasFocus || g_CmdLine.backgroundInput) || !Api_IsPointerInputEnabled())
    return;
  if (s_touchRegistered && g_Settings.Input.MouseInput != 1)
    return;
  // Positions are unsigned 16-bit words, as the message carries them.
  int32_t x = int32_t(lParam & 0xFFFF), y = int32_t((lParam >> 16) & 0xFFFF);
  std::lock_guard lock(Host_GetDeviceLock());
  Host_GetTouchInput().OnMouseMove(x, y, wParam, TouchSettings());
}

void OnTouch(uint64_t wParam, int64_t lParam)
{
  if (g_Settings.Input.TouchUI != 1)
    return;
  s_touchRegistered = true;
  Host_GetTouchInput().QueueTouchInputs(reinterpret_cast<const SPlatTouchInput*>(lParam), uint32_t(wParam & 0xFFFF));
}
} // namespace

bool Host_IsTouchRegistered()
{
  return s_touchRegistered;
}

void Host_ForgetTouchRegistration()
{
  s_touchRegistered = false;
}

void Host_OnPointerMessage(uint32_t message, uint64_t wParam, int64_t lParam)
{
  switch (message)
  {
  case PlatMsg_MouseMove: OnMouseMove(lParam, wParam); break;
  case PlatMsg_MouseWheel:
    if ((g_WindowShell.hasFocus || g_CmdLine.backgroundInput) && g_Settings.Input.TouchUI == 1)
      Host_GetTouchInput().OnMouseWheel(int16_t((wParam >> 16) & 0xFFFF));
    break;
  case PlatMsg_Touch: OnTouch(wParam, lParam); break;
  default: break;
  }
}

STouchMapping Host_GetTouchMapping()
{
  STouchMapping map;
  int width = 0, height = 0;
  Plat_GetWindowSize(g_Host.mainWindow, &width, &height);
  map.clientWidth = float(width);
  map.clientHeight = float(height);
  const SZorvanePluginRecord* video = Plugin_GetRecord(kPluginTypeVideo);
  if (video && video->VideoPlugin_GetUISize)
  {
    map.haveVideo = true;
    video->VideoPlugin_GetUISize(&map.uiWidth, &map.uiHeight);
  }
  return map;
}

bool Host_IsTouchUIActive()
{
  const SInputSettings& in = g_Settings.Input;
  const bool frontEndShown = TouchFrontEnd().shown;
  return in.TouchUI == 1 && (!s_touchRegistered || in.MouseInput == 1) && frontEndShown;
}

void Host_UpdateMouseTouch()
{
  CTouchInput& touch = Host_GetTouchInput();
  SDisplayModeInfo info{};
  Host_GetDisplayModeInfo(&info);
  const bool active = touch.IsCursorPlaced() && Host_IsTouchUIActive();
  std::lock_guard lock(Host_GetDeviceLock());
  touch.UpdateMouseTouch(active, int32_t(info.width), int32_t(info.height), Host_GetTouchMapping(), TouchSettings(),
                         TouchFrontEnd());
}

void Host_ApplyTouchEvents(bool ups)
{
  if (g_Settings.Input.TouchUI != 1)
    return;
  CTouchInput& touch = Host_GetTouchInput();
  if (!ups)
    touch.TakeEvents(s_downMove, s_up);
  touch.ApplyEvents(ups ? s_up : s_downMove, Host_GetTouchMapping(), TouchSettings(), TouchFrontEnd());
}

void Host_CollectTouchMotion(float* out, double elapsedMs)
{
  Host_GetTouchInput().CollectTouchMotion(&out[0], &out[1], &out[2], &out[3], elapsedMs, TouchSettings(),
                                          TouchFrontEnd());
}

void Host_SetShellFrontEndHooks(const SShellFrontEndHooks& hooks)
{
  s_frontEndHooks = hooks;
}

const SShellFrontEndHooks& Host_GetShellFrontEndHooks()
{
  return s_frontEndHooks;
}

void Host_InstallShellServices()
{
  SZorvaneHostApi api{};
  api.HostApi_GetDisplayModeInfo = Host_GetDisplayModeInfo;
  api.HostApi_DrawUIBackdrop = Api_DrawUIBackdrop;
  api.HostApi_SyncPluginWindow = Api_SyncPluginWindow;
  api.HostApi_ReleaseHostWindow = Host_ReleaseHostWindow;
  api.HostApi_IsPointerInputEnabled = Api_IsPointerInputEnabled;
  api.HostApi_GetMouseParams = Api_GetMouseParams;
  api.HostApi_AddPointerMotion = Api_AddPointerMotion;
  api.HostApi_PushTextInput = Api_PushTextInput;
  Host_SetShellEntries(api);
}
