// The frame step's input stages: the touch UI's virtual pointer, mouse capture, polling the input
// plug-in for the UI and the keyboard under the device lock, and the host hot keys.
//
// Locks: the device lock alone around the input plug-in calls; where the UI reads the bindings
// (which may filter through the machine) the machine lock is taken first and the device lock
// inside it, the same order as the runner's input callback on the producer.
//
// Deliberate deviations from the Windows design:
// - Mouse capture is the platform's grab of the window (the whole client area) with the cursor
//   put back on the centre every step; the platform reports no clip rectangle to restrict further.
// - The menu hot key also closes an open menu (with an empty menu nothing else could).
#include "host/run/frame_step.h"
#include "host/run/frame_step_private.h"

#include "host/config/bindings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_prompt.h"
#include "host/frontend/touch_overlay.h"
#include "host/config/config.h"
#include "host/plugins/host_state.h"
#include "host/plugins/host_trace.h"
#include "host/run/frame_present.h"
#include "host/run/frame_state.h"
#include "host/run/state_hooks.h"
#include "host/run/machine_input.h"
#include "host/run/netplay_hooks.h"
#include "host/text/text_system.h"
#include "host/plugins/plugin_choice.h"
#include "host/shell/touch_input.h"
#include "host/shell/window_shell.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "plugin_api/plugin_api.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{
bool HasFocus()
{
  return g_CmdLine.backgroundInput || g_WindowShell.hasFocus;
}

bool MainThreadPolls(CZorvaneEmuRunner* runner)
{
  return (g_FrontEnd && FrontEnd_IsMenuShown(*g_FrontEnd)) || runner == nullptr || runner->IsPaused() || !runner->HasContent() ||
         g_FrameStep.uiTakesRawInput.load();
}

// The pointer motion collected by the window goes to the input plug-in while the UI polls.
void RefreshDevicesWhenAsked(const SZorvanePluginRecord* input)
{
  if (input->InputPlugin_SetAxisParams != nullptr)
    input->InputPlugin_SetAxisParams(g_Settings.Input.AnalDeadMice, g_Settings.Input.AnalToDigi,
                                     g_Settings.Input.AnalExpo);
  if (!g_WindowShell.deviceRefreshRequest.exchange(false))
    return;
  if (input->InputPlugin_RefreshDevices != nullptr)
    input->InputPlugin_RefreshDevices(g_CmdLine.fullDeviceRefresh);
  Input_AutoAssignControllers(input);
}

