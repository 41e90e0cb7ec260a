// Sessions driven in one process: a host and clients over the fake network, a manual clock and
// the log captured.
#include "host/netplay/tests/net_session_fixture.h"
#include "host/netplay/tests/net_sync_machine.h"

#include "base/format.h"
#include "host/states/state_image.h"

#include <cstring>

namespace {
using namespace net_session_test;

TEST_F(NetSessionTest, ClientJoinsAndEveryoneIsTold)
{
  StartHost();
  SSide& a = AddClient(u"Alice");
  Run();
  ASSERT_EQ(host.session->PeerCount(), 1u);
  EXPECT_TRUE(host.Saw(u"STR_NET_CONNGET 0"));
  EXPECT_TRUE(host.Saw(u"***(color=[1.00,1.00,1.00])*Alice***(color=default)* STR_NET_HASJOINED"));
  EXPECT_TRUE(a.Saw(u"Alice***(color=default)* STR_NET_HASJOINED"));
  EXPECT_TRUE(a.session->HostInfoReceived());
  EXPECT_EQ(a.session->OwnPlayerIndex(), 1);
  EXPECT_EQ(a.session->PlayerMask(), 0x3u);
  EXPECT_EQ(host.session->SlotRecords()[1].flags & kNetSlotInUse, kNetSlotInUse);

  std::u16string status;
  ASSERT_TRUE(host.session->FormatStatusText(status));
  EXPECT_EQ(status, u"STR_NET_CONSTAT_SV_CL\n0 - ***(color=[1.00,1.00,1.00])*Alice***(color=default)* (12.50 ms)\n");
  ASSERT_TRUE(a.session->FormatStatusText(status));
  EXPECT_EQ(status, u"STR_NET_CONSTAT_CL (12.50 ms)");

  // A second client is told of its own join, and the first hears of it too.
  SSide& b = AddClient(u"Bob");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 2u);
  EXPECT_EQ(b.session->OwnPlayerIndex(), 2);
  EXPECT_TRUE(a.Saw(u"Bob***(color=default)* STR_NET_HASJOINED"));
  EXPECT_EQ(a.session->PlayerMask(), 0x7u);
}

TEST_F(NetSessionTest, StatusTextWithoutPeersAndOnAnIdleClient)
{
  StartHost();
  std::u16string status;
  ASSERT_TRUE(host.session->FormatStatusText(status));
  EXPECT_EQ(status, u"STR_NET_CONSTAT_SV_NOCL");
  SSide& a = AddClient(u"Alice");
  host.session.reset();
  for (int i = 0; i < 4; ++i)
    a.session->Update();
  EXPECT_FALSE(a.session->HasPeers());
  EXPECT_FALSE(a.session->FormatStatusText(status));
}

TEST_F(NetSessionTest, PasswordGatesEntryAndIsNeverLogged)
{
  SNetSessionConfig config;
  config.password = u"s3cret";
  StartHost(config);
  sNetModeRequested.store(2);
  SSide& wrong = AddClient(u"Mallory", u"guess");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 0u);
  EXPECT_TRUE(wrong.Saw(u"STR_NET_BADPASS"));
  EXPECT_FALSE(host.Saw(u"STR_NET_HASJOINED"));
  EXPECT_FALSE(wrong.session->HasPeers());
  EXPECT_EQ(sNetModeRequested.load(), 0);
  EXPECT_EQ(wrong.boxes, (std::vector<std::u16string>{u"STR_NET_SVDROPPED"}));

  SSide& right = AddClient(u"Alice", u"s3cret", "10.0.0.2");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 1u);
  EXPECT_TRUE(right.Saw(u"Alice***(color=default)* STR_NET_HASJOINED"));

  const std::string digest = Fmt_String("%llX", static_cast<unsigned long long>(Net_PasswordDigest(u"s3cret")));
  for (const std::string& line : g_log)
  {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find(digest), std::string::npos) << line;
  }
}

TEST_F(NetSessionTest, EmptyHostPasswordAcceptsAnyDigest)
{
  StartHost();
  AddClient(u"Alice", u"whatever");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 1u);
}

TEST_F(NetSessionTest, ThreeWrongPasswordsRefuseThatNameForSixtySeconds)
{
  SNetSessionConfig config;
  config.password = u"pw";
  StartHost(config);
  for (int i = 0; i < 3; ++i)
  {
    AddClient(u"M", u"bad", "10.9.9.9");
    Run();
  }
  // Now even the right password is refused, and the connection is closed at once.
  SSide& locked = AddClient(u"M", u"pw", "10.9.9.9");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 0u);
  EXPECT_TRUE(Logged("Rejected attempt to join after repeated wrong passwords."));
  EXPECT_FALSE(locked.Saw(u"STR_NET_HASJOINED"));
  // Another name is not affected.
  AddClient(u"A", u"pw", "10.1.1.1");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 1u);
  g_now += 60000.0;
  AddClient(u"M", u"pw", "10.9.9.9");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 2u);
}

