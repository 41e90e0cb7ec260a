// The frame step: the requests other parts of the host left for the main thread (plug-in
// restart, full screen, content, pause), then input and hot keys (frame_step_input.cpp), then the
// frame itself, its presentation and pacing (frame_step_output.cpp).
//
// Deliberate deviations from the Windows design:
// - The restart level is the higher of the frame step's own request and the plug-in choice's
//   reload request, both taken atomically, so a request made while a restart runs is not lost.
// - Content named on the command line is mounted by the first step (not by start-up), so that
//   content loading never runs before the runner exists; when it fails, the menu opens as it
//   would have at start-up.
// - The audio path lets go of the audio device before the device plug-ins are torn down, so a
//   frame running on the producer never writes to an unloaded plug-in.
// - The step takes the runner's machine lock only where it calls the machine. Pausing, frame
//   advance and the content check are the runner's atomics (a frame reads them when it starts),
//   and the machine's settings are applied at once only when no frame holds the lock; otherwise
//   the runner applies them before its next frame. A slow frame on the producer then no longer
//   holds the step, and the picture, back again and again.
#include "host/run/frame_step.h"
#include "host/run/run_script_vm.h"
#include "host/run/host_watch_power.h"
#include "host/run/frame_step_private.h"

#include "host/frontend/frontend.h"
#include "host/plugins/host_notice.h"
#include "host/text/text_markup.h"
#include "host/config/config.h"
#include "host/plugins/host_state.h"
#include "host/run/frame_hooks.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/run/netplay_hooks.h"
#include "host/run/state_hooks.h"
#include "base/log.h"
#include "host/plugins/plugin_choice.h"
#include "host/plugins/host_trace.h"
#include "host/shell/touch_input.h"
#include "host/shell/window_shell.h"
#include "platform/clock.h"
#include "platform/display.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
/// The last stretch before a pacing deadline is yielded rather than slept, for a punctual wake.
constexpr double kPaceYieldWindowMs = 0.25;
constexpr int kPaceMaxYields = 2000;

// The cursor shows only in a window that takes neither mouse nor touch input.
void UpdateCursor()
{
  const bool show = g_Settings.Video.DisplayMode == DisplayMode_Window && g_Settings.Input.MouseInput != 1 &&
                    g_Settings.Input.TouchUI != 1;
  if (show == g_WindowShell.cursorShown)
    return;
  Plat_ShowCursor(show);
  g_WindowShell.cursorShown = show;
  g_FrameStep.cursorShown = show;
}

void RecreateMainWindow()
{
  g_FrameHooks.reinitPlugins(false, false);
  // Host_DestroyHostWindow detaches the window procedure first: this destroy is no shut-down.
  Host_DestroyHostWindow();
  g_Host.mainWindow = Host_CreateWindow();
  Host_Trace("window recreated");
  g_FrameHooks.reinitPlugins(true, false);
  Host_EnumerateDisplays();
  Host_ApplyWindowMode();
}

// A plug-in restart: 1 the devices, 2 also the strings and the front end, 3 also the window. The
// running content is captured first and comes back afterwards.
void ApplyRestart(int32_t level)
{
  Log_Printf(0, "Restarting plug-ins (level %i).\n", int(level));
  g_FrameHooks.capturePendingContent(true);
  // The script VM writes its settings and unloads its modules here once it exists.
  Host_DetachRunnerAudio();
  if (level >= 3)
    RecreateMainWindow();
  else
    g_FrameHooks.reinitPlugins(true, false);
  if (level >= 2)
  {
    // The old front end holds the old strings' text system: it goes first.
    g_FrontEnd.reset();
    g_FrameHooks.loadStrings();
    g_FrameStep.uiTakesRawInput = false;
    g_FrameStep.menuBlocksInput = false;
    g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(g_Host.textSystem.get());
    // A front end made again shows no second version notice, and comes back with its menu.
    g_FrontEnd->m_flags |= kUIFlag_VersionShown;
    FrontEnd_OpenMenu(*g_FrontEnd);
    Host_Trace("menu opened");
  }
  // Script modules are loaded again here once the script VM exists.
  g_FrameHooks.applyPendingContent();
  Host_Trace("restart done");
}

