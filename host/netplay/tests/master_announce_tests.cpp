// A hosting session's listing with the list server: announces from the listening socket, the
// no-reply notice, the socket hole punches leave from, and the relay a joining client sends.
// Sessions run over the fake stream network; datagrams to the list server are kept.
#include "host/config/config_settings.h"
#include "host/netplay/master_client.h"
#include "host/netplay/master_dialogs.h"
#include "host/netplay/net_session.h"
#include "host/netplay/tests/fake_network.h"
#include "host/netplay/tests/master_test_reply.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One record for each SendTo call. The socket is kept so that tests can compare which one a
// datagram left from.
struct SDatagram
{
  ZorvSocketHandle socket;
  std::string to;
  std::vector<uint8_t> bytes;
};

// What the hooks and session callbacks read and write through s_world. It is a fixture member, so
// each test starts with a fresh one.
struct SWorld
{
  // Milliseconds, moved by hand; the time limits are tested without real waiting.
  double now = 50000;
  uint64_t machineHash = 0x1122334455667788ull;
  std::vector<SDatagram> sent;
  std::vector<std::u16string> notices;
  bool contentRunning = false;
  std::string cart, disc;
  CNetInputSync inputSync;
  CNetDesync desync;
};
// The record and the hooks take plain function pointers, which cannot capture the fixture, so
// their lambdas reach it through this pointer. It is set first in SetUp and cleared last in
// TearDown; a callback outside that span would go through null.
SWorld* s_world = nullptr;

// The fake streams plus datagrams: addresses are "host:port" text in the record's bytes.
SZorvanePluginRecord MakeRecord()
{
  // Starts from the fake stream network's record and replaces three entries, so connections still
  // run over the fake streams.
  SZorvanePluginRecord r = *FakeNet_Record();
  r.NetworkPlugin_ResolveAddress = MasterTest_ResolveAsText;
  // The callback is dropped: these tests hand replies straight to ZorMaster_OnDatagram through
  // Reply.
  r.NetworkPlugin_StartReceive = [](const SNetAddress*, void*, NetPacketCallback) {};
  r.NetworkPlugin_SendTo = [](ZorvSocketHandle s, const SNetAddress* to, const void* data, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The address is read as zero-terminated text, so an empty SNetAddress is kept as an empty
    // string.
    s_world->sent.push_back({s, reinterpret_cast<const char*>(to->bytes), std::vector<uint8_t>(bytes, bytes + size)});
  };
  return r;
}

SZorvanePluginRecord& Record()
{
  // Built once and kept for the whole program, since the hooks and the sessions are given its
  // address.
  static SZorvanePluginRecord record = MakeRecord();
  return record;
}

SNetSessionEnv Env()
{
  SNetSessionEnv env;
  env.now = [](void*) { return s_world->now; };
  env.notify = [](void*, const char16_t* text) { s_world->notices.emplace_back(text); };
  // Returns the key in place of a translation, so expectations can name keys such as
  // STR_SVNAME_NOLOADS whatever the language.
  env.text = [](void*, const char16_t* key) { return key; };
  env.contentRunning = [](void*) { return s_world->contentRunning; };
  env.contentNames = [](void*, std::string& cart, std::string& disc) {
    cart = s_world->cart;
    disc = s_world->disc;
  };
  // Every session of a test shares these two objects, host and clients alike.
  env.inputSync = &s_world->inputSync;
  env.desync = &s_world->desync;
  return env;
}

void SetText(char16_t* field, size_t units, std::u16string_view text)
{
  // Clearing the whole field first leaves nothing of a longer earlier text. The text must be
  // shorter than units, so that a zero remains behind it.
  std::memset(field, 0, units * sizeof(char16_t));
  std::copy(text.begin(), text.end(), field);
}

struct SAnnounce
{
  SMasterPacketHeader header;
  SMasterServerEntry entry; // the first 96 bytes only
};

class MasterListingTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Has to come before the hooks are set, because they read the clock and the machine hash
    // through this pointer.
    s_world = &world;
    FakeNet_Reset();
    // The last hook returns false: there is no session socket for hole punches in this fixture.
    ZorMaster_SetHooks({[]() -> const SZorvanePluginRecord* { return &Record(); },
                        []() { return s_world->machineHash; }, []() { return s_world->now; },
                        [](const SNetAddress*, const void*, uint32_t) { return false; }});
    SetText(g_Settings.Network.ZorUserName, 32, u"Hana");
    SetText(g_Settings.Network.ZorUserPass, 32, u"pw");
    SetText(g_Settings.Network.ForceZorMaster, 128, u"list.test:7000");
    g_Settings.ScriptsEnabled.clear();
    // A forced list server connects without a login; the hashes still come from the account.
    ZorMaster_Begin();
    ZorMaster_Poll();
    ASSERT_EQ(kZorMaster_Connected, ZorMaster_GetState());
    // Announces wait for these hashes. Finishing the digest here lets a test expect one from its
    // first UpdateMasterListing call.
    while (!ZorMaster_PrepareLoginHashes())
      ZorMaster_WaitDigestJob();
  }
  void TearDown() override
  {
    // Sessions go first, clients before their host, while the fake network and the hooks still
    // stand. s_world is cleared last because the sessions' callbacks read it.
    ZorMaster_SetJoinEntry(nullptr);
    clients.clear();
    host.reset();
    FakeNet_Reset();
    Master_Stop();
    ZorMaster_ResetHooks();
    SetText(g_Settings.Network.ZorUserName, 32, u"");
    SetText(g_Settings.Network.ZorUserPass, 32, u"");
    SetText(g_Settings.Network.ForceZorMaster, 128, u"");
    g_Settings.ScriptsEnabled.clear();
    s_world = nullptr;
  }

  void StartHost(SNetSessionConfig config = {})
  {
    // Kept so that AddClient can use the same port.
    hostConfig = config;
    host = std::make_unique<CZorvaneNetSession>(config, Env());
    host->Start(1, &Record());
    // A failed ASSERT leaves this helper and not the test that called it.
    ASSERT_TRUE(host->Started());
    ASSERT_TRUE(host->IsHost());
  }

  void AddClient(const std::u16string& name)
  {
    SNetSessionConfig config;
    config.name = name;
    config.port = hostConfig.port;
    clients.push_back(std::make_unique<CZorvaneNetSession>(config, Env()));
    // Starts in the client role, 2, where StartHost passes 1. The join itself needs frames, so
    // call Run afterwards.
    clients.back()->Start(2, &Record());
  }

  // Frames of every session, 16 ms apart.
  void Run(int frames)
  {
    for (int i = 0; i < frames; ++i)
    {
      host->Update();
      for (auto& c : clients)
        c->Update();
      // Run(10) moves the clock by 160 ms, which counts towards the announce interval; tests of
      // exact limits set the time again afterwards.
      world.now += 16;
    }
  }

  // A reply from the list server, as the network plug-in delivers it.
  static void Reply(uint16_t kind, uint16_t value, const std::vector<uint8_t>& payload)
  {
    const std::vector<uint8_t> d = MasterTest_ReplyBytes(kind, value, payload);
    SNetAddress from{};
    // The sender has to match the connected list server's address, since replies from elsewhere
    // are ignored.
    std::snprintf(reinterpret_cast<char*>(from.bytes), sizeof(from.bytes), "list.test:7000");
    ZorMaster_OnDatagram(nullptr, &from, d.data(), static_cast<uint32_t>(d.size()));
  }

  // Picks the announces out of everything sent and checks their form on the way: a 24-byte header
  // and 96 bytes of entry make 120.
  std::vector<SAnnounce> Announces() const
  {
    std::vector<SAnnounce> out;
    for (const SDatagram& d : world.sent)
    {
      SAnnounce a{};
      std::memcpy(&a.header, d.bytes.data(), sizeof(a.header));
      if (a.header.kind != kMasterMsg_Announce)
        continue;
      EXPECT_EQ(120u, d.bytes.size());
      EXPECT_EQ(96, a.header.payloadSize);
      EXPECT_EQ("list.test:7000", d.to);
      // An EXPECT above does not stop the loop, so the length is limited again to stay inside a
      // shorter datagram. The rest of the entry stays zero.
      std::memcpy(&a.entry, d.bytes.data() + sizeof(a.header), std::min<size_t>(96, d.bytes.size() - 24));
      out.push_back(a);
    }
    return out;
  }

  SWorld world;
  SNetSessionConfig hostConfig;
  std::unique_ptr<CZorvaneNetSession> host;
  std::vector<std::unique_ptr<CZorvaneNetSession>> clients;
};

