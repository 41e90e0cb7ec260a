// Listed servers: the rows the browser shows for the master server's list, joining a picked
// entry, and the session's connect to a listed entry's address.
#include "host/netplay/master_join_list.h"
#include "host/netplay/net_join_target.h"
#include "host/netplay/net_modes.h"
#include "host/netplay/net_session.h"
#include "host/netplay/steam_session.h"
#include "host/netplay/tests/fake_network.h"

#include "host/config/config_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Builds a list entry that starts zeroed, so fields not set here stay 0. The six address bytes
// come out as A0 to A5.
SMasterServerEntry Entry(const char* name, uint16_t flags, const char* version = kMasterNetplayVersion)
{
  SMasterServerEntry e{};
  // Passes the whole field size: a shorter name is padded with zeros, while one that fills the
  // field would get no terminator.
  std::strncpy(e.name, name, sizeof e.name);
  std::strncpy(e.version, version, sizeof e.version);
  e.flags = flags;
  e.addressLength = 6;
  for (uint8_t i = 0; i < 6; ++i)
    e.address[i] = static_cast<uint8_t>(0xA0 + i);
  return e;
}

// State behind the hooks: tests set exists and promptOpen before a join and read the other members
// afterwards.
struct SFrontEnd
{
  bool exists = true;
  bool menuOpen = false;
  bool promptOpen = false;
  int prompts = 0;
  std::vector<std::u16string> notices;
};
// Kept at namespace scope because the hook lambdas capture nothing.
SFrontEnd g_fe;

// Routes the session's front end hooks to g_fe, so a test sees what a join asked for without a
// real menu.
SSteamSessionHooks TestHooks()
{
  SSteamSessionHooks h;
  h.frontEndExists = [] { return g_fe.exists; };
  h.menuOpen = [] { return g_fe.menuOpen; };
  h.openMenu = [] { g_fe.menuOpen = true; };
  h.textPromptOpen = [] { return g_fe.promptOpen; };
  // Only counts the request. promptOpen stays as it was, so a case that needs an open prompt sets
  // it itself.
  h.openPasswordPrompt = [] { ++g_fe.prompts; };
  h.notify = [](const char16_t* key) { g_fe.notices.emplace_back(key); };
  return h;
}

// Join target, modes, hooks and network settings are globals, so each test starts from a direct
// target with modes 0 and puts the settings back when it ends.
class ListedJoinTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    g_fe = {};
    // Saved because joining an entry can write NetDevice. TearDown restores it.
    m_settings = g_Settings.Network;
    Net_SetSteamHooks(TestHooks());
    Net_SetDirectJoinTarget();
    SetModes(0, 0);
  }
  void TearDown() override
  {
    SetModes(0, 0);
    Net_SetDirectJoinTarget();
    Net_SetSteamHooks({});
    g_Settings.Network = m_settings;
    FakeNet_Reset();
  }
  // Stores both modes without starting a session. Requested and active both nonzero stand for a
  // session already running.
  static void SetModes(int32_t requested, int32_t active)
  {
    sNetModeRequested.store(requested);
    sNetModeActive.store(active);
  }
  SNetworkSettings m_settings{};
};
} // namespace

TEST(MasterServerRows, LabelsNameTheKindOfNetplayAndTheMarks)
{
  // Bit 0 of the flags is the password mark, the kind starts at bit 1 and 0x20 is the scripts
  // mark. Dee's 1 | (3 << 1) | 0x20 is 0x27: kind 3, which has no name of its own, with both
  // marks.
  const std::vector<SMasterServerEntry> entries = {
      Entry("Ann", 0),
      Entry("Bob", 1 | (1 << 1)),
      Entry("Cy", (2 << 1) | 0x20),
      Entry("Dee", 1 | (3 << 1) | 0x20),
      Entry("Old", 0, "1.00"),
      Entry("Late", 0),
      Entry("***(color=red)*X\x01", 0),
      Entry("\xC3\xA9t\xC3\xA9", 0),
  };
  // Entry 5, "Late", is the one not yet received. Entry 4, "Old", has arrived but is dropped for
  // its version.
  bool received[8] = {true, true, true, true, true, false, true, true};
  std::vector<SMasterListRow> rows;
  Master_AppendServerRows(entries.data(), received, static_cast<int>(entries.size()), nullptr, rows);
  struct SWant
  {
    int32_t id;
    std::u16string label;
  };
  // The id is the entry's index, not the row's position, so 3 is followed by 6. In row 6 the
  // opening parenthesis becomes a bracket and the control byte 1 becomes a space, hence two spaces
  // before the suffix. Row 7 shows the UTF-8 name decoded to UTF-16.
  const SWant want[] = {
      {0, u"Ann [STR_NETLIST_DEV0]"},
      {1, u"Bob [STR_NETLIST_DEV1, STR_NETLIST_PASSWORDED]"},
      {2, u"Cy [STR_NETLIST_DEV2, STR_NETLIST_HASSCRIPTS]"},
      {3, u"Dee [STR_UNKNOWN, STR_NETLIST_PASSWORDED, STR_NETLIST_HASSCRIPTS]"},
      {6, u"***[color=red)*X  [STR_NETLIST_DEV0]"},
      {7, u"\u00E9t\u00E9 [STR_NETLIST_DEV0]"},
  };
  // Must stop the test on a mismatch, since the loop indexes want by row.
  ASSERT_EQ(rows.size(), std::size(want)) << "another version and an entry not yet arrived are left out";
  for (size_t i = 0; i < rows.size(); ++i)
  {
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].label, want[i].label);
  }
}

