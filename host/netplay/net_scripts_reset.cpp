/*
 * Handles the moment the script VM is emptied, by dropping machine hooks, the netplay request and
 * effect values in turn, and posts a warning when the loaded scripts' combined flags say not
 * deterministic.
 */
#include "host/netplay/net_scripts_reset.h"

#include "host/netplay/steam_session.h"
#include "host/plugins/effect_values.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/run_script_vm.h"
#include "host/text/text_system.h"

namespace
{
/// The declared module flag of a module that is not deterministic.
constexpr uint64_t kNetScriptNotDeterministic = 0x1;
} // namespace

void Net_OnScriptsReset()
{
  const SMachineApi* machine = Host_GetMachineApi();
  if (machine != nullptr && machine->MachineApi_ClearScriptHooks != nullptr)
    machine->MachineApi_ClearScriptHooks();
  if (sNetModeActive.load() != 0)
  {
    Host_PostNotice(u"***(color=[1.0,1.0,0.0])*%ls***(color=default)*",
                    TextSys_GetString(g_Host.textSystem.get(), u"STR_NET_VM_CHANGE_WARN", true));
    // Only the requested mode is cleared; the active mode is read above but not changed here.
    sNetModeRequested.store(0);
    Net_ClearSteamRehost();
  }
  Host_ClearEffectValues();
}

void Net_WarnScriptDeterminism()
{
  uint64_t flags = 0;
  // The flags count only when the call reports success, so without it no warning is posted.
  if (Run_GetScriptFlags(flags) && (flags & kNetScriptNotDeterministic) != 0)
    Host_PostNotice(u"***(color=[1.0,1.0,0.0])*%ls***(color=default)*",
                    TextSys_GetString(g_Host.textSystem.get(), u"STR_DETERMINISM_WARNING", true));
}
