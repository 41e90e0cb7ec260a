// Netplay's side of the Steam extension against a recording table: presence and lobby per frame,
// joins, the drop and re-host cycle on a manual clock, and relay messages between two sessions
// over the fake network.
#include "host/netplay/net_context.h"
#include "host/netplay/net_host.h"
#include "host/netplay/net_join_target.h"
#include "host/netplay/master_dialogs.h"
#include "host/netplay/steam_session.h"
#include "host/netplay/tests/fake_network.h"

#include "base/log.h"
#include "host/config/config_settings.h"
#include "host/plugins/host_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>

namespace
{
// The manual clock in milliseconds, read by both the Steam hooks and the sessions' environments.
// SetUp puts it back to 1000; Pump and the re-host test move it.
double g_now = 1000.0;

// One recorded presence call. The optionals keep a null text apart from an empty one, and the
// texts are copied while the call runs.
struct SPresenceCall
{
  int32_t kind;
  std::optional<std::string> content, status;
  int32_t deviceCode;
  uint32_t flags;
};

// What the table's entries were given, together with the answers they return: tickAnswer,
// playerName and launchAnswer are set by a test before the call they steer.
struct SRecorded
{
  std::vector<SPresenceCall> presence;
  std::vector<SZorvSteamLobbyData> lobbies;
  std::vector<std::vector<std::string>> lobbyPlayers;
  std::vector<double> ticks;
  bool tickAnswer = false;
  int runFrames = 0;
  std::vector<SZorvSteamBrowseServerInfo> prepared;
  std::vector<std::pair<ZorvSocketHandle, std::vector<uint8_t>>> messages;
  int pumps = 0;
  std::string playerName = "Ann";
  bool launchAnswer = true;
  uint64_t launchId = 0;
  std::vector<SZorvSteamBrowseServerInfo> launched;
};
SRecorded g_rec;

std::optional<std::string> Opt(const char* text)
{
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// The entries are plain function pointers made from lambdas without captures, so they reach their
// state through the global g_rec. An entry left out here, such as the lobby list, is filled in by
// the test that needs it, in its own copy of the table.
SSteamApi MakeTable()
{
  SSteamApi t{};
  t.SteamApi_RunFrame = [] { ++g_rec.runFrames; };
  t.SteamApi_SetPresence = [](int32_t kind, const char* content, const char* status, int32_t code, uint32_t flags) {
    g_rec.presence.push_back({kind, Opt(content), Opt(status), code, flags});
  };
  t.SteamApi_SetLobbyData = [](const SZorvSteamLobbyData* lobby, const char* const* players, int32_t count) {
    // Both the record and the name strings are copied, so a test can look at them after the
    // caller's buffers are gone.
    g_rec.lobbies.push_back(*lobby);
    g_rec.lobbyPlayers.emplace_back(players, players + count);
  };
  t.SteamApi_GetPlayerName = [](char* out, uint32_t capacity) {
    // An empty name makes the entry answer false and leave the buffer alone, which is how a test
    // plays an extension that has no player name.
    if (g_rec.playerName.empty())
      return false;
    std::snprintf(out, capacity, "%s", g_rec.playerName.c_str());
    return true;
  };
  t.SteamApi_PrepareJoin = [](const SZorvSteamBrowseServerInfo* target) { g_rec.prepared.push_back(*target); };
  t.SteamApi_PumpSocket = [](ZorvSocketHandle) { ++g_rec.pumps; };
  t.SteamApi_OnNetMessage = [](ZorvSocketHandle peer, const void* payload, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(payload);
    g_rec.messages.emplace_back(peer, std::vector<uint8_t>(p, p + length));
  };
  t.SteamApi_SetLaunchInfo = [](const SZorvSteamBrowseServerInfo* session, uint64_t id) {
    g_rec.launched.push_back(*session);
    g_rec.launchId = id;
    return g_rec.launchAnswer;
  };
  t.SteamApi_Tick = [](double now) {
    g_rec.ticks.push_back(now);
    return g_rec.tickAnswer;
  };
  return t;
}
const SSteamApi kTable = MakeTable();

// What the front end was asked.
struct SFrontEnd
{
  bool exists = true;
  bool menuOpen = false;
  bool dialogOpen = false;
  bool promptOpen = false;
  bool contentLoaded = false;
  int prompts = 0;
  int droppedDialogs = 0;
  std::vector<std::u16string> notices;
  std::string presenceText;

  bool Noticed(std::u16string_view key) const
  {
    return std::find(notices.begin(), notices.end(), key) != notices.end();
  }
};
SFrontEnd g_fe;

// The hooks report g_fe's flags and note requests in it. Opening the menu sets the same flag that
// menuOpen reads, so a test sees the opening as a change of state.
SSteamSessionHooks TestHooks()
{
  SSteamSessionHooks h;
  h.frontEndExists = [] { return g_fe.exists; };
  h.menuOpen = [] { return g_fe.menuOpen; };
  h.openMenu = [] { g_fe.menuOpen = true; };
  h.dialogOpen = [] { return g_fe.dialogOpen; };
  h.textPromptOpen = [] { return g_fe.promptOpen; };
  h.openPasswordPrompt = [] { ++g_fe.prompts; };
  h.showDroppedDialog = [] { ++g_fe.droppedDialogs; };
  // Notices are kept as text keys, so the tests compare keys and not translated wording.
  h.notify = [](const char16_t* key) { g_fe.notices.emplace_back(key); };
  h.contentLoaded = [] { return g_fe.contentLoaded; };
  h.presenceText = [](std::string& out, double) {
    out = g_fe.presenceText;
    // An empty text answers false; the presence test then expects a null status, not an empty
    // string.
    return !out.empty();
  };
  // Both placeholders must be filled with the extension's player name: with Ann the lobby test
  // expects "Ann's game (Ann)".
  h.serverDescription = [] { return u"[user_name]'s game ([user_name])"; };
  h.now = [] { return g_now; };
  return h;
}

// Log texts as the sink received them, line end included; the re-host test counts one by its full
// text.
std::vector<std::string> g_log;
const SLogSink kSink = {
    [] { return true; },
    [] { return true; },
    [](int32_t, const char* text) { g_log.emplace_back(text); },
};

SNetSessionEnv PlainEnv()
{
  SNetSessionEnv env;
  env.now = [](void*) { return g_now; };
  // The key serves as its own text, so no language table is needed.
  env.text = [](void*, const char16_t* key) { return key; };
  return env;
}

// Runs each test on fresh recorders, a reset fake network and known settings. The code under test
// works on program-wide globals, so the fixture saves those it overwrites and puts them back
// afterwards.
class SteamSessionTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    g_rec = {};
    g_fe = {};
    g_log.clear();
    g_now = 1000.0;
    FakeNet_Reset();
    Log_SetSink(&kSink);
    Net_SetSteamHooks(TestHooks());
    Net_SetDirectJoinTarget();
    // These three copies must be taken before the assignments below overwrite the originals.
    m_settings = g_Settings.Network;
    m_host = g_Host.steamMode;
    m_path = g_Host.contentPath;
    g_Host.steamMode = true;
    g_Settings.Network.RichPresence = 1;
    g_Settings.Network.NetDevice = 2;
    g_Settings.Network.Password[0] = 0;
    g_Settings.Network.AdvertiseServer = 0;
    g_Host.contentPath.clear();
    SetModes(0, 0);
  }
  void TearDown() override
  {
    // The sessions go first, while the hooks, the log sink and the fake network they were started
    // with are still in place.
    Net_GetContext().session.reset();
    m_client.reset();
    SetModes(0, 0);
    Net_RehostAfterSteamReconnect(); // clears a pending re-host
    // The call above asks for hosting when a re-host was pending, so the request has to be cleared
    // after it, not before.
    sNetModeRequested.store(0);
    Net_SetDirectJoinTarget();
    g_Settings.Network = m_settings;
    g_Host.steamMode = m_host;
    g_Host.contentPath = m_path;
    Net_SetSteamHooks({});
    Log_SetSink(nullptr);
    FakeNet_Reset();
  }

