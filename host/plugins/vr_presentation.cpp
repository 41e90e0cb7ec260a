// VR presentation: the VR plug-in chosen by "VRPlugin" draws through the video plug-in's record
// once its table's Init accepts it.
#include "host/plugins/extension_tables.h"

#include "base/log.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/text/text_system.h"
#include "plugin_api/plugin_record.h"

#include <atomic>

namespace
{
struct SVRState
{
  bool started = false;
  /// The table while VR is active. Threads that present frames or gather input read it here
  /// rather than through the loader's holder, which the main thread replaces.
  std::atomic<const SVRApi*> active{nullptr};
};
SVRState s_vr;

// The table when its Init accepted the video record, else null.
const SVRApi* InitVR(const SLoadedPlugin& plugin)
{
  const SZorvanePluginRecord* video = Plugin_GetRecord(kPluginTypeVideo);
  const SVRApi* api = Host_GetVRApi();
  if (video == nullptr || api == nullptr)
  {
    Log_Printf(2, "VR module load failure, possible dependency issue.\n");
    return nullptr;
  }
  Plugin_GiveWindow(plugin.record);
  return api->VRApi_Init != nullptr && api->VRApi_Init(video) ? api : nullptr;
}
} // namespace

const SVRApi* Host_GetVRApi()
{
  const SZorvanePluginRecord* vr = Plugin_GetRecord(kPluginTypeVR);
  if (vr == nullptr || vr->Plugin_GetExtensionAPI == nullptr)
    return nullptr;
  return static_cast<const SVRApi*>(vr->Plugin_GetExtensionAPI(kVRApiName, nullptr));
}

void Host_StartVR()
{
  if (s_vr.started)
    return;
  s_vr.started = true;
  const std::u16string configured = Plugin_ConfiguredName(kPluginTypeVR);
  std::shared_ptr<SLoadedPlugin> plugin = Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeVR));
  const SVRApi* active = nullptr;
  if (plugin != nullptr)
    active = InitVR(*plugin);
  else
    Log_Printf(2, "VR module load failure, possible dependency issue.\n");
  s_vr.active.store(active);
  if (active != nullptr)
    return;
  Log_PrintfW(2, u"VR init failure: %ls\n", configured.c_str());
  Host_PostNotice(u"%ls", TextSys_GetString(g_Host.textSystem.get(), u"STR_VR_LOADFAILURE", true));
}

void Host_StopVR()
{
  if (s_vr.active.exchange(nullptr) != nullptr)
  {
    const SVRApi* api = Host_GetVRApi();
    if (api != nullptr && api->VRApi_Shutdown != nullptr)
      api->VRApi_Shutdown();
  }
  s_vr.started = false;
}

bool Host_IsVRStarted()
{
  return s_vr.started;
}

bool Host_IsVRActive()
{
  return s_vr.active.load() != nullptr;
}

const SVRApi* Host_GetActiveVRApi()
{
  return s_vr.active.load();
}
