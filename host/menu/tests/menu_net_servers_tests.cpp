// The session list over fake netplay services: the master server's rows once its list is whole
// (refresh row first), Steam lobbies as they arrive, the notice rows, the handler's first
// selected row, and what picking a row does.
#include "host/menu/menu_browser_handler.h"
#include "host/menu/menu_net_lists.h"
#include "host/menu/tests/menu_test_fixture.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Tests the session list against netplay services that share one global, g_net. A test sets the
// fields that stand for the outside world (login state, server rows, lobbies), and the service
// functions record starts, list requests, searches and joins in the others. Populate starts a
// listing and each GetState call polls it, so the tests change g_net between polls and compare the
// state and rows that follow. The fixture empties g_net before each test, installs the services,
// and puts back the host mode and lobby filter afterwards.
struct SFakeNet
{
  int masterStarts = 0;
  bool inProgress = false;
  bool listServerReady = false;
  bool listWhole = false;
  int listRequests = 0;
  std::vector<std::pair<std::u16string, int32_t>> servers;
  std::vector<int32_t> listedJoins;
  std::vector<int32_t> lobbySearches;
  std::vector<SZorvSteamBrowseServerInfo> lobbies;
  bool lobbiesDone = false;
  std::vector<std::string> steamJoins;
};
SFakeNet g_net;

SSteamApi MakeSteam()
{
  SSteamApi t{};
  t.SteamApi_RequestLobbyList = [](int32_t filter) { g_net.lobbySearches.push_back(filter); };
  t.SteamApi_IsLobbyListDone = [] { return g_net.lobbiesDone; };
  return t;
}
// Kept at namespace scope because the steamApi service hands out its address.
const SSteamApi kSteam = MakeSteam();

SZorvSteamBrowseServerInfo Lobby(const char* name, int32_t flags)
{
  SZorvSteamBrowseServerInfo r{};
  // The record starts zeroed and the copy stops one short of the array, so a long name is cut and
  // still ends in a zero.
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.flags = flags;
  return r;
}

SNetServerListServices FakeServices()
{
  SNetServerListServices s;
  s.steamApi = [] { return &kSteam; };
  s.readLobbies = [](const SSteamApi&, std::vector<SZorvSteamBrowseServerInfo>& out) { out = g_net.lobbies; };
  s.lobbyName = [](const SZorvSteamBrowseServerInfo& r) {
    // strnlen keeps the read inside the array, and each char becomes one UTF-16 unit, which suits
    // the ASCII names used here.
    return std::u16string(r.name, r.name + strnlen(r.name, sizeof r.name));
  };
  s.joinSteamSession = [](const SZorvSteamBrowseServerInfo* r) { g_net.steamJoins.emplace_back(r->name); };
  s.masterStart = [](CZorvaneFrontEnd&) { ++g_net.masterStarts; };
  s.masterInProgress = [] { return g_net.inProgress; };
  s.masterListServerReady = [] { return g_net.listServerReady; };
  // Counts each request and answers whether the list is whole, so a test can see how often the
  // browser asks and decide when it stops.
  s.masterRequestList = [] {
    ++g_net.listRequests;
    return g_net.listWhole;
  };
  // Appends and does not clear, so rows already in the vector stay in front.
  s.masterBuildRows = [](std::vector<SBrowserEntry>& rows, const CZorvaneTextSystem*) {
    for (const auto& [label, id] : g_net.servers)
    {
      SBrowserEntry row;
      row.path = label;
      row.kind = kBrowserEntry_Special;
      row.value = id;
      rows.push_back(row);
    }
  };
  s.joinListedServer = [](int32_t index) {
    g_net.listedJoins.push_back(index);
    return true;
  };
  return s;
}

// The parts of a browser row that the tests compare. The kind is left out because Rows checks it
// for every entry.
struct SRow
{
  std::u16string text;
  int32_t value;
  uint8_t unselectable;
};

std::vector<SRow> Rows(CZorvaneBrowserInterface& list)
{
  std::vector<SRow> rows;
  for (const SBrowserEntry& e : *list.GetEntries())
  {
    EXPECT_EQ(e.kind, kBrowserEntry_Special);
    rows.push_back({e.path, e.value, e.unselectable});
  }
  return rows;
}

