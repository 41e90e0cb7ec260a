// Choosing plug-ins by configuration key, the slot-99 reload requests and the machine interface.
// Device opening is in plugin_devices.cpp.
#include "host/plugins/plugin_choice.h"

#include "base/atomic_raise.h"
#include "host/config/config.h"

// Decides which library serves a plug-in type and keeps that decision in step with the
// configuration. A type bit selects a row of a fixed table, the row's key yields a name, and the
// loader binds that name or else the default. For video, audio and input, the bound plug-in is
// then asked whether its library wants to serve further types. A changed selection is written to
// the configuration and raises the reload level; nothing is loaded at that point.
SHostDevices g_HostDevices;
std::atomic<int32_t> g_PluginReloadLevel{0};

namespace
{

// Until the Direct3D 12 renderer runs here, OpenGL is the default video plug-in.
constexpr SPluginKey kPluginKeys[] = {
    {"VideoPlugin", kPluginTypeVideo, u"Zorvane_Video_OpenGL_Multi"},
    {"AudioPlugin", kPluginTypeAudio, u"Zorvane_Audio_DirectSound_Multi"},
    {"InputPlugin", kPluginTypeInput, u"Zorvane_Input_DirectInput_Multi"},
    {"NetworkPlugin", kPluginTypeNetwork, u"Zorvane_Network_WS2_Multi"},
    {"VRPlugin", kPluginTypeVR, u"Zorvane_VR_OpenVR_Multi"},
    {"MachinePlugin", kPluginTypeMachine, u"Zorvane_Machine_KI_Multi"},
};

// Tells that the choice was attempted, not that it succeeded.
bool s_machineChosen = false;

// Binds the type's default and writes its name to the type's key when it binds.
std::shared_ptr<SLoadedPlugin> LoadDefault(CZorvanePluginLoader& loader, const SPluginKey& key)
{
  auto plugin = loader.LoadPlugin(key.defaultName, key.typeBit);
  if (plugin != nullptr)
    Config_SetString(Config_GetCurrentDocument(), key.key, key.defaultName);
  return plugin;
}

} // namespace

// Null for a type without a row, such as the extension type; callers here dereference the result,
// so they pass listed bits.
const SPluginKey* Plugin_FindKey(uint32_t typeBit)
{
  for (const SPluginKey& key : kPluginKeys)
  {
    if (key.typeBit == typeBit)
      return &key;
  }
  return nullptr;
}

std::shared_ptr<SLoadedPlugin> Plugin_LoadOrDefault(const SPluginKey& key)
{
  CZorvanePluginLoader* loader = Plugin_GetLoader();
  if (loader == nullptr)
    return nullptr;
  const char16_t* name = key.defaultName;
  if (!Config_GetString(&name, Config_GetCurrentDocument(), key.key, key.defaultName))
    name = key.defaultName;
  std::u16string wanted(name);
  std::shared_ptr<SLoadedPlugin> held = loader->GetByType(key.typeBit);
  if (held != nullptr && held->name == wanted)
    return held;
  // A refused name (one holding a path, say) fails like a missing library: the default is loaded.
  if (auto plugin = loader->LoadPlugin(wanted, key.typeBit))
    return plugin;
  // Say the key names Foo and Foo does not bind. A default that binds replaces Foo in the key, so
  // the next call finds the held name equal and returns early. If the default fails too, the key
  // still says Foo and the next call tries it again.
  if (auto plugin = LoadDefault(*loader, key))
    return plugin;
  return loader->GetByType(key.typeBit);
}

void Plugin_LoadDevicePlugins()
{
  // All three keys are settled before the first request is asked; in a single loop, a later key's
  // load could undo a takeover by an earlier plug-in.
  for (uint32_t type : {kPluginTypeVideo, kPluginTypeAudio, kPluginTypeInput})
    Plugin_LoadOrDefault(*Plugin_FindKey(type));
  // The record is fetched anew in each round, since an earlier request may have put another
  // library into this holder.
  for (uint32_t type : {kPluginTypeVideo, kPluginTypeAudio, kPluginTypeInput})
    Plugin_ApplyReloadRequest(type, Plugin_GetRecord(type));
}

uint32_t Plugin_ApplyReloadRequest(uint32_t typeBit, const SZorvanePluginRecord* record)
{
  if (record == nullptr || record->Plugin_ReloadRequest == nullptr)
    return typeBit;
  uint32_t wanted = record->Plugin_ReloadRequest(typeBit, record);
  if (wanted == 0)
    return wanted;
  CZorvanePluginLoader* loader = Plugin_GetLoader();
  std::shared_ptr<SLoadedPlugin> asking = loader != nullptr ? loader->GetByType(typeBit) : nullptr;
  if (asking == nullptr || asking->name.empty())
    return wanted;
  // Copy: loading below may replace the holder that owns `asking`'s name.
  const std::u16string name = asking->name;
  for (uint32_t type : {kPluginTypeVideo, kPluginTypeAudio, kPluginTypeInput})
  {
    if ((wanted & type) == 0)
      continue;
    std::shared_ptr<SLoadedPlugin> held = loader->GetByType(type);
    if (held != nullptr && held->name == name)
      continue;
    // A successful takeover leaves the type's key as it was; after a failed one the default is
    // bound and written there.
    if (loader->LoadPlugin(name, type) == nullptr)
      LoadDefault(*loader, *Plugin_FindKey(type));
  }
  return wanted;
}

const SMachineApi* Host_GetMachineApi()
{
  if (!s_machineChosen && Plugin_GetLoader() != nullptr)
  {
    // Set before the load, so a failed choice is not repeated on later calls.
    s_machineChosen = true;
    Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeMachine));
  }
  const SZorvanePluginRecord* record = Plugin_GetRecord(kPluginTypeMachine);
  if (record == nullptr || record->MachinePlugin_GetMachineAPI == nullptr)
    return nullptr;
  return record->MachinePlugin_GetMachineAPI();
}

void Plugin_ResetMachineChoice()
{
  s_machineChosen = false;
}

void Plugin_SetSelection(const char* key, const char16_t* name)
{
  SConfigDocument* doc = Config_GetCurrentDocument();
  const char16_t* current = nullptr;
  if (Config_GetString(&current, doc, key, nullptr) && std::u16string_view(current) == name)
    return;
  Config_SetString(doc, key, name);
  Plugin_RequestReload(std::string_view(key) == "VideoPlugin" ? 3 : 1);
}

void Plugin_RequestReload(int32_t level)
{
  Atomic_RaiseTo(g_PluginReloadLevel, level);
}

const SZorvanePluginRecord* Plugin_GetVideoRecord()
{
  return Plugin_GetRecord(kPluginTypeVideo);
}

const SZorvanePluginRecord* Plugin_GetAudioRecord()
{
  return Plugin_GetRecord(kPluginTypeAudio);
}