// The combined-trigger setting is read only when the input device opens: a change reopens it.
void ReopenInputWhenTriggersChanged()
{
  if (!g_HostDevices.inputOpen || (g_Settings.Input.XboxAnus == 1) == g_HostDevices.inputCombinedTriggers)
    return;
  // Only the input plug-in's calls go under the device lock: loading plug-ins may start or stop
  // their threads, which must not wait on a lock this thread holds. Closed first, the frame
  // thread sees no open input plug-in while the set may change.
  {
    std::lock_guard lock(Host_GetDeviceLock());
    Host_OpenInputDevice(false);
  }
  Plugin_LoadDevicePlugins();
  Host_Trace("device plugins loaded");
  {
    std::lock_guard lock(Host_GetDeviceLock());
    Host_OpenInputDevice(true);
  }
  Host_SyncPluginWindow();
}

void ApplyRestartRequest()
{
  const int32_t level = std::max(g_FrameStep.restartRequest.exchange(0), g_PluginReloadLevel.exchange(0));
  if (level > 0)
    ApplyRestart(std::min(level, 3));
  else
    ReopenInputWhenTriggersChanged();
}

// Rebuilding scripts joins with the script host; until then the request is taken and logged.
void ApplyScriptsChanged()
{
  if (g_CmdLine.devMode && g_Settings.DevMode.ScriptsAutoReload == 1)
    Host_PollScriptFolderWatch();
  if (!g_CmdLine.devMode || !g_WindowShell.hasFocus || !g_FrameStep.scriptsChanged.exchange(false))
    return;
  Log_Printf(0, "Rebuilding scripts after a file change was detected.\n");
  if (Run_GetScriptVm().rebuildModules != nullptr)
    Run_GetScriptVm().rebuildModules();
}

// The full-screen toggle flips between the window and borderless full screen.
void ApplyFullScreenToggle()
{
  if (!g_FrameStep.fullScreenToggleRequest.exchange(false))
    return;
  g_Settings.Video.DisplayMode = g_Settings.Video.DisplayMode != DisplayMode_Window ? DisplayMode_Window : 0;
  Host_ApplyWindowMode();
}

// Run-forward frames while content runs, and the audio path's view of this step's settings.
void CopyRunnerSettings(CZorvaneEmuRunner* runner)
{
  if (runner->HasContent())
    runner->SetRunForwardFrames(g_Settings.System.RunForward);
  Host_RefreshRunnerAudio();
}

// The low-refresh warning, once per request.
void ApplyRefreshWarning()
{
  const bool requested = g_FrameStep.refreshWarningRequest.exchange(false) | g_WindowShell.lowRefreshNotice;
  g_WindowShell.lowRefreshNotice = false;
  if (requested && g_Host.textSystem)
    Host_PostNotice(u"%ls", TextSys_GetString(g_Host.textSystem.get(), u"STR_SHITTY_FREQUENCY", true));
}

// The path comes from outside (a second instance), so it never carries markup into the notice.
void PostMountNotice(bool mounted, const std::u16string& path)
{
  const char16_t* key = mounted ? u"STR_LOADED" : u"STR_BADROM0";
  const char16_t* text = TextSys_GetString(g_Host.textSystem.get(), key, true);
  std::u16string shown = path;
  TextSys_NeutraliseMarkup(shown.data());
  Host_PostNotice(u"%ls: %ls", text != nullptr ? text : key, shown.c_str());
}

// "-playmovie" plays the movie of the content the command line named, once, after its mount.
void StartCommandLineMovie(bool mounted)
{
  if (!g_CmdLine.playMovie || !g_FrameStep.firstScreenContent)
    return;
  if (mounted && g_StateHooks.startPlayback != nullptr)
    g_StateHooks.startPlayback();
}

// Queued content. Content loads run here, on the main thread, outside the device lock.
void MountPendingContent(CZorvaneEmuRunner* runner)
{
  std::u16string path;
  bool notice = false;
  if (!Host_TakeContentRequest(path, &notice))
    return;
  const bool mounted = g_FrameHooks.mountContent(path.c_str());
  Host_Trace(mounted ? "content mounted" : "content mount failed");
  if (notice)
    PostMountNotice(mounted, path);
  if (g_FrontEnd && mounted && FrontEnd_IsMenuShown(*g_FrontEnd))
  {
    FrontEnd_CloseMenuAtOnce(*g_FrontEnd);
    Host_Trace("menu closed");
  }
  StartCommandLineMovie(mounted);
  if (g_FrontEnd && !mounted && g_FrameStep.firstScreenContent && !FrontEnd_IsMenuShown(*g_FrontEnd))
  {
    FrontEnd_OpenMenu(*g_FrontEnd);
    Host_Trace("menu opened");
  }
  g_FrameStep.firstScreenContent = false;
}

// A queued pause or resume applies only to running content.
void ApplyPauseRequest(CZorvaneEmuRunner* runner)
{
  bool paused = false;
  if (!Host_TakePauseRequest(paused) || !runner->HasContent())
    return;
  runner->SetPaused(paused);
}