// Returns void because ASSERT_EQ needs that. A wrong row count ends this helper before it indexes
// past the shorter list, but the calling test goes on.
void ExpectRows(CZorvaneBrowserInterface& list, const std::vector<SRow>& want)
{
  const std::vector<SRow> rows = Rows(list);
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < rows.size(); ++i)
  {
    EXPECT_EQ(rows[i].text, want[i].text) << i;
    EXPECT_EQ(rows[i].value, want[i].value) << i;
    EXPECT_EQ(rows[i].unselectable, want[i].unselectable) << i;
  }
}

class NetServerListTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    g_net = {};
    // Host state and settings are globals shared with other tests, so their values are kept here
    // for TearDown to restore.
    m_steamMode = g_Host.steamMode;
    m_filter = g_Settings.Network.NetSvFilter;
    g_Host.steamMode = false;
    Menu_SetNetServerListServices(FakeServices());
  }
  void TearDown() override
  {
    // Replaces the fakes with an empty set, so later tests do not reach g_net through them.
    Menu_SetNetServerListServices({});
    g_Host.steamMode = m_steamMode;
    g_Settings.Network.NetSvFilter = m_filter;
    MenuTest::TearDown();
  }

  CZorvaneFrontEnd m_fe{nullptr};
  CZorvaneMenuBrowserHandler m_handler{nullptr, "NetSteamServerBrowser", nullptr};
  bool m_steamMode = false;
  int32_t m_filter = 0;
};
} // namespace

TEST_F(NetServerListTest, MasterListRowsComeOnceTheWholeListArrived)
{
  g_net.inProgress = true;
  // A value the browser is not expected to set, so the check for 1 below proves that it was
  // written.
  m_handler.m_fixedRowCount = 7;
  CZorvaneNetServerBrowser list(&m_fe, &m_handler, nullptr);
  list.Populate(nullptr, nullptr);
  EXPECT_EQ(g_net.masterStarts, 1);
  EXPECT_EQ(list.GetState(), kBrowser_Listing);
  EXPECT_EQ(g_net.listRequests, 0) << "no list request while the login runs";
  g_net.inProgress = false;
  g_net.listServerReady = true;
  // Each GetState call is one poll. With the login over and the list server ready, two polls make
  // two requests, and the state stays Listing while the list is not whole.
  EXPECT_EQ(list.GetState(), kBrowser_Listing);
  EXPECT_EQ(list.GetState(), kBrowser_Listing);
  EXPECT_EQ(g_net.listRequests, 2) << "one paced request per poll";
  g_net.listWhole = true;
  // The ids skip 1 on purpose: the second server must keep its id 2, where its place among the
  // servers would give 1.
  g_net.servers = {{u"Ann [join link]", 0}, {u"Cy [state sync]", 2}};
  EXPECT_EQ(list.GetState(), kBrowser_Ready);
  ExpectRows(list, {{u"STR_NET_REFRESHLIST", -2, 0}, {u"Ann [join link]", 0, 0}, {u"Cy [state sync]", 2, 0}});
  EXPECT_FLOAT_EQ(list.GetEntries()->front().gapAfter, 0.1f);
  EXPECT_EQ(m_handler.m_fixedRowCount, 1) << "the first server is selected, not the refresh row";
  EXPECT_EQ(list.GetState(), kBrowser_Ready);
  EXPECT_EQ(g_net.listRequests, 3) << "a whole list is not asked for again";
  EXPECT_EQ(list.GetEntries()->size(), 3u);
}