// With ZORV_REPORT_KEYS set, every change in the keys a step reads is printed ("keys down: 25 27",
// virtual-key codes in hex). A script that drives the program from outside holds a key until a
// step has read it and lets it go until one has read that: on a loaded machine steps can be
// further apart than a short press.
void ReportKeysRead(const uint8_t* keyboard)
{
  static const bool s_report = std::getenv("ZORV_REPORT_KEYS") != nullptr;
  static std::array<bool, 256> s_down{};
  if (!s_report)
    return;
  bool changed = false;
  for (size_t vk = 0; vk < s_down.size(); ++vk)
    changed = changed || s_down[vk] != ((keyboard[vk] & 0x80) != 0);
  if (!changed)
    return;
  // One write for the whole line, so other threads' log lines cannot split it.
  std::string line = "keys down:";
  for (size_t vk = 0; vk < s_down.size(); ++vk)
  {
    s_down[vk] = (keyboard[vk] & 0x80) != 0;
    if (!s_down[vk])
      continue;
    char code[4];
    std::snprintf(code, sizeof(code), " %02X", unsigned(vk));
    line += code;
  }
  line += '\n';
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void ReadKeyboard(const SZorvanePluginRecord* input)
{
  if (input != nullptr && input->InputPlugin_HasKeyboard != nullptr && input->InputPlugin_HasKeyboard() &&
      input->InputPlugin_GetKeyboardState != nullptr)
    input->InputPlugin_GetKeyboardState(g_FrameStep.keyboard.data());
  else
    Plat_GetKeyboardState(g_FrameStep.keyboard.data());
  g_FrameStep.keyboardValid = true;
  ReportKeysRead(g_FrameStep.keyboard.data());
  // Alt+Enter toggles full screen on Enter's press only, however long both are held.
  const bool alt = (g_FrameStep.keyboard[PlatVk_Menu] & 0x80) != 0;
  const bool enter = (g_FrameStep.keyboard[PlatVk_Return] & 0x80) != 0;
  if (alt && enter && !g_FrameStep.enterWasDown)
    g_FrameStep.fullScreenToggleRequest = true;
  g_FrameStep.enterWasDown = enter;
}

// The input plug-in, under the device lock: pointer, device changes, polling and the keyboard.
void PollUnderDeviceLock(SFrameStepContext& ctx)
{
  std::lock_guard lock(Host_GetDeviceLock());
  const SZorvanePluginRecord* input = Host_GetOpenInputRecord();
  if (ctx.mainThreadPolls)
    Host_SendPointerToInput();
  if (HasFocus())
  {
    if (input != nullptr)
      RefreshDevicesWhenAsked(input);
    if (ctx.mainThreadPolls)
    {
      g_FrameStep.hotKeyBits = 0;
      g_FrameStep.heldMask = 0;
      if (input != nullptr && input->InputPlugin_Poll != nullptr)
        input->InputPlugin_Poll();
    }
    ReadKeyboard(input);
  }
  else
  {
    g_FrameStep.keyboardValid = false;
  }
  if (!g_FrameStep.cursorClipped)
  {
    uint32_t buttons = 0;
    float x = 0.0f, y = 0.0f;
    Host_GetTouchInput().TakePointer(&buttons, &x, &y);
  }
  ctx.hotKeyBits = g_FrameStep.hotKeyBits.load();
  ctx.heldMask = g_FrameStep.heldMask.load();
}

// The front end reads the keyboard and device 0 for its UI and hands the input on, under the
// machine lock (menu actions touch the machine); it takes the device lock itself only for the
// read. Device 0's system-button word is also the hot keys' source.
void GatherMenuInput(SFrameStepContext& ctx)
{
  const SZorvanePluginRecord* input = Host_GetOpenInputRecord();
  if (!ctx.mainThreadPolls || !HasFocus() || !g_FrontEnd)
    return;
  std::unique_lock<CRankedRecursiveMutex> machineLock;
  if (ctx.runner != nullptr)
    machineLock = std::unique_lock(ctx.runner->MachineLock());
  uint64_t menuWord = 0;
  const uint8_t* keyboard = g_FrameStep.keyboardValid ? g_FrameStep.keyboard.data() : nullptr;
  CZorvaneMachineBase* machine = ctx.runner != nullptr ? ctx.runner->GetMachine() : nullptr;
  ctx.frontEndEvents = FrontEnd_GatherMenuInput(*g_FrontEnd, keyboard, input, machine, &menuWord);
  if (input == nullptr)
    return;
  g_FrameStep.hotKeyBits = menuWord;
  ctx.hotKeyBits = menuWord;
}

void OpenMenuFromHotKey(SFrameStepContext& ctx)
{
  if (ctx.menuInputHandled || !g_FrontEnd)
    return;
  if (FrontEnd_IsMenuShown(*g_FrontEnd))
  {
    // Without content there is nothing behind the menu to go back to: it stays, as backing out
    // of its root does.
    if (ctx.runner != nullptr && ctx.runner->HasContent())
    {
      FrontEnd_BeginCloseMenu(*g_FrontEnd);
      Host_Trace("menu closed");
    }
    return;
  }
  // The press that closed the menu this step does not open it again.
  if (ctx.frontEndEvents & 1)
    return;
  if (ctx.runner->HasContent() && !FrameStep_NetplayPreventsPause())
    g_FrameStep.menuPaused = true;
  FrontEnd_OpenMenu(*g_FrontEnd);
  Host_Trace("menu opened");
}

void TogglePause(CZorvaneEmuRunner* runner)
{
  runner->SetPaused(!runner->IsPaused());
}

void AdvanceOneFrame(CZorvaneEmuRunner* runner)
{
  runner->SetPauseAfterFrame(true);
  runner->SetPaused(false);
}

// The developer hot keys.
void HandleDevHotKeys(SFrameStepContext& ctx, uint64_t fresh)
{
  if (!g_CmdLine.devMode)
    return;
  if (fresh & kHotKeyReload)
    g_FrameStep.reloadRequest = true;
  if (fresh & kHotKeyPause)
    TogglePause(ctx.runner);
  if (fresh & kHotKeyFrameAdvance)
    AdvanceOneFrame(ctx.runner);
  if (fresh & kHotKeyQuit)
    Host_RequestClose();
  if (fresh & kHotKeyFullScreen)
    g_FrameStep.fullScreenToggleRequest = true;
}
} // namespace

void FrameStep_UpdateVirtualPointer(SPlatWindow* window)
{
  CTouchInput& touch = Host_GetTouchInput();
  if (g_Settings.Input.TouchUI != 1 || !g_WindowShell.hasFocus || touch.IsCursorPlaced())
    return;
  SDisplayModeInfo info{};
  Host_GetDisplayModeInfo(&info);
  const int32_t width = int32_t(std::max<uint32_t>(info.width, 1));
  const int32_t height = int32_t(std::max<uint32_t>(info.height, 1));
  int x = width / 2, y = height / 2;
  if (Plat_GetMousePosition(window, &x, &y))
  {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
  }
  touch.PlaceCursor(x, y);
}