TEST_F(NetSessionTest, ChatMarkupArrivesAsText)
{
  StartHost();
  SSide& a = AddClient(u"Alice");
  SSide& b = AddClient(u"Bob");
  Run();
  a.session->SendChat(u"look ***(color=[1.0,0.0,0.0])*red\x01");
  Run();
  const std::u16string shown = u"Alice***(color=default)*: look ***[color=[1.0,0.0,0.0])*red ";
  EXPECT_TRUE(host.Saw(shown));
  EXPECT_TRUE(a.Saw(shown));
  EXPECT_TRUE(b.Saw(shown));
  // The host's own chat goes straight to everyone.
  host.session->SendChat(u"hello");
  Run();
  EXPECT_TRUE(b.Saw(u"***(color=[1.00,1.00,1.00])*Host***(color=default)*: hello"));
  // An empty line sends nothing.
  const size_t before = b.notices.size();
  b.session->SendChat(u"");
  Run();
  EXPECT_EQ(b.notices.size(), before);
}

TEST_F(NetSessionTest, AtMostFourChatLinesAPeerASecond)
{
  StartHost();
  SSide& a = AddClient(u"Alice");
  Run();
  for (int i = 0; i < 6; ++i)
    a.session->SendChat(u"line" + Utf_ToUtf16(std::to_string(i)));
  Run(2);
  EXPECT_TRUE(host.Saw(u": line3"));
  EXPECT_FALSE(host.Saw(u": line4"));
  EXPECT_TRUE(Logged("too many lines"));
  g_now += 1000.0;
  a.session->SendChat(u"later");
  Run();
  EXPECT_TRUE(host.Saw(u": later"));
}

TEST_F(NetSessionTest, PacketsBeforeTheJoinEndTheConnectionSilently)
{
  StartHost();
  ZorvSocketHandle raw = FakeNet_Connect(hostConfig.port, "10.5.5.5");
  Run(2);
  ASSERT_EQ(host.session->PeerCount(), 1u);
  Send(raw, Net_BuildChat("hi"));
  const size_t logLines = g_log.size();
  Run(3);
  EXPECT_EQ(host.session->PeerCount(), 0u);
  EXPECT_FALSE(host.Saw(u": hi"));
  EXPECT_EQ(g_log.size(), logLines);
  EXPECT_TRUE(FakeNet_PeerClosed(raw));
}