std::string Repeat(const char* text, int times)
{
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}
} // namespace

TEST_F(MasterListingTest, AnnouncesDescribeTheSession)
{
  struct SRow
  {
    const char* what;
    std::u16string name;
    bool content;
    std::string cart, disc;
    std::u16string password;
    int32_t device;
    bool scripts;
    std::string listedName;
    uint16_t flags;
  };
  // The name field holds 63 bytes and a terminator. "abc - " takes 6 and 28 two-byte characters
  // take 56, which makes 62; a 29th would need 64, so it is dropped whole. Of cart and disc, the
  // cart is shown. The expected flags fit together as 0x1 for a password, the sent kind minus one
  // from bit 1 up, and 0x20 for scripts: kind 3 with scripts gives 0x24.
  const SRow rows[] = {
      {"no content", u"Host", false, "game.zip", "", u"", 2, false, "Host - STR_SVNAME_NOLOADS", 0x2},
      {"cart and password, link bytes", u"Ann", true, "game.zip", "disc.iso", u"pw", 1, false, "Ann - game.zip", 0x1},
      {"disc only, scripts, script sockets", u"Bo", true, "", "disc.iso", u"", 3, true, "Bo - disc.iso", 0x24},
      {"device kind 4 is sent as 1", u"Cy", false, "", "", u"", 4, false, "Cy - STR_SVNAME_NOLOADS", 0x2},
      {"device kind 0 is sent as 1", u"Cy", false, "", "", u"", 0, false, "Cy - STR_SVNAME_NOLOADS", 0x2},
      {"markup opens nothing", u"***(color=red)*Di", true, "a***(b.zip", "", u"", 2, false,
       "***[color=red)*Di - a***[b.zip", 0x2},
      {"cut at a whole character", u"abc", true, Repeat("\xC3\xA9", 29), "", u"", 2, false,
       "abc - " + Repeat("\xC3\xA9", 28), 0x2},
  };
  for (const SRow& row : rows)
  {
    SCOPED_TRACE(row.what);
    world.sent.clear();
    world.contentRunning = row.content;
    world.cart = row.cart;
    world.disc = row.disc;
    g_Settings.ScriptsEnabled.clear();
    if (row.scripts)
      g_Settings.ScriptsEnabled.push_back(u"helper");
    SNetSessionConfig config;
    config.name = row.name;
    config.password = row.password;
    config.sessionKind = row.device;
    StartHost(config);
    host->UpdateMasterListing();
    const std::vector<SAnnounce> sent = Announces();
    ASSERT_EQ(1u, sent.size());
    // Nothing besides the announce may go out, so the total is checked too.
    ASSERT_EQ(1u, world.sent.size());
    const SMasterServerEntry& e = sent[0].entry;
    EXPECT_EQ(row.listedName, std::string(e.name));
    EXPECT_EQ(0, e.name[63]);
    EXPECT_EQ(row.flags, e.flags);
    EXPECT_EQ(1u, e.playerCount);
    EXPECT_EQ(world.machineHash, e.machineHash);
    EXPECT_EQ(std::string("1.01"), std::string(e.version));
    EXPECT_EQ(0xB00B, sent[0].header.magic);
    // Sent from the game socket (the one hole punches use too), so the list server sees the
    // address clients reach.
    ASSERT_TRUE(host->SendFromSessionSocket(SNetAddress{}, "x", 1));
    // back() is the probe sent just above, and the first datagram is the announce.
    EXPECT_EQ(world.sent.back().socket, world.sent[0].socket);
    // The host must be gone before the network is reset, so that the next row can listen afresh.
    host.reset();
    FakeNet_Reset();
  }
}

