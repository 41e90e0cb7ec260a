// What the configuration and the input bindings need of the running host: the input plug-in, the
// machine's input map and settings, and the machine the bindings filter their input through.
#include "host/run/host_bindings.h"

#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/run/host_runner.h"
#include "host/plugins/plugin_choice.h"
#include "plugin_api/plugin_api.h"

namespace
{
const SZorvanePluginRecord* InputPlugin()
{
  return Plugin_GetRecord(kPluginTypeInput);
}

bool MachineInputMap(SMachineInputDesc* out, int32_t device)
{
  const SMachineApi* api = Host_GetMachineApi();
  if (api == nullptr || api->MachineApi_GetInputMap == nullptr)
    return false;
  api->MachineApi_GetInputMap(out, device);
  return true;
}

// Read on the thread that runs the frame, inside the machine lock; the pointer changes only on
// the main thread under that lock.
CZorvaneMachineBase* RunningMachine()
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  return runner != nullptr ? runner->GetMachine() : nullptr;
}

bool MachineSettings(const char** shortName, std::span<SMachineSetting>* settings)
{
  const SMachineApi* api = Host_GetMachineApi();
  if (api == nullptr || api->MachineApi_GetShortName == nullptr || api->MachineApi_GetSettings == nullptr)
    return false;
  const SMachineSettingList* list = api->MachineApi_GetSettings();
  if (list == nullptr || list->first == nullptr || list->last < list->first)
    return false;
  *shortName = api->MachineApi_GetShortName();
  *settings = std::span<SMachineSetting>(list->first, list->last);
  return true;
}
} // namespace

void Host_InstallConfigHooks()
{
  SBindEnv env;
  env.getInputPlugin = InputPlugin;
  env.getInputMap = MachineInputMap;
  env.getMachine = RunningMachine;
  Bind_SetEnv(env);
  SConfigHooks hooks = Config_GetHooks();
  Bind_FillConfigHooks(hooks);
  hooks.getMachineSettings = MachineSettings;
  Config_SetHooks(hooks);
}