  // The requested mode is what the entries ask for and the active mode is what has settled. No
  // main loop runs here to bring them together, so the tests write both by hand.
  static void SetModes(int32_t requested, int32_t active)
  {
    sNetModeRequested.store(requested);
    sNetModeActive.store(active);
  }

  // The program's session: a Steam-mode host or client of `kind` over the fake network.
  void StartProgramSession(int32_t mode, int32_t kind = 2)
  {
    SNetSessionConfig config;
    config.sessionKind = kind;
    config.name = u"Me";
    config.steamMode = true;
    SNetSessionEnv env = PlainEnv();
    // The environment is handed to the constructor below, so the Steam hooks have to be in it by
    // then.
    Net_AddSteamSessionHooks(env, &kTable);
    auto& session = Net_GetContext().session;
    session = std::make_unique<CZorvaneNetSession>(config, env);
    session->Start(mode, FakeNet_Record());
    // A failed ASSERT returns from this helper alone: the modes then stay unset and the calling
    // test goes on.
    ASSERT_FALSE(session->Failed());
    SetModes(mode, mode);
  }

  // A second session in the same process joining the program's host.
  void JoinClient(std::u16string name)
  {
    SNetSessionConfig config;
    config.name = std::move(name);
    config.steamMode = true;
    SNetSessionEnv env = PlainEnv();
    Net_AddSteamSessionHooks(env, &kTable);
    m_client = std::make_unique<CZorvaneNetSession>(config, env);
    m_client->Start(2, FakeNet_Record());
    ASSERT_FALSE(m_client->Failed());
    // Lets the join run to its end, so the caller finds both players in the host's session.
    Pump();
  }

