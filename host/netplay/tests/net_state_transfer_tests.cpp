// State transfer between sessions over the fake network: the host's upload to its joined clients,
// the clients' checks, the release and the apply after each client's delay, and a host stream
// made by hand for the damaged, oversized and stalled cases.
#include "host/netplay/tests/net_session_fixture.h"
#include "host/states/state_image.h"

#include <cstring>

namespace {
using namespace net_session_test;

constexpr uint64_t kGame = 0xABCDEF0123456789ull;

// A save-state image of `size` bytes for `gameId` (header and a patterned body).
std::vector<uint8_t> StateImage(size_t size, uint64_t gameId = kGame)
{
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; ++i)
    image[i] = static_cast<uint8_t>(i * 7 + 3);
  SSaveStateHeader header;
  header.gameId = gameId;
  std::memcpy(image.data(), &header, std::min(size, sizeof(header)));
  return image;
}

// Every packet in a byte stream, as a receiver would read it (state images included).
struct SReadPacket
{
  uint8_t type;
  std::vector<uint8_t> payload; ///< a state image's bytes for type 19
};

std::vector<SReadPacket> ReadStream(const std::vector<uint8_t>& bytes)
{
  struct SSource
  {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
  } source{&bytes};
  auto receive = [](void* c, void* buffer, uint32_t size) -> int32_t {
    auto* s = static_cast<SSource*>(c);
    const size_t n = std::min<size_t>(size, s->bytes->size() - s->at);
    if (n != 0)
      std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return static_cast<int32_t>(n);
  };
  CNetPacketReader reader;
  reader.SetImageLimit(size_t(1) << 30);
  std::vector<SReadPacket> out;
  for (;;)
  {
    const ENetReadResult r = reader.Read(receive, &source, 0.0);
    if (r == ENetReadResult::Packet && reader.Type() == kNetPkt_StateImage)
      out.push_back({reader.Type(), reader.Image()});
    else if (r == ENetReadResult::Packet)
      out.push_back({reader.Type(), std::vector<uint8_t>(reader.Payload(), reader.Payload() + reader.PayloadSize())});
    else if (r != ENetReadResult::ImageStart)
      return out;
  }
}

std::vector<SReadPacket> OfType(const std::vector<SReadPacket>& packets, uint8_t type)
{
  std::vector<SReadPacket> out;
  for (const SReadPacket& p : packets)
    if (p.type == type)
      out.push_back(p);
  return out;
}

class NetStateTransferTest : public NetSessionTest
{
protected:
  // A client session connected to a listener this test drives by hand.
  SSide& ClientOfRawHost(size_t maxStateSize = 4096)
  {
    rawListener = FakeNet_Record()->NetworkPlugin_Listen(hostConfig.port);
    SSide& c = AddClient(u"Carol");
    c.contentId = kGame;
    c.maxStateSize = maxStateSize;
    rawHost = FakeNet_Record()->NetworkPlugin_Accept(rawListener);
    return c;
  }

  // The host's side of an upload: the begin record, the image header and the image.
  void SendImage(const std::vector<uint8_t>& image, uint32_t delayMs, size_t bytes = SIZE_MAX, size_t announced = 0)
  {
    Send(rawHost, Net_BuildStateBegin(delayMs));
    Send(rawHost, Net_BuildStateImageHeader(static_cast<uint32_t>(announced != 0 ? announced : image.size())));
    Send(rawHost, std::vector<uint8_t>(image.begin(), image.begin() + std::min(bytes, image.size())));
  }

  // One pass of every session; the clock moves `ms`.
  void Step(double ms = 16.0)
  {
    Run(1);
    g_now += ms - 16.0;
  }

  ZorvSocketHandle rawListener = nullptr;
  ZorvSocketHandle rawHost = nullptr;
};

