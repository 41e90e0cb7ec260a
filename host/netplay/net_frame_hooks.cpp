// The runner's frame hooks over the program's input exchange. The session is read under the
// session lock into a plain view before each frame; the exchange itself never takes that lock.
#include "host/netplay/net_context.h"

#include "host/config/config.h"
#include "host/netplay/net_host.h"
#include "host/netplay/net_script_record.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/run/run_script_vm.h"
#include "host/text/text_system.h"
#include "platform/clock.h"

#include <mutex>

namespace
{
SNetSyncEnv ProgramSyncEnv()
{
  SNetSyncEnv env;
  env.now = [](void*) { return Plat_GetTimeMs(); };
  env.text = [](void*, const char16_t* key) { return TextSys_GetString(g_Host.textSystem.get(), key, true); };
  env.notify = [](void*, const char16_t* text) { Host_PostNotice(u"%ls", text); };
  env.stopAudio = [](void*) { Host_StopRunnerAudio(); };
  env.leave = [](void*) { sNetModeRequested.store(0); };
  env.frameBegin = [](void*, CZorvaneMachineBase* machine) { Run_DispatchScriptEvent(3, machine, 0); };
  // Without a script record the scripts and settings hashes are 0 on every side.
  env.frameDone = [](void*, CZorvaneMachineBase* machine) {
    Net_GetContext().desync.Record(machine->GetFrameNumber(), machine->GetStateChecksum(), Net_ScriptsHash(),
                                   Net_ScriptSettingsHash());
  };
  return env;
}

void FillView(SNetContext& context, SNetSyncView& view)
{
  view = SNetSyncView{};
  const int32_t active = sNetModeActive.load();
  view.running = active != 0 && active == sNetModeRequested.load();
  {
    std::lock_guard lock(context.sessionLock);
    if (context.session != nullptr)
      context.session->FillSyncView(view);
  }
  view.rollbackAllowed = view.running && Net_RewindAllowed();
  view.rewindCount = g_Settings.System.RewindCount;
  view.rewindSkip = g_Settings.System.RewindSkip;
  view.rewinding = g_FrameStep.rewindActive.load();
}
} // namespace

SNetContext& Net_GetContext()
{
  static SNetContext context;
  static const bool envSet = (context.inputSync.SetEnv(ProgramSyncEnv()), true);
  (void)envSet;
  return context;
}

bool Net_PreFrameHook(CZorvaneMachineBase* machine, uint64_t)
{
  SNetContext& context = Net_GetContext();
  SNetSyncView view;
  FillView(context, view);
  context.inputSync.SetView(view);
  return context.inputSync.PreFrame(machine);
}

bool Net_PostFrameHook(CZorvaneMachineBase* machine, uint64_t)
{
  SNetContext& context = Net_GetContext();
  const bool present = context.inputSync.PostFrame(machine);
  // A client that gave up asks for client mode again once its reconnect time is due.
  if (const double at = context.inputSync.ReconnectTime(); at != 0.0)
  {
    context.inputSync.ClearReconnectTime();
    g_FrameStep.scheduledConnectTime.store(at);
  }
  return present;
}

bool Host_GetDesyncNoticeText(std::u16string& out)
{
  out = Net_GetContext().desync.FormatNotice(
      [](void*, const char16_t* key) { return TextSys_GetString(g_Host.textSystem.get(), key, true); }, nullptr, 0);
  return !out.empty();
}

void Net_ResetFrameRing()
{
  Net_GetContext().inputSync.ClearInputQueues();
}
