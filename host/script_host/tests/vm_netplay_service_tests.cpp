// The netplay script services through a real VM and real sessions over the fake network: the
// host's session is the program's, and its network pass raises the update and script data events
// into the test, which calls the services there, inside the pass and under its peer lock.
#include "host/script_host/tests/vm_service_fixture.h"

#include "host/config/config_settings.h"
#include "host/netplay/net_context.h"
#include "host/netplay/net_script_record.h"
#include "host/netplay/tests/net_session_fixture.h"
#include "host/plugins/host_state.h"
#include "host/script_host/script_host.h"
#include "host/script_host/vm_settings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

namespace
{
using net_session_test::EnvFor;
using net_session_test::SSide;

constexpr uint64_t kHostContent = 0x1111222233334444ull;
constexpr uint64_t kAliceContent = 0x5555666677778888ull;

class ScriptHostNetplay : public CVMServiceTest
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    FakeNet_Reset();
    FakeNet_SetSendBehind(false);
    NetBans_Clear();
    net_session_test::g_now = 1000.0;
    s_self = this;
  }
  void TearDown() override
  {
    for (auto& c : clients)
      c->session.reset();
    Net_GetContext().session.reset();
    Net_GetContext().scriptDataEvent = SNetScriptDataEvent{};
    sNetModeRequested.store(0);
    sNetModeActive.store(0);
    FakeNet_SetSendBehind(false);
    FakeNet_Reset();
    Net_SetScriptRecord(nullptr);
    s_self = nullptr;
    CVMServiceTest::TearDown();
  }

  /// A script-socket host (the program's session, modes settled as host) with clients Alice
  /// (player 1, content kAliceContent) and Bob (player 2, no content), all joined.
  void StartSessions()
  {
    host.contentId = kHostContent;
    SNetSessionConfig config;
    config.sessionKind = 3;
    config.name = u"Host";
    SNetSessionEnv env = EnvFor(host);
    env.netUpdate = [](void*) { s_self->RaiseEvent(kVMEvent_NetUpdate, s_self->onUpdate); };
    env.scriptData = [](void*, uint16_t channel, const uint8_t* block, uint32_t size, int32_t sender) {
      Net_GetContext().scriptDataEvent = SNetScriptDataEvent{channel, block, size, sender};
      s_self->RaiseEvent(kVMEvent_NetScriptData, s_self->onData);
      Net_GetContext().scriptDataEvent = SNetScriptDataEvent{};
    };
    Net_GetContext().session = std::make_unique<CZorvaneNetSession>(config, env);
    Session().Start(1, FakeNet_Record());
    ASSERT_TRUE(Session().Started());
    sNetModeRequested.store(1);
    sNetModeActive.store(1);
    AddClient(u"Alice", kAliceContent);
    AddClient(u"Bob", 0);
    Run(8);
    ASSERT_EQ(Session().PeerCount(), 2u);
  }
  CZorvaneNetSession& Session() { return *Net_GetContext().session; }
  /// A script-socket host (no clients yet) announcing the test VM's scripts: its record installed.
  void StartScriptHost()
  {
    Script_FillNetplayRecord(hostRecord, &m.vm);
    Net_SetScriptRecord(&hostRecord);
    SNetSessionConfig config;
    config.sessionKind = 3;
    config.name = u"Host";
    Net_GetContext().session = std::make_unique<CZorvaneNetSession>(config, EnvFor(host));
    Session().Start(1, FakeNet_Record());
    ASSERT_TRUE(Session().Started());
  }
  void AddClient(const std::u16string& name, uint64_t contentId)
  {
    SNetSessionConfig config;
    config.sessionKind = 3;
    config.name = name;
    config.maxClientCount = 8;
    FakeNet_SetNextPeerName("10.0.0." + std::to_string(clients.size() + 1));
    clients.push_back(std::make_unique<SSide>());
    SSide& side = *clients.back();
    side.contentId = contentId;
    side.session = std::make_unique<CZorvaneNetSession>(config, EnvFor(side));
    side.session->Start(2, FakeNet_Record());
  }
  void Run(int frames)
  {
    for (int i = 0; i < frames; ++i)
    {
      if (Net_GetContext().session)
        Session().Update();
      for (auto& c : clients)
        if (c->session)
          c->session->Update();
      net_session_test::g_now += 16.0;
    }
  }
  /// One host pass with `fn` run inside its update event.
  void InUpdate(std::function<void()> fn)
  {
    onUpdate = std::move(fn);
    Run(1);
    onUpdate = nullptr;
  }
  void RaiseEvent(uint32_t event, const std::function<void()>& fn)
  {
    if (!fn)
      return;
    m.vm.currentEvent = event;
    fn();
    m.vm.currentEvent = 0;
  }
  std::string Text(uint32_t at) { return reinterpret_cast<const char*>(VMView_Span(&m.vm.cpu, at, 1)); }

  static inline ScriptHostNetplay* s_self = nullptr;
  SSide host;
  std::vector<std::unique_ptr<SSide>> clients;
  std::function<void()> onUpdate;
  std::function<void()> onData;
  SNetScriptRecord hostRecord;
};

