// Binding plug-in libraries. A plug-in name becomes a file path only after Plugin_IsValidName, so a
// name from the configuration or the menu can never reach outside the plug-in folder.
#include "host/plugins/plugin_loader.h"

#include "base/utf.h"
#include "host/plugins/host_api.h"
#include "base/log.h"
#include "platform/library.h"

namespace
{

// Turns a plug-in name into a bound library and keeps one holder per type plus a list of
// extensions. Loading checks the name, binds the library, runs its checks and stores the result
// only when all of them pass, so a failed load leaves the previous holder in place. Ownership is
// shared: replacing a holder drops the loader's share, and the library is unloaded once no other
// owner remains. The free functions reach the process's single loader and return null while there
// is none.
std::unique_ptr<CZorvanePluginLoader> s_loader;

// Binds the library and runs the export, version, Init and type checks. `logName` null means
// probing: nothing is logged. Returns the plug-in and its type bits, or null.
std::shared_ptr<SLoadedPlugin> BindLibrary(const std::u16string& path, const SZorvaneHostApi* host, uint32_t typeMask,
                                           const char16_t* logName)
{
  std::string nativePath = Utf_ToUtf8(path);
  ZorvModuleHandle module = Plat_LoadLibrary(nativePath.c_str(), nullptr);
  if (module == nullptr)
    return nullptr;
  auto plugin = std::make_shared<SLoadedPlugin>();
  // From here on the plug-in object owns the library, so each early return below also frees it.
  plugin->module = module;
  auto init = reinterpret_cast<ZorvanePluginInitFn>(Plat_GetProcAddress(module, kZorvanePluginInitName));
  auto getVersion =
      reinterpret_cast<ZorvanePluginGetAPIVersionFn>(Plat_GetProcAddress(module, kZorvanePluginGetApiVersionName));
  if (init == nullptr || getVersion == nullptr)
    return nullptr;
  // Checked before Init, which fills the host's record and receives the host's table, so a library
  // built for another version gets neither.
  int32_t version = getVersion();
  if (version != kZorvanePluginApiVersion)
  {
    if (logName != nullptr)
      Log_PrintfW(2, u"Bad plugin API version on %ls: %i vs %i\n", logName, version, kZorvanePluginApiVersion);
    return nullptr;
  }
  if (!init(&plugin->record, host))
  {
    if (logName != nullptr)
      Log_PrintfW(2, u"Plugin init failed on %ls\n", logName);
    return nullptr;
  }
  // A library that leaves this slot null counts as type 0 and fails any mask.
  uint32_t type = plugin->record.Plugin_GetType != nullptr ? plugin->record.Plugin_GetType() : 0;
  // One shared bit is enough: a library reporting 3 passes for mask 1 and for mask 2.
  if ((type & typeMask) == 0)
  {
    if (logName != nullptr)
      Log_PrintfW(2, u"Plugin %ls is the wrong type\n", logName);
    return nullptr;
  }
  return plugin;
}

// A combination such as 3 matches no case and is refused, as are 0 and the hidden bit alone.
bool IsSingleTypeBit(uint32_t mask)
{
  switch (mask)
  {
  case kPluginTypeVideo:
  case kPluginTypeAudio:
  case kPluginTypeInput:
  case kPluginTypeNetwork:
  case kPluginTypeExtension:
  case kPluginTypeVR:
  case kPluginTypeMachine: return true;
  default: return false;
  }
}

} // namespace

SLoadedPlugin::~SLoadedPlugin()
{
  // Slot 98 is null for a library whose Init never ran (the record stayed zeroed).
  if (record.Plugin_OnUnload != nullptr)
    record.Plugin_OnUnload();
  if (module != nullptr)
    Plat_FreeLibrary(module);
}

bool Plugin_IsValidName(std::u16string_view name)
{
  // The loop below would accept an empty name, which would then become the path of a bare ".so".
  if (name.empty())
    return false;
  for (char16_t c : name)
  {
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (!ok)
      return false;
  }
  return true;
}

CZorvanePluginLoader::CZorvanePluginLoader(std::u16string pluginFolder)
    : m_pluginFolder(std::move(pluginFolder)), m_hostApi(Host_GetHostApi())
{
  if (m_pluginFolder.empty())
    m_pluginFolder = Host_MakeExePath(u"Plugins/");
}

