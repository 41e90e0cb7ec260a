// The main window: creation, destruction, adoption of a display-owning plug-in's window, the
// window procedure, the viewport after a resize, and the fast-forward and rewind toggles.
//
// Deliberate deviations:
// - Destroying the host's own window on purpose (adoption, host service 39, reinitialisation)
//   detaches the procedure first, so that its destroy message cannot shut the host down.
// - A second instance's content path is only queued here; the frame step mounts it.
// - A display frequency of 0 (unknown, as on virtual displays) counts as none recorded, so vsync
//   stays on.
// - The About box is a message box with the program's name, version and attribution.
#include "host/shell/window_shell.h"
#include "host/shell/window_hooks.h"

#include "host/config/config.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"
#include "host/media/host_util.h"
#include "base/log.h"
#include "host/plugins/plugin_choice.h"
#include "host/shell/touch_input.h"
#include "platform/display.h"
#include "platform/message.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "plugin_api/plugin_api.h"

#include "base/utf.h"

#include <cstdio>
#include <string>

SWindowShellState g_WindowShell;

namespace
{
constexpr uint32_t kCommandAbout = 104;
constexpr uint32_t kCommandClose = 105;

void ShowAbout(SPlatWindow* window)
{
  std::string text = std::string(Host_GetEditionName()) + " " + g_ZorvVersionSection.version +
                     "\nA host for emulated machines and their plug-ins.";
  Plat_MessageBox(window, text.c_str(), "About", PlatMessageBox_Information);
}

int64_t OnCommand(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam)
{
  uint32_t command = uint32_t(wParam & 0xFFFF);
  switch (command)
  {
  case kCommandAbout: ShowAbout(window); return 0;
  case kCommandClose: Plat_DestroyWindow(window); return 0;
  case 32771:
  case 32772:
  case 32773:
  case 32796: return 0;
  case 32774:
  case 32775:
  case 32777:
  case 32778:
  case 32779:
  case 32787:
  case 32791:
  case 32793:
  case 32794:
    Plat_MessageBox(window, "This feature is only available in development builds.", nullptr, PlatMessageBox_Error);
    return 0;
  case 32776:
    Plat_MessageBox(window, "This feature is now only available through the debugger.", nullptr, PlatMessageBox_Error);
    return 0;
  default: return Plat_DefWindowProc(window, message, wParam, lParam);
  }
}

void OnCopyData(const SPlatCopyData* copy)
{
  std::u16string path;
  // The decoder checks the tag, the size and the terminator; a hand-off before the runner exists
  // is dropped. A join link never becomes content; the frame step mounts anything else and reports
  // the outcome.
  if (!g_WindowHooks.decodeHandOver(copy, &path) || !g_WindowShell.runnerReady)
    return;
  if (g_WindowHooks.offerJoinLink != nullptr && g_WindowHooks.offerJoinLink(path))
    return;
  g_WindowHooks.requestContent(std::move(path), true);
}

void OnDeviceChange(SPlatWindow* window, uint64_t wParam, int64_t lParam)
{
  if (g_CmdLine.noDeviceChange)
    return;
  Log_Printf(0, "DEVICECHANGE message: l(%016llX) w(%016llX)\n", (unsigned long long)lParam,
             (unsigned long long)wParam);
  if (wParam != PlatDbt_DevNodesChanged)
    return;
  // A burst of changes leads to one refresh a second after the last.
  Plat_KillTimer(window, kDeviceChangeTimerId);
  Plat_SetTimer(window, kDeviceChangeTimerId, kDeviceChangeDelayMs);
}

void OnTimer(SPlatWindow* window, uint64_t id)
{
  if (id != kDeviceChangeTimerId)
    return;
  Plat_KillTimer(window, id);
  if (!g_CmdLine.noDeviceChange)
    g_WindowShell.deviceRefreshRequest = true;
}

void OnWindowMoved(const SPlatWindowPos* pos)
{
  if (pos && g_Settings.DevMode.SaveWindowPos == 1)
  {
    g_Settings.DevMode.WindowX = pos->x;
    g_Settings.DevMode.WindowY = pos->y;
  }
}

void OnDestroy()
{
  if (g_WindowShell.windowGivenUp)
    return;
  g_WindowShell.runnerReady = false;
  g_WindowHooks.onDestroy();
  g_Host.quit = true;
  Plat_PostQuitMessage(0);
}

void HandToPlugins(SPlatWindow* window)
{
  const uint32_t order[] = {kPluginTypeVideo, kPluginTypeAudio, kPluginTypeInput, kPluginTypeVR, kPluginTypeNetwork};
  for (uint32_t type : order)
  {
    const SZorvanePluginRecord* record = Plugin_GetRecord(type);
    if (record && record->Plugin_SetWindow)
      record->Plugin_SetWindow(window, nullptr, nullptr);
  }
}

std::u16string Localised(const char16_t* key)
{
  const char16_t* text = TextSys_GetString(g_Host.textSystem.get(), key, true);
  return text ? std::u16string(text) : std::u16string(key);
}

void NotifyToggle(const char16_t* labelKey, bool on)
{
  Host_PostNotice(u"%ls: %ls", Localised(labelKey).c_str(), Localised(on ? u"STR_ENABLED" : u"STR_DISABLED").c_str());
}
} // namespace