TEST_F(MasterListingTest, AnnouncesEveryFourSecondsWithThePlayersAndTheServerId)
{
  StartHost();
  const double first = world.now;
  host->UpdateMasterListing();
  host->UpdateMasterListing();
  EXPECT_EQ(1u, Announces().size()) << "one per 4 s";
  // The reply's value, 42, is the server id that the next announce has to carry.
  Reply(kMasterReply_Ack, 42, {1, 2, 3, 4});
  AddClient(u"Guest");
  FakeNet_Connect(hostConfig.port, "10.9.9.9"); // connected, never joins: not a player
  Run(10);
  // Set from the first announce, which takes out the 160 ms that Run added. The interval must be
  // exceeded: nothing at 4000, an announce at 4001.
  world.now = first + 4000;
  host->UpdateMasterListing();
  EXPECT_EQ(1u, Announces().size()) << "not at exactly 4 s";
  world.now += 1;
  host->UpdateMasterListing();
  std::vector<SAnnounce> sent = Announces();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(1u, sent[0].entry.playerCount);
  EXPECT_EQ(2u, sent[1].entry.playerCount) << "the joined client counts";
  EXPECT_EQ(42, sent[1].entry.serverId);

  // A changed account needs a new digest: no announce until the hashes are ready, and the
  // announce waits only for them, not for another 4 s.
  SetText(g_Settings.Network.ZorUserPass, 32, u"changed");
  // The interval has passed by now, so the missing digest alone holds the announce back.
  world.now += 4001;
  host->UpdateMasterListing();
  EXPECT_EQ(2u, Announces().size());
  ZorMaster_WaitDigestJob();
  world.now += 1;
  host->UpdateMasterListing();
  // One millisecond after the digest is enough: the attempt that was held back did not restart the
  // interval.
  EXPECT_EQ(3u, Announces().size());

  // Steam sessions are not listed here.
  clients.clear();
  host.reset();
  FakeNet_Reset();
  world.sent.clear();
  SNetSessionConfig steam;
  steam.steamMode = true;
  StartHost(steam);
  host->UpdateMasterListing();
  // Checks all datagrams and not just announces: a Steam session sends the list server nothing
  // here.
  EXPECT_TRUE(world.sent.empty());
}

TEST_F(MasterListingTest, NoReplyNoticeComesOnceAfterTenSeconds)
{
  StartHost();
  // Starts the wait for an acknowledgement at the clock's present time.
  Master_BeginListing();
  const double start = world.now;
  world.now = start + 10000;
  host->UpdateMasterListing();
  EXPECT_TRUE(world.notices.empty()) << "10 s is not yet too long";
  // The first pass reaches 10,001 ms and raises the notice; the other two must not repeat it.
  for (int i = 0; i < 3; ++i)
  {
    world.now += 1;
    host->UpdateMasterListing();
  }
  ASSERT_EQ(1u, world.notices.size());
  EXPECT_EQ(u"STR_ZORMASTER_NOCOMMS", world.notices[0]);
  EXPECT_GE(Announces().size(), 1u) << "hosting and announcing go on";

  // A listing whose acknowledgement arrives in time says nothing.
  world.notices.clear();
  // A new listing starts a new wait, so the notice could come again if the acknowledgement did not
  // arrive.
  Master_BeginListing();
  Reply(kMasterReply_Ack, 9, {});
  world.now += 20000;
  host->UpdateMasterListing();
  EXPECT_TRUE(world.notices.empty());

  // While the menu shows with no dialog open, the notice is a dialog instead.
  static std::vector<std::pair<std::u16string, uint32_t>> dialogs;
  // The list is static because the hook lambdas cannot capture; clearing it keeps a repeated run
  // of the test from seeing old entries.
  dialogs.clear();
  SMasterDialogHooks hooks;
  hooks.openDialog = [](CZorvaneFrontEnd&, MasterDialogTextFn, MasterDialogInputFn, uint64_t user, uint32_t mode) {
    // The user value carries a pointer to the text key, so the text is copied out here.
    dialogs.emplace_back(reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(user)), mode);
  };
  hooks.copyText = [](char16_t* out, CZorvaneFrontEnd&, uint64_t) { out[0] = 0; };
  hooks.closeOnAnyKey = [](CZorvaneFrontEnd&, uint32_t, uint32_t, uint64_t) { return true; };
  // A front end that is not null means the menu shows without a dialog. The bytes merely give the
  // reference something to point at.
  hooks.menuWithoutDialog = []() -> CZorvaneFrontEnd* {
    alignas(16) static unsigned char frontEnd[16];
    return reinterpret_cast<CZorvaneFrontEnd*>(frontEnd);
  };
  Master_SetDialogHooks(hooks);
  Master_BeginListing();
  world.now += 10001;
  host->UpdateMasterListing();
  world.now += 1;
  host->UpdateMasterListing();
  // Taken out before the checks, since a failing ASSERT would return and leave the hooks installed
  // for later tests.
  Master_SetDialogHooks({});
  EXPECT_TRUE(world.notices.empty());
  ASSERT_EQ(1u, dialogs.size());
  EXPECT_EQ(u"STR_ZORMASTER_NOCOMMS", dialogs[0].first);
  EXPECT_EQ(kMasterDialog_Accept, dialogs[0].second);
}