TEST_F(NetStateTransferTest, JoinedClientsGetTheImageWithGrowingDelaysAndOthersNothing)
{
  StartHost();
  host.contentId = kGame;
  std::vector<ZorvSocketHandle> joined;
  for (const char* name : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
    joined.push_back(RawJoin(name, u"Raw", u"", 0)); // other content: no upload on joining
  ZorvSocketHandle outsider = FakeNet_Connect(hostConfig.port, "10.0.0.9");
  Run(2);
  for (ZorvSocketHandle s : joined)
    FakeNet_Drain(s);
  FakeNet_Drain(outsider);

  const std::vector<uint8_t> image = StateImage(40000);
  host.session->SendStateToPeers(image.data(), image.size());
  EXPECT_TRUE(host.paused);
  EXPECT_TRUE(host.session->WaitingForClients());
  EXPECT_TRUE(host.Saw(u"STR_NET_BULK_SEND 40000 STR_NET_BYTES_SUFFIX"));
  EXPECT_TRUE(host.Saw(u"STR_NET_BULK_FINISH"));
  for (size_t k = 0; k < joined.size(); ++k)
  {
    const std::vector<SReadPacket> packets = ReadStream(FakeNet_Drain(joined[k]));
    ASSERT_EQ(packets.size(), 2u) << k;
    ASSERT_EQ(packets[0].type, kNetPkt_StateBegin);
    SNetStateBegin begin{};
    ASSERT_TRUE(Net_ParseStateBegin(packets[0].payload.data(), packets[0].payload.size(), begin));
    EXPECT_EQ(begin.delayMs, 300u * (k + 1));
    EXPECT_EQ(begin.wait, 1u);
    ASSERT_EQ(packets[1].type, kNetPkt_StateImage);
    EXPECT_EQ(packets[1].payload, image);
  }
  EXPECT_EQ(FakeNet_Waiting(outsider), 0u);

  // The host waits until every joined client has answered; a client that leaves no longer counts.
  Send(joined[0], Net_BuildEmpty(kNetPkt_StateReceived));
  Send(joined[1], Net_BuildEmpty(kNetPkt_StateReceived));
  Run(3);
  EXPECT_TRUE(host.session->WaitingForClients());
  EXPECT_TRUE(host.paused);
  EXPECT_TRUE(OfType(ReadStream(FakeNet_Drain(joined[0])), kNetPkt_Resume).empty());
  const uint64_t generation = host.inputSync.SyncGeneration();
  FakeNet_Record()->NetworkPlugin_CloseSocket(joined[2]);
  Run(3);
  EXPECT_FALSE(host.session->WaitingForClients());
  EXPECT_FALSE(host.paused);
  EXPECT_EQ(host.inputSync.SyncGeneration(), generation + 1);
  const std::vector<SReadPacket> released = ReadStream(FakeNet_Drain(joined[0]));
  const std::vector<SReadPacket> generations = OfType(released, kNetPkt_SyncGeneration);
  ASSERT_FALSE(generations.empty());
  uint64_t sent = 0;
  ASSERT_TRUE(Net_ParseSyncGeneration(generations.back().payload.data(), 8, sent));
  EXPECT_EQ(sent, generation + 1);
  EXPECT_EQ(OfType(released, kNetPkt_Resume).size(), 1u);
}

// A runner still going between the capture and the release ran frames the clients never see: even
// a stalled host re-runs frames when a late input rolls it back, so it went on from another state
// than the one its clients loaded. It is held from before the capture, and the session reports
// the hold (so the rule that netplay never pauses leaves it alone) until the release; the client
// is held from the host's begin record until it applied the image. A capture that yields nothing
// releases the host again.
TEST_F(NetStateTransferTest, HostHoldsItsRunnerFromBeforeTheCaptureUntilItsClientsHaveTheState)
{
  struct SCase
  {
    size_t imageSize; ///< 0: the capture fails
  };
  for (const SCase c : {SCase{3000}, SCase{0}})
  {
    SCOPED_TRACE(c.imageSize);
    clients.clear();
    host.session.reset();
    host.notices.clear();
    host.pausedAtCapture.clear();
    host.paused = false;
    FakeNet_Reset();
    g_now = 1000.0;
    StartHost();
    host.contentId = kGame;
    host.stateImage = c.imageSize != 0 ? StateImage(c.imageSize) : std::vector<uint8_t>{};
    nextClientContentId = kGame;
    SSide& a = AddClient(u"Alice");
    for (int i = 0; i < 20 && host.pausedAtCapture.empty(); ++i)
      Step();
    ASSERT_EQ(host.pausedAtCapture.size(), 1u);
    EXPECT_TRUE(host.pausedAtCapture[0]);
    if (c.imageSize == 0)
    {
      EXPECT_FALSE(host.paused);
      EXPECT_FALSE(host.session->WaitingForClients());
      EXPECT_FALSE(host.session->HoldsRunnerForTransfer());
      EXPECT_FALSE(host.Saw(u"STR_NET_BULK_SEND"));
      continue;
    }
    // Held without a gap until the client has the image and the host releases it.
    bool heldThroughout = true;
    bool clientHeld = false;
    while (host.session->WaitingForClients() && g_now < 10000.0)
    {
      heldThroughout = heldThroughout && host.paused && host.session->HoldsRunnerForTransfer();
      Step();
    }
    EXPECT_TRUE(heldThroughout);
    EXPECT_FALSE(host.session->WaitingForClients());
    EXPECT_FALSE(host.session->HoldsRunnerForTransfer());
    for (int i = 0; i < 60 && a.applied.empty(); ++i)
    {
      if (a.session->ImageHeld())
        clientHeld = a.session->HoldsRunnerForTransfer() && a.paused;
      Step();
    }
    EXPECT_TRUE(clientHeld);
    ASSERT_EQ(a.applied.size(), 1u);
    EXPECT_EQ(a.applied[0], host.stateImage);
    EXPECT_FALSE(a.session->HoldsRunnerForTransfer());
    EXPECT_FALSE(host.paused);
  }
}

TEST_F(NetStateTransferTest, HostLoadingAStateStartsANewGenerationForEveryPeer)
{
  StartHost();
  std::vector<ZorvSocketHandle> peers = {RawJoin("10.0.0.1", u"A", u"", 0), RawJoin("10.0.0.2", u"B", u"", 0)};
  for (ZorvSocketHandle s : peers)
    FakeNet_Drain(s);
  const uint64_t before = host.inputSync.SyncGeneration();
  host.session->ResetSyncState();
  host.session->OnStateLoaded();
  EXPECT_EQ(host.inputSync.SyncGeneration(), before + 1);
  for (ZorvSocketHandle s : peers)
  {
    const std::vector<SReadPacket> generations = OfType(ReadStream(FakeNet_Drain(s)), kNetPkt_SyncGeneration);
    ASSERT_EQ(generations.size(), 1u);
    uint64_t sent = 0;
    ASSERT_TRUE(Net_ParseSyncGeneration(generations[0].payload.data(), generations[0].payload.size(), sent));
    EXPECT_EQ(sent, before + 1);
  }
}

TEST_F(NetStateTransferTest, ClientJoiningWithTheSameContentGetsTheHostsStateAfterItsDelay)
{
  StartHost();
  host.contentId = kGame;
  host.stateImage = StateImage(3000);
  nextClientContentId = kGame;
  SSide& a = AddClient(u"Alice");
  bool clientPaused = false;
  double resumedAt = -1.0;
  for (int i = 0; i < 60 && a.applied.empty(); ++i)
  {
    Step();
    clientPaused = clientPaused || a.paused;
    if (resumedAt < 0.0 && !host.session->WaitingForClients() && host.Saw(u"STR_NET_BULK_SEND"))
      resumedAt = g_now;
  }
  EXPECT_TRUE(host.Saw(u"STR_NET_BULK_SEND 3000 STR_NET_BYTES_SUFFIX"));
  EXPECT_TRUE(a.Saw(u"STR_NET_BULK_RECV 3000 STR_NET_BYTES_SUFFIX"));
  EXPECT_TRUE(a.Saw(u"STR_NET_BULK_FINISH"));
  EXPECT_TRUE(clientPaused);
  ASSERT_EQ(a.applied.size(), 1u);
  EXPECT_EQ(a.applied[0], host.stateImage);
  // The first client's delay is 300 ms from its release.
  EXPECT_GE(a.appliedAt[0] - resumedAt, 300.0 - 32.0);
  EXPECT_LE(a.appliedAt[0] - resumedAt, 300.0 + 32.0);
  Run(2);
  EXPECT_FALSE(a.paused);
  EXPECT_FALSE(host.paused);
  EXPECT_FALSE(a.session->ImageHeld());
  EXPECT_EQ(a.inputSync.SyncGeneration(), host.inputSync.SyncGeneration());
  EXPECT_GE(host.inputSync.SyncGeneration(), 1u);
}

TEST_F(NetStateTransferTest, HostContentChangeUploadsToClientsRunningIt)
{
  struct SCase
  {
    const char* name;
    uint64_t clientContent;
    int32_t kind;
    bool uploads;
  };
  const SCase cases[] = {
      {"same content, state sync", kGame, 2, true},
      {"other content", kGame + 1, 2, false},
      {"same content, link bytes", kGame, 1, false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    host.session.reset();
    FakeNet_Reset();
    host.notices.clear();
    SNetSessionConfig config;
    config.sessionKind = c.kind;
    StartHost(config);
    ZorvSocketHandle s = RawJoin("10.0.0.1", u"Raw", u"", c.clientContent);
    // The host had no content when the client joined; now it loads the client's.
    host.contentId = kGame;
    host.stateImage = StateImage(500);
    host.session->AnnounceContent();
    Run(2);
    EXPECT_EQ(host.Saw(u"STR_NET_BULK_SEND"), c.uploads);
    EXPECT_EQ(OfType(ReadStream(FakeNet_Drain(s)), kNetPkt_StateImage).size(), c.uploads ? 1u : 0u);
    host.contentId = 0;
  }
}

TEST_F(NetStateTransferTest, ClientChecksTheImageItReceives)
{
  constexpr size_t kMax = 2000;
  struct SCase
  {
    const char* name;
    std::vector<uint8_t> image;
    size_t announced; ///< 0: the image's size
    const char16_t* notice;
    bool applied;
    bool connected;
    bool acknowledged;
  };
  const std::vector<uint8_t> badMagic = [] {
    std::vector<uint8_t> i = StateImage(500);
    i[0] ^= 1;
    return i;
  }();
  const std::vector<uint8_t> badVersion = [] {
    std::vector<uint8_t> i = StateImage(500);
    i[8] ^= 1;
    return i;
  }();
  const SCase cases[] = {
      // An image that did not compress is the largest state plus its 88-byte header.
      {"largest", StateImage(kMax + 88), 0, u"STR_NET_BULK_FINISH", true, true, true},
      {"one over", StateImage(kMax + 89), 0, u"STR_NET_STATETOOBIG 2089", false, false, true},
      {"other content", StateImage(500, kGame + 1),
       0, u"STR_NET_BADHASH ***(color=[1.0,1.0,0.0])*ABCDEF012345678A***(color=default)*\nSTR_NET_HOSTNOMATCH2",
       false, true, true},
      {"header only", StateImage(88), 0, u"STR_NET_INVALID", false, true, true},
      {"bad magic", badMagic, 0, u"STR_NET_INVALID", false, true, true},
      {"bad version", badVersion, 0, u"STR_NET_INVALID", false, true, true},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    clients.clear();
    FakeNet_Reset();
    g_log.clear();
    SSide& a = ClientOfRawHost(kMax);
    Run(2);
    FakeNet_Drain(rawHost);
    SendImage(c.image, 300);
    Run(3);
    // Only an accepted image waits for the host's release.
    if (c.applied)
      Send(rawHost, Net_BuildEmpty(kNetPkt_Resume));
    for (int i = 0; i < 30; ++i)
      Step();
    EXPECT_TRUE(a.Saw(c.notice));
    EXPECT_EQ(a.applied.size(), c.applied ? 1u : 0u);
    if (c.applied)
    {
      EXPECT_EQ(a.applied[0], c.image);
    }
    EXPECT_EQ(a.session->PeerCount(), c.connected ? 1u : 0u);
    EXPECT_EQ(OfType(ReadStream(FakeNet_Drain(rawHost)), kNetPkt_StateReceived).size(), c.acknowledged ? 1u : 0u);
    // A refused image releases the client's wait without the host.
    if (c.connected)
    {
      EXPECT_FALSE(a.paused);
    }
  }
}

TEST_F(NetStateTransferTest, ClientAppliesAfterItsDelayFromTheHostsReleaseOrTheReceipt)
{
  struct SCase
  {
    uint32_t delaySent;
    double applyAfter; ///< ms after the release (or, without a wait, the receipt)
  };
  // Delay 0: no wait for the host, and the load delay (200 ms by default) instead.
  for (const SCase c : {SCase{600, 600.0}, SCase{0, 200.0}})
  {
    SCOPED_TRACE(c.delaySent);
    clients.clear();
    FakeNet_Reset();
    SSide& a = ClientOfRawHost();
    Run(2);
    const std::vector<uint8_t> image = StateImage(1000);
    SendImage(image, c.delaySent);
    Step();
    if (c.delaySent != 0)
    {
      for (int i = 0; i < 100; ++i)
        Step();
      // Held, and the runner stays paused, until the host's release.
      EXPECT_TRUE(a.session->ImageHeld());
      EXPECT_TRUE(a.paused);
      EXPECT_TRUE(a.applied.empty());
      Send(rawHost, Net_BuildEmpty(kNetPkt_Resume));
      Step();
    }
    const double from = g_now;
    while (a.applied.empty() && g_now - from < 2000.0)
      Step();
    ASSERT_EQ(a.applied.size(), 1u);
    EXPECT_TRUE(a.applied[0] == image);
    EXPECT_GE(a.appliedAt[0] - from, c.applyAfter - 16.0);
    EXPECT_LE(a.appliedAt[0] - from, c.applyAfter + 16.0);
    Run(1);
    EXPECT_FALSE(a.paused);
  }
}

TEST_F(NetStateTransferTest, HostWithoutUploadDelayResumesOnceTheImageWent)
{
  struct SCase
  {
    uint32_t uploadDelay;
    bool waits;
  };
  for (const SCase c : {SCase{0, false}, SCase{500, true}})
  {
    SCOPED_TRACE(c.uploadDelay);
    FakeNet_Reset();
    SNetSessionConfig config;
    config.sessionKind = 1;
    config.uploadDelayMs = c.uploadDelay;
    StartHost(config);
    ZorvSocketHandle s = RawJoin("10.0.0.1", u"Raw", u"", 0);
    FakeNet_Drain(s);
    const std::vector<uint8_t> image = StateImage(700);
    host.session->SendStateToPeers(image.data(), image.size());
    Run(2);
    EXPECT_EQ(host.paused, c.waits);
    EXPECT_EQ(host.session->WaitingForClients(), c.waits);
    const std::vector<SReadPacket> packets = ReadStream(FakeNet_Drain(s));
    ASSERT_FALSE(OfType(packets, kNetPkt_StateBegin).empty());
    SNetStateBegin begin{};
    Net_ParseStateBegin(OfType(packets, kNetPkt_StateBegin)[0].payload.data(), 8, begin);
    EXPECT_EQ(begin.delayMs, c.uploadDelay);
    EXPECT_EQ(OfType(packets, kNetPkt_Resume).size(), c.waits ? 0u : 1u);
    host.session.reset();
  }
}

TEST_F(NetStateTransferTest, LargeImageArrivesAcrossPassesWithProgress)
{
  constexpr size_t kSize = 20u << 20;
  SSide& a = ClientOfRawHost(kSize);
  Run(2);
  const std::vector<uint8_t> image = StateImage(kSize);
  SendImage(image, 300);
  Send(rawHost, Net_BuildEmpty(kNetPkt_Resume));
  std::vector<int32_t> progress;
  for (int i = 0; i < 100 && a.applied.empty(); ++i)
  {
    Step();
    const int32_t p = a.session->TransferPercent();
    if (p >= 0)
      progress.push_back(p);
  }
  ASSERT_EQ(a.applied.size(), 1u);
  EXPECT_TRUE(a.applied[0] == image);
  // Several passes, each further on.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LT(progress.front(), 50);
  EXPECT_EQ(a.session->TransferPercent(), -1);
}

TEST_F(NetStateTransferTest, StalledImageEndsTheClientsSessionTwentySecondsAfterItsLastChunk)
{
  SSide& a = ClientOfRawHost();
  Run(2);
  FakeNet_Drain(rawHost);
  const std::vector<uint8_t> image = StateImage(3000);
  SendImage(image, 300, 1200);
  Step();
  for (double waited = 0.0; waited < 19000.0; waited += 500.0)
    Step(500.0);
  EXPECT_EQ(a.session->PeerCount(), 1u);
  EXPECT_EQ(a.session->TransferPercent(), 40);
  // A chunk restarts the limit.
  Send(rawHost, std::vector<uint8_t>(image.begin() + 1200, image.begin() + 1800));
  for (double waited = 0.0; waited < 19000.0; waited += 500.0)
    Step(500.0);
  EXPECT_EQ(a.session->PeerCount(), 1u);
  for (int i = 0; i < 4; ++i)
    Step(500.0);
  EXPECT_TRUE(Logged("Packet bulk read timeout: 1800 of 3000 bytes"));
  EXPECT_EQ(a.session->PeerCount(), 0u);
  EXPECT_TRUE(a.Saw(u"STR_NET_INVALID"));
  EXPECT_EQ(a.boxes.size(), 1u);
  EXPECT_TRUE(a.applied.empty());
  EXPECT_FALSE(a.paused);
  EXPECT_TRUE(OfType(ReadStream(FakeNet_Drain(rawHost)), kNetPkt_StateReceived).empty());
}

// A transfer that lasts stops the sound once, 200 ms after it began; a quick one leaves it
// playing; each later transfer counts afresh.
TEST_F(NetStateTransferTest, LongTransferStopsTheAudioOnceAfterItsFirst200Ms)
{
  SSide& a = ClientOfRawHost();
  Run(2);
  const std::vector<uint8_t> image = StateImage(3000);
  const struct
  {
    const char* what;
    size_t firstBytes; ///< sent at once; the rest follows after a second
    int stops;         ///< audio stops this transfer adds
  } kTransfers[] = {
      {"whole image in one pass", image.size(), 0},
      {"slow transfer", 1200, 1},
      {"next slow transfer", 100, 1},
      {"another quick one", image.size(), 0},
  };
  for (const auto& t : kTransfers)
  {
    SCOPED_TRACE(t.what);
    const int before = a.audioStops;
    SendImage(image, 0, t.firstBytes);
    // Passes at 0, 50, 100 and 150 ms of the transfer: the sound plays on.
    for (int i = 0; i < 4; ++i)
      Step(50.0);
    EXPECT_EQ(a.audioStops, before);
    for (int i = 0; i < 20; ++i)
      Step(50.0);
    EXPECT_EQ(a.audioStops, before + t.stops);
    EXPECT_EQ(a.session->TransferPercent(), t.stops != 0 ? int32_t(t.firstBytes * 100 / image.size()) : -1);
    Send(rawHost, std::vector<uint8_t>(image.begin() + std::min(t.firstBytes, image.size()), image.end()));
    for (int i = 0; i < 10; ++i)
      Step(50.0);
    EXPECT_EQ(a.session->TransferPercent(), -1);
    EXPECT_EQ(a.audioStops, before + t.stops);
  }
  EXPECT_EQ(a.applied.size(), std::size(kTransfers));
}

TEST_F(NetStateTransferTest, HostTakesNoImageAndNoBeginFromClients)
{
  StartHost();
  host.contentId = kGame;
  ZorvSocketHandle s = RawJoin("10.0.0.1", u"Raw", u"", 0);
  Send(s, Net_BuildStateBegin(300));
  Run(2);
  EXPECT_TRUE(Logged("Packet type 11 not accepted from a client."));
  EXPECT_EQ(host.session->PeerCount(), 1u);
  Send(s, Net_BuildStateImageHeader(100));
  Send(s, StateImage(100));
  Run(2);
  EXPECT_EQ(host.session->PeerCount(), 0u);
  EXPECT_TRUE(host.applied.empty());
}
} // namespace

// Sync reports around a state transfer. A client runs on while it reads the host's image, so its
// own ring holds frames from before the state, which the host's frames of the same numbers need
// not match: it reports nothing while the image is read or held, and again once it is applied.
TEST_F(NetStateTransferTest, ClientReportsNoFramesFromBeforeTheHostsState)
{
  struct SCase
  {
    const char* name;
    size_t bytesSent; ///< of the image; less than all of it: still being read; 0: no state begun
  };
  const std::vector<uint8_t> image = StateImage(2000);
  for (const SCase c : {SCase{"none sent yet", 0}, SCase{"being read", 1200},
                        SCase{"held for the host's release", image.size()}})
  {
    SCOPED_TRACE(c.name);
    clients.clear();
    FakeNet_Reset();
    SSide& a = ClientOfRawHost();
    Run(2);
    FakeNet_Drain(rawHost);
    if (c.bytesSent != 0)
      SendImage(image, 600, c.bytesSent);
    Step();
    for (uint64_t f = 1; f <= 100; ++f)
      a.desync.Record(f, 0x7000 + f, 0, 0);
    for (int i = 0; i < 3; ++i)
    {
      g_now += 2100.0;
      Step();
    }
    EXPECT_TRUE(OfType(ReadStream(FakeNet_Drain(rawHost)), kNetPkt_SyncHash).empty());
    if (c.bytesSent < image.size())
      continue;
    // Released and applied: frames recorded after the state are reported again.
    Send(rawHost, Net_BuildEmpty(kNetPkt_Resume));
    for (int i = 0; i < 60 && a.applied.empty(); ++i)
      Step();
    ASSERT_EQ(a.applied.size(), 1u);
    for (uint64_t f = 200; f <= 300; ++f)
      a.desync.Record(f, 0x7000 + f, 0, 0);
    g_now += 2100.0;
    Step();
    const std::vector<SReadPacket> reports = OfType(ReadStream(FakeNet_Drain(rawHost)), kNetPkt_SyncHash);
    ASSERT_EQ(reports.size(), 1u);
    SNetSyncHashEntry sent{};
    ASSERT_TRUE(Net_ParseSyncHash(reports[0].payload.data(), reports[0].payload.size(), sent));
    EXPECT_EQ(sent.frame, 300u - 64u);
  }
}

// The host's side: a report that arrives before the client acknowledged the host's state was made
// before the state reached it, so it is not compared; one after the acknowledgement is.
TEST_F(NetStateTransferTest, HostComparesNoReportAClientSentBeforeItsState)
{
  StartHost();
  host.contentId = kGame;
  ZorvSocketHandle joined = RawJoin("10.0.0.1", u"Raw", u"", 0);
  Run(2);
  for (uint64_t f = 1; f <= 100; ++f)
    host.desync.Record(f, 0x5000 + f, 0, 0);
  const std::vector<uint8_t> image = StateImage(1000);
  host.session->SendStateToPeers(image.data(), image.size());
  g_log.clear();
  const SNetSyncHashEntry differing{50, 0x9999, 0, 0};
  Send(joined, Net_BuildSyncHash(differing));
  Run(3);
  EXPECT_FALSE(Logged("Possible desync detected"));
  EXPECT_EQ(host.desync.Record(0).mismatches, 0);
  Send(joined, Net_BuildEmpty(kNetPkt_StateReceived));
  Run(3);
  Send(joined, Net_BuildSyncHash(differing));
  Run(3);
  EXPECT_TRUE(Logged("Possible desync detected (0)"));
  EXPECT_EQ(host.desync.Record(0).mismatches, 1);
}