TEST(MasterServerRows, NamesAndCountsFromTheServerStayInBounds)
{
  // A name filling its field without a terminator, and counts beyond the list's 256 slots.
  std::vector<SMasterServerEntry> entries(kMasterListSlots, Entry("x", 0));
  std::memset(entries[0].name, 'n', sizeof entries[0].name);
  // Fills the version without a terminator. It matches no accepted version, so entry 1 never gets
  // a row.
  std::memset(entries[1].version, '1', sizeof entries[1].version);
  // Bytes rather than std::vector<bool>, which packs its bits and offers no bool array to pass.
  std::vector<uint8_t> received(kMasterListSlots, 1);
  for (int count : {-5, 0, 1, 256, 100000})
  {
    SCOPED_TRACE(count);
    std::vector<SMasterListRow> rows;
    Master_AppendServerRows(entries.data(), reinterpret_cast<const bool*>(received.data()), count, nullptr, rows);
    // One row fewer once the count takes in entry 1: -5 gives 0, 1 gives 1, and both 256 and
    // 100000 give 256 - 1 = 255.
    const int want = std::clamp(count, 0, kMasterListSlots) - (count >= 2 ? 1 : 0);
    ASSERT_EQ(static_cast<int>(rows.size()), want);
    if (!rows.empty())
      EXPECT_EQ(rows[0].label, std::u16string(64, u'n') + u" [STR_NETLIST_DEV0]");
    // Dropping entry 1 does not shift later ids: 255 rows still end with id 255, and a count of 1
    // ends with id 0.
    if (!rows.empty())
      EXPECT_EQ(rows.back().id, std::min(std::max(count, 0), kMasterListSlots) - 1);
  }
}

TEST_F(ListedJoinTest, JoiningAListedEntry)
{
  // One join attempt: the entry and front end state going in, then the mode, device, prompts and
  // notice expected. A null wantNotice means the join was not refused.
  struct SCase
  {
    const char* name;
    bool active;
    const char* version;
    uint16_t flags;
    bool frontEnd;
    bool promptOpen;
    int32_t wantRequested;
    int32_t wantDevice;
    int wantPrompts;
    const char16_t* wantNotice;
  };
  // Kinds 0 to 2 select device kind + 1, and kind 3 keeps the current one. The two refusals leave
  // the device at 0, so they come before it is written. In "password asks first" it is already 2
  // while the requested mode is still 0: the device is set before the prompt.
  const SCase cases[] = {
      {"already in a session", true, kMasterNetplayVersion, 0, true, false, 1, 0, 0, u"STR_NET_ALREADYINSESS"},
      {"another version", false, "1.00", 0, true, false, 0, 0, 0, u"STR_NET_VERMISMATCH"},
      {"kind 0 sets device 1", false, kMasterNetplayVersion, 0, true, false, 2, 1, 0, nullptr},
      {"kind 2 sets device 3", false, kMasterNetplayVersion, 2 << 1, true, false, 2, 3, 0, nullptr},
      {"kind 3 leaves the device", false, kMasterNetplayVersion, 3 << 1, true, false, 2, 0, 0, nullptr},
      {"password asks first", false, kMasterNetplayVersion, 1 | (1 << 1), true, false, 0, 2, 1, nullptr},
      {"password with a prompt open joins", false, kMasterNetplayVersion, 1, true, true, 2, 1, 0, nullptr},
      {"password without a front end joins", false, kMasterNetplayVersion, 1, false, false, 2, 1, 0, nullptr},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_fe = {};
    g_fe.exists = c.frontEnd;
    g_fe.promptOpen = c.promptOpen;
    g_Settings.Network.NetDevice = 0; // no entry sets 0, so every change shows
    Net_SetDirectJoinTarget();
    // The active case starts with mode 1 requested, so finding 1 afterwards shows the refusal left
    // the mode alone.
    SetModes(c.active ? 1 : 0, c.active ? 1 : 0);
    const SMasterServerEntry entry = Entry("Host", c.flags, c.version);
    Net_JoinListedServer(entry);
    EXPECT_EQ(sNetModeRequested.load(), c.wantRequested);
    EXPECT_EQ(g_Settings.Network.NetDevice, c.wantDevice);
    EXPECT_EQ(g_fe.prompts, c.wantPrompts);
    // The menu opens only on the way to a password prompt.
    EXPECT_EQ(g_fe.menuOpen, c.wantPrompts != 0);
    if (c.wantNotice != nullptr)
      EXPECT_EQ(g_fe.notices, std::vector<std::u16string>{c.wantNotice});
    else
      EXPECT_TRUE(g_fe.notices.empty());
    // Also true for "password asks first": the target is stored before the password is known, so
    // the prompt's answer can finish the join.
    const bool joined = c.wantNotice == nullptr;
    EXPECT_EQ(Net_GetJoinTarget().kind == ENetJoinKind::Listed, joined);
    if (joined)
      EXPECT_EQ(std::memcmp(&Net_GetJoinTarget().listed, &entry, sizeof entry), 0);
  }
}