  // Runs both sessions for four passes of 10 ms, moving the clock from 1000 to 1040 on a first
  // call. The program's session updates first in a pass, so what m_client sends is read in the
  // next pass at the earliest; one pass would not finish an exchange.
  void Pump()
  {
    for (int i = 0; i < 4; ++i)
    {
      if (auto& s = Net_GetContext().session)
        s->Update();
      if (m_client)
        m_client->Update();
      g_now += 10.0;
    }
  }

  SNetworkSettings m_settings{};
  // The saved g_Host.steamMode, not a session.
  bool m_host = false;
  std::u16string m_path;
  // The second session. It joins the program's host in the lobby test, but is itself the host in
  // the relay test.
  std::unique_ptr<CZorvaneNetSession> m_client;
};

TEST_F(SteamSessionTest, PresenceFollowsContentNetplayAndSettings)
{
  struct SCase
  {
    const char* name;
    int32_t richPresence;
    bool content;
    const char16_t* path;
    int32_t mode;         // 0 none, 1 host, 2 client
    bool session;         // the session object exists
    int32_t sessionKind;
    bool password;
    const char* status;
    // How many presence calls one update must make; with 0 the wanted call below is not looked at.
    size_t calls;
    SPresenceCall want;
  };
  // The wanted flags add up: 1 in a netplay mode, 2 more for the host and 4 for a password, so a
  // host with a password gives 7 and a client without one gives 1. The device code is the session
  // kind plus one, as in kind 2 giving 3, and is 0 while no session exists. The content is the
  // file name with its extension, null when nothing is loaded or the path is empty.
  const SCase cases[] = {
      {"off: no calls", 0, true, u"/g/a.zip", 0, false, 2, false, "", 0, {}},
      {"idle", 1, false, u"/g/a.zip", 0, false, 2, false, "", 1, {1, std::nullopt, std::nullopt, 0, 0}},
      {"playing", 1, true, u"/g/a.zip", 0, false, 2, false, "level 3", 1, {2, "a.zip", "level 3", 0, 0}},
      {"empty path: no name", 1, true, u"", 0, false, 2, true, "", 1, {2, std::nullopt, std::nullopt, 0, 4}},
      {"host, state sync", 1, true, u"/g/a.zip", 1, true, 2, false, "", 1, {3, "a.zip", std::nullopt, 3, 3}},
      {"host, link bytes", 1, false, u"", 1, true, 1, true, "", 1, {4, std::nullopt, std::nullopt, 2, 7}},
      {"host, script sockets", 1, false, u"", 1, true, 3, false, "", 1, {5, std::nullopt, std::nullopt, 4, 3}},
      {"host before its session", 1, false, u"", 1, false, 2, false, "", 1, {6, std::nullopt, std::nullopt, 0, 3}},
      {"client", 1, false, u"", 2, true, 2, false, "", 1, {6, std::nullopt, std::nullopt, 3, 1}},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Keeps presence[0] below the call made by this case.
    g_rec.presence.clear();
    Net_GetContext().session.reset();
    SetModes(0, 0);
    g_Settings.Network.RichPresence = c.richPresence;
    g_fe.contentLoaded = c.content;
    g_Host.contentPath = c.path;
    g_Settings.Network.Password[0] = c.password ? u'x' : 0;
    g_Settings.Network.Password[1] = 0;
    g_fe.presenceText = c.status;
    if (c.session)
    {
      if (c.mode == 2)
      {
        // A client needs a host to connect to.
        ASSERT_NE(FakeNet_Record()->NetworkPlugin_Listen(44666), nullptr);
      }
      StartProgramSession(c.mode, c.sessionKind);
    }
    // Needed for the case that has a mode but no session, since StartProgramSession, which sets
    // the modes too, is not called for it.
    SetModes(c.mode, c.mode);
    Net_UpdateSteamPresence(kTable);
    // Must stop the test on a mismatch, because the checks below index the first call.
    ASSERT_EQ(g_rec.presence.size(), c.calls);
    // This case opened neither a session nor a listener, so it can skip the clean-up at the end of
    // the loop.
    if (c.calls == 0)
      continue;
    const SPresenceCall& got = g_rec.presence[0];
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(got.content, c.want.content);
    EXPECT_EQ(got.status, c.want.status);
    EXPECT_EQ(got.deviceCode, c.want.deviceCode);
    EXPECT_EQ(got.flags, c.want.flags);
    Net_GetContext().session.reset();
    // Clears what this case left listening, after its session is gone, so the next case can start
    // a host of its own.
    FakeNet_Reset();
  }
}