TEST_F(MasterListingTest, HolePunchesLeaveFromTheListeningSocketElseTheFirstPeer)
{
  StartHost();
  AddClient(u"Guest");
  Run(10);
  const SNetAddress to{};
  ASSERT_TRUE(host->SendFromSessionSocket(to, "h", 1));
  ASSERT_TRUE(clients[0]->SendFromSessionSocket(to, "c", 1));
  ASSERT_EQ(2u, world.sent.size());
  // Host and client run in one process on the same fake network, so different handles show that
  // each used its own socket.
  EXPECT_NE(world.sent[0].socket, world.sent[1].socket);
  EXPECT_NE(nullptr, world.sent[1].socket) << "a client sends from its connection to the host";

  // A session with neither sends nothing.
  SNetSessionConfig config;
  config.port = 1; // nothing listens there
  CZorvaneNetSession lone(config, Env());
  lone.Start(2, &Record());
  // The call has to report failure and leave the record of sent datagrams as it was.
  EXPECT_FALSE(lone.SendFromSessionSocket(to, "x", 1));
  EXPECT_EQ(2u, world.sent.size());
}

TEST_F(MasterListingTest, RelayCarriesTheJoinedEntrysAddress)
{
  // An arbitrary handle: the fake just records it, so it need not belong to an open socket.
  const ZorvSocketHandle socket = reinterpret_cast<ZorvSocketHandle>(0x7000);
  Master_SendRelay(socket);
  EXPECT_TRUE(world.sent.empty()) << "no list join under way";

  struct SRow
  {
    uint16_t length;
    size_t sent;
  };
  // The relay carries at most 32 address bytes, so a stated length of 40 is cut to 32. A length of
  // 0 still sends the header alone.
  for (const SRow row : {SRow{5, 5}, SRow{32, 32}, SRow{40, 32}, SRow{0, 0}})
  {
    SCOPED_TRACE(row.length);
    world.sent.clear();
    SMasterServerEntry entry{};
    // Every byte differs from its neighbours, 0xA5 at index 5 for instance, so a copy from a wrong
    // offset shows.
    for (size_t i = 0; i < sizeof(entry.address); ++i)
      entry.address[i] = static_cast<uint8_t>(0xA0 + i);
    entry.addressLength = row.length;
    ZorMaster_SetJoinEntry(&entry);
    Master_SendRelay(socket);
    ASSERT_EQ(1u, world.sent.size());
    const SDatagram& d = world.sent[0];
    EXPECT_EQ(socket, d.socket);
    EXPECT_EQ("list.test:7000", d.to);
    ASSERT_EQ(24 + row.sent, d.bytes.size());
    SMasterPacketHeader header;
    std::memcpy(&header, d.bytes.data(), sizeof(header));
    EXPECT_EQ(kMasterMsg_Relay, header.kind);
    EXPECT_EQ(row.sent, header.payloadSize);
    EXPECT_TRUE(std::equal(d.bytes.begin() + 24, d.bytes.end(), entry.address));
  }
  // Clearing the entry ends the join, and the same call sends nothing again.
  ZorMaster_SetJoinEntry(nullptr);
  world.sent.clear();
  Master_SendRelay(socket);
  EXPECT_TRUE(world.sent.empty());
}