TEST_F(ListedJoinTest, PasswordPromptCompletesTheListedJoin)
{
  Net_JoinListedServer(Entry("Host", 1));
  ASSERT_EQ(g_fe.prompts, 1);
  // Null is how the prompt reports a cancel.
  Net_OnJoinPasswordEntered(nullptr);
  EXPECT_EQ(sNetModeRequested.load(), 0) << "cancelling keeps the target and does not join";
  EXPECT_EQ(Net_GetJoinTarget().kind, ENetJoinKind::Listed);
  // Goes on from the target kept after the cancel, without picking the entry again.
  Net_OnJoinPasswordEntered(u"pw");
  EXPECT_EQ(sNetModeRequested.load(), 2);
  EXPECT_EQ(Net_GetJoinTarget().password, u"pw");
}

TEST_F(ListedJoinTest, PickingAnEntryOutsideTheReceivedListDoesNothing)
{
  // The master client holds no list here: every index is refused, none joins.
  for (int32_t index : {-1, 0, 255, 256})
  {
    EXPECT_FALSE(Net_JoinListedServerAt(index));
  }
  // Mode 0 and a direct target are what SetUp left, so a refused index changes neither.
  EXPECT_EQ(sNetModeRequested.load(), 0);
  EXPECT_EQ(Net_GetJoinTarget().kind, ENetJoinKind::Direct);
}

namespace
{
// One address connect, with the bytes copied during the call so the check does not depend on the
// caller's buffer.
struct SConnectCall
{
  std::vector<uint8_t> address;
  NetConnectCallback callback;
};
std::vector<SConnectCall> g_connects;
int g_hostConnects = 0;
} // namespace

TEST_F(ListedJoinTest, ClientConnectsToTheListedAddressThroughTheRelay)
{
  // A copy of the fake record, so replacing two entries leaves the shared one as it was.
  SZorvanePluginRecord net = *FakeNet_Record();
  // Records the call and returns no socket, as the test looks only at how the connect was asked
  // for.
  net.NetworkPlugin_ConnectAddress = [](const void* address, uint16_t length, NetConnectCallback callback) {
    const auto* p = static_cast<const uint8_t*>(address);
    g_connects.push_back({std::vector<uint8_t>(p, p + length), callback});
    return static_cast<ZorvSocketHandle>(nullptr);
  };
  net.NetworkPlugin_Connect = [](const char*, uint16_t) {
    ++g_hostConnects;
    return static_cast<ZorvSocketHandle>(nullptr);
  };
  g_connects.clear();
  g_hostConnects = 0;
  SMasterServerEntry entry = Entry("Host", 0);
  entry.addressLength = 200; // more than the entry holds: only its 32 bytes go out
  Net_SetListedJoinTarget(entry);
  SNetSessionConfig config;
  config.name = u"Me";
  // Set for both runs: the listed target must win over it in the first, and the second must use
  // it.
  config.hostText = "direct.example";
  SNetSessionEnv env;
  env.now = [](void*) { return 0.0; };
  {
    // The inner scope destroys the first session before the results are read and the second one
    // starts.
    CZorvaneNetSession session(config, env);
    session.Start(2, &net);
  }
  ASSERT_EQ(g_connects.size(), 1u);
  EXPECT_EQ(g_connects[0].address, std::vector<uint8_t>(entry.address, entry.address + sizeof entry.address));
  EXPECT_EQ(g_connects[0].callback, &Master_SendRelay);
  EXPECT_EQ(g_hostConnects, 0);

  Net_SetDirectJoinTarget();
  {
    CZorvaneNetSession session(config, env);
    session.Start(2, &net);
  }
  // Still 1 from the first run, because neither list is cleared in between.
  EXPECT_EQ(g_connects.size(), 1u) << "a direct join connects by the host text";
  EXPECT_EQ(g_hostConnects, 1);
}
