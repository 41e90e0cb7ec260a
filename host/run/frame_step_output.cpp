// The frame step's output stages: reloading, the menu pause, the frame run on the main thread,
// taking the oldest produced frame, handing it to the video and audio outputs, presenting, and
// pacing to the machine's refresh rate.
//
// Deliberate deviations from the Windows design:
// - A pause the menu asked for is applied at the end of the step whether or not a frame came in
//   time; waiting for a frame first could leave the runner running under an open menu.
// - In main-thread mode the step does not wait for the frame event: the frame it ran is already
//   queued, and nothing else produces one.
// - Pacing sleeps until just before the deadline and yields only for the last fraction of a
//   millisecond; while nothing runs, the main loop waits for messages until the deadline instead,
//   with "-fullspeed" too (it speeds up running frames; an idle loop still never spins).
#include "host/run/frame_step.h"
#include "host/run/frame_step_private.h"
#include "host/run/run_script_vm.h"

#include "host/config/config.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_state.h"
#include "host/run/frame_hooks.h"
#include "host/run/frame_present.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/plugins/plugin_choice.h"
#include "platform/clock.h"

#include <mutex>
#include <vector>

namespace
{
/// The longest the step waits for the producer's next frame.
constexpr double kFrameWaitMs = 10.0;

// The frame being shown and the script callbacks it carried; storage reused from step to step.
SEmuFrameOutput s_frame;
std::vector<SEmuScriptFrameCallback> s_scriptCallbacks;

// The frame keeps its place in the queue until it is shown, so the producer stays at most one
// frame ahead of the screen.
bool TakeFrame(CZorvaneEmuRunner* runner)
{
  if (runner->MoveOutOldestFrame(s_frame))
    return true;
  if (runner->IsPaused() || runner->IsMainThreadMode() || !runner->HasContent())
    return false;
  runner->WaitForFrame(kFrameWaitMs);
  return runner->MoveOutOldestFrame(s_frame);
}

// Every step, with the frame taken or null: the front end keeps its copy for the open menu.
void CaptureMenuBackdrop(const SEmuFrameOutput* entry)
{
  if (!g_FrontEnd)
    return;
  SFrontEndFrameImage image;
  if (entry)
    image = {entry->picture, entry->width, entry->height, entry->aspectValue};
  FrontEnd_CaptureMenuBackdrop(*g_FrontEnd, entry ? &image : nullptr);
}

void ShowFrame(CZorvaneEmuRunner* runner)
{
  Host_SubmitFrameVideo(s_frame);
  CaptureMenuBackdrop(&s_frame);
  s_scriptCallbacks.clear();
  // With a script VM the entry's callbacks are swapped in here; without one they are dropped.
  if (Run_GetScriptVm().vm != nullptr)
    s_scriptCallbacks.swap(s_frame.scriptCallbacks);
  if (s_frame.audioSamples != nullptr && s_frame.audioCount != 0)
    Host_SubmitRunnerAudio(s_frame.audioSamples, s_frame.audioCount, s_frame.audioRate);
  s_frame.Clear();
  runner->PopFrame();
}
} // namespace

void FrameStep_ApplyReloadRequest()
{
  if (!g_FrameStep.reloadRequest.exchange(false) || g_Host.contentPath.empty())
    return;
  // A copy: mounting replaces the content path it would otherwise read from.
  const std::u16string path = g_Host.contentPath;
  g_FrameHooks.mountContent(path.c_str());
}

void FrameStep_ApplyMenuPause(SFrameStepContext& ctx)
{
  CZorvaneEmuRunner* runner = ctx.runner;
  const bool menuOpen = g_FrontEnd && FrontEnd_IsMenuShown(*g_FrontEnd);
  const bool content = runner->HasContent();
  // Netplay that ended this step leaves the open menu pausing the machine it no longer drives.
  if (!g_FrameStep.menuPaused && ctx.netModeBefore != 0 && sNetModeActive.load() == 0 && menuOpen && content)
    g_FrameStep.menuPaused = true;
  g_FrameStep.pauseAtStepEnd = false;
  if (FrameStep_NetplayPreventsPause())
  {
    if (runner->IsPaused())
      runner->SetPaused(false);
    g_FrameStep.menuPaused = false;
    return;
  }
  if (!g_FrameStep.menuPaused)
    return;
  if (menuOpen)
  {
    g_FrameStep.pauseAtStepEnd = !runner->IsPaused();
    return;
  }
  g_FrameStep.menuPaused = false;
  runner->SetPaused(false);
}

void FrameStep_StopAudioWhilePaused(CZorvaneEmuRunner* runner)
{
  if (!runner->IsPaused() || !g_HostDevices.audioOpen)
  {
    g_FrameStep.audioStopped = false;
    return;
  }
  if (g_FrameStep.audioStopped)
    return;
  Host_StopRunnerAudio();
  g_FrameStep.audioStopped = true;
}

void FrameStep_RunMainThreadFrame(CZorvaneEmuRunner* runner)
{
  if (runner->IsMainThreadMode() && runner->HasContent())
    runner->RunFrame();
}

void FrameStep_ApplyMachineSettings(CZorvaneEmuRunner* runner)
{
  runner->ApplyMachineSettings();
}

void FrameStep_TakeAndShowFrame(CZorvaneEmuRunner* runner)
{
  if (TakeFrame(runner))
    ShowFrame(runner);
  else
    CaptureMenuBackdrop(nullptr);
  if (g_FrameStep.pauseAtStepEnd)
    runner->SetPaused(true);
  g_FrameStep.pauseAtStepEnd = false;
  Host_PresentFrame(s_scriptCallbacks);
}

void FrameStep_Pace()
{
  const double deadline = g_FrameStep.lastPresentTime + Host_GetPacingPeriodMs(Host_GetMachineApi());
  g_FrameStep.idleDeadline = 0.0;
  if (Host_IsFrameLoopIdle())
  {
    // The main loop waits for messages until then and records the time when it wakes; this holds
    // with "-fullspeed" too, which speeds up running frames, not an idle loop.
    g_FrameStep.idleDeadline = deadline;
    return;
  }
  if (g_CmdLine.fullSpeed)
    return;
  Host_SleepUntilDeadline(deadline);
  g_FrameStep.lastPresentTime = Plat_GetTimeMs();
}
