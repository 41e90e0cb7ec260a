// The Steam extension's table. The extension is optional: without it nothing is logged and Steam
// mode stays off.
#include "host/plugins/extension_tables.h"

#include "host/media/host_util.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_loader.h"
#include "plugin_api/plugin_record.h"

namespace
{
constexpr char16_t kSteamPluginName[] = u"Zorvane_Other_Steam_Multi";

struct SSteamCache
{
  bool tried = false;
  const SSteamApi* table = nullptr;
  std::shared_ptr<SLoadedPlugin> plugin;
};
SSteamCache s_steam;

const SSteamApi* StartTable()
{
  CZorvanePluginLoader* loader = Plugin_GetLoader();
  if (loader == nullptr)
    return nullptr;
  s_steam.plugin = loader->LoadPlugin(kSteamPluginName, kPluginTypeExtension);
  if (s_steam.plugin == nullptr || s_steam.plugin->record.Plugin_GetExtensionAPI == nullptr)
    return nullptr;
  const auto* table =
      static_cast<const SSteamApi*>(s_steam.plugin->record.Plugin_GetExtensionAPI(kSteamApiName, nullptr));
  if (table == nullptr || table->SteamApi_Init == nullptr ||
      !table->SteamApi_Init(Host_GetEditionName(), g_CmdLine.steamDebug))
    return nullptr;
  return table;
}
} // namespace

const SSteamApi* Host_GetSteamApi()
{
  // A refusal is kept until the next reinitialisation: the extension is started once per binding.
  if (!s_steam.tried)
  {
    s_steam.tried = true;
    s_steam.table = StartTable();
  }
  return s_steam.table;
}

const SZorvanePluginRecord* Host_GetSteamRecord()
{
  return Host_GetSteamApi() != nullptr ? &s_steam.plugin->record : nullptr;
}

void Host_ForgetSteamTable()
{
  s_steam = {};
}
