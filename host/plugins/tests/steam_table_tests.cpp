// The Steam extension's table against the fake extension, bound through the real loader from a
// plug-in folder of its own: taken and started once, refusals, and the launch command line.
#include "host/core/command_line.h"
#include "host/core/startup.h"
#include "host/core/tests/startup_test_support.h"
#include "host/media/host_util.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/plugin_loader.h"

#include "base/utf.h"
#include "testing/fake_steam/fake_steam.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

class SteamTableTest : public CStartupTest
{
protected:
  void SetUp() override
  {
    CStartupTest::SetUp();
    Host_ForgetSteamTable();
    const char* bin = std::getenv("ZORV_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const std::u16string folder = Utf_ToUtf16(std::string(bin) + "/" + kFakeSteamFolder);
    Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>(folder));
    // A binding of our own keeps the library (and the fake's settings) loaded across the host's
    // bindings.
    m_ownLoader = std::make_unique<CZorvanePluginLoader>(folder);
    m_own = m_ownLoader->LoadPlugin(u"Zorvane_Other_Steam_Multi", kPluginTypeExtension);
    ASSERT_NE(m_own, nullptr);
    m_steam = static_cast<const SFakeSteamControl*>(
        m_own->record.Plugin_GetExtensionAPI(kFakeSteamControlName, nullptr));
    ASSERT_NE(m_steam, nullptr);
    m_steam->SetOfferTable(true);
    m_steam->SetInitResult(true);
    m_steam->SetLaunchCommandLine("", true);
  }

  void TearDown() override
  {
    Host_ForgetSteamTable();
    Plugin_SetLoader(nullptr);
    m_own.reset();
    m_ownLoader.reset();
    CStartupTest::TearDown();
  }

  std::unique_ptr<CZorvanePluginLoader> m_ownLoader;
  std::shared_ptr<SLoadedPlugin> m_own;
  const SFakeSteamControl* m_steam = nullptr;
};

TEST_F(SteamTableTest, StartedOnceWithTheEditionAndTheDebugFlag)
{
  for (bool debug : {false, true})
  {
    SCOPED_TRACE(debug);
    Host_ForgetSteamTable();
    g_CmdLine.steamDebug = debug;
    const uint32_t before = m_steam->GetInitCalls();
    const SSteamApi* table = Host_GetSteamApi();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Host_GetSteamApi(), table);
    EXPECT_EQ(m_steam->GetInitCalls(), before + 1);
    EXPECT_EQ(m_steam->GetInitEdition(), Host_GetEditionName());
    EXPECT_EQ(m_steam->GetInitDebug(), debug);
  }
}

TEST_F(SteamTableTest, RefusalsGiveNoTableUntilTheNextReinitialisation)
{
  struct Case
  {
    const char* what;
    bool offerTable;
    bool initResult;
    uint32_t initCalls;
  };
  const Case cases[] = {
      {"no table offered", false, true, 0},
      {"Init refuses", true, false, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Host_ForgetSteamTable();
    ClearLog();
    m_steam->SetOfferTable(c.offerTable);
    m_steam->SetInitResult(c.initResult);
    const uint32_t before = m_steam->GetInitCalls();
    EXPECT_EQ(Host_GetSteamApi(), nullptr);
    EXPECT_EQ(Host_GetSteamApi(), nullptr);
    EXPECT_EQ(m_steam->GetInitCalls(), before + c.initCalls);
    EXPECT_TRUE(LoggedWith("").empty());
    // A reinitialisation asks again.
    m_steam->SetOfferTable(true);
    m_steam->SetInitResult(true);
    Host_ForgetSteamTable();
    EXPECT_NE(Host_GetSteamApi(), nullptr);
  }
}

TEST_F(SteamTableTest, AbsentExtensionGivesNoTableAndLogsNothing)
{
  Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>());
  EXPECT_EQ(Host_GetSteamApi(), nullptr);
  EXPECT_TRUE(LoggedWith("").empty());
}

TEST_F(SteamTableTest, LaunchCommandLineTakesOnlyTheSteamOptions)
{
  struct Case
  {
    const char* what;
    std::string text;
    bool terminated;
    bool parsed; // "Parsed Steam-driven command line." and the options taken
  };
  const Case cases[] = {
      {"steam options", "rom -steam_haspw -steam_netmode 2", true, true},
      {"other options are not taken", "-localdata -steam_haspw -steam_netmode 2", true, true},
      {"no text", "", true, false},
      {"not terminated", "-steam_haspw -steam_netmode 2 ", false, false},
      {"not UTF-8", "-steam_haspw \xFF\xFE -steam_netmode 2", true, false},
  };
  const SSteamApi* table = Host_GetSteamApi();
  ASSERT_NE(table, nullptr);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Host_ResetCommandLine();
    ClearLog();
    m_steam->SetLaunchCommandLine(c.text, c.terminated);
    Host_ParseSteamLaunchCommandLine(*table);
    EXPECT_EQ(Logged("Parsed Steam-driven command line."), c.parsed);
    EXPECT_EQ(g_CmdLine.steamHasPassword, c.parsed);
    EXPECT_EQ(g_CmdLine.steamNetMode, c.parsed ? 2 : 0);
    EXPECT_FALSE(g_CmdLine.localData);
  }
}

} // namespace
