/*
 * Puts the global settings, host flags, menu services and log sink into a known state before each
 * test, and takes the sink and services away afterwards. The sink appends to one shared list under
 * a mutex that SetUp's clear and LogLines also take, so lines may come in from other threads. The
 * strings and the KI machine are built at first use and kept for the whole run, so tests share
 * them.
 */
#include "menu_test_fixture.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/menu/menu_browser.h"
#include "host/plugins/host_state.h"
#include "host/text/text_system.h"
#include "plugin_api/machine_api.h"
#include "testing/fake_host/fake_host.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <mutex>
#include <sstream>

std::vector<SMenuLogLine> MenuTest::s_log;
bool MenuTest::s_gameLoaded = false;

namespace
{
std::mutex s_logLock;

const SLogSink kSink = {
  [] { return true; },
  [] { return true; },
  [](int32_t level, const char* text) {
    std::lock_guard guard(s_logLock);
    MenuTest::s_log.push_back({level, text});
  },
};
} // namespace

std::string MenuTest_ReadSource(const char* relative)
{
  const char* src = std::getenv("ZORV_SOURCE_DIR");
  // A file that can't be opened gives an empty string. Binary mode keeps the line ends as stored.
  std::ifstream in(std::string(src ? src : ".") + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool MenuTest::s_mountResult = false;
std::u16string MenuTest::s_mounted;

bool MenuTest::FakeMount(const char16_t* path)
{
  s_mounted = path;
  return s_mountResult;
}

void MenuTest::SetUp()
{
  Config_GetDefaultSettings(g_Settings);
  g_CmdLine.devMode = false;
  g_Host.steamMode = false;
  s_gameLoaded = false;
  SMenuServices services;
  services.isGameLoaded = [] { return s_gameLoaded; };
  Menu_SetServices(services);
  {
    std::lock_guard guard(s_logLock);
    s_log.clear();
  }
  // Set last, so the list holds only what is logged after this point.
  Log_SetSink(&kSink);
}

void MenuTest::TearDown()
{
  Log_SetSink(nullptr);
  Menu_SetServices({});
}

CZorvaneTextSystem* MenuTest::Strings()
{
  static std::unique_ptr<CZorvaneTextSystem> text = [] {
    const char* bin = std::getenv("ZORV_BIN_DIR");
    std::u16string folder;
    Utf_Utf8ToUtf16(std::string(bin ? bin : ".") + "/", folder);
    return std::make_unique<CZorvaneTextSystem>(folder, u"Strings/strings_en.txt", u"");
  }();
  return text.get();
}

const SMachineApi* MenuTest::KIMachine()
{
  static std::unique_ptr<STestPlugin> plugin = [] {
    const char* bin = std::getenv("ZORV_BIN_DIR");
    return TestPlugin_Load("Zorvane_Machine_KI_Multi", FakeHost_GetApi(), std::string(bin ? bin : ".") + "/Plugins/");
  }();
  if (!plugin->IsLoaded() || plugin->record.MachinePlugin_GetMachineAPI == nullptr)
    return nullptr;
  // The result is kept even when it is null, so a failed MachineApi_GlobalInit is not tried again
  // and later calls return null too.
  static const SMachineApi* api = [] {
    const SMachineApi* a = plugin->record.MachinePlugin_GetMachineAPI();
    return a != nullptr && a->MachineApi_GlobalInit != nullptr && a->MachineApi_GlobalInit() ? a : nullptr;
  }();
  return api;
}

std::unique_ptr<CZorvaneMenu> MenuTest::Build(const std::string* definition, const SMachineApi* machine)
{
  SMenuSource source;
  source.definition = definition;
  source.useHostMachine = false;
  source.machine = machine;
  return std::make_unique<CZorvaneMenu>(Strings(), source);
}

std::vector<std::string> MenuTest::LogLines(int32_t level) const
{
  std::lock_guard guard(s_logLock);
  std::vector<std::string> lines;
  for (const SMenuLogLine& line : s_log)
    if (line.level == level)
      lines.push_back(line.text);
  return lines;
}

int32_t MenuTest::Find(const CZorvaneMenu& menu, const char* key, int32_t parent) const
{
  // Nodes are compared by their text, not by key, so of two nodes with the same text the first in
  // node order wins.
  const char16_t* text = Menu_LookupNodeText(Strings(), key);
  if (text == nullptr)
    return -1;
  for (const SMenuNode& node : menu.nodes)
    if (node.text == text && (parent < 0 || node.parent == parent))
      return node.index;
  return -1;
}

int32_t MenuTest_WaitListed(CZorvaneBrowserInterface& list)
{
  // A worker never stays busy for good; the bound only keeps a broken one from hanging the run.
  for (int i = 0; i < 20000; ++i)
  {
    const int32_t state = list.GetState();
    if (state != kBrowser_Requested && state != kBrowser_Listing)
      return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reached after 20000 sleeps of at least 1 ms, so 20 s or more; the state may still be Requested
  // or Listing, which the caller has to check.
  return list.GetState();
}