std::vector<uint8_t> Bytes(size_t n, uint8_t first)
{
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = uint8_t(first + i);
  return v;
}

// 189 reads the setting; 190 answers only settled modes.
TEST_F(ScriptHostNetplay, DeviceAndRole)
{
  const int32_t device = g_Settings.Network.NetDevice;
  g_Settings.Network.NetDevice = 3;
  EXPECT_EQ(Call(189, 0), 3);
  g_Settings.Network.NetDevice = device;
  struct SCase
  {
    int32_t requested, active, role;
  };
  for (const SCase& c : {SCase{0, 0, 0}, SCase{1, 1, 1}, SCase{2, 2, 2}, SCase{1, 0, 0}, SCase{2, 1, 0}, SCase{1, 2, 0}})
  {
    SCOPED_TRACE(testing::Message() << c.requested << "/" << c.active);
    sNetModeRequested.store(c.requested);
    sNetModeActive.store(c.active);
    EXPECT_EQ(Call(190, 0), c.role);
  }
}

// Outside events 7 and 8, and without a session, every gated service gives its failure value and
// writes nothing but 192's zero.
TEST_F(ScriptHostNetplay, GatedServicesFailOutsideTheirEventsAndWithoutASession)
{
  const uint32_t header = Words({5, 0xFFFFFFFF});
  const uint32_t block = Words({1, 2, 3});
  const uint32_t shape = Words({4, 2});
  const uint32_t text = Put("hi", 3);
  const auto check = [&](const char* where) {
    SCOPED_TRACE(where);
    const uint32_t cell = Cell(0xDEADBEEFCAFEull);
    const uint32_t channel = Words({77});
    EXPECT_EQ(Call(191, 0), -1);
    EXPECT_EQ(Call(192, cell, 0), 0);
    EXPECT_EQ(Get(cell), 0u);
    EXPECT_EQ(Call(193, block, header, 12), 0);
    EXPECT_EQ(Call(195, block, header, 12), 0);
    EXPECT_EQ(Call(194, block, header, shape), 0);
    EXPECT_EQ(Call(197, 0, uint32_t(-1)), 0);
    EXPECT_EQ(Call(200, text), 0);
    EXPECT_EQ(Call(201, 0, uint32_t(-1)), 0);
    EXPECT_EQ(Call(202, 0), -1);
    if (m.vm.currentEvent != kVMEvent_NetScriptData)
    {
      EXPECT_EQ(Call(196, block, channel, 16), 0);
      EXPECT_EQ(*VMView_Get<uint32_t>(&m.vm.cpu, channel), 77u);
    }
  };
  m.vm.currentEvent = kVMEvent_FrameBegin;
  check("event 3, no session");
  m.vm.currentEvent = kVMEvent_NetUpdate;
  check("event 7, no session");
  m.vm.currentEvent = 0;
  const uint32_t name = Put(std::string(64, 'x').c_str(), 64);
  EXPECT_EQ(Call(262, name, 64, 0), 0);

  StartSessions();
  for (const uint32_t event : {0u, uint32_t(kVMEvent_FrameBegin), uint32_t(kVMEvent_MainFrame)})
  {
    m.vm.currentEvent = event;
    check("session, outside the netplay events");
  }
  m.vm.currentEvent = 0;
  EXPECT_EQ(Session().PeerCount(), 2u);
  for (auto& c : clients)
    EXPECT_TRUE(c->scriptBlocks.empty());
}

