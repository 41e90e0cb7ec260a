// The program's emulation runner and the audio path it feeds.
//
// The audio path's environment is read on the thread that runs the machine, inside the machine
// lock; the main thread rewrites it only under that lock, so the two never see each other half way.
#include "host/run/host_runner.h"

#include "host/audio/frame_audio.h"
#include "host/config/config.h"
#include "host/plugins/host_state.h"
#include "host/run/frame_state.h"
#include "host/run/machine_input.h"
#include "host/run/netplay_hooks.h"
#include "host/run/run_script_vm.h"
#include "host/plugins/plugin_choice.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace
{
std::unique_ptr<CZorvaneEmuRunner> s_runner;
std::atomic<uint64_t> s_runnerSerial{0};
SFrameAudioState s_audioState;
SFrameAudioEnv s_audioEnv;
CAsyncAudioContext s_audioContext(s_audioState, s_audioEnv);
std::atomic<bool> s_audioRestart{false};

void SubmitToAudioContext(void* context, const int16_t* samples, uint32_t count, uint32_t rate)
{
  // A content start stopped the stream: the converter starts afresh with the new content's sound.
  if (Host_TakeAudioRestart())
    s_audioState.restart = true;
  static_cast<CAsyncAudioContext*>(context)->SubmitAudio(samples, int(count), rate);
}

double MachineRefreshRate()
{
  const SMachineApi* api = Host_GetMachineApi();
  if (api == nullptr || api->MachineApi_GetRefreshRate == nullptr)
    return 0.0;
  const double rate = api->MachineApi_GetRefreshRate();
  return std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
}

// Before each machine frame the scripts hear event 3 (frame begins), on the thread that runs the
// machine, under its lock.
bool ScriptPreFrame(CZorvaneMachineBase* machine, uint64_t)
{
  Run_DispatchScriptEvent(3, machine, 0);
  return true;
}

void FillAudioEnv(SFrameAudioEnv& env, CZorvaneEmuRunner& runner)
{
  env.fullSpeed = g_CmdLine.fullSpeed;
  env.framesPerStep = runner.GetFramesPerStep();
  env.refreshRate = MachineRefreshRate();
  env.fastForward = g_FrameStep.fastForwardActive.load();
  env.rewinding = g_FrameStep.rewindActive.load();
  env.outputOn = g_HostDevices.audioOpen;
  env.audio = g_HostDevices.audioOpen ? Plugin_GetRecord(kPluginTypeAudio) : nullptr;
  env.bufferCatchUp = g_Settings.Audio.BufferCatchUp;
  env.lowPassCutoff = g_Settings.Audio.LowPassCutoff;
  env.interpolation = g_Settings.Audio.AudioInterpolation;
  env.framesOnMainThread = runner.IsMainThreadMode();
  env.script = Run_GetScriptVm().audio;
}
} // namespace

CZorvaneEmuRunner* Host_GetRunner()
{
  return s_runner.get();
}

void Host_CreateRunner()
{
  Host_DestroyRunner();
  s_runner = std::make_unique<CZorvaneEmuRunner>(Host_GetMachineApi(), 2u, 8.0);
  s_runnerSerial.fetch_add(1);
  s_runner->SetInputCallback(Host_GatherMachineInput);
  // Netplay's hooks, when installed, raise the scripts' frame-begin event themselves.
  if (g_RunNetplayHooks.preFrame != nullptr)
    s_runner->SetFrameHooks(g_RunNetplayHooks.preFrame, g_RunNetplayHooks.postFrame);
  else
    s_runner->SetFrameHooks(ScriptPreFrame, nullptr);
  Host_RefreshRunnerAudio();
  s_runner->SetAudioSink(SEmuAudioSink{SubmitToAudioContext, &s_audioContext});
}

uint64_t Host_GetRunnerSerial()
{
  return s_runnerSerial.load();
}

void Host_DestroyRunner()
{
  if (s_runner)
    s_runner->Stop();
  s_runner.reset();
}

bool Host_HasContent()
{
  return s_runner != nullptr && s_runner->HasContent();
}

ZorvThreadHandle Host_GetEmuThread()
{
  return s_runner != nullptr ? s_runner->GetEmuThread() : nullptr;
}

void Host_RefreshRunnerAudio()
{
  CZorvaneEmuRunner* runner = s_runner.get();
  if (runner == nullptr)
    return;
  std::lock_guard lock(runner->MachineLock());
  FillAudioEnv(s_audioEnv, *runner);
}

void Host_DetachRunnerAudio()
{
  CZorvaneEmuRunner* runner = s_runner.get();
  if (runner == nullptr)
    return;
  std::lock_guard lock(runner->MachineLock());
  s_audioEnv.outputOn = false;
  s_audioEnv.audio = nullptr;
}

void Host_SubmitRunnerAudio(const int16_t* samples, uint32_t count, uint32_t rate)
{
  CZorvaneEmuRunner* runner = s_runner.get();
  if (runner == nullptr || samples == nullptr || count == 0)
    return;
  std::lock_guard lock(runner->MachineLock());
  s_audioContext.SubmitAudio(samples, int(count), rate);
}

void Host_StopRunnerAudio()
{
  CZorvaneEmuRunner* runner = s_runner.get();
  if (runner == nullptr)
    return;
  std::lock_guard lock(runner->MachineLock());
  s_audioContext.Flush();
}

void Host_RequestAudioRestart()
{
  s_audioRestart.store(true);
}

bool Host_TakeAudioRestart()
{
  return s_audioRestart.exchange(false);
}