// A client that gave up on a stalled host joins again once its wait is over, unless another
// netplay mode was asked for meanwhile.
void ApplyScheduledConnect()
{
  const double at = g_FrameStep.scheduledConnectTime.load();
  if (at == 0.0 || Plat_GetTimeMs() <= at)
    return;
  g_FrameStep.scheduledConnectTime.store(0.0);
  int32_t none = 0;
  sNetModeRequested.compare_exchange_strong(none, 2);
}

void ApplyRequests(CZorvaneEmuRunner* runner, SFrameStepContext& ctx)
{
  UpdateCursor();
  ApplyRestartRequest();
  ApplyScheduledConnect();
  ApplyScriptsChanged();
  ApplyFullScreenToggle();
  Host_SetPowerRequest(g_Settings.Video.DisableScreensaver == 1);
  CopyRunnerSettings(runner);
  ApplyRefreshWarning();
  ctx.netModeBefore = sNetModeActive.load();
  if (g_RunNetplayHooks.frameStep != nullptr)
    g_RunNetplayHooks.frameStep();
  MountPendingContent(runner);
  ApplyPauseRequest(runner);
}
} // namespace

SRunNetplayHooks g_RunNetplayHooks;

void Run_ResetFrameRing()
{
  if (g_RunNetplayHooks.resetRing != nullptr)
    g_RunNetplayHooks.resetRing();
}

void Run_NetplayStateLoaded()
{
  if (g_RunNetplayHooks.stateLoaded != nullptr)
    g_RunNetplayHooks.stateLoaded();
}

void Run_SendStateToPeers(const uint8_t* image, size_t size)
{
  if (g_RunNetplayHooks.sendStateToPeers != nullptr)
    g_RunNetplayHooks.sendStateToPeers(image, size);
}

bool FrameStep_NetplayPreventsPause()
{
  return g_RunNetplayHooks.preventsPause != nullptr && g_RunNetplayHooks.preventsPause();
}

void FrameStep_ApplyScriptPause(CZorvaneEmuRunner* runner)
{
  const int32_t request = g_FrameStep.scriptPauseRequest.exchange(-1);
  if (request < 0 || !runner->HasContent())
    return;
  std::lock_guard lock(runner->MachineLock());
  runner->SetPaused(request != 0);
}

void Host_FrameStep(SPlatWindow*)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr)
    return;
  SFrameStepContext ctx;
  ctx.runner = runner;
  ApplyRequests(runner, ctx);
  FrameStep_ApplyScriptPause(runner);
  // A level-3 restart made a new main window: the rest of the step uses the current one.
  FrameStep_UpdateVirtualPointer(g_Host.mainWindow);
  FrameStep_UpdateMouseCapture(g_Host.mainWindow);
  FrameStep_GatherInput(ctx);
  FrameStep_HandleHotKeys(ctx);
  FrameStep_ApplyReloadRequest();
  FrameStep_ApplyMenuPause(ctx);
  FrameStep_StopAudioWhilePaused(runner);
  // The scripts' per-frame event on the main thread.
  Run_DispatchScriptEvent(4, nullptr, 0);
  FrameStep_RunMainThreadFrame(runner);
  if (g_StateHooks.flushRecording != nullptr)
    g_StateHooks.flushRecording();
  FrameStep_ApplyMachineSettings(runner);
  FrameStep_TakeAndShowFrame(runner);
  FrameStep_Pace();
  Host_GetTouchInput().TextQueue().clear();
  // Steam's reconnection check, presence, lobby and frame, once this step's frame has run.
  if (g_RunNetplayHooks.frameEnd != nullptr)
    g_RunNetplayHooks.frameEnd();
}

double Host_GetPacingPeriodMs(const SMachineApi* api)
{
  double rate = 60.0;
  if (api != nullptr && api->MachineApi_GetRefreshRate != nullptr)
  {
    const double machineRate = api->MachineApi_GetRefreshRate();
    if (std::isfinite(machineRate) && machineRate > 0.0)
      rate = machineRate;
  }
  return 1000.0 / rate;
}

void Host_SleepUntilDeadline(double deadlineMs)
{
  Plat_SleepUntilMs(deadlineMs - kPaceYieldWindowMs);
  for (int i = 0; i < kPaceMaxYields && Plat_GetTimeMs() < deadlineMs; ++i)
    std::this_thread::yield();
  Plat_SleepUntilMs(deadlineMs);
}

bool Host_IsFrameLoopIdle()
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  return runner == nullptr || runner->IsPaused() || !runner->HasContent();
}
