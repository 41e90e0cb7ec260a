// The host's set of loaded plug-ins: binding a library by name with its checks, one holder per
// plug-in type, the extension list, probing a file for the menu's lists, and ordered release.
#pragma once

#include "plugin_api/plugin_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// One bound plug-in library. Shared: the library is unloaded (slot 98, then freed) when the last
/// owner lets go.
struct SLoadedPlugin
{
  ZorvModuleHandle module = nullptr;
  std::u16string name; ///< as asked, set only after every check passed
  SZorvanePluginRecord record{};

  SLoadedPlugin() = default;
  SLoadedPlugin(const SLoadedPlugin&) = delete;
  SLoadedPlugin& operator=(const SLoadedPlugin&) = delete;
  ~SLoadedPlugin();
};

/// True when `name` may name a plug-in file: one or more of A-Z a-z 0-9 '_'. Every name that
/// becomes a path under Plugins/ passes through here.
bool Plugin_IsValidName(std::u16string_view name);

/// The loaded plug-ins. Main thread only; other threads read holders that stay unchanged while
/// they run.
class CZorvanePluginLoader
{
public:
  /// `pluginFolder`: where "<Name>.so" files are looked up, with a trailing '/'; empty means
  /// the program folder's "Plugins/".
  explicit CZorvanePluginLoader(std::u16string pluginFolder = {});
  /// Releases the extension plug-ins, then machine, VR, network, input, audio and video.
  ~CZorvanePluginLoader();
  CZorvanePluginLoader(const CZorvanePluginLoader&) = delete;
  CZorvanePluginLoader& operator=(const CZorvanePluginLoader&) = delete;

  /// Binds Plugins/<name>.so as the plug-in of `typeMask` (exactly one type bit), replacing the
  /// holder's previous plug-in. Null when the name is refused, the library does not load or a
  /// check fails (version, Init and type failures are logged at level 2).
  std::shared_ptr<SLoadedPlugin> LoadPlugin(std::u16string_view name, uint32_t typeMask);

  /// True when the library at `fullPath` is a plug-in sharing a type bit with `typeMask` and, unless
  /// `allowHidden`, without the hidden bit 0x80. The library is unloaded again before returning.
  static bool ProbePlugin(const std::u16string& fullPath, uint32_t typeMask, bool allowHidden);

  /// The holder of a type bit (1, 2, 4, 8, 32, 64), null for others or an empty holder.
  std::shared_ptr<SLoadedPlugin> GetByType(uint32_t typeBit) const;
  const std::vector<std::shared_ptr<SLoadedPlugin>>& GetOthers() const { return m_others; }
  /// The service table every plug-in receives.
  const SZorvaneHostApi* GetHostApi() const { return m_hostApi; }
  const std::u16string& GetPluginFolder() const { return m_pluginFolder; }

private:
  using HolderMember = std::shared_ptr<SLoadedPlugin> CZorvanePluginLoader::*;
  /// The holder of a type bit other than 0x10, or null.
  static HolderMember Holder(uint32_t typeBit);
  void Store(const std::shared_ptr<SLoadedPlugin>& plugin, uint32_t typeMask);

  std::u16string m_pluginFolder;
  const SZorvaneHostApi* m_hostApi;
  std::shared_ptr<SLoadedPlugin> m_video, m_audio, m_input, m_network, m_vr, m_machine;
  std::vector<std::shared_ptr<SLoadedPlugin>> m_others;
};

/// The process's loader (owned by start-up); null before Host_Init and after shut-down.
CZorvanePluginLoader* Plugin_GetLoader();
/// Replaces the process's loader (the previous one is destroyed first). Null destroys it.
void Plugin_SetLoader(std::unique_ptr<CZorvanePluginLoader> loader);
/// The holder of `typeBit` in the process's loader, or null.
std::shared_ptr<SLoadedPlugin> Plugin_GetByType(uint32_t typeBit);
/// The held plug-in's record, or null.
const SZorvanePluginRecord* Plugin_GetRecord(uint32_t typeBit);
