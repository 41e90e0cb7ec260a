// Binding a test plug-in through the platform's library loader.
#include "testing/plugin_loading/test_plugin.h"

#include "platform/library.h"

#include <cstdlib>

// The unload callback runs first because its code lives in the library being freed. A null handle
// means binding failed, and then neither step runs.
STestPlugin::~STestPlugin()
{
  if (library == nullptr)
    return;
  if (record.Plugin_OnUnload != nullptr)
    record.Plugin_OnUnload();
  Plat_FreeLibrary(library);
}

std::string TestPlugin_Folder()
{
  const char* dir = std::getenv("ZORV_TEST_BIN_DIR");
  return std::string(dir ? dir : ".") + "/Plugins/";
}

// Returns an object even on failure, with the reason in `error` and a null handle.
std::unique_ptr<STestPlugin> TestPlugin_Load(std::string_view name, const SZorvaneHostApi* host,
                                             const std::string& folder)
{
  auto plugin = std::make_unique<STestPlugin>();
  ZorvModuleHandle library = Plat_LoadLibrary((folder + std::string(name) + ".so").c_str(), &plugin->error);
  if (library == nullptr)
    return plugin;
  auto getVersion =
      reinterpret_cast<ZorvanePluginGetAPIVersionFn>(Plat_GetProcAddress(library, kZorvanePluginGetApiVersionName));
  auto init = reinterpret_cast<ZorvanePluginInitFn>(Plat_GetProcAddress(library, kZorvanePluginInitName));
  // The order matters: Init is called only after both exports were found and the version matched.
  if (getVersion == nullptr || init == nullptr)
    plugin->error = "an entry point is missing";
  else if (getVersion() != kZorvanePluginApiVersion)
    plugin->error = "wrong API version";
  else if (!init(&plugin->record, host))
    plugin->error = "Init returned false";
  if (!plugin->error.empty())
  {
    Plat_FreeLibrary(library);
    return plugin;
  }
  // Handed over only after success, so the destructor cannot free a library already freed above.
  plugin->library = library;
  return plugin;
}