// Inside the pass's update event: the own player, the players' content, and blocks sent by
// 193, 195 and 194 reaching the clients on their channels.
TEST_F(ScriptHostNetplay, UpdateEventQueriesAndSends)
{
  StartSessions();
  SSide& alice = *clients[0];
  SSide& bob = *clients[1];
  const std::vector<uint8_t> twelve = Bytes(12, 1);
  const uint32_t block = Put(twelve.data(), twelve.size());
  const uint32_t toAll = Words({5, 0xFFFFFFFF});
  const uint32_t toBob = Words({6, 2});
  const uint32_t toNobody = Words({7, 9});
  const std::vector<uint8_t> three = Bytes(24, 100);
  const uint32_t blocks = Put(three.data(), three.size());
  const uint32_t route = Words({9, 0xFFFFFFFF});
  const uint32_t eightByThree = Words({8, 3});
  const uint32_t eightByNone = Words({8, 0});
  const uint32_t sixByTwo = Words({6, 2});
  const uint32_t pastTheEnd = Words({8, 0x10000000});
  InUpdate([&] {
    EXPECT_EQ(Call(191, 0), 0);
    struct SContent
    {
      int32_t index;
      uint64_t id;
    };
    for (const SContent& c : {SContent{0, kHostContent}, SContent{1, kAliceContent}, SContent{2, 0}, SContent{5, 0},
                              SContent{-1, 0}, SContent{4096, 0}})
    {
      SCOPED_TRACE(c.index);
      const uint32_t cell = Cell(0xABCDull);
      EXPECT_EQ(Call(192, cell, uint32_t(c.index)), 0);
      EXPECT_EQ(Get(cell), c.id);
    }
    struct SSend
    {
      uint32_t service, header, size;
      int32_t result;
    };
    for (const SSend& c : {SSend{193, toAll, 12, 12}, SSend{193, toAll, 6, 0}, SSend{193, toAll, 65536, 0},
                           SSend{193, toAll, 0, 0}, SSend{195, toBob, 12, 12}, SSend{193, toNobody, 12, 12},
                           SSend{193, 0xFFFFFFFC, 12, 0}})
    {
      SCOPED_TRACE(testing::Message() << c.service << " size " << c.size);
      EXPECT_EQ(Call(c.service, block, c.header, c.size), c.result);
    }
    EXPECT_EQ(Call(193, 0xFFFFFFF8, toAll, 12), 0); // the block leaves VM memory
    EXPECT_EQ(Call(194, blocks, route, eightByThree), 24);
    EXPECT_EQ(Call(194, blocks, route, eightByNone), 0);
    EXPECT_EQ(Call(194, blocks, route, sixByTwo), 0); // not whole words: the first send refuses
    EXPECT_EQ(Call(194, blocks, route, pastTheEnd), 0);
  });
  Run(4);
  ASSERT_EQ(alice.scriptBlocks.size(), 4u);
  EXPECT_EQ(alice.scriptBlocks[0].channel, 5);
  EXPECT_EQ(alice.scriptBlocks[0].block, twelve);
  EXPECT_EQ(alice.scriptBlocks[0].sender, 0);
  for (size_t i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(alice.scriptBlocks[1 + i].channel, 9 + i);
    EXPECT_EQ(alice.scriptBlocks[1 + i].block, std::vector<uint8_t>(three.begin() + 8 * i, three.begin() + 8 * i + 8));
  }
  // Bob also has the forced resend on channel 6; the unchanged block on 5 and 9-11 went once.
  ASSERT_EQ(bob.scriptBlocks.size(), 5u);
  EXPECT_EQ(bob.scriptBlocks[1].channel, 6);
  EXPECT_EQ(bob.scriptBlocks[1].block, twelve);

  // An unchanged block sent again sends nothing; 195 sends it whole anyway.
  InUpdate([&] {
    EXPECT_EQ(Call(193, block, toAll, 12), 12);
    EXPECT_EQ(Call(195, block, toAll, 12), 12);
  });
  Run(4);
  ASSERT_EQ(alice.scriptBlocks.size(), 5u);
  EXPECT_EQ(alice.scriptBlocks[4].block, twelve);
}

