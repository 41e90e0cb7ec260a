// Loads a test plug-in the way the host binds one, for tests that drive the fakes directly.
//
// How a test uses it:
//   auto plugin = TestPlugin_Load("Zorvane_Video_Recording", FakeHost_GetApi());
//   ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
//   plugin->record.VideoPlugin_CreateDevice(false, false, false);
//   auto* control = TestPlugin_GetExtension<SFakeVideoControl>(*plugin, kFakeVideoControlName);
// The plug-in is unloaded (slot 98, then the library is freed) when the object goes away.
#pragma once

#include "plugin_api/plugin_api.h"

#include <memory>
#include <string>
#include <string_view>

/// One bound plug-in library.
struct STestPlugin
{
  ZorvModuleHandle library = nullptr; ///< Platform library handle; null when loading failed.
  SZorvanePluginRecord record{};      ///< The record Init filled.
  std::string error;                  ///< Why loading failed.

  STestPlugin() = default;
  STestPlugin(const STestPlugin&) = delete;
  STestPlugin& operator=(const STestPlugin&) = delete;
  ~STestPlugin();
  bool IsLoaded() const { return library != nullptr; }
};

/// The folder the test plug-ins are built into, with a trailing '/': ZORV_TEST_BIN_DIR/Plugins/, or
/// Plugins/ under the working folder (tests-bin, where CTest runs the tests) without the variable.
std::string TestPlugin_Folder();
/// Loads <folder>/<name>.so: both exports must be present, the version must be 66671, Init is
/// called with a zeroed record and must return true.
std::unique_ptr<STestPlugin> TestPlugin_Load(std::string_view name, const SZorvaneHostApi* host,
                                             const std::string& folder = TestPlugin_Folder());

/// Slot 97's table of `name`, or null.
template<typename T> const T* TestPlugin_GetExtension(const STestPlugin& plugin, const char* name)
{
  if (plugin.record.Plugin_GetExtensionAPI == nullptr)
    return nullptr;
  return static_cast<const T*>(plugin.record.Plugin_GetExtensionAPI(name, nullptr));
}