// The host tells its peers when their send backlog starts and ends, but only once an answer has
// held: a transport whose answer flips from pass to pass with ordinary traffic says nothing.
TEST_F(NetSessionTest, HostReportsOnlyABacklogChangeThatLasts)
{
  StartHost();
  ZorvSocketHandle raw = FakeNet_Connect(hostConfig.port, "10.5.5.5");
  Run(2);
  ASSERT_EQ(host.session->PeerCount(), 1u);
  FakeNet_Drain(raw);
  const std::vector<uint8_t> behindPacket = Net_BuildEmpty(kNetPkt_HostBehind);
  const std::vector<uint8_t> caughtUpPacket = Net_BuildEmpty(kNetPkt_HostCaughtUp);
  auto lines = [](std::string_view text) {
    return std::count_if(g_log.begin(), g_log.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  };
  // Each phase: the answer pattern over a second of 16 ms passes, then what the peer heard.
  const struct
  {
    const char* what;
    int period;   ///< passes per pattern
    int behindIn; ///< of which the first this many answer behind
    std::vector<uint8_t> heard;
  } kPhases[] = {
      {"flickering while caught up", 2, 1, {}},
      {"behind for a third of a second at a time", 40, 20, {}},
      {"behind for good", 1, 1, behindPacket},
      {"flickering while behind", 3, 1, {}},
      {"caught up for good", 1, 0, caughtUpPacket},
      {"flickering again", 2, 1, {}},
  };
  size_t behindLines = 0, caughtUpLines = 0;
  for (const auto& phase : kPhases)
  {
    SCOPED_TRACE(phase.what);
    for (int pass = 0; pass < 63; ++pass)
    {
      FakeNet_SetSendBehind(pass % phase.period < phase.behindIn);
      Run(1);
    }
    EXPECT_EQ(FakeNet_Drain(raw), phase.heard);
    behindLines += phase.heard == behindPacket;
    caughtUpLines += phase.heard == caughtUpPacket;
    EXPECT_EQ(size_t(lines("Peer socket behind.")), behindLines);
    EXPECT_EQ(size_t(lines("Peer socket caught up.")), caughtUpLines);
  }
}

TEST_F(NetSessionTest, PeerThatNeverJoinsIsDroppedAfterTwentySeconds)
{
  StartHost();
  FakeNet_Connect(hostConfig.port, "10.5.5.5");
  Run(2);
  ASSERT_EQ(host.session->PeerCount(), 1u);
  g_now += 19000.0;
  Run(1);
  EXPECT_EQ(host.session->PeerCount(), 1u);
  g_now += 1000.0;
  Run(1);
  EXPECT_EQ(host.session->PeerCount(), 0u);
}

TEST_F(NetSessionTest, RepeatedJoinIsCheckedUpdatesTheSlotAndIsRelayedWithoutItsDigest)
{
  SNetSessionConfig config;
  config.password = u"pw";
  StartHost(config);
  ZorvSocketHandle a = RawJoin("10.0.0.1", u"A", u"pw", 0);
  ZorvSocketHandle b = RawJoin("10.0.0.2", u"B", u"pw", 0);
  ASSERT_EQ(host.session->PeerCount(), 2u);
  FakeNet_Drain(b);

  Send(a, Net_BuildJoin(JoinRecord(u"A", u"pw", 0xC0FFEE)));
  Run(3);
  EXPECT_EQ(host.session->SlotRecords()[1].contentId, 0xC0FFEEu);
  const std::vector<uint8_t> atB = FakeNet_Drain(b);
  SNetJoinRecord relayed = JoinRecord(u"A", u"", 0xC0FFEE);
  const std::vector<uint8_t> expected = Net_BuildJoin(relayed);
  EXPECT_NE(std::search(atB.begin(), atB.end(), expected.begin(), expected.end()), atB.end());

  // A repeated join with a wrong digest ends that connection.
  Send(a, Net_BuildJoin(JoinRecord(u"A", u"nope", 0)));
  Run(3);
  EXPECT_EQ(host.session->PeerCount(), 1u);
  EXPECT_TRUE(FakeNet_PeerClosed(a));
}

TEST_F(NetSessionTest, JoinNameIsCutAndNeutralised)
{
  StartHost();
  SNetJoinRecord join = JoinRecord(u"", u"", 0);
  for (char16_t& c : join.name)
    c = u'x';
  join.name[0] = u'*';
  join.name[1] = u'*';
  join.name[2] = u'*';
  join.name[3] = u'(';
  join.name[4] = u'\n';
  ZorvSocketHandle a = FakeNet_Connect(hostConfig.port, "10.0.0.1");
  Run(2);
  Send(a, Net_BuildJoin(join));
  Run(3);
  std::vector<std::u16string> lines;
  host.session->ListClientNames(lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"0 - ***(color=[0.00,0.00,0.00])****[ " + std::u16string(26, u'x') + u"***(color=default)*");
}
TEST_F(NetSessionTest, MaxClientCountLimitsConnections)
{
  for (int32_t max : {1, 2})
  {
    SCOPED_TRACE(max);
    SetUp();
    SNetSessionConfig config;
    config.maxClientCount = max;
    StartHost(config);
    AddClient(u"A", u"", "10.0.0.1");
    AddClient(u"B", u"", "10.0.0.2");
    Run();
    EXPECT_EQ(host.session->PeerCount(), static_cast<size_t>(max - 1));
    EXPECT_TRUE(Logged(Fmt_String("Exceeded max connections, rejecting new connection: %i", max - 1)));
    TearDown();
    clients.clear();
  }
}

TEST_F(NetSessionTest, ClientOfAnotherNetplayKindLeavesWithTheBox)
{
  StartHost();
  sNetModeRequested.store(2);
  SSide& a = AddClient(u"Alice", u"", "10.0.0.1", 3);
  Run();
  EXPECT_TRUE(a.Saw(u"STR_NET_BADNETDEV"));
  EXPECT_EQ(a.boxes, (std::vector<std::u16string>{u"STR_NET_BADNETDEV"}));
  EXPECT_EQ(sNetModeRequested.load(), 0);
  EXPECT_FALSE(a.session->HasPeers());
}

TEST_F(NetSessionTest, KickAndBan)
{
  StartHost();
  AddClient(u"Same", u"", "10.0.0.7");
  AddClient(u"Same", u"", "10.0.0.8");
  Run();
  std::vector<std::u16string> lines;
  host.session->ListClientNames(lines);
  ASSERT_EQ(lines.size(), 2u);
  // Equal names: the lines differ by their position, and a kick takes the first match.
  EXPECT_EQ(lines[0], u"0 - ***(color=[1.00,1.00,1.00])*Same***(color=default)*");
  EXPECT_EQ(lines[1], u"1 - ***(color=[1.00,1.00,1.00])*Same***(color=default)*");
  EXPECT_EQ(host.session->FormatClientLine(5), u"5 - STR_NET_CLSTATE_INVALID");

  host.session->KickClient(lines[0], false);
  EXPECT_EQ(host.session->PeerCount(), 1u);
  EXPECT_TRUE(host.Saw(u"Same***(color=default)* STR_NET_GOTKICKED"));
  Run();
  EXPECT_TRUE(clients[1]->Saw(u"STR_NET_GOTKICKED"));
  // A kick is no ban: the same address joins again.
  AddClient(u"Again", u"", "10.0.0.7");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 2u);

  host.session->ListClientNames(lines);
  host.session->KickClient(lines[1], true);
  EXPECT_TRUE(host.Saw(u"Again***(color=default)* STR_NET_GOTBANNED"));
  ASSERT_EQ(host.session->PeerCount(), 1u);
  AddClient(u"Back", u"", "10.0.0.7");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 1u);
  EXPECT_TRUE(Logged("Rejected attempt to join from banned user."));
  // A name that differs only in length is not the banned one.
  AddClient(u"Near", u"", "10.0.0.70");
  Run();
  EXPECT_EQ(host.session->PeerCount(), 2u);
  // A line that matches nobody does nothing.
  host.session->KickClient(u"9 - nobody", true);
  EXPECT_EQ(host.session->PeerCount(), 2u);
}