// A block from Alice raises event 8 inside the host's pass: 196 and 202 read it there; sending
// is refused in that event.
TEST_F(ScriptHostNetplay, ScriptDataEventReceives)
{
  StartSessions();
  const std::vector<uint8_t> sixteen = Bytes(16, 40);
  const uint32_t header = Words({3, 0xFFFFFFFF});
  const uint32_t block = Put(sixteen.data(), sixteen.size());
  struct SReceive
  {
    int32_t capacity;
    int32_t result;
    int32_t channel;
    bool copied;
  };
  const std::vector<SReceive> cases = {
      {16, 16, 4, true}, {64, 16, 4, true}, {8, 16, 4, false}, {0, 16, 4, false},
      {6, 0, 0, false},  {65536, 0, 0, false}, {-4, 0, 0, false},
  };
  int events = 0;
  onData = [&] {
    ++events;
    EXPECT_EQ(Call(202, 0), 1);
    EXPECT_EQ(Call(191, 0), 0);
    EXPECT_EQ(Call(193, block, header, 16), 0);
    for (const SReceive& c : cases)
    {
      SCOPED_TRACE(c.capacity);
      const uint32_t out = Put(std::vector<uint8_t>(64, 0xEE).data(), 64);
      const uint32_t channel = Words({77});
      EXPECT_EQ(Call(196, out, channel, uint32_t(c.capacity)), c.result);
      EXPECT_EQ(*VMView_Get<int32_t>(&m.vm.cpu, channel), c.channel);
      const uint8_t* bytes = VMView_Span(&m.vm.cpu, out, 64);
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), c.copied ? sixteen : std::vector<uint8_t>(16, 0xEE));
      EXPECT_EQ(bytes[16], 0xEE);
    }
    // No channel address: only the size.
    EXPECT_EQ(Call(196, 0, 0, 8), 16);
  };
  ASSERT_EQ(clients[0]->session->SendScriptData(4, -1, sixteen.data(), 16, false), 16u);
  Run(4);
  EXPECT_EQ(events, 1);
  // Outside the event the block is gone: 202 answers -1 again.
  m.vm.currentEvent = kVMEvent_NetScriptData;
  EXPECT_EQ(Call(202, 0), -1);
  m.vm.currentEvent = 0;
}

// 197 reads the pass's backlog flag or asks the network about one player's sockets.
TEST_F(ScriptHostNetplay, PeerBehind)
{
  StartSessions();
  InUpdate([&] {
    EXPECT_EQ(Call(197, 0, uint32_t(-1)), 0);
    EXPECT_EQ(Call(197, 0, 1), 0);
  });
  FakeNet_SetSendBehind(true);
  // The pass's flag follows a backlog only once it has lasted; a player's sockets answer at once.
  Run(1);
  InUpdate([&] {
    EXPECT_EQ(Call(197, 0, uint32_t(-1)), 0);
    EXPECT_EQ(Call(197, 0, 1), 1);
  });
  Run(int(kNetBacklogSettleMs / 16.0) + 2);
  InUpdate([&] {
    EXPECT_EQ(Call(197, 0, uint32_t(-1)), 1);
    EXPECT_EQ(Call(197, 0, 1), 1);
    EXPECT_EQ(Call(197, 0, 2), 1);
    EXPECT_EQ(Call(197, 0, 3), 0);
    EXPECT_EQ(Call(197, 0, 0), 0); // the host's own index has no peer
  });
}