SPlatWindow* Host_CreateWindow()
{
  SPlatWindowDesc desc;
  desc.utf8Title = Host_GetEditionName();
  desc.width = kMainWindowWidth;
  desc.height = kMainWindowHeight;
  desc.flags = PlatWindow_OpenGL;
  desc.proc = Host_WndProc;
  std::string error;
  SPlatWindow* window = Plat_CreateWindow(desc, &error);
  if (!window)
  {
    // Logging may not be on yet (the command line is read after the window exists), and the
    // program ends here: say why where the user sees it as well.
    Log_Printf(2, "Failed to create the main window: %s\n", error.c_str());
    std::fprintf(stderr, "Zorvane: failed to create the main window: %s\n", error.c_str());
    return nullptr;
  }
  Plat_SetWindowPosition(window, 0, 0);
  return window;
}

void Host_DestroyHostWindow()
{
  SPlatWindow* window = g_Host.mainWindow;
  g_Host.mainWindow = nullptr;
  if (g_WindowShell.displayModeChanged && window)
    Plat_SetWindowFullscreen(window, EPlatFullscreen::Off, nullptr, nullptr);
  g_WindowShell.displayModeChanged = false;
  if (Plat_IsWindow(window))
  {
    Plat_SetWindowProc(window, nullptr, nullptr);
    Plat_DestroyWindow(window);
  }
  Host_ForgetTouchRegistration();
}

void Host_SyncPluginWindow()
{
  g_WindowShell.windowGivenUp = false;
  const SZorvanePluginRecord* video = Plugin_GetRecord(kPluginTypeVideo);
  if (video && video->VideoPlugin_OwnsDisplay && video->VideoPlugin_GetWindow)
  {
    SPlatWindow* window = video->VideoPlugin_GetWindow(nullptr);
    if (window)
      g_WindowShell.windowGivenUp = true;
    if (window && window != g_Host.mainWindow)
    {
      Host_DestroyHostWindow();
      g_Host.mainWindow = window;
      HandToPlugins(window);
    }
  }
  if (!g_Host.mainWindow)
  {
    g_Host.mainWindow = Host_CreateWindow();
    Host_ApplyWindowMode();
  }
}

int64_t Host_WndProc(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam, void*)
{
  switch (message)
  {
  case PlatMsg_Destroy: OnDestroy(); return 0;
  case PlatMsg_Size: Host_OnWindowResized(uint32_t(lParam & 0xFFFF), uint32_t((lParam >> 16) & 0xFFFF)); return 0;
  case PlatMsg_Paint: return 0; // the video plug-in draws
  case PlatMsg_SetFocus: g_WindowShell.hasFocus = true; return 0;
  case PlatMsg_KillFocus: g_WindowShell.hasFocus = false; return 0;
  case PlatMsg_WindowPosChanged:
    OnWindowMoved(reinterpret_cast<const SPlatWindowPos*>(lParam));
    return Plat_DefWindowProc(window, message, wParam, lParam);
  case PlatMsg_CopyData: OnCopyData(reinterpret_cast<const SPlatCopyData*>(lParam)); return 1;
  case kSingleInstanceMessage: g_WindowHooks.deliverHandOvers(window); return 0;
  case PlatMsg_Char: Host_GetTouchInput().PushChar(char16_t(wParam)); return 0;
  case PlatMsg_Command: return OnCommand(window, message, wParam, lParam);
  case PlatMsg_Timer: OnTimer(window, wParam); return 0;
  case PlatMsg_MouseMove:
  case PlatMsg_MouseWheel:
  case PlatMsg_Touch: Host_OnPointerMessage(message, wParam, lParam); return 0;
  case PlatMsg_DeviceChange: OnDeviceChange(window, wParam, lParam); return 0;
  default: return Plat_DefWindowProc(window, message, wParam, lParam);
  }
}

int32_t Host_GetMachineRefreshRate()
{
  const SMachineApi* api = Host_GetMachineApi();
  if (!api || !api->MachineApi_GetRefreshRate)
    return 60;
  return Display_RoundRefreshRate(api->MachineApi_GetRefreshRate());
}

void Host_OnWindowResized(uint32_t width, uint32_t height)
{
  bool vsync = Display_WantVSync(g_Settings.Video.VSync == 1, g_CmdLine.fullSpeed, g_WindowShell.vrActive,
                                 g_WindowShell.recordedFrequency, Host_GetMachineRefreshRate());
  const SZorvanePluginRecord* video = Plugin_GetRecord(kPluginTypeVideo);
  if (g_HostDevices.videoOpen && video && video->VideoPlugin_SetViewport)
    video->VideoPlugin_SetViewport(int32_t(width), int32_t(height), vsync, 0.0f, 0.0f, 1.0f, 1.0f);
}

void Host_ToggleFastForward()
{
  g_WindowShell.fastForward = !g_WindowShell.fastForward;
  NotifyToggle(u"STR_TOGGLEFASTFWD_LAB", g_WindowShell.fastForward);
}

void Host_ToggleRewind()
{
  g_WindowShell.rewind = !g_WindowShell.rewind;
  NotifyToggle(u"STR_TOGGLEREWIND_LAB", g_WindowShell.rewind);
}

std::u16string Host_GetToggleNoticeText()
{
  if (!g_WindowShell.fastForward && !g_WindowShell.rewind)
    return {};
  const char16_t* label = g_WindowShell.fastForward ? u"STR_TOGGLEFASTFWD_LAB" : u"STR_TOGGLEREWIND_LAB";
  return Localised(label) + u": ***(color=[0.0,1.0,0.0])*" + Localised(u"STR_ENABLED") + u"***(color=default)*";
}