TEST_F(NetSessionTest, StatusTextStopsAfterItsLimit)
{
  SNetSessionConfig config;
  config.maxClientCount = 64;
  config.sessionKind = 1; // link bytes: slots beyond 16 are fine
  StartHost(config);
  for (int i = 0; i < 40; ++i)
    AddClient(u"Player with a very long name" + Utf_ToUtf16(std::to_string(i)), u"",
              "10.0.1." + std::to_string(i), 1);
  Run(45);
  ASSERT_EQ(host.session->PeerCount(), 40u);
  std::u16string status;
  ASSERT_TRUE(host.session->FormatStatusText(status));
  const size_t lines = static_cast<size_t>(std::count(status.begin(), status.end(), u'\n'));
  EXPECT_LT(lines, 41u);
  EXPECT_GT(status.size(), 3583u);
  // The text stops at the first line that begins past the limit.
  const size_t lastStart = status.rfind(u'\n', status.size() - 2);
  EXPECT_LE(lastStart, 3583u + 1);
}

TEST_F(NetSessionTest, StateSyncUsesAtMostSixteenSlots)
{
  SNetSessionConfig config;
  config.maxClientCount = 32;
  StartHost(config);
  for (int i = 0; i < 17; ++i)
    AddClient(u"P", u"", "10.0.2." + std::to_string(i));
  Run(20);
  EXPECT_EQ(host.session->PeerCount(), 15u);
  EXPECT_TRUE(Logged("No free client indices."));
}