// 201 inside the pass: the removed peers leave at the sweep's end and their sockets close.
TEST_F(ScriptHostNetplay, KicksRemovePeersOfAPlayerOrAll)
{
  StartSessions();
  AddClient(u"Carol", 0);
  Run(8);
  ASSERT_EQ(Session().PeerCount(), 3u);
  InUpdate([&] {
    EXPECT_EQ(Call(201, 0, 2), 1);
    EXPECT_EQ(Session().PeerCount(), 3u) << "removed once the event returned";
    EXPECT_EQ(Call(201, 0, 2), 0);
    EXPECT_EQ(Call(201, 0, 7), 0);
  });
  EXPECT_EQ(Session().PeerCount(), 2u);
  Run(4);
  EXPECT_EQ(clients[1]->session->PeerCount(), 0u);
  // From a script data event: the sender goes at the end of that event, inside the sweep.
  onData = [&] { EXPECT_EQ(Call(201, 0, uint32_t(Call(202, 0))), 1); };
  const std::vector<uint8_t> block = Bytes(8, 1);
  ASSERT_EQ(clients[0]->session->SendScriptData(1, -1, block.data(), 8, false), 8u);
  Run(4);
  onData = nullptr;
  EXPECT_EQ(Session().PeerCount(), 1u);
  InUpdate([&] { EXPECT_EQ(Call(201, 0, uint32_t(-1)), 1); });
  EXPECT_EQ(Session().PeerCount(), 0u);
  InUpdate([&] { EXPECT_EQ(Call(201, 0, uint32_t(-1)), 0); });
}

// 200 only on a settled host; the clients and the host show the text.
TEST_F(ScriptHostNetplay, HostTextGoesToEveryone)
{
  StartSessions();
  const uint32_t hello = Put("Hello from the script", 22);
  const uint32_t bad = Put("\xC3(", 3);
  InUpdate([&] {
    EXPECT_EQ(Call(200, hello), 1);
    EXPECT_EQ(Call(200, bad), 0);
    EXPECT_EQ(Call(200, 0), 0);
  });
  Run(4);
  EXPECT_TRUE(host.Saw(u"Hello from the script"));
  for (auto& c : clients)
    EXPECT_TRUE(c->Saw(u"Hello from the script"));
  sNetModeRequested.store(2); // a mode change under way: not settled
  InUpdate([&] { EXPECT_EQ(Call(200, hello), 0); });
}

// 262 at any time and on any thread: the coloured name as UTF-8, never more than the buffer.
TEST_F(ScriptHostNetplay, PlayerNamesInTheirColours)
{
  StartSessions();
  const std::string hostName = "***(color=[1.00,1.00,1.00])*Host***(color=default)*";
  const std::string aliceName = "***(color=[1.00,1.00,1.00])*Alice***(color=default)*";
  struct SName
  {
    int32_t size, player;
    std::string expected;
  };
  for (const SName& c : {SName{64, 0, hostName}, SName{128, 1, aliceName}, SName{63, 0, ""}, SName{64, 9, ""},
                         SName{64, -1, ""}})
  {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.player);
    const uint32_t out = Put(std::vector<char>(200, 'z').data(), 200);
    EXPECT_EQ(Call(262, out, uint32_t(c.size), uint32_t(c.player)), int32_t(c.expected.size()));
    if (!c.expected.empty())
      EXPECT_EQ(Text(out), c.expected);
    else
      EXPECT_EQ(*VMView_Span(&m.vm.cpu, out, 1), 'z');
  }
  EXPECT_EQ(Call(262, 0xFFFFFFF0, 64, 0), 0);
  // Another thread reads it under the session lock.
  const uint32_t out = Put(std::vector<char>(64, 'z').data(), 64);
  int32_t fromThread = 0;
  std::thread([&] { fromThread = Call(262, out, 64, 1); }).join();
  EXPECT_EQ(fromThread, int32_t(aliceName.size()));
  EXPECT_EQ(Text(out), aliceName);
}

