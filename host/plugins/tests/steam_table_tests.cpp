// The Steam extension's table against the fake extension, bound through the real loader from a
// plug-in folder of its own: taken and started once, refusals, and the launch command line.
#include "host/core/command_line.h"
#include "host/core/startup.h"
#include "host/core/tests/startup_test_support.h"
#include "host/media/host_util.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/plugin_loader.h"
#include "host/config/config_settings.h"
#include "host/netplay/net_context.h"
#include "host/netplay/net_host.h"
#include "host/netplay/net_join_target.h"
#include "host/netplay/net_modes.h"
#include "host/netplay/steam_session.h"
#include "host/plugins/host_api.h"
#include "platform/clock.h"

#include "base/utf.h"
#include "testing/fake_steam/fake_steam.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <memory>
#include <string>

namespace
{

// Binds the host's Steam code to a fake extension library and checks what each side sees of the
// other. Two loaders open the same folder: one is installed as the host's, the other belongs to
// the fixture and gives it the control interface that scripts the fake's answers and reads back
// its recorded calls. The host keeps the outcome of asking for the table, good or bad, until
// Host_ForgetSteamTable, so a test that changes whether a table is given calls that first. The
// later fixture adds a host and a client session, both updated by hand from the test thread.
class SteamTableTest : public CStartupTest
{
protected:
  void SetUp() override
  {
    CStartupTest::SetUp();
    Host_ForgetSteamTable();
    // The test run has to set this variable; without it the assertion ends SetUp before a loader
    // is installed.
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
    // These settings live in the library, so each test starts from known answers: a table, a
    // successful Init and an empty command line.
    m_steam->SetOfferTable(true);
    m_steam->SetInitResult(true);
    m_steam->SetLaunchCommandLine("", true);
  }