TEST_F(SteamSessionTest, LobbyOfAHostedSessionNamesItsPlayers)
{
  struct SCase
  {
    const char* name;
    bool content;
    const char16_t* path;
    std::string playerName;
    bool password;
    int32_t advertise;
    const char* wantContent;
    const char* wantDescription;
    int32_t wantFlags;
  };
  const std::string longName(200, 'n');
  // Here the password counts 1 and advertising 4, so both give 5; the presence flags use 4 for the
  // password instead. Only the last extension is cut, leaving "Space Race.v2" from "Space
  // Race.v2.zip". Unloaded content reads "None" even with a path set, while loaded content with an
  // empty path gives an empty name.
  const SCase cases[] = {
      {"no content", false, u"/g/a.zip", "Ann", false, 0, "None", "Ann's game (Ann)", 0},
      {"content without extension", true, u"/g/Space Race.v2.zip", "Ann", true, 1, "Space Race.v2",
       "Ann's game (Ann)", 5},
      {"empty path", true, u"", "", false, 1, "", "'s game ()", 4},
  };
  // One hosted session serves all the cases, as what they vary is read afresh by each lobby
  // update.
  StartProgramSession(1);
  JoinClient(u"Bob");
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_rec.lobbies.clear();
    g_rec.lobbyPlayers.clear();
    g_fe.contentLoaded = c.content;
    g_Host.contentPath = c.path;
    g_rec.playerName = c.playerName;
    g_Settings.Network.Password[0] = c.password ? u'x' : 0;
    g_Settings.Network.Password[1] = 0;
    g_Settings.Network.AdvertiseServer = c.advertise;
    Net_UpdateSteamLobby(kTable);
    ASSERT_EQ(g_rec.lobbies.size(), 1u);
    const SZorvSteamLobbyData& lobby = g_rec.lobbies[0];
    EXPECT_STREQ(lobby.contentName, c.wantContent);
    EXPECT_STREQ(lobby.description, c.wantDescription);
    EXPECT_EQ(lobby.playerCount, 2);
    EXPECT_EQ(lobby.flags, c.wantFlags);
    // These names come from the two sessions' configs, host first, whereas the Ann in the
    // description is the name the extension gave.
    EXPECT_EQ(g_rec.lobbyPlayers[0], (std::vector<std::string>{"Me", "Bob"}));
  }

  // Long texts are cut within their fields, at a character boundary.
  g_rec.lobbies.clear();
  // The accented letter takes two bytes in UTF-8, so the name has 60 + 2 + 100 = 162 bytes and
  // overfills the description, which keeps 127 bytes and its ending zero.
  g_rec.playerName = std::string(60, 'x') + "\xC3\xA9" + std::string(100, 'y');
  g_fe.contentLoaded = true;
  // The 100 letters left after cutting the folder and extension are more than the 63 that the
  // content name keeps.
  g_Host.contentPath = u"/g/" + std::u16string(100, u'z') + u".zip";
  Net_UpdateSteamLobby(kTable);
  ASSERT_EQ(g_rec.lobbies.size(), 1u);
  EXPECT_EQ(std::strlen(g_rec.lobbies[0].description), 127u);
  EXPECT_EQ(std::strlen(g_rec.lobbies[0].contentName), 63u);
}

TEST_F(SteamSessionTest, NoLobbyUnlessHosting)
{
  // Hosting requested but not settled, then a client.
  SetModes(1, 0);
  Net_UpdateSteamLobby(kTable);
  // The client started next needs something listening to connect to.
  ASSERT_NE(FakeNet_Record()->NetworkPlugin_Listen(44666), nullptr);
  StartProgramSession(2);
  Net_UpdateSteamLobby(kTable);
  // Covers both updates above: hosting requested with no active mode, and then a settled client.
  EXPECT_TRUE(g_rec.lobbies.empty());
}