// What the host does with each packet type from a joined client: relays it to the others, keeps
// it to itself, or refuses it with a log line; the connection stays in every case.
TEST_F(NetSessionTest, HostTakesOnlyClientPacketTypes)
{
  StartHost();
  ZorvSocketHandle a = RawJoin("10.0.0.1", u"A", u"", 0);
  ZorvSocketHandle b = RawJoin("10.0.0.2", u"B", u"", 0);
  ASSERT_EQ(host.session->PeerCount(), 2u);
  struct SCase
  {
    std::vector<uint8_t> packet;
    bool relayed;
    const char* log;
  };
  const SNetPlayerInput own{5, 1, Net_NeutralInput()};
  const SNetPlayerInput other{5, 2, Net_NeutralInput()};
  SNetScriptSendState scriptState;
  const uint8_t word[4] = {1, 2, 3, 4};
  const std::vector<uint8_t> scriptData = Net_BuildScriptData(scriptState, 1, word, 4, false);
  const SCase cases[] = {
      {Net_BuildEmpty(kNetPkt_Resume), false, "Packet type 13 not accepted from a client."},
      {Net_BuildHostInfo(SNetHostInfo{}), false, "Packet type 1 not accepted from a client."},
      {Net_BuildPlayerMask(0xFF), false, "Packet type 5 not accepted from a client."},
      {Net_BuildText("fake host text"), false, "Packet type 9 not accepted from a client."},
      {Net_BuildEmpty(kNetPkt_StateReceived), false, "Packet type 12 not accepted from a client."},
      {Net_BuildPlayerInput(other), false, "Input for slot 2 from the peer of slot 1 dropped."},
      {Net_BuildPlayerInput(own), true, nullptr},
      {{0x6D, kNetPkt_LinkBytes, 2, 0, 1, 2}, true, nullptr},
      {scriptData, true, nullptr},
      {{0x6D, kNetPkt_ScriptData, 4, 0, 1, 0, 4, 0}, false, "Script data packet dropped"},
      {{0x6D, kNetPkt_SyncHash, 32, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}, false, nullptr},
      {{0x6D, 20, 3, 0, 1, 2, 3}, false, "Unexpected packet type: 20"},
      {{0x6D, kNetPkt_PlayerInput, 3, 0, 1, 2, 3}, false, "Unexpected packet size: 7, 3"},
      {{0x6D, kNetPkt_Join, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}, false, "Unexpected packet size: 4, 16"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(testing::PrintToString(c.packet));
    g_log.clear();
    FakeNet_Drain(b);
    Send(a, c.packet);
    Run(3);
    EXPECT_EQ(host.session->PeerCount(), 2u);
    EXPECT_FALSE(FakeNet_PeerClosed(a));
    if (c.log != nullptr)
    {
      EXPECT_TRUE(Logged(c.log));
    }
    const std::vector<uint8_t> atB = FakeNet_Drain(b);
    EXPECT_EQ(atB == c.packet, c.relayed);
  }
}

TEST_F(NetSessionTest, ThreeHundredPacketsTakeTwoPasses)
{
  StartHost();
  ZorvSocketHandle a = RawJoin("10.0.0.1", u"A", u"", 0);
  ZorvSocketHandle b = RawJoin("10.0.0.2", u"B", u"", 0);
  FakeNet_Drain(b);
  const std::vector<uint8_t> link = {0x6D, kNetPkt_LinkBytes, 1, 0, 7};
  for (int i = 0; i < 300; ++i)
    Send(a, link);
  host.session->Update(); // the pump sees the data
  host.session->Update(); // one pass: 256 sweeps
  EXPECT_EQ(FakeNet_Drain(b).size(), 256u * link.size());
  host.session->Update();
  EXPECT_EQ(FakeNet_Drain(b).size(), 44u * link.size());
}

TEST_F(NetSessionTest, BadStreamEndsOnlyThatConnection)
{
  StartHost();
  ZorvSocketHandle a = RawJoin("10.0.0.1", u"A", u"", 0);
  ZorvSocketHandle b = RawJoin("10.0.0.2", u"B", u"", 0);
  Send(a, {0x11, 0x22, 0x33, 0x44});
  Run(3);
  EXPECT_EQ(host.session->PeerCount(), 1u);
  EXPECT_TRUE(FakeNet_PeerClosed(a));
  EXPECT_FALSE(FakeNet_PeerClosed(b));
  EXPECT_TRUE(Logged("Incomplete packet, or bad header. (34, 4 / 4, 11)"));
  EXPECT_TRUE(host.Saw(u"A***(color=default)* STR_NET_HASLEFT"));

  // A packet whose rest never comes ends the connection 20 s after its header.
  Send(b, {0x6D, kNetPkt_Chat, 10, 0, 'a'});
  Run(2);
  EXPECT_EQ(host.session->PeerCount(), 1u);
  g_now += 20000.0;
  Run(2);
  EXPECT_EQ(host.session->PeerCount(), 0u);
  EXPECT_TRUE(Logged("Packet read timeout: 5 of 14 bytes"));
}

// A client against a host made by hand, for packets no host session would send.
TEST_F(NetSessionTest, ClientChecksWhatTheHostSends)
{
  const SZorvanePluginRecord* net = FakeNet_Record();
  ZorvSocketHandle listening = net->NetworkPlugin_Listen(hostConfig.port);
  ASSERT_NE(listening, nullptr);
  SSide side;
  SNetSessionConfig config;
  side.session = std::make_unique<CZorvaneNetSession>(config, EnvFor(side));
  side.session->Start(2, net);
  ZorvSocketHandle hostEnd = net->NetworkPlugin_Accept(listening);
  ASSERT_NE(hostEnd, nullptr);
  auto step = [&] {
    for (int i = 0; i < 3; ++i)
      side.session->Update();
  };
  step();
  // Its join arrived first.
  const std::vector<uint8_t> joinBytes = FakeNet_Drain(hostEnd);
  ASSERT_EQ(joinBytes.size(), 100u);
  EXPECT_EQ(joinBytes[1], kNetPkt_Join);

  std::vector<uint8_t> shortInfo = {0x6D, kNetPkt_HostInfo, 16, 0};
  shortInfo.resize(20, 0xEE);
  Send(hostEnd, shortInfo);
  step();
  EXPECT_TRUE(Logged("Unexpected packet size: 1, 16"));
  EXPECT_FALSE(side.session->HostInfoReceived());
  EXPECT_TRUE(side.session->HasPeers());

  Send(hostEnd, Net_BuildText("***(color=[1.0,0.0,0.0])*red ***(img=x)* tab\tend"));
  step();
  EXPECT_TRUE(side.Saw(u"***(color=[1.0,0.0,0.0])*red ***[img=x)* tab end"));
  // Text ends at its first invalid sequence.
  Send(hostEnd, Net_BuildText("good\xFF\xFE" "bad"));
  step();
  EXPECT_EQ(side.notices.back(), u"good");

  SNetHostInfo info{};
  info.slot = 200;
  info.sessionKind = 2;
  Send(hostEnd, Net_BuildHostInfo(info));
  step();
  EXPECT_TRUE(Logged("Host information names player slot 200."));
  EXPECT_FALSE(side.session->HasPeers());
}
TEST_F(NetSessionTest, ClientLoadsWhatTheHostRunsUnlessItRunsTheSame)
{
  host.contentId = 0x5;
  host.cart = "game.zip";
  StartHost();
  SSide& a = AddClient(u"Alice");
  Run();
  EXPECT_EQ(a.loads, (std::vector<std::pair<std::string, std::string>>{{"game.zip", ""}}));
  EXPECT_TRUE(a.Saw(u"STR_NET_LOADOK ***(color=[1.0,1.0,0.0])*game.zip***(color=default)*"));
  EXPECT_TRUE(a.Saw(u"STR_NET_HOSTLOAD ***(color=[1.0,1.0,0.0])*0000000000000005***(color=default)*"));

  // The host changes content: everyone hears its name, and a client already running it loads nothing.
  SSide& b = AddClient(u"Bob");
  b.contentId = 0x6;
  host.contentId = 0x6;
  host.cart = "other.zip";
  Run();
  host.session->AnnounceContent();
  Run();
  EXPECT_TRUE(a.Saw(u"STR_NET_HOSTLOAD_NAME ***(color=[1.0,1.0,0.0])*other.zip***(color=default)*"));
  EXPECT_EQ(a.loads.size(), 2u);
  EXPECT_TRUE(a.Saw(u"STR_NET_LOADFAIL ***(color=[1.0,1.0,0.0])*other.zip***(color=default)*"));
  EXPECT_TRUE(b.loads.empty());
}

TEST_F(NetSessionTest, HostNamedFilesLoseTheirFolders)
{
  const SZorvanePluginRecord* net = FakeNet_Record();
  ZorvSocketHandle listening = net->NetworkPlugin_Listen(hostConfig.port);
  SSide side;
  side.session = std::make_unique<CZorvaneNetSession>(SNetSessionConfig{}, EnvFor(side));
  side.session->Start(2, net);
  ZorvSocketHandle hostEnd = net->NetworkPlugin_Accept(listening);
  ASSERT_NE(hostEnd, nullptr);
  SNetHostInfo info{};
  info.slot = 1;
  info.sessionKind = 2;
  Send(hostEnd, Net_BuildHostInfo(info));
  SNetHostLoad load;
  load.cartName = "../roms/evil.bin";
  load.discName = "C:\\d.cue";
  Send(hostEnd, Net_BuildHostLoad(load));
  for (int i = 0; i < 4; ++i)
    side.session->Update();
  EXPECT_EQ(side.loads, (std::vector<std::pair<std::string, std::string>>{{".._roms_evil.bin", "C:_d.cue"}}));
}
} // namespace

