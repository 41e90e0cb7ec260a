// The main loop: touch events, the frame step (or a bare present without a runner), the host's
// audio service, the window messages, and the mouse as a touch point, until the program quits.
//
// Deliberate deviations from the Windows design:
// - The loop never spins: while nothing runs it waits for messages until the next pacing
//   deadline (a message is handled as soon as it arrives, the next step still comes at the
//   deadline), so an idle or paused program uses no core.
// - There is no accelerator table: the window's commands arrive as command messages.
// - Tests and the start-up benchmark may ask the loop to close the window after a number of passes
//   (ZORV_QUIT_AFTER_LOOPS) and to print "first loop" on standard output on entry
//   (ZORV_REPORT_FIRST_LOOP).
#include "host/run/main_loop.h"

#include "host/audio/audio_mixer.h"
#include "host/config/config.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/host_state.h"
#include "host/plugins/host_trace.h"
#include "host/run/frame_hooks.h"
#include "host/run/frame_present.h"
#include "host/run/frame_state.h"
#include "host/run/frame_step.h"
#include "host/run/host_runner.h"
#include "host/plugins/plugin_choice.h"
#include "host/shell/window_shell.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "plugin_api/plugin_api.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{
long QuitAfterLoops()
{
  const char* limit = std::getenv("ZORV_QUIT_AFTER_LOOPS");
  return limit != nullptr ? std::strtol(limit, nullptr, 10) : 0;
}

void ReportFirstLoop()
{
  if (std::getenv("ZORV_REPORT_FIRST_LOOP") == nullptr)
    return;
  std::fputs("first loop\n", stdout);
  std::fflush(stdout);
}

// Without a runner there is no step: present what the UI shows, paced like an idle step.
void PresentWithoutRunner()
{
  std::vector<SEmuScriptFrameCallback> noCallbacks;
  Host_PresentFrame(noCallbacks);
  g_FrameStep.idleDeadline = g_FrameStep.lastPresentTime + Host_GetPacingPeriodMs(Host_GetMachineApi());
}

void ServiceAudio()
{
  const SZorvanePluginRecord* audio = Plugin_GetRecord(kPluginTypeAudio);
  Audio_ServicePluginMix(audio);
  if (audio != nullptr && audio->AudioPlugin_SetVolume != nullptr)
    audio->AudioPlugin_SetVolume(g_Settings.Audio.VolumeAtten);
}

// Waits for messages until the idle deadline (handling each as it comes); false on the quit message.
bool WaitUntilIdleDeadline(int* exitCode)
{
  const double deadline = g_FrameStep.idleDeadline;
  g_FrameStep.idleDeadline = 0.0;
  for (double now = Plat_GetTimeMs(); now < deadline && !g_Host.quit; now = Plat_GetTimeMs())
  {
    if (!Plat_WaitMessages(deadline - now, exitCode))
      return false;
  }
  g_FrameStep.lastPresentTime = Plat_GetTimeMs();
  return Plat_PumpMessages(exitCode);
}

enum class EPump
{
  Continue,
  QuitMessage,
  PluginEnded,
};

// A display-owning video plug-in pumps the messages itself, under the device lock.
EPump PumpThroughPlugin(const SZorvanePluginRecord* video)
{
  Host_SyncPluginWindow();
  bool alive = false;
  {
    std::lock_guard lock(Host_GetDeviceLock());
    alive = video->VideoPlugin_OwnsDisplay();
  }
  if (!alive)
    return EPump::PluginEnded;
  if (g_FrameStep.idleDeadline > 0.0)
  {
    Plat_SleepUntilMs(g_FrameStep.idleDeadline);
    g_FrameStep.idleDeadline = 0.0;
    g_FrameStep.lastPresentTime = Plat_GetTimeMs();
  }
  return EPump::Continue;
}

EPump PumpMessages(int* exitCode)
{
  const SZorvanePluginRecord* video = Plugin_GetRecord(kPluginTypeVideo);
  if (video != nullptr && video->VideoPlugin_OwnsDisplay != nullptr)
    return PumpThroughPlugin(video);
  const bool more = g_FrameStep.idleDeadline > 0.0 ? WaitUntilIdleDeadline(exitCode) : Plat_PumpMessages(exitCode);
  return more ? EPump::Continue : EPump::QuitMessage;
}

void RunOnePass()
{
  Host_ApplyTouchEvents(false);
  // The script-folder watch is polled here once the script host exists.
  if (Host_GetRunner() != nullptr)
    Host_FrameStep(g_Host.mainWindow);
  else
    PresentWithoutRunner();
  const bool wantVR = g_Settings.Video.EnableVR == 1;
  if (wantVR && !Host_IsVRStarted())
    Host_StartVR();
  else if (!wantVR && Host_IsVRStarted())
    Host_StopVR();
  ServiceAudio();
}
} // namespace

int Host_MainLoop()
{
  Host_Trace("main loop");
  ReportFirstLoop();
  if (g_Host.quit)
    return 0;
  const long quitAfter = QuitAfterLoops();
  int exitCode = 0;
  for (long loops = 1;; ++loops)
  {
    if (quitAfter > 0 && loops > quitAfter)
      Host_RequestClose();
    RunOnePass();
    const EPump pump = PumpMessages(&exitCode);
    if (pump == EPump::PluginEnded)
    {
      g_Host.quit = true;
      g_FrameHooks.onDestroy();
      Plat_PostQuitMessage(0);
      return exitCode;
    }
    if (pump == EPump::QuitMessage)
      return exitCode;
    Host_UpdateMouseTouch();
    Host_ApplyTouchEvents(true);
    if (g_Host.quit)
      return exitCode;
  }
}