  void TearDown() override
  {
    // The host forgets its table before the loader that provides it goes. The fixture's binding
    // goes last, because m_steam points into that library.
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
    // Two requests above but one Init: the second request returned the kept table.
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
  // Without a table there is no Init to call, hence 0. A refused Init counts 1 although the table
  // is asked for twice, so the refusal is kept too.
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
  // Text that is unterminated or not valid UTF-8 is dropped whole: even the good option before the
  // bad bytes must not be taken. A plain word such as rom is passed over, and -localdata must
  // leave its flag unset.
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
    // Options stay in g_CmdLine between cases, so without the reset one taken earlier would spoil
    // the check of a refusal.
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


// Two sessions in one process, both on the fake extension's record: the client joins the Steam
// session whose record carries the host's port, the extension's messages travel as relay packets
// and each frame's Steam step reaches the extension.
class SteamSessionsThroughTheExtensionTest : public SteamTableTest
{
protected:
  void SetUp() override
  {
    SteamTableTest::SetUp();
    m_table = Host_GetSteamApi();
    ASSERT_NE(m_table, nullptr);
    m_record = Host_GetSteamRecord();
    ASSERT_NE(m_record, nullptr);
    m_steamMode = g_Host.steamMode;
    g_Host.steamMode = true;
    SZorvaneHostApi entries{};
    entries.HostApi_SendNetMessage = HostApi_SendNetMessage;
    entries.HostApi_JoinNetSession = HostApi_JoinNetSession;
    entries.HostApi_OnNetDisconnected = HostApi_OnNetDisconnected;
    entries.HostApi_OnNetReconnected = HostApi_OnNetReconnected;
    Host_SetNetplayEntries(entries);
    Net_SetSteamHooks({});
    // Drops the calls recorded while the table was started, so tests see only their own.
    m_steam->ClearCalls();
  }
  void TearDown() override
  {
    // Both sessions go while the extension is still loaded, since they were built on its table and
    // record; the base TearDown releases it.
    Net_GetContext().session.reset();
    m_host.reset();
    sNetModeRequested.store(0);
    sNetModeActive.store(0);
    Net_SetDirectJoinTarget();
    g_Host.steamMode = m_steamMode;
    SteamTableTest::TearDown();
  }

  static SNetSessionConfig Config(const char16_t* name, uint16_t port)
  {
    SNetSessionConfig config;
    config.name = name;
    config.port = port;
    config.steamMode = true;
    return config;
  }

  SNetSessionEnv Env()
  {
    SNetSessionEnv env;
    env.now = [](void*) { return Plat_GetTimeMs(); };
    env.text = [](void*, const char16_t* key) { return key; };
    Net_AddSteamSessionHooks(env, m_table);
    return env;
  }

  // Runs both sessions until `done` holds or five seconds pass.
  template<typename Fn> bool PumpUntil(Fn done)
  {
    // One thread updates both sessions in turn, so an exchange may need several rounds. The short
    // sleep between rounds keeps the loop from spinning.
    const double until = Plat_GetTimeMs() + 5000.0;
    while (Plat_GetTimeMs() < until)
    {
      m_host->Update();
      Net_GetContext().session->Update();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Searching with rfind from position 0 matches at the front only, and each comparison adds 1 or
  // 0. A short prefix also matches longer numbers: "1" would count a line starting with "15" as
  // well, which a trailing space prevents.
  size_t CallsStartingWith(const std::string& prefix) const
  {
    size_t n = 0;
    for (const std::string& line : m_steam->GetCalls())
      n += line.rfind(prefix, 0) == 0;
    return n;
  }

  const SSteamApi* m_table = nullptr;
  const SZorvanePluginRecord* m_record = nullptr;
  bool m_steamMode = false;
  std::unique_ptr<CZorvaneNetSession> m_host;
};

TEST_F(SteamSessionsThroughTheExtensionTest, ClientJoinsTheHostNamedInTheRecord)
{
  // Ports run from 42000 to 43999 by process id, which makes a clash between test processes
  // running side by side unlikely: id 12345 gives 42345.
  const uint16_t port = static_cast<uint16_t>(42000 + getpid() % 2000);
  m_host = std::make_unique<CZorvaneNetSession>(Config(u"Host", port), Env());
  m_host->Start(1, m_record);
  ASSERT_FALSE(m_host->Failed());

  // The record's own bytes carry the port; the client's settings name another one.
  SZorvSteamBrowseServerInfo target{};
  std::strcpy(target.name, "Host lobby");
  // The port goes in low byte first: 42345 is 0xA569, so 0x69 and then 0xA5.
  target.name[kFakeSteamPortOffset] = static_cast<char>(port & 0xFF);
  target.name[kFakeSteamPortOffset + 1] = static_cast<char>(port >> 8);
  Net_SetSteamJoinTarget(target);
  auto& client = Net_GetContext().session;
  // One port off on purpose: the client reaches the host only if it takes the port from the
  // record.
  client = std::make_unique<CZorvaneNetSession>(Config(u"Guest", static_cast<uint16_t>(port + 1)), Env());
  client->Start(2, m_record);
  ASSERT_FALSE(client->Failed());
  sNetModeRequested.store(2);
  sNetModeActive.store(2);
  EXPECT_EQ(CallsStartingWith("8 name=Host lobby port=" + std::to_string(port)), 1u);
  ASSERT_TRUE(PumpUntil([&] { return client->HostInfoReceived(); }));
  EXPECT_GT(CallsStartingWith("9"), 0u) << "sockets are pumped before each receive";

  // The extension sends from its own thread through entry 46; the host's extension gets it.
  const ZorvSocketHandle toHost = m_steam->GetLastConnected();
  ASSERT_NE(toHost, nullptr);
  ASSERT_TRUE(m_steam->CallHost(46, toHost, {1, 2, 3}, nullptr));
  ASSERT_TRUE(PumpUntil([&] { return !m_steam->GetMessages().empty(); }));
  EXPECT_EQ(m_steam->GetMessages()[0], (std::vector<uint8_t>{1, 2, 3}));

  // A frame's Steam step: presence (a client), no lobby, then the extension's frame.
  g_Settings.Network.RichPresence = 1;
  // Cleared so that the comparison covers the calls of this one step, in order.
  m_steam->ClearCalls();
  Net_SteamFrameStep(*m_table);
  EXPECT_EQ(m_steam->GetCalls(), (std::vector<std::string>{"2 kind=6 content=- status=- code=3 flags=1", "1"}));
}

TEST_F(SteamSessionsThroughTheExtensionTest, OwnNameIsTheSteamDisplayName)
{
  std::u16string saved(g_Settings.Network.NetName);
  // The copy writes no terminator, so the zero after the seven characters is set by hand.
  std::u16string(u"Setting").copy(g_Settings.Network.NetName, 7);
  g_Settings.Network.NetName[7] = 0;
  struct SCase
  {
    const char* name;
    bool steamMode;
    std::string steamName;
    std::u16string want;
  };
  // The limit counts UTF-16 units. Thirty x and one emoji make 32 units, and a cut at 31 would
  // leave half a surrogate pair, so the result is 30. A byte that is not valid UTF-8 ends the
  // name.
  const SCase cases[] = {
      {"Steam name", true, "Ann", u"Ann"},
      {"none given", true, "", u"Setting"},
      {"outside Steam mode", false, "Ann", u"Setting"},
      {"cut to 31", true, std::string(40, 'x'), std::u16string(31, u'x')},
      {"never inside a pair", true, std::string(30, 'x') + "\xF0\x9F\x98\x80", std::u16string(30, u'x')},
      {"broken UTF-8 cut", true, "Bo\xFF", u"Bo"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_Host.steamMode = c.steamMode;
    m_steam->SetPlayerName(c.steamName);
    EXPECT_EQ(Net_GetLocalPlayerName(), c.want);
    EXPECT_EQ(Net_ReadSessionConfig().name, c.want);
  }
  m_steam->SetPlayerName("");
  saved.copy(g_Settings.Network.NetName, saved.size());
  g_Settings.Network.NetName[saved.size()] = 0;
}

TEST_F(SteamSessionsThroughTheExtensionTest, DropAndReconnectFromTheExtensionsThread)
{
  // Static so that the captureless clock callback can read it; the test moves time by hand.
  static double s_clock = 1000.0;
  SSteamSessionHooks hooks;
  hooks.now = [] { return s_clock; };
  Net_SetSteamHooks(hooks);
  sNetModeRequested.store(1);
  sNetModeActive.store(1);
  // The drop comes at 1000, so the checks fall due at 2000 and 3000, and the frames at 1500 and
  // 2500 must not ask. The first answer is false and the second true, which brings the request for
  // mode 1 back.
  m_steam->SetTickAnswers({false, true});
  ASSERT_TRUE(m_steam->CallHost(51, nullptr, {}, nullptr));
  Net_SteamFrameStep(*m_table);
  EXPECT_EQ(sNetModeRequested.load(), 0);
  // Stands in for the host having shut the mode down, as nothing else in this test acts on the
  // request.
  sNetModeActive.store(0);
  // The checks ask the extension's scripted answers in turn, a second apart.
  for (const double at : {1500.0, 2000.0, 2500.0, 3000.0})
  {
    s_clock = at;
    Net_SteamFrameStep(*m_table);
  }
  EXPECT_EQ(sNetModeRequested.load(), 1);
  EXPECT_EQ(CallsStartingWith("15 now=2000"), 1u);
  EXPECT_EQ(CallsStartingWith("15 now=3000"), 1u);
  EXPECT_EQ(CallsStartingWith("15 "), 2u);
  Net_SetSteamHooks({});
  EXPECT_TRUE(Logged("Steam reconnected, re-creating server."));
  EXPECT_FALSE(m_steam->CallHost(47, nullptr, {}, nullptr));
}
} // namespace
