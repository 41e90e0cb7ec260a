// What the configuration and the input bindings need of the running host: the input plug-in, the
// machine's input map and settings, the machine the bindings filter their input through, and the
// headset's angles for the head tracker.
#include "host/run/host_bindings.h"

#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/plugins/extension_tables.h"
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
// The headset's pitch and yaw while VR presentation runs (read where input is gathered).
bool HeadsetAngles(float* pitch, float* yaw)
{
  const SVRApi* vr = Host_GetActiveVRApi();
  if (vr == nullptr || vr->VRApi_GetHeadAngles == nullptr)
    return false;
  float angles[2] = {};
  vr->VRApi_GetHeadAngles(angles);
  *pitch = angles[0];
  *yaw = angles[1];
  return true;
}
} // namespace

void Host_InstallConfigHooks()
{
  SBindEnv env;
  env.getInputPlugin = InputPlugin;
  env.getInputMap = MachineInputMap;
  env.getMachine = RunningMachine;
  env.getHeadAngles = HeadsetAngles;
  Bind_SetEnv(env);
  SConfigHooks hooks = Config_GetHooks();
  Bind_FillConfigHooks(hooks);
  hooks.getMachineSettings = MachineSettings;
  Config_SetHooks(hooks);
}