// A long name with characters of several bytes is cut whole, and the terminating zero fits.
TEST(ScriptHostNetplayNames, LongNamesAreCutAtACharacter)
{
  FakeNet_Reset();
  SSide side;
  SNetSessionConfig config;
  config.name = std::u16string(40, u'\u00E9');
  side.session = std::make_unique<CZorvaneNetSession>(config, EnvFor(side));
  side.session->Start(1, FakeNet_Record());
  char buffer[80];
  std::memset(buffer, 'z', sizeof(buffer));
  const uint32_t n = side.session->FormatPlayerName(buffer, 64, 0);
  // 28 bytes of markup before the name: 35 bytes left for it, so 17 two-byte characters.
  EXPECT_EQ(n, 28u + 34u);
  EXPECT_EQ(buffer[n], 0);
  std::string text(buffer, n);
  EXPECT_TRUE(Utf_IsValidUtf8(text));
  side.session.reset();
  FakeNet_Reset();
}

// Netplay's VM record: "no VM" answers without it; with it, the VM's hashes and module names, and
// only the two netplay events raised through it.
// A client's own scripts, as its script record answers.
struct SClientScripts
{
  uint64_t hash = 0;
  std::vector<std::u16string> loaded;
  SNetScriptRecord record;
  std::vector<std::vector<std::u16string>> offers;
  int powerOffs = 0;
};
std::map<void*, SClientScripts*> g_scriptsOf; ///< a client side's own scripts