TEST_F(SteamSessionTest, JoiningASteamSession)
{
  struct SCase
  {
    const char* name;
    bool steamMode;
    bool active;
    int32_t flags;
    bool promptOpen;
    bool frontEnd;
    int32_t deviceCode;
    int32_t wantRequested;
    int32_t wantDevice;
    int wantPrompts;
    bool wantAlready;
  };
  // Codes 2 to 4 choose the device one below them, so 4 sets 3, and the codes outside that range
  // tried here, 0 and 5, change nothing. With flag 1 the join waits for a password, yet the device
  // is already set by then: code 3 gives device 2 while the requested mode is still 0. The prompt
  // is left out when one is open already or no front end exists.
  const SCase cases[] = {
      {"outside Steam mode", false, false, 0, false, true, 2, 0, 0, 0, false},
      {"already in a session", true, true, 0, false, true, 2, 1, 0, 0, true},
      {"plain join, code 2 sets device 1", true, false, 0, false, true, 2, 2, 1, 0, false},
      {"code 4 sets device 3", true, false, 0, false, true, 4, 2, 3, 0, false},
      {"code 0 leaves the device", true, false, 0, false, true, 0, 2, 0, 0, false},
      {"code 5 leaves the device", true, false, 0, false, true, 5, 2, 0, 0, false},
      {"password asks first", true, false, 1, false, true, 3, 0, 2, 1, false},
      {"password with a prompt open joins", true, false, 1, true, true, 3, 2, 2, 0, false},
      {"password without a front end joins", true, false, 1, false, false, 3, 2, 2, 0, false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_fe = {};
    g_fe.promptOpen = c.promptOpen;
    g_fe.exists = c.frontEnd;
    g_Host.steamMode = c.steamMode;
    g_Settings.Network.NetDevice = 0; // no code can set 0, so every change shows
    // Without this a refused join could show the Steam target of an earlier case.
    Net_SetDirectJoinTarget();
    SetModes(c.active ? 1 : 0, c.active ? 1 : 0);
    SZorvSteamBrowseServerInfo record{};
    std::strcpy(record.name, "Lobby");
    record.name[100] = 'k'; // the extension's own bytes
    record.flags = c.flags;
    record.deviceCode = c.deviceCode;
    Net_JoinSteamSession(&record);
    EXPECT_EQ(sNetModeRequested.load(), c.wantRequested);
    EXPECT_EQ(g_Settings.Network.NetDevice, c.wantDevice);
    EXPECT_EQ(g_fe.prompts, c.wantPrompts);
    EXPECT_EQ(g_fe.Noticed(u"STR_NET_ALREADYINSESS"), c.wantAlready);
    // The target is taken even when the join still waits for its password, so this does not depend
    // on the requested mode.
    const bool joined = c.steamMode && !c.active;
    EXPECT_EQ(Net_GetJoinTarget().kind == ENetJoinKind::Steam, joined);
    if (joined)
    {
      // Compares the whole record, not just the text up to its zero: the byte set at index 100,
      // well past the end of "Lobby", must survive.
      EXPECT_EQ(std::memcmp(&Net_GetJoinTarget().steam, &record, sizeof record), 0);
    }
    // The menu is opened for the prompt's sake, so the cases that join at once leave it closed.
    EXPECT_EQ(g_fe.menuOpen, c.wantPrompts != 0);
  }
  // Checks just that a null record is accepted and the call returns.
  Net_JoinSteamSession(nullptr);
}

TEST_F(SteamSessionTest, PasswordPromptCompletesTheJoin)
{
  SZorvSteamBrowseServerInfo record{};
  record.flags = 1;
  Net_JoinSteamSession(&record);
  ASSERT_EQ(g_fe.prompts, 1);
  // Null stands for a cancelled prompt.
  Net_OnJoinPasswordEntered(nullptr);
  EXPECT_EQ(sNetModeRequested.load(), 0) << "cancelling keeps the target and does not join";
  EXPECT_EQ(Net_GetJoinTarget().kind, ENetJoinKind::Steam);
  Net_OnJoinPasswordEntered(u"secret");
  EXPECT_EQ(sNetModeRequested.load(), 2);
  EXPECT_TRUE(Net_GetJoinTarget().passwordGiven);
  // The password travels with the join target into the config that the next session is made from.
  EXPECT_EQ(Net_ReadSessionConfig().password, u"secret");
}

TEST_F(SteamSessionTest, RecordNameStopsAtItsFieldEnd)
{
  SZorvSteamBrowseServerInfo record{};
  std::memset(record.name, 'a', sizeof record.name);
  // These four bytes read as "AAAA", so a read running past the field would add capitals to the
  // lower-case fill and show in the comparison.
  record.flags = 0x41414141; // no terminator before the flags
  EXPECT_EQ(Steam_ReadRecordName(record), std::string(388, 'a'));
  // Now the text ends at index 3, and the letters still standing behind the zero must not count.
  record.name[3] = 0;
  EXPECT_EQ(Steam_ReadRecordName(record), "aaa");
}

TEST_F(SteamSessionTest, LobbyListIsReadIntoRecordsAndClamped)
{
  // Static because a lambda without captures can use such variables, and the table's entry has to
  // be a plain function pointer.
  static uint32_t s_answer;
  static uint32_t s_capacity;
  SSteamApi table = kTable;
  table.SteamApi_GetLobbyList = [](SZorvSteamBrowseServerInfo* records, uint32_t capacity) {
    s_capacity = capacity;
    // Writes no more than the buffer holds while still returning the full claim. An answer of 2049
    // fills 2048 records and returns 2049, and the reader has to clamp it.
    for (uint32_t i = 0; i < std::min(s_answer, capacity); ++i)
      records[i].deviceCode = static_cast<int32_t>(i);
    return s_answer;
  };
  struct SCase
  {
    uint32_t answer;
    size_t want;
  };
  for (const SCase c : {SCase{0, 0}, SCase{3, 3}, SCase{2048, 2048}, SCase{2049, 2048}, SCase{UINT32_MAX, 2048}})
  {
    SCOPED_TRACE(c.answer);
    s_answer = c.answer;
    std::vector<SZorvSteamBrowseServerInfo> list;
    Steam_ReadLobbyList(table, list);
    EXPECT_EQ(s_capacity, 2048u) << "the capacity counts records";
    ASSERT_EQ(list.size(), c.want);
    if (!list.empty())
    {
      // Each record carries its index, so a list of 2048 must end with 2047; a list of the right
      // length padded with blank records would fail here.
      EXPECT_EQ(list.back().deviceCode, static_cast<int32_t>(c.want - 1));
    }
  }
  // With no such entry in the table, a list that already holds three records must come back empty,
  // not keep its old contents.
  table.SteamApi_GetLobbyList = nullptr;
  std::vector<SZorvSteamBrowseServerInfo> list(3);
  Steam_ReadLobbyList(table, list);
  EXPECT_TRUE(list.empty());
}

TEST_F(SteamSessionTest, SessionNamesAreShownNeutralised)
{
  struct SCase
  {
    const char* name;
    const char* raw;
    std::u16string want;
  };
  // The second literal is split because \x01 followed directly by c would be read as one longer
  // hex escape. Each control character becomes a space. In the third, \xC3 opens a two-byte
  // sequence that "(" cannot complete, so the name ends before it.
  const SCase cases[] = {
      {"plain", "Ann's lobby", u"Ann's lobby"},
      {"control characters", "a\tb\x01" "c", u"a b c"},
      {"broken UTF-8 cut", "ok\xC3(", u"ok"},
      {"accented", "caf\xC3\xA9", u"caf\u00E9"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    SZorvSteamBrowseServerInfo record{};
    std::strcpy(record.name, c.raw);
    EXPECT_EQ(Steam_DisplayName(record), c.want);
  }
  SZorvSteamBrowseServerInfo record{};
  std::strcpy(record.name, "***(color=[1,0,0])*x");
  // Looks for the opening mark alone; what remains of the text is left open.
  EXPECT_EQ(Steam_DisplayName(record).find(u"***("), std::u16string::npos) << "no markup survives";
}

TEST_F(SteamSessionTest, DropWhileHostingRehostsOnceSteamIsBack)
{
  SetModes(1, 1);
  Net_OnSteamDisconnected();
  EXPECT_EQ(sNetModeRequested.load(), 0);
  EXPECT_TRUE(g_fe.Noticed(u"STR_NET_STEAMDISCON"));
  // The dropped dialog is for clients; a host gets the notice and a pending re-host instead.
  EXPECT_EQ(g_fe.droppedDialogs, 0);
  // Plays the end of the hosted session by hand.
  sNetModeActive.store(0);
  // The first check 1000 ms after the drop, then every second.
  struct SStep
  {
    double at;
    bool answer;
    size_t ticks;
    int32_t requested;
  };
  // The drop came at 1000, so 1999 is still too early and 2000 makes the first check. It fails,
  // which puts the next at 3000 and leaves 2500 idle. The check at 3000 succeeds, requests hosting
  // and ends the cycle, so 5000 adds no tick.
  const SStep steps[] = {
      {1500.0, true, 0, 0}, {1999.0, true, 0, 0}, {2000.0, false, 1, 0},
      {2500.0, true, 1, 0}, {3000.0, true, 2, 1},  {5000.0, true, 2, 1},
  };
  for (const SStep& s : steps)
  {
    SCOPED_TRACE(s.at);
    g_now = s.at;
    g_rec.tickAnswer = s.answer;
    Net_SteamFrameStep(kTable);
    EXPECT_EQ(g_rec.ticks.size(), s.ticks);
    EXPECT_EQ(sNetModeRequested.load(), s.requested);
  }
  EXPECT_EQ(g_rec.ticks[0], 2000.0);
  EXPECT_TRUE(g_fe.Noticed(u"STR_NET_STEAMRECON"));
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Steam reconnected, re-creating server.\n"), 1);
  // The extension's frame entry runs on each of the six steps, although just two of them made a
  // reconnect check.
  EXPECT_EQ(g_rec.runFrames, 6);
}

TEST_F(SteamSessionTest, DropCasesAndTheReconnectEntry)
{
  struct SCase
  {
    const char* name;
    int32_t requested;
    bool menuOpen;
    bool dialogOpen;
    bool pending; // re-host pending afterwards: the reconnect entry hosts
    int wantDialogs;
    bool wantMenu;
    bool wantNotice;
  };
  // A client gets the menu opened and a dialog, unless a dialog is already showing, in which case
  // the notice is enough. A host gets the notice and a pending re-host.
  const SCase cases[] = {
      {"no mode: nothing", 0, false, false, false, 0, false, false},
      {"client, menu closed", 2, false, false, false, 1, true, true},
      {"client, a dialog open", 2, true, true, false, 0, true, true},
      {"host", 1, false, false, true, 0, false, true},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_fe = {};
    g_fe.menuOpen = c.menuOpen;
    g_fe.dialogOpen = c.dialogOpen;
    SetModes(c.requested, c.requested);
    Net_OnSteamDisconnected();
    EXPECT_EQ(g_fe.droppedDialogs, c.wantDialogs);
    EXPECT_EQ(g_fe.menuOpen, c.wantMenu);
    EXPECT_EQ(g_fe.Noticed(u"STR_NET_STEAMDISCON"), c.wantNotice);
    // Clears the modes so that a request seen after the next call can come from the re-host alone.
    SetModes(0, 0);
    Net_RehostAfterSteamReconnect();
    EXPECT_EQ(sNetModeRequested.load(), c.pending ? 1 : 0);
    SetModes(0, 0);
    Net_RehostAfterSteamReconnect();
    EXPECT_EQ(sNetModeRequested.load(), 0) << "the pending re-host was cleared";
  }

  // A join in between clears the pending re-host.
  SetModes(1, 1);
  Net_OnSteamDisconnected();
  SZorvSteamBrowseServerInfo record{};
  // The drop has set the request back to 0, and with no password flag in the record the join goes
  // ahead without a prompt.
  Net_JoinSteamSession(&record);
  EXPECT_EQ(sNetModeRequested.load(), 2);
  // Takes away the join's own request, so that anything but 0 below would be the old re-host.
  sNetModeRequested.store(0);
  Net_RehostAfterSteamReconnect();
  EXPECT_EQ(sNetModeRequested.load(), 0);
}

// The menu's host, direct connect and leave actions are manual choices: none leaves an earlier
// drop's re-host waiting, and the direct connect takes the settings' host in place of a session.
TEST_F(SteamSessionTest, TheMenusNetplayActionsEndAPendingRehost)
{
  alignas(16) static unsigned char frontEnd[16];
  struct SAction
  {
    const char* name;
    void (*act)();
    int32_t requested;
  };
  const SAction actions[] = {
      {"direct connect", Net_ConnectAction, 2},
      {"leave", Net_DisconnectAction, 0},
      {"host", [] { Net_ListenAction(*reinterpret_cast<CZorvaneFrontEnd*>(frontEnd)); }, 1},
  };
  g_Settings.Network.AdvertiseServer = 0;
  for (const SAction& a : actions)
  {
    SCOPED_TRACE(a.name);
    // Each action starts from a pending re-host and a Steam join target, the two things a manual
    // choice may have to undo.
    SetModes(1, 1);
    Net_OnSteamDisconnected();
    Net_SetSteamJoinTarget(SZorvSteamBrowseServerInfo{});
    a.act();
    EXPECT_EQ(sNetModeRequested.load(), a.requested);
    if (a.requested == 2)
    {
      EXPECT_EQ(Net_GetJoinTarget().kind, ENetJoinKind::Direct);
    }
    // Removes the action's own request before asking whether a re-host is still waiting.
    SetModes(0, 0);
    Net_RehostAfterSteamReconnect();
    EXPECT_EQ(sNetModeRequested.load(), 0) << "no re-host after a manual choice";
  }
}

TEST_F(SteamSessionTest, EntriesFromTheExtensionsThreadRunAtTheNextFrame)
{
  SetModes(1, 1);
  SZorvSteamBrowseServerInfo record{};
  record.deviceCode = 2;
  // Joining the thread before the first check fixes the order of the entries and keeps the test
  // free of races.
  std::thread([&] {
    HostApi_OnNetDisconnected();
    HostApi_OnNetReconnected();
    HostApi_JoinNetSession(&record);
    HostApi_JoinNetSession(nullptr);
  }).join();
  EXPECT_EQ(sNetModeRequested.load(), 1) << "nothing happens on the extension's thread";
  Net_SteamFrameStep(kTable);
  // In order: the drop ends hosting, the reconnection asks to host again, and the join finds the
  // host's session still settled, so it is refused.
  EXPECT_TRUE(g_fe.Noticed(u"STR_NET_STEAMDISCON"));
  EXPECT_TRUE(g_fe.Noticed(u"STR_NET_STEAMRECON"));
  EXPECT_TRUE(g_fe.Noticed(u"STR_NET_ALREADYINSESS"));
  EXPECT_EQ(sNetModeRequested.load(), 1);
  // The refused join must not replace the target that SetUp chose.
  EXPECT_EQ(Net_GetJoinTarget().kind, ENetJoinKind::Direct);

  // Once nothing runs, a join from the extension's thread goes ahead at the next frame.
  SetModes(0, 0);
  std::thread([&] { HostApi_JoinNetSession(&record); }).join();
  EXPECT_EQ(sNetModeRequested.load(), 0);
  Net_SteamFrameStep(kTable);
  EXPECT_EQ(sNetModeRequested.load(), 2);
  EXPECT_EQ(Net_GetJoinTarget().kind, ENetJoinKind::Steam);
  // Device code 2 selects device 1, replacing the 2 from SetUp, which shows that the record's
  // contents came through as well.
  EXPECT_EQ(g_Settings.Network.NetDevice, 1);
}

TEST_F(SteamSessionTest, RelayMessagesReachTheOtherSidesExtension)
{
  // The other side hosts; the program's session joins it as a Steam client through a record that
  // notes what the connect was given.
  SNetSessionConfig hostConfig;
  hostConfig.name = u"Host";
  hostConfig.steamMode = true;
  SNetSessionEnv hostEnv = PlainEnv();
  Net_AddSteamSessionHooks(hostEnv, &kTable);
  m_client = std::make_unique<CZorvaneNetSession>(hostConfig, hostEnv);
  m_client->Start(1, FakeNet_Record());
  ASSERT_FALSE(m_client->Failed());

  // Static so that the replacement connect entry, a plain function pointer, can reach them.
  static SZorvanePluginRecord s_record;
  static ZorvSocketHandle s_connected;
  static bool s_noHostText;
  // A copy of the fake network's record with one entry replaced. The new entry notes its arguments
  // and the handle, then passes the call on, so the connection itself works as before.
  s_record = *FakeNet_Record();
  s_record.NetworkPlugin_Connect = [](const char* hostText, uint16_t port) {
    s_noHostText = hostText == nullptr;
    return s_connected = FakeNet_Record()->NetworkPlugin_Connect(hostText, port);
  };
  SZorvSteamBrowseServerInfo target{};
  std::strcpy(target.name, "Host lobby");
  target.name[300] = 7; // the extension's own bytes go back unchanged
  Net_SetSteamJoinTarget(target);
  SNetSessionConfig config;
  config.name = u"Me";
  config.steamMode = true;
  SNetSessionEnv env = PlainEnv();
  Net_AddSteamSessionHooks(env, &kTable);
  Net_GetContext().session = std::make_unique<CZorvaneNetSession>(config, env);
  Net_GetContext().session->Start(2, &s_record);
  ASSERT_FALSE(Net_GetContext().session->Failed());
  SetModes(2, 2);
  Pump();
  // One record for two sessions: the joining side prepares a join, the hosting side does not.
  ASSERT_EQ(g_rec.prepared.size(), 1u);
  EXPECT_EQ(std::memcmp(&g_rec.prepared[0], &target, sizeof target), 0);
  // A Steam client connects without a host text; the other side is named by the record given to
  // the prepare entry just checked.
  EXPECT_TRUE(s_noHostText);
  EXPECT_GT(g_rec.pumps, 0);
  ASSERT_NE(s_connected, nullptr);

  // The extension sends from its own thread; only the message that fits arrives, as one payload.
  const std::vector<uint8_t> big(65536, 1);
  std::thread([&] {
    HostApi_SendNetMessage(s_connected, "hello", 5);
    HostApi_SendNetMessage(s_connected, big.data(), 65536);
    HostApi_SendNetMessage(nullptr, "x", 1);
  }).join();
  HostApi_SendNetMessage(s_connected, big.data(), 65535); // the largest, from the main thread
  // Sent messages are delivered by the updates in Pump, so clearing here removes earlier entries
  // without losing the ones just sent.
  g_rec.messages.clear();
  Pump();
  // Four sends, two arrivals: the 65536-byte payload and the one without a socket are dropped, and
  // the rest keep their order across the two threads.
  ASSERT_EQ(g_rec.messages.size(), 2u);
  EXPECT_EQ(g_rec.messages[0].second, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(g_rec.messages[1].second.size(), 65535u);
  EXPECT_NE(g_rec.messages[0].first, s_connected) << "the host's extension sees its own socket";

  // Outside Steam mode the entry does nothing.
  g_Host.steamMode = false;
  HostApi_SendNetMessage(s_connected, "again", 5);
  g_rec.messages.clear();
  Pump();
  EXPECT_TRUE(g_rec.messages.empty());
}

TEST_F(SteamSessionTest, LaunchSessionIsToldAndJoined)
{
  g_CmdLine.steamHasPassword = true;
  g_CmdLine.steamNetMode = 4;
  g_CmdLine.steamSession = 77;
  // The command line below announces a password, which would otherwise open the prompt and hold
  // the join back.
  g_fe.promptOpen = true; // joins without asking
  // The extension's answer decides: on false the session is announced but no mode is requested, on
  // true the join follows.
  for (const bool answer : {false, true})
  {
    SCOPED_TRACE(answer);
    g_rec.launched.clear();
    g_rec.launchAnswer = answer;
    sNetModeRequested.store(0);
    Net_JoinSteamLaunchSession(&kTable);
    ASSERT_EQ(g_rec.launched.size(), 1u);
    EXPECT_STREQ(g_rec.launched[0].name, "Launch Session");
    // The password option becomes flag 1, the net mode is passed on as the device code, and the
    // session number goes separately as the id.
    EXPECT_EQ(g_rec.launched[0].flags, 1);
    EXPECT_EQ(g_rec.launched[0].deviceCode, 4);
    EXPECT_EQ(g_rec.launchId, 77u);
    EXPECT_EQ(sNetModeRequested.load(), answer ? 2 : 0);
  }
  Net_JoinSteamLaunchSession(nullptr);
  // The fixture does not save the command line, so the test puts its fields back itself.
  g_CmdLine.steamHasPassword = false;
  g_CmdLine.steamNetMode = 0;
  g_CmdLine.steamSession = 0;
}
} // namespace