void FrameStep_UpdateMouseCapture(SPlatWindow* window)
{
  if (window == nullptr)
    return;
  const bool capture = g_WindowShell.hasFocus && (g_Settings.Input.MouseInput == 1 || g_Settings.Input.TouchUI == 1);
  CTouchInput& touch = Host_GetTouchInput();
  if (!capture)
  {
    if (g_FrameStep.cursorClipped)
      Plat_SetMouseGrab(window, false);
    g_FrameStep.cursorClipped = false;
    int32_t x = 0, y = 0;
    touch.GetCursor(&x, &y);
    if (Host_IsTouchUIActive() && touch.IsCursorPlaced())
      Plat_WarpMouse(window, x, y);
    return;
  }
  int width = 0, height = 0;
  Plat_GetWindowSize(window, &width, &height);
  if (!g_FrameStep.cursorClipped || width != g_FrameStep.clipWidth || height != g_FrameStep.clipHeight)
  {
    Plat_SetMouseGrab(window, true);
    g_FrameStep.cursorClipped = true;
    g_FrameStep.clipWidth = width;
    g_FrameStep.clipHeight = height;
  }
  // Back to the centre, so the mouse never stops at an edge; the move this makes is no motion.
  Plat_WarpMouse(window, width / 2, height / 2);
  std::lock_guard lock(Host_GetDeviceLock());
  touch.RebaseMouse(width / 2, height / 2);
}

void FrameStep_GatherInput(SFrameStepContext& ctx)
{
  g_FrameStep.focus = HasFocus();
  g_FrameStep.uiTakesRawInput = g_FrontEnd && g_FrontEnd->m_takesRawInput;
  g_FrameStep.menuBlocksInput = g_FrontEnd && FrontEnd_IsMenuShown(*g_FrontEnd) && FrameStep_NetplayPreventsPause();
  ctx.mainThreadPolls = MainThreadPolls(ctx.runner);
  PollUnderDeviceLock(ctx);
  if (g_FrontEnd)
    FrontEnd_SetHeldInputMask(*g_FrontEnd, ctx.heldMask);
  GatherMenuInput(ctx);
}

void FrameStep_HandleHotKeys(SFrameStepContext& ctx)
{
  const uint64_t fresh = ctx.hotKeyBits & ~g_FrameStep.previousHotKeyBits;
  g_FrameStep.previousHotKeyBits = ctx.hotKeyBits;
  // The overlay's menu element follows its touch every step, so a tap is never half seen.
  const bool menuTapped = g_FrontEnd && g_Settings.Input.TouchUI == 1 &&
                          FrontEnd_PollTouchMenuButton(*g_FrontEnd, Host_GetTouchInput()) != 0;
  if (g_FrameStep.uiTakesRawInput.load())
    return;
  if (fresh & kHotKeyMenu)
    OpenMenuFromHotKey(ctx);
  else if (menuTapped && !FrontEnd_IsMenuShown(*g_FrontEnd))
    OpenMenuFromHotKey(ctx);
  // The chat prompt, while netplay runs; its text goes to the peers when accepted.
  if ((fresh & kHotKeyChat) && g_FrontEnd && sNetModeActive.load() != 0 &&
      g_RunNetplayHooks.chatPromptDone != nullptr && !FrontEnd_IsMenuShown(*g_FrontEnd))
    FrontEnd_OpenTextPrompt(*g_FrontEnd, TextSys_GetString(g_Host.textSystem.get(), u"STR_NET_CHATPROMPT", true),
                            nullptr, kChatPromptMaxLength,
                            [](const char16_t* text, CZorvaneFrontEnd&, uint64_t) {
                              if (g_RunNetplayHooks.chatPromptDone != nullptr)
                                g_RunNetplayHooks.chatPromptDone(text);
                            });
  if ((fresh & kHotKeyOverlay) && g_FrontEnd)
    g_FrontEnd->m_showControllerDiagram = !g_FrontEnd->m_showControllerDiagram;
  if (g_FrontEnd && FrontEnd_IsMenuShown(*g_FrontEnd))
    return;
  if (fresh & kHotKeyScreenshot)
    Host_RequestScreenshot();
  HandleDevHotKeys(ctx, fresh);
  // A load wins over a save pressed in the same step.
  if ((fresh & kHotKeyLoadState) && g_StateHooks.hotKeyLoad != nullptr)
    g_StateHooks.hotKeyLoad();
  else if ((fresh & kHotKeySaveState) && g_StateHooks.hotKeySave != nullptr)
    g_StateHooks.hotKeySave();
}