CZorvanePluginLoader::~CZorvanePluginLoader()
{
  // Releases only the loader's shares: an extension also held by another owner, such as the Steam
  // cache, stays loaded until that owner lets go.
  m_others.clear();
  m_machine.reset();
  m_vr.reset();
  m_network.reset();
  m_input.reset();
  m_audio.reset();
  m_video.reset();
}

// Returns a pointer to member, so the const GetByType and the writing Store share one mapping.
CZorvanePluginLoader::HolderMember CZorvanePluginLoader::Holder(uint32_t typeBit)
{
  switch (typeBit)
  {
  case kPluginTypeVideo: return &CZorvanePluginLoader::m_video;
  case kPluginTypeAudio: return &CZorvanePluginLoader::m_audio;
  case kPluginTypeInput: return &CZorvanePluginLoader::m_input;
  case kPluginTypeNetwork: return &CZorvanePluginLoader::m_network;
  case kPluginTypeVR: return &CZorvanePluginLoader::m_vr;
  case kPluginTypeMachine: return &CZorvanePluginLoader::m_machine;
  default: return nullptr;
  }
}

void CZorvanePluginLoader::Store(const std::shared_ptr<SLoadedPlugin>& plugin, uint32_t typeMask)
{
  // `typeMask` must already be a single known type bit, as LoadPlugin ensures; for another value
  // Holder returns null and the assignment below has no target.
  if (typeMask == kPluginTypeExtension)
  {
    // Binding the library at the front again replaces its entry instead of adding a second one.
    if (!m_others.empty() && m_others.front()->module == plugin->module)
      m_others.front() = plugin;
    else
      m_others.push_back(plugin);
    return;
  }
  this->*Holder(typeMask) = plugin;
}

std::shared_ptr<SLoadedPlugin> CZorvanePluginLoader::LoadPlugin(std::u16string_view name, uint32_t typeMask)
{
  if (!IsSingleTypeBit(typeMask) || !Plugin_IsValidName(name))
    return nullptr;
  std::u16string nameText(name);
  auto plugin = BindLibrary(m_pluginFolder + nameText + u".so", m_hostApi, typeMask, nameText.c_str());
  if (plugin == nullptr)
    return nullptr;
  plugin->name = std::move(nameText);
  Store(plugin, typeMask);
  return plugin;
}

bool CZorvanePluginLoader::ProbePlugin(const std::u16string& fullPath, uint32_t typeMask, bool allowHidden)
{
  // The probe never keeps the binding: it goes out of scope (slot 98, then the library is freed).
  auto plugin = BindLibrary(fullPath, Host_GetHostApi(), typeMask, nullptr);
  if (plugin == nullptr)
    return false;
  // The slot is known to be set, since a null one fails the type check in BindLibrary. A type of
  // 0x81 passes for mask 1 and is then accepted only with `allowHidden`.
  uint32_t type = plugin->record.Plugin_GetType();
  return allowHidden || (type & kPluginTypeHidden) == 0;
}

std::shared_ptr<SLoadedPlugin> CZorvanePluginLoader::GetByType(uint32_t typeBit) const
{
  HolderMember holder = Holder(typeBit);
  return holder != nullptr ? this->*holder : nullptr;
}

CZorvanePluginLoader* Plugin_GetLoader()
{
  return s_loader.get();
}

void Plugin_SetLoader(std::unique_ptr<CZorvanePluginLoader> loader)
{
  // The old plug-ins are unloaded before the new loader is installed; while that happens,
  // Plugin_GetLoader returns null.
  s_loader.reset();
  s_loader = std::move(loader);
}

std::shared_ptr<SLoadedPlugin> Plugin_GetByType(uint32_t typeBit)
{
  return s_loader != nullptr ? s_loader->GetByType(typeBit) : nullptr;
}

const SZorvanePluginRecord* Plugin_GetRecord(uint32_t typeBit)
{
  CZorvanePluginLoader* loader = s_loader.get();
  if (loader == nullptr)
    return nullptr;
  std::shared_ptr<SLoadedPlugin> plugin = loader->GetByType(typeBit);
  // The raw pointer does not keep the plug-in alive: it is valid only until the holder is replaced
  // or the loader destroyed, so fetch it again after a load.
  return plugin != nullptr ? &plugin->record : nullptr;
}