TEST_F(NetServerListTest, NoMasterRowsGiveTheRefreshAndNoticeRows)
{
  // Both cases leave inProgress false. The first has no list server to ask; the second gets a
  // whole list with no rows in it.
  const struct
  {
    const char* name;
    bool listServerReady;
    bool listWhole;
  } cases[] = {
    {"the login failed", false, false},
    {"the whole list has no server of this version", true, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_net = {};
    g_net.listServerReady = c.listServerReady;
    g_net.listWhole = c.listWhole;
    m_handler.m_fixedRowCount = 7;
    CZorvaneNetServerBrowser list(&m_fe, &m_handler, nullptr);
    list.Populate(nullptr, nullptr);
    EXPECT_EQ(list.GetState(), kBrowser_Ready);
    // The notice is unselectable, so the first selected row stays at 0, the refresh row.
    ExpectRows(list, {{u"STR_NET_REFRESHLIST", -2, 0}, {u"STR_NET_NOSERVERSGEN", -1, 1}});
    EXPECT_EQ(m_handler.m_fixedRowCount, 0);
  }
}

TEST_F(NetServerListTest, SteamLobbiesAppearWhileTheSearchRuns)
{
  g_Host.steamMode = true;
  g_Settings.Network.NetSvFilter = 1;
  CZorvaneNetServerBrowser list(&m_fe, &m_handler, Strings());
  list.Populate(nullptr, nullptr);
  // The filter setting reaches the lobby search unchanged, and the master server is not started in
  // Steam mode.
  EXPECT_EQ(g_net.lobbySearches, std::vector<int32_t>{1});
  EXPECT_EQ(g_net.masterStarts, 0);
  EXPECT_EQ(list.GetState(), kBrowser_Listing);
  g_net.lobbies = {Lobby("Ann", 0), Lobby("Bob", 2)};
  EXPECT_EQ(list.GetState(), kBrowser_Ready) << "rows show before the search ends";
  ExpectRows(list, {{u"Ann", 0, 0}, {u"Bob's game", 1, 0}});
  g_net.lobbies.push_back(Lobby("Cy", 3));
  g_net.lobbiesDone = true;
  EXPECT_EQ(list.GetState(), kBrowser_Ready);
  // The flags shape the label: 0 gives the bare name, bit 2 puts it into the friend's text, and
  // bit 1 adds the password mark. Cy has 3, so both apply.
  ExpectRows(list, {{u"Ann", 0, 0}, {u"Bob's game", 1, 0}, {u"Cy's game (password)", 2, 0}});
  // Steam mode has no refresh row, so the first lobby is row 0 and is the one selected.
  EXPECT_EQ(m_handler.m_fixedRowCount, 0);
  g_net.lobbies.push_back(Lobby("Late", 0));
  // Called for the poll it makes; the result does not matter here.
  list.GetState();
  EXPECT_EQ(list.GetEntries()->size(), 3u) << "a finished search takes no more rows";
}

TEST_F(NetServerListTest, SteamLabelsStayWithinTheRowLimit)
{
  g_Host.steamMode = true;
  // Static, so the name service below can read it without a capture.
  static size_t s_nameUnits = 0;
  // A label holds at most 4095 UTF-16 units. A name of 4090 leaves room for five units of the
  // password mark, " (pas". A friend's name of 4094 leaves one unit of "'s game", the apostrophe.
  // At 4095 a friend's name is not put in at all, which leaves the 7 units of "'s game".
  const struct
  {
    const char* name;
    size_t nameUnits;
    int32_t flags;
    size_t wantUnits;
    std::u16string wantEnd;
  } cases[] = {
    {"a name at the limit", 4095, 0, 4095, u"nnn"},
    {"a name beyond it is cut", 4096, 0, 4095, u"nnn"},
    {"a pair across the limit goes whole", 4094, 4, 4094, u"nnn"},
    {"the password mark is cut", 4090, 1, 4095, u"n (pas"},
    {"a friend's name below the limit is put in, then cut", 4094, 2, 4095, u"n'"},
    {"a friend's name that would reach the limit is left out", 4095, 2, 7, u"'s game"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_net = {};
    g_net.lobbiesDone = true;
    SZorvSteamBrowseServerInfo r{};
    r.flags = c.flags;
    g_net.lobbies = {r};
    s_nameUnits = c.nameUnits;
    SNetServerListServices s = FakeServices();
    // Flag 4 (no meaning to the list) marks a name ending in a pair above U+FFFF.
    s.lobbyName = [](const SZorvSteamBrowseServerInfo& r) {
      // The emoji takes two units, so 4094 plus the pair is 4096. Cutting at 4095 would leave half
      // a pair, so the whole pair goes and 4094 remain.
      return std::u16string(s_nameUnits, u'n') + ((r.flags & 4) != 0 ? u"\U0001F600" : u"");
    };
    Menu_SetNetServerListServices(s);
    CZorvaneNetServerBrowser list(&m_fe, &m_handler, Strings());
    list.Populate(nullptr, nullptr);
    ASSERT_EQ(list.GetState(), kBrowser_Ready);
    // The only lobby is the front entry, since Steam mode puts no refresh row before it.
    const std::u16string& text = list.GetEntries()->front().path;
    EXPECT_EQ(text.size(), c.wantUnits);
    EXPECT_TRUE(text.ends_with(c.wantEnd));
  }
}

TEST_F(NetServerListTest, NoSteamLobbiesGiveOneNoticeRow)
{
  g_Host.steamMode = true;
  g_net.lobbiesDone = true;
  m_handler.m_fixedRowCount = 7;
  CZorvaneNetServerBrowser list(&m_fe, &m_handler, nullptr);
  list.Populate(nullptr, nullptr);
  EXPECT_EQ(list.GetState(), kBrowser_Ready);
  ExpectRows(list, {{u"STR_NET_NOSERVERS", -1, 1}});
  EXPECT_EQ(m_handler.m_fixedRowCount, 0);
}

TEST_F(NetServerListTest, PickingARow)
{
  SBrowserEntry row;
  row.kind = kBrowserEntry_Special;
  row.value = 0;
  // No browser has been populated yet, so the row value 0 has no list to refer to and nothing is
  // joined.
  EXPECT_EQ(Menu_OnServerSelected(m_fe, u"", row, nullptr), kBrowserSel_Close) << "no list open";
  EXPECT_TRUE(g_net.listedJoins.empty());

  // The value -2 asks for a refresh and -1 is the notice, in both modes. Other values go to
  // joinListedServer as they stand in master mode, and index the lobbies in Steam mode: 1 joins
  // Bob, while 2 is past the two lobbies and joins nothing.
  const struct
  {
    const char* name;
    bool steam;
    int32_t value;
    int32_t result;
    std::vector<int32_t> listed;
    std::vector<std::string> lobbies;
  } cases[] = {
    {"refresh", false, -2, kBrowserSel_Refresh, {}, {}},
    {"notice", false, -1, kBrowserSel_Close, {}, {}},
    {"a listed server", false, 5, kBrowserSel_Close, {5}, {}},
    {"the first lobby", true, 0, kBrowserSel_Close, {}, {"Ann"}},
    {"a lobby", true, 1, kBrowserSel_Close, {}, {"Bob"}},
    {"a stale lobby value", true, 2, kBrowserSel_Close, {}, {}},
    {"refresh in Steam mode", true, -2, kBrowserSel_Refresh, {}, {}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_net = {};
    g_net.listServerReady = g_net.listWhole = true;
    g_net.lobbies = {Lobby("Ann", 0), Lobby("Bob", 0)};
    g_Host.steamMode = c.steam;
    CZorvaneNetServerBrowser list(&m_fe, &m_handler, nullptr);
    list.Populate(nullptr, nullptr);
    // One poll takes in the lobbies or the master list before a row is picked.
    list.GetState();
    row.value = c.value;
    EXPECT_EQ(Menu_OnServerSelected(m_fe, u"", row, nullptr), c.result);
    EXPECT_EQ(g_net.listedJoins, c.listed);
    EXPECT_EQ(g_net.steamJoins, c.lobbies);
  }
}

TEST_F(NetServerListTest, CurrentBrowserIsTheLastToPopulateWhileItLives)
{
  EXPECT_EQ(CZorvaneNetServerBrowser::Current(), nullptr);
  // Held by pointer so that it can be destroyed below while the second browser is still alive.
  auto first = std::make_unique<CZorvaneNetServerBrowser>(&m_fe, &m_handler, nullptr);
  EXPECT_EQ(CZorvaneNetServerBrowser::Current(), nullptr) << "made, not yet populated";
  first->Populate(nullptr, nullptr);
  EXPECT_EQ(CZorvaneNetServerBrowser::Current(), first.get());
  {
    CZorvaneNetServerBrowser second(&m_fe, &m_handler, nullptr);
    second.Populate(nullptr, nullptr);
    EXPECT_EQ(CZorvaneNetServerBrowser::Current(), &second);
    first.reset();
    EXPECT_EQ(CZorvaneNetServerBrowser::Current(), &second) << "another browser's end leaves it";
  }
  // The second browser was current when its scope ended, so its end clears the pointer.
  EXPECT_EQ(CZorvaneNetServerBrowser::Current(), nullptr);
}

TEST_F(NetServerListTest, TheBrowserRowOpensTheSessionList)
{
  // The fixture built the handler with the name NetSteamServerBrowser, and the source it makes
  // must be the session list.
  std::unique_ptr<CZorvaneBrowserInterface> source = m_handler.CreateSource();
  ASSERT_NE(dynamic_cast<CZorvaneNetServerBrowser*>(source.get()), nullptr);
  EXPECT_EQ(m_handler.m_pfnOnSelect, &Menu_OnServerSelected);
  EXPECT_NE(m_handler.m_pfnGetStartFolder, nullptr);
}