bool LogHas(const std::vector<std::string>& log, std::string_view part)
{
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// The host announces the modules the VM loaded and its scripts hash; each client compares them
// with its own: other names are logged and noticed, another hash offers the host's list, closes
// the content and ends the connection. A host without scripts (hash 0) ends nothing.
TEST_F(ScriptHostNetplay, HostLoadAnnouncesTheScriptsAndClientsCompareThem)
{
  const uint32_t base = LoadModule();
  ASSERT_NE(base, 0u);
  VM_FindModule(&m.vm, base)->declaredFlags |= 2; // takes part in the scripts hash
  m.vm.loadedNames = {u"alpha", u"beta"};
  const uint64_t hostHash = VM_GetScriptsHash(&m.vm);
  ASSERT_NE(hostHash, 0u);
  host.cart = "game.zip";
  host.contentId = kHostContent;
  StartScriptHost();

  struct SCase
  {
    const char* what;
    bool hostHasScripts;
    uint64_t hash;
    std::vector<std::u16string> loaded;
    std::vector<const char*> logged; ///< the mismatch lines
    bool differNotice;
    bool offered;
  };
  const std::vector<SCase> cases = {
      {"the same scripts", true, hostHash, {u"beta", u"alpha"}, {}, false, false},
      {"other names, the same hash", true, hostHash, {u"alpha", u"gamma"},
       {"beta not in client list", "gamma not in host list"}, true, false},
      {"the same names, another hash", true, hostHash ^ 1, {u"alpha", u"beta"}, {}, false, true},
      {"no scripts at all", true, 0, {}, {"alpha not in client list", "beta not in client list"}, true, true},
      {"a host without scripts", false, 77, {u"delta"}, {"delta not in host list"}, true, false},
  };
  std::vector<std::unique_ptr<SClientScripts>> scripts;
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    if (!c.hostHasScripts)
      Net_SetScriptRecord(nullptr);
    s_log.clear();
    scripts.push_back(std::make_unique<SClientScripts>());
    SClientScripts& own = *scripts.back();
    own.hash = c.hash;
    own.loaded = c.loaded;
    own.record.vm = &own;
    own.record.scriptsHash = [](void* v) { return static_cast<SClientScripts*>(v)->hash; };
    own.record.moduleNames = [](void* v, std::vector<std::u16string>& loaded, std::vector<std::u16string>&) {
      loaded = static_cast<SClientScripts*>(v)->loaded;
    };
    SNetSessionConfig clientConfig;
    clientConfig.sessionKind = 3;
    clientConfig.name = u"Client";
    clientConfig.maxClientCount = 8;
    FakeNet_SetNextPeerName("10.0.1." + std::to_string(clients.size() + 1));
    clients.push_back(std::make_unique<SSide>());
    SSide& side = *clients.back();
    SNetSessionEnv env = EnvFor(side);
    env.scripts = &own.record;
    g_scriptsOf[&side] = &own;
    env.offerHostScripts = [](void* c, const std::vector<std::u16string>& names) {
      g_scriptsOf[c]->offers.push_back(names);
    };
    env.powerOff = [](void* c) { g_scriptsOf[c]->powerOffs++; };
    sNetModeRequested.store(2);
    side.session = std::make_unique<CZorvaneNetSession>(clientConfig, env);
    side.session->Start(2, FakeNet_Record());
    Run(8);

    const std::vector<std::u16string> hostNames =
        c.hostHasScripts ? std::vector<std::u16string>{u"alpha", u"beta"} : std::vector<std::u16string>{};
    EXPECT_EQ(side.session->HostScripts(), hostNames);
    for (const char* line : c.logged)
      EXPECT_TRUE(LogHas(s_log, std::string("Host script mismatch: ") + line)) << line;
    EXPECT_EQ(std::count_if(s_log.begin(), s_log.end(),
                            [](const std::string& l) { return l.find("Host script mismatch") != std::string::npos; }),
              std::ptrdiff_t(c.logged.size()));
    const auto saw = [&](std::u16string_view part) { return side.Saw(part); };
    EXPECT_EQ(saw(u"STR_NET_SCRIPTMISMATCH"), c.differNotice);
    EXPECT_EQ(saw(u"STR_NET_SCRIPTLIST ***(color=[1.0,1.0,0.0])*alpha, beta***(color=default)*"), c.offered);
    EXPECT_EQ(saw(u"***(color=[1.0,0.5,0.0])*STR_NET_SCRIPTREQ"), c.offered);
    ASSERT_EQ(own.offers.size(), c.offered ? 1u : 0u);
    if (c.offered)
      EXPECT_EQ(own.offers[0], hostNames);
    EXPECT_EQ(own.powerOffs, c.offered ? 1 : 0);
    // A mismatch ends the connection before the host's content is loaded.
    using SLoads = std::vector<std::pair<std::string, std::string>>;
    const SLoads expectedLoads = c.offered ? SLoads{} : SLoads{{"game.zip", ""}};
    EXPECT_EQ(side.loads, expectedLoads);
    EXPECT_EQ(sNetModeRequested.load(), c.offered ? 0 : 2);
    EXPECT_EQ(side.boxes, c.offered ? std::vector<std::u16string>{u"STR_NET_SVDROPPED"} : std::vector<std::u16string>{});
  }
  EXPECT_FALSE(LogHas(s_log, "Host script data mismatch"));
  Net_SetScriptRecord(nullptr);
  g_scriptsOf.clear();
}

// A host whose list does not fit the packet announces as many names as fit and the whole count:
// the client logs the difference and still compares the hashes.
TEST_F(ScriptHostNetplay, AListTooLongForThePacketIsCutAndCounted)
{
  m.vm.loadedNames.clear();
  for (int i = 0; i < 40; ++i)
    m.vm.loadedNames.push_back(std::u16string(60, char16_t(u'a' + i % 26)) + Utf_ToUtf16(std::to_string(i)));
  StartScriptHost();
  AddClient(u"Alice", 0);
  Run(8);
  Net_SetScriptRecord(nullptr);
  ASSERT_EQ(Session().PeerCount(), 1u);
  // 32 names of 62 or 63 bytes (with their zero bytes) fit below 2,048.
  const std::vector<std::u16string>& seen = clients[0]->session->HostScripts();
  ASSERT_EQ(seen.size(), 32u);
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), m.vm.loadedNames.begin()));
  EXPECT_TRUE(LogHas(s_log, "Host script data mismatch: 32 vs 40"));
  EXPECT_FALSE(LogHas(s_log, "Host script mismatch:"));
}