// A local input of a client's exchange reaches the host's exchange and, relayed, the other
// client's; nobody takes back its own input.
TEST_F(NetSessionTest, InputsGoThroughTheHostToEveryPeer)
{
  StartHost();
  SSide& a = AddClient(u"Alice");
  SSide& b = AddClient(u"Bob", u"", "10.0.0.2");
  Run(8);
  ASSERT_EQ(host.session->PeerCount(), 2u);
  std::vector<SSide*> sides = {&host, &a, &b};
  std::vector<CSyncTestMachine> machines(3);
  for (size_t i = 0; i < sides.size(); ++i)
  {
    SNetSyncView view;
    sides[i]->session->FillSyncView(view);
    view.running = true;
    ASSERT_EQ(view.ownSlot, int32_t(i));
    ASSERT_TRUE(view.stateSync);
    sides[i]->inputSync.SetView(view);
    SMachineInput local = Net_NeutralInput();
    local.buttons = 0x10u << i;
    sides[i]->inputSync.SetRunnerInputs(&local, 1);
  }
  // Frame 0 runs while the delay fills and stamps a neutral input for frame 1; frame 1 needs
  // everyone's and stamps the real one for frame 2.
  for (int frame = 0; frame < 2; ++frame)
  {
    for (size_t i = 0; i < sides.size(); ++i)
    {
      ASSERT_TRUE(sides[i]->inputSync.PreFrame(&machines[i])) << "side " << i << " frame " << frame;
      machines[i].RunFrame();
      sides[i]->inputSync.PostFrame(&machines[i]);
    }
    Run(4);
  }
  for (size_t i = 0; i < sides.size(); ++i)
  {
    ASSERT_TRUE(sides[i]->inputSync.PreFrame(&machines[i])) << "side " << i;
    for (uint32_t slot = 0; slot < 3; ++slot)
      EXPECT_EQ(sides[i]->inputSync.Staging()[slot].buttons, 0x10u << slot) << "side " << i << " slot " << slot;
  }
}

