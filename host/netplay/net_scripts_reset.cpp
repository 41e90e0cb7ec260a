#include "host/netplay/net_scripts_reset.h"

#include "host/netplay/steam_session.h"
#include "host/plugins/effect_values.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/text/text_system.h"

void Net_OnScriptsReset()
{
  const SMachineApi* machine = Host_GetMachineApi();
  if (machine != nullptr && machine->MachineApi_ClearScriptHooks != nullptr)
    machine->MachineApi_ClearScriptHooks();
  if (sNetModeActive.load() != 0)
  {
    Host_PostNotice(u"***(color=[1.0,1.0,0.0])*%ls***(color=default)*",
                    TextSys_GetString(g_Host.textSystem.get(), u"STR_NET_VM_CHANGE_WARN", true));
    sNetModeRequested.store(0);
    Net_ClearSteamRehost();
  }
  Host_ClearEffectValues();
}