// The notice naming the host's scripts stops before the name that would take it past 2,043
// characters: 700 one-letter names fit the packet, 681 of them ("a, a, ...", 2,041 characters)
// fit the notice.
TEST_F(ScriptHostNetplay, TheHostsListInTheNoticeStopsAtItsLength)
{
  const uint32_t base = LoadModule();
  ASSERT_NE(base, 0u);
  VM_FindModule(&m.vm, base)->declaredFlags |= 2;
  m.vm.loadedNames.assign(700, u"a");
  StartScriptHost();
  SClientScripts own;
  own.record.vm = &own;
  own.record.scriptsHash = [](void*) { return uint64_t{1}; };
  SNetSessionConfig clientConfig;
  clientConfig.sessionKind = 3;
  clientConfig.name = u"Client";
  clients.push_back(std::make_unique<SSide>());
  SNetSessionEnv env = EnvFor(*clients.back());
  env.scripts = &own.record;
  clients.back()->session = std::make_unique<CZorvaneNetSession>(clientConfig, env);
  clients.back()->session->Start(2, FakeNet_Record());
  Run(8);
  Net_SetScriptRecord(nullptr);
  EXPECT_EQ(clients.back()->session->HostScripts().size(), 700u);
  std::u16string list;
  for (int i = 0; i < 681; ++i)
    list += i == 0 ? u"a" : u", a";
  ASSERT_EQ(list.size(), 2041u);
  EXPECT_TRUE(clients.back()->Saw(u"STR_NET_SCRIPTLIST ***(color=[1.0,1.0,0.0])*" + list + u"***(color=default)*"));
}

class ScriptHostNetplayRecord : public CVMServiceTest
{
};

TEST_F(ScriptHostNetplayRecord, AnswersForTheVm)
{
  Net_SetScriptRecord(nullptr);
  std::vector<std::u16string> loaded{u"stale"}, failed{u"stale"};
  Net_ScriptModuleNames(loaded, failed);
  EXPECT_TRUE(loaded.empty() && failed.empty());
  EXPECT_EQ(Net_ScriptsHash(), 0u);
  EXPECT_EQ(Net_ScriptSettingsHash(), 0u);
  EXPECT_EQ(Net_RaiseScriptEvent(kVMEvent_NetUpdate), 0u);

  const uint32_t base = LoadModule();
  ASSERT_NE(base, 0u);
  SVMTestCode five(m.code);
  five.MovEaxImm(5).Ret();
  const uint32_t handler = m.Place(five);
  for (const uint32_t event : {uint32_t(kVMEvent_FrameBegin), uint32_t(kVMEvent_NetUpdate), uint32_t(kVMEvent_NetScriptData)})
    ASSERT_NE(VM_RegisterEvent(&m.vm, event, base, handler, 0), 0xFFFFFFFFu);
  m.vm.loadedNames = {u"a.zorvcvm", u"b.zorvcvm"};
  m.vm.failedNames = {u"broken.zorvcvm"};

  SNetScriptRecord record;
  Script_FillNetplayRecord(record, &m.vm);
  Net_SetScriptRecord(&record);
  EXPECT_EQ(Net_ScriptsHash(), VM_GetScriptsHash(&m.vm));
  EXPECT_EQ(Net_ScriptSettingsHash(), VM_GetSettingsHash(&m.vm));
  Net_ScriptModuleNames(loaded, failed);
  EXPECT_EQ(loaded, m.vm.loadedNames);
  EXPECT_EQ(failed, m.vm.failedNames);
  EXPECT_EQ(Net_RaiseScriptEvent(kVMEvent_NetUpdate), 5u);
  EXPECT_EQ(Net_RaiseScriptEvent(kVMEvent_NetScriptData), 5u);
  EXPECT_EQ(Net_RaiseScriptEvent(kVMEvent_FrameBegin), 0u) << "not a netplay event";
  EXPECT_EQ(VM_DispatchEvent(&m.vm, kVMEvent_FrameBegin, nullptr, 0, 0), 5u);
  Net_SetScriptRecord(nullptr);
  EXPECT_EQ(Net_RaiseScriptEvent(kVMEvent_NetUpdate), 0u);
}

} // namespace