// A client running the host's content counts the host's slot as running it too, so it waits for
// and uses the host's inputs; after the host changes content the table follows.
TEST_F(NetSessionTest, ClientsSeeTheContentTheHostsSlotRuns)
{
  host.contentId = 0x77;
  nextClientContentId = 0x77;
  StartHost();
  SSide& a = AddClient(u"Alice");
  Run(8);
  ASSERT_EQ(host.session->PeerCount(), 1u);
  auto hostSlotMatches = [](SSide& side) {
    SNetSyncView view;
    side.session->FillSyncView(view);
    return view.slots[0].inUse && view.slots[0].contentMatch;
  };
  EXPECT_TRUE(hostSlotMatches(a));

  host.contentId = 0x88;
  host.session->AnnounceContent();
  Run(4);
  EXPECT_FALSE(hostSlotMatches(a)) << "the host now runs other content";
  a.contentId = 0x88;
  EXPECT_TRUE(hostSlotMatches(a));
}

// A client whose machine drifts is reported by the host after eight reports in a row; one that
// does not is never reported.
TEST_F(NetSessionTest, HostFlagsAClientWhoseChecksumsDrift)
{
  // The client reports only once it runs from the host's state, so it joins with the host's
  // content and loads the state first.
  constexpr uint64_t kGame = 0x5A5A0001ull;
  SSaveStateHeader header;
  header.gameId = kGame;
  std::vector<uint8_t> image(600, 0x11);
  std::memcpy(image.data(), &header, sizeof(header));
  for (const bool drift : {false, true})
  {
    StartHost();
    host.contentId = kGame;
    host.stateImage = image;
    nextClientContentId = kGame;
    SSide& a = AddClient(u"Alice");
    for (int i = 0; i < 200 && a.applied.empty(); ++i)
      Run(1);
    ASSERT_EQ(a.applied.size(), 1u);
    Run(8);
    ASSERT_EQ(host.session->PeerCount(), 1u);
    g_log.clear();
    int reports = 0;
    int flaggedAt = 0;
    for (uint64_t f = 1; f <= 64 + 12; ++f)
    {
      host.desync.Record(f, 0x5000 + f, 0, 0);
      a.desync.Record(f, 0x5000 + f + (drift ? 1 : 0), 0, 0);
      if (f <= 64)
        continue;
      g_now += 2100.0;
      Run(3);
      reports++;
      if (flaggedAt == 0 && host.desync.Flag())
        flaggedAt = reports;
    }
    EXPECT_EQ(flaggedAt, drift ? 8 : 0);
    EXPECT_EQ(Logged("Possible desync detected (0)"), drift);
    // The client leaving clears the records.
    a.session.reset();
    Run(4);
    EXPECT_FALSE(host.desync.Flag());
    clients.clear();
    host.session.reset();
    host.desync.ClearOwnRing();
  }
}

// Script sockets with three sessions: a client's block reaches the host and, relayed, the other
// client; a resend of the same block sends nothing; a packet that does not agree with itself is
// dropped and not relayed.
TEST_F(NetSessionTest, ScriptDataReachesEveryPeerThroughTheHost)
{
  SNetSessionConfig config;
  config.sessionKind = 3;
  StartHost(config);
  SSide& a = AddClient(u"Alice", u"", "10.0.0.1", 3);
  SSide& b = AddClient(u"Bob", u"", "10.0.0.2", 3);
  Run(8);
  ASSERT_EQ(host.session->PeerCount(), 2u);
  const std::vector<uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(a.session->SendScriptData(5, -1, block.data(), 12, false), 12u);
  Run(4);
  ASSERT_EQ(host.scriptBlocks.size(), 1u);
  EXPECT_EQ(host.scriptBlocks[0].block, block);
  EXPECT_EQ(host.scriptBlocks[0].sender, 1);
  ASSERT_EQ(b.scriptBlocks.size(), 1u);
  EXPECT_EQ(b.scriptBlocks[0].channel, 5);
  EXPECT_EQ(b.scriptBlocks[0].block, block);
  // The same block again: nothing travels, the call still takes it.
  EXPECT_EQ(a.session->SendScriptData(5, -1, block.data(), 12, false), 12u);
  EXPECT_EQ(a.session->SendScriptData(5, -1, block.data(), 6, false), 0u);
  Run(4);
  EXPECT_EQ(host.scriptBlocks.size(), 1u);
  // The host sends to one client only.
  EXPECT_EQ(host.session->SendScriptData(6, 2, block.data(), 12, false), 12u);
  Run(4);
  EXPECT_EQ(a.scriptBlocks.size(), 0u);
  ASSERT_EQ(b.scriptBlocks.size(), 2u);
  EXPECT_EQ(b.scriptBlocks[1].channel, 6);
  // A spoiled packet from a joined connection: logged, dropped, not relayed.
  ZorvSocketHandle raw = RawJoin("10.0.0.3", u"Eve", u"", 0);
  std::vector<uint8_t> spoiled = Net_BuildScriptData(*std::make_unique<SNetScriptSendState>(), 5, block.data(), 12,
                                                     false);
  spoiled.resize(spoiled.size() - 4);
  spoiled[2] = uint8_t(spoiled.size() - 4);
  Send(raw, spoiled);
  Run(4);
  EXPECT_TRUE(Logged("Script data packet dropped"));
  EXPECT_EQ(host.scriptBlocks.size(), 1u);
  EXPECT_EQ(b.scriptBlocks.size(), 2u);
}

TEST_F(NetSessionTest, OnlyScriptSocketPassesRaiseTheScriptsUpdateEvent)
{
  for (const int32_t kind : {1, 2, 3})
  {
    SCOPED_TRACE(kind);
    host.netUpdates = 0;
    SNetSessionConfig config;
    config.sessionKind = kind;
    StartHost(config);
    Run(5);
    // Every pass counts, with or without peers (Start's pass included).
    EXPECT_EQ(host.netUpdates, kind == 3 ? 6 : 0);
    host.session.reset();
    FakeNet_Reset();
  }
}

TEST_F(NetSessionTest, ClientTakesOnlyAMachineSnapshotOfItsMachinesSize)
{
  struct SCase
  {
    const char* name;
    size_t hostSnapshot;   ///< bytes the host's machine makes (0: none)
    uint32_t clientSize;   ///< what the client's machine reports
    bool accepted;         ///< what the client's machine answers
    bool applied;
    bool connected;
  };
  const SCase cases[] = {
      {"matching size", 32, 32, true, true, true},
      {"host makes none", 0, 32, true, false, true},
      {"size differs", 32, 24, true, false, false},
      {"machine refuses", 32, 32, false, true, false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    for (auto& side : clients)
      side->session.reset();
    clients.clear();
    host.session.reset();
    FakeNet_Reset();
    g_log.clear();
    host.snapshot.assign(c.hostSnapshot, 0x5C);
    StartHost();
    SSide& a = AddClient(u"Alice");
    a.snapshotSize = c.clientSize;
    a.snapshotAccepted = c.accepted;
    Run();
    EXPECT_EQ(a.appliedSnapshots.size(), c.applied ? 1u : 0u);
    if (c.applied)
    {
      EXPECT_EQ(a.appliedSnapshots[0], host.snapshot);
    }
    EXPECT_EQ(a.session->PeerCount(), c.connected ? 1u : 0u);
    EXPECT_EQ(Logged("Per-machine host data rejected."), !c.connected);
  }
}
