// The network plug-in's slots driven in-process over loopback, once per stream transport.
#include "network_ws2/net_address.h"
#include "network_ws2/net_enet.h"
#include "network_ws2/net_plugin.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {
enum class ETransport
{
  Enet,
  Tcp,
};

class NetPluginTest : public ::testing::TestWithParam<ETransport>
{
protected:
  void SetUp() override
  {
    NetworkPlugin_FillRecord(&r, nullptr);
    ASSERT_TRUE(r.NetworkPlugin_Init());
    r.NetworkPlugin_SetUseTCP(GetParam() == ETransport::Tcp);
  }
  void TearDown() override
  {
    for (ZorvSocketHandle s : open)
      r.NetworkPlugin_CloseSocket(s);
    r.NetworkPlugin_Shutdown();
  }

  // A listening socket on a free port; other test programs run beside this one.
  ZorvSocketHandle ListenAnywhere(uint16_t& port)
  {
    for (int i = 0; i < 200; ++i)
    {
      port = static_cast<uint16_t>(20000 + (getpid() * 7 + i * 13) % 30000);
      if (ZorvSocketHandle s = r.NetworkPlugin_Listen(port))
        return Keep(s);
    }
    return nullptr;
  }

  ZorvSocketHandle Keep(ZorvSocketHandle s)
  {
    if (s != nullptr)
      open.push_back(s);
    return s;
  }

  void Forget(ZorvSocketHandle s) { std::erase(open, s); }

  // A listening socket and a datagram socket beside it, with their loopback addresses; `sender`
  // stays null when either could not be made.
  void ListenerAndSender(ZorvSocketHandle& listening, ZorvSocketHandle& sender, SNetAddress& listenerAddress,
                         SNetAddress& senderAddress)
  {
    uint16_t port = 0, senderPort = 0;
    listening = ListenAnywhere(port);
    sender = nullptr;
    for (int i = 1; listening != nullptr && i < 100 && sender == nullptr; ++i)
      sender = Keep(r.NetworkPlugin_OpenDatagram(senderPort = static_cast<uint16_t>(port + i)));
    if (sender == nullptr || !r.NetworkPlugin_ResolveAddress(&listenerAddress, "127.0.0.1", port, 1, 1) ||
        !r.NetworkPlugin_ResolveAddress(&senderAddress, "127.0.0.1", senderPort, 1, 1))
      sender = nullptr;
  }

  // The stream the listener takes from `client`, pumping the client meanwhile (through a relay
  // the handshake takes round trips); null after 10 s.
  ZorvSocketHandle AcceptFrom(ZorvSocketHandle client, ZorvSocketHandle listening)
  {
    ZorvSocketHandle server = nullptr;
    const double end = Plat_GetTimeMs() + 10000;
    while (server == nullptr && Plat_GetTimeMs() < end)
    {
      r.NetworkPlugin_Pump(client);
      server = Keep(r.NetworkPlugin_Accept(listening));
      Plat_SleepMs(1);
    }
    return server;
  }

  // A connected pair: the client's socket and the one the listener accepted.
  void Pair(ZorvSocketHandle& client, ZorvSocketHandle& server)
  {
    uint16_t port = 0;
    ZorvSocketHandle listening = ListenAnywhere(port);
    ASSERT_NE(listening, nullptr);
    client = Keep(r.NetworkPlugin_Connect("127.0.0.1", port));
    ASSERT_NE(client, nullptr);
    server = nullptr;
    const double end = Plat_GetTimeMs() + 5000;
    while (server == nullptr && Plat_GetTimeMs() < end)
    {
      server = Keep(r.NetworkPlugin_Accept(listening));
      Plat_SleepMs(1);
    }
    ASSERT_NE(server, nullptr);
  }

  // Pumps both ends until `want` bytes arrived at `to` or `limitMs` passed.
  std::vector<uint8_t> Collect(ZorvSocketHandle from, ZorvSocketHandle to, size_t want, double limitMs = 10000)
  {
    return CollectBothWays(from, to, want, 0, limitMs).first;
  }

  // Pumps both ends until `wantAtB` bytes arrived at `b` and `wantAtA` at `a`, or `limitMs`
  // passed; what `b` and what `a` got.
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> CollectBothWays(ZorvSocketHandle a, ZorvSocketHandle b,
                                                                        size_t wantAtB, size_t wantAtA, double limitMs)
  {
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> got;
    std::vector<uint8_t> buffer(65536);
    const double end = Plat_GetTimeMs() + limitMs;
    while ((got.first.size() < wantAtB || got.second.size() < wantAtA) && Plat_GetTimeMs() < end)
    {
      r.NetworkPlugin_Pump(a);
      r.NetworkPlugin_Pump(b);
      const int32_t atB = r.NetworkPlugin_Receive(b, buffer.data(), static_cast<uint32_t>(buffer.size()));
      if (atB > 0)
        got.first.insert(got.first.end(), buffer.begin(), buffer.begin() + atB);
      const int32_t atA =
          wantAtA > 0 ? r.NetworkPlugin_Receive(a, buffer.data(), static_cast<uint32_t>(buffer.size())) : 0;
      if (atA > 0)
        got.second.insert(got.second.end(), buffer.begin(), buffer.begin() + atA);
      if (atB > 0 || atA > 0)
        continue;
      if (!r.NetworkPlugin_IsConnected(a) || !r.NetworkPlugin_IsConnected(b))
        break; // a dropped stream brings no more: fail now, not at the limit
      Plat_SleepMs(0.2);
    }
    return got;
  }

  SZorvanePluginRecord r{};
  std::vector<ZorvSocketHandle> open;
};

std::vector<uint8_t> Noise(size_t size, uint32_t seed = 12345)
{
  std::vector<uint8_t> data(size);
  uint32_t x = seed;
  for (uint8_t& b : data)
    b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return data;
}

// The relay program between a client and a server; its counters are read once it exits, which
// it does after a short time without traffic.
class CRelay
{
public:
  bool Start(const std::string& arguments)
  {
    const char* dir = std::getenv("ZORV_TEST_BIN_DIR");
    // The shell names its own process, which exec then turns into the relay: its id, to freeze it.
    const std::string command =
        "echo pid $$; exec " + std::string(dir != nullptr ? dir : ".") + "/zorv_net_relay --idle-exit=1500 " + arguments;
    pipe = popen(command.c_str(), "r");
    char line[128];
    unsigned value = 0;
    if (pipe == nullptr || std::fgets(line, sizeof(line), pipe) == nullptr || std::sscanf(line, "pid %d", &pid) != 1 ||
        std::fgets(line, sizeof(line), pipe) == nullptr || std::sscanf(line, "ready %u", &value) != 1)
      return false;
    port = static_cast<uint16_t>(value);
    return true;
  }

  // A frozen relay passes nothing either way: an outage of the whole path.
  void Freeze(bool frozen) { kill(pid, frozen ? SIGSTOP : SIGCONT); }
  // Ends the relay now, for a test that had to give it a long idle exit.
  void Stop() { kill(pid, SIGTERM); }

  // The number of the next line, which must start with `word`, within `limitMs`; 0 otherwise.
  unsigned NextNumber(const char* word, double limitMs)
  {
    pollfd ready{fileno(pipe), POLLIN, 0};
    char line[128];
    unsigned value = 0;
    if (pipe == nullptr || poll(&ready, 1, static_cast<int>(limitMs)) != 1 || std::fgets(line, sizeof(line), pipe) == nullptr ||
        std::sscanf(line, (std::string(word) + " %u").c_str(), &value) != 1)
      return 0;
    return value;
  }

  // Waits for the relay to exit; its counter lines.
  std::string Finish()
  {
    std::string out;
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr)
      out += line;
    if (pipe != nullptr)
      pclose(pipe);
    pipe = nullptr;
    return out;
  }

  ~CRelay() { Finish(); }

  uint16_t port = 0;

private:
  FILE* pipe = nullptr;
  pid_t pid = 0;
};

// One counter of one direction ("up" or "down") from the relay's lines.
uint64_t Counter(const std::string& out, const std::string& direction, const std::string& key)
{
  const size_t line = out.find(direction + " ");
  const size_t at = line == std::string::npos ? line : out.find(" " + key + "=", line);
  return at == std::string::npos ? 0 : std::strtoull(out.c_str() + at + key.size() + 2, nullptr, 10);
}

TEST_P(NetPluginTest, RecordOffersTheNetworkSlotsOnly)
{
  EXPECT_EQ(r.Plugin_GetType(), kPluginTypeNetwork);
  EXPECT_EQ(r.VideoPlugin_CreateDevice, nullptr);
  EXPECT_EQ(r.Reserved94, nullptr);
  EXPECT_NE(r.NetworkPlugin_SendTo, nullptr);
  // A web request nobody answers finishes without data rather than hang.
  ZorvRequestHandle request = r.NetworkPlugin_RequestUrl("http://127.0.0.1:1/");
  ASSERT_NE(request, nullptr);
  while (!r.NetworkPlugin_IsRequestDone(request))
    Plat_SleepMs(5);
  uint32_t size = 1;
  EXPECT_EQ(r.NetworkPlugin_GetRequestData(request, &size), nullptr);
  EXPECT_EQ(size, 0u);
  r.NetworkPlugin_CloseRequest(request);
}

TEST_P(NetPluginTest, StreamCarriesEightMebibytesExactInOrder)
{
  ZorvSocketHandle client, server;
  Pair(client, server);
  const std::vector<uint8_t> data = Noise(8u << 20);
  // Send queues everything at once; the kernel takes it as the reader drains.
  for (size_t off = 0; off < data.size(); off += 60000)
  {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(60000, data.size() - off));
    ASSERT_EQ(r.NetworkPlugin_Send(client, data.data() + off, n), n);
  }
  EXPECT_TRUE(r.NetworkPlugin_IsSendBehind(client));
  const std::vector<uint8_t> got = Collect(client, server, data.size());
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  const double end = Plat_GetTimeMs() + 5000;
  while (r.NetworkPlugin_IsSendBehind(client) && Plat_GetTimeMs() < end)
  {
    r.NetworkPlugin_Pump(client);
    Plat_SleepMs(1);
  }
  EXPECT_FALSE(r.NetworkPlugin_IsSendBehind(client));
}

TEST_P(NetPluginTest, PeerNamePingAndEndOfConnection)
{
  ZorvSocketHandle client, server;
  Pair(client, server);
  ASSERT_EQ(r.NetworkPlugin_Send(client, "ping", 4), 4u);
  ASSERT_EQ(Collect(client, server, 4).size(), 4u);

  char name[256];
  const int32_t n = r.NetworkPlugin_GetPeerName(server, name, sizeof(name));
  EXPECT_EQ(std::string(name, n > 0 ? n : 0), "127.0.0.1");
  float ms = -1;
  EXPECT_TRUE(r.NetworkPlugin_GetPing(&ms, client));
  EXPECT_GE(ms, 0.0f);
  EXPECT_LT(ms, 1000.0f);

  // Bytes sent before the close are still read before the end shows.
  ASSERT_EQ(r.NetworkPlugin_Send(client, "bye", 3), 3u);
  r.NetworkPlugin_Pump(client);
  r.NetworkPlugin_CloseSocket(client);
  Forget(client);
  Plat_SleepMs(20);
  EXPECT_TRUE(r.NetworkPlugin_IsConnected(server));
  char buffer[8];
  EXPECT_EQ(r.NetworkPlugin_Receive(server, buffer, sizeof(buffer)), 3);
  EXPECT_FALSE(r.NetworkPlugin_IsConnected(server));
  EXPECT_EQ(r.NetworkPlugin_Send(server, "x", 1), 0u);
}

TEST_P(NetPluginTest, RefusedConnectionReportsNotConnected)
{
  uint16_t port = 0;
  ZorvSocketHandle listening = ListenAnywhere(port);
  ASSERT_NE(listening, nullptr);
  r.NetworkPlugin_CloseSocket(listening);
  Forget(listening);
  ZorvSocketHandle s = Keep(r.NetworkPlugin_Connect("127.0.0.1", port));
  ASSERT_NE(s, nullptr);
  // UDP hears no refusal: ENet gives up after its connect retries, within 8 s.
  const double end = Plat_GetTimeMs() + 12000;
  while (r.NetworkPlugin_IsConnected(s) && Plat_GetTimeMs() < end)
    Plat_SleepMs(1);
  EXPECT_FALSE(r.NetworkPlugin_IsConnected(s));
}

TEST_P(NetPluginTest, BadArgumentsFailWithoutASocket)
{
  EXPECT_EQ(r.NetworkPlugin_Connect(nullptr, 1), nullptr);
  EXPECT_EQ(r.NetworkPlugin_Connect("no.such.host.invalid", 1), nullptr);
  EXPECT_EQ(r.NetworkPlugin_Listen(0), nullptr);
  uint8_t shortForm[8] = {4};
  EXPECT_EQ(r.NetworkPlugin_ConnectAddress(shortForm, sizeof(shortForm), nullptr), nullptr);
  uint8_t tooLong[40] = {4, 0, 1, 0, 127, 0, 0, 1};
  EXPECT_EQ(r.NetworkPlugin_ConnectAddress(tooLong, sizeof(tooLong), nullptr), nullptr);
  uint8_t badFamily[20] = {5, 0, 1, 0, 127, 0, 0, 1};
  EXPECT_EQ(r.NetworkPlugin_ConnectAddress(badFamily, sizeof(badFamily), nullptr), nullptr);
  char name[16];
  EXPECT_EQ(r.NetworkPlugin_GetPeerName(nullptr, name, sizeof(name)), 0);
  EXPECT_EQ(r.NetworkPlugin_Receive(nullptr, name, sizeof(name)), 0);
  EXPECT_FALSE(r.NetworkPlugin_IsConnected(nullptr));
}

ZorvSocketHandle g_connectSeen = nullptr;
int g_connectCalls = 0;

TEST_P(NetPluginTest, ConnectAddressReadsTheFormAndCallsTheRelayFirst)
{
  uint16_t port = 0;
  ZorvSocketHandle listening = ListenAnywhere(port);
  ASSERT_NE(listening, nullptr);
  SNetAddress address{};
  ASSERT_TRUE(r.NetworkPlugin_ResolveAddress(&address, "127.0.0.1", port, 1, 1));
  g_connectCalls = 0;
  ZorvSocketHandle s = Keep(r.NetworkPlugin_ConnectAddress(
      address.bytes, static_cast<uint16_t>(kNetAddressFormBytes), [](ZorvSocketHandle socket) {
        g_connectSeen = socket;
        ++g_connectCalls;
      }));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(g_connectCalls, 1);
  EXPECT_EQ(g_connectSeen, s);
  ZorvSocketHandle accepted = nullptr;
  const double end = Plat_GetTimeMs() + 5000;
  while (accepted == nullptr && Plat_GetTimeMs() < end)
    accepted = Keep(r.NetworkPlugin_Accept(listening));
  EXPECT_NE(accepted, nullptr);
}

struct SSeen
{
  ZorvSocketHandle socket;
  std::string data;
};
std::vector<SSeen> g_datagrams;

TEST_P(NetPluginTest, DatagramsReachRegisteredCallbacksOnAnySocket)
{
  ZorvSocketHandle listening = nullptr, sender = nullptr;
  SNetAddress listenerAddress{}, senderAddress{};
  ListenerAndSender(listening, sender, listenerAddress, senderAddress);
  ASSERT_NE(sender, nullptr);
  // A datagram socket never yields a stream.
  EXPECT_EQ(r.NetworkPlugin_Accept(sender), nullptr);

  g_datagrams.clear();
  const NetPacketCallback record = [](ZorvSocketHandle s, const SNetAddress*, const void* data, uint32_t size) {
    g_datagrams.push_back({s, std::string(static_cast<const char*>(data), size)});
  };
  r.NetworkPlugin_StartReceive(&senderAddress, nullptr, record);

  const uint8_t punch[4] = {0x31, 0x66, 0, 0};
  r.NetworkPlugin_SendTo(sender, &listenerAddress, punch, sizeof(punch));
  r.NetworkPlugin_SendTo(sender, &listenerAddress, "announce", 8);
  // The listening socket sends from its own port.
  r.NetworkPlugin_StartReceive(&listenerAddress, nullptr, record);
  r.NetworkPlugin_SendTo(listening, &senderAddress, "ack", 3);
  const double end = Plat_GetTimeMs() + 3000;
  while (g_datagrams.size() < 2 && Plat_GetTimeMs() < end)
  {
    EXPECT_EQ(r.NetworkPlugin_Accept(listening), nullptr);
    r.NetworkPlugin_Accept(sender);
    Plat_SleepMs(1);
  }
  ASSERT_EQ(g_datagrams.size(), 2u);
  for (const SSeen& seen : g_datagrams)
  {
    if (seen.socket == listening)
      EXPECT_EQ(seen.data, "announce");
    else
      EXPECT_EQ(seen.data, "ack");
  }
}

struct SSeenFrom
{
  ZorvSocketHandle socket;
  SNetAddress from;
  std::string data;
};
std::vector<SSeenFrom> g_relayed;

bool SameAddress(const SNetAddress& a, const SNetAddress& b)
{
  SPlatSocketAddress x{}, y{};
  return NetAddress_Read(a.bytes, kNetAddressFormBytes, x) && NetAddress_Read(b.bytes, kNetAddressFormBytes, y) &&
         NetAddress_Equal(x, y);
}

// Datagrams cross the UDP relay both ways (delayed, some twice) and each reaches the callback of
// the address it really came from: the listener hears the relay's port for this client, the
// client hears the relay's listening port. A hole punch is still dropped after the crossing.
TEST_P(NetPluginTest, DatagramSourcesAreTheAddressesTheyCrossedFrom)
{
  ZorvSocketHandle listening = nullptr, sender = nullptr;
  SNetAddress listenerAddress{}, senderAddress{};
  ListenerAndSender(listening, sender, listenerAddress, senderAddress);
  ASSERT_NE(sender, nullptr);
  uint16_t listenPort = 0;
  std::memcpy(&listenPort, listenerAddress.bytes + 2, 2);
  CRelay relay;
  ASSERT_TRUE(relay.Start("--udp --seed=5 --delay=30 --jitter=10 --duplicate=0.3 --to=127.0.0.1:" + std::to_string(listenPort)));
  SNetAddress relayAddress{};
  ASSERT_TRUE(r.NetworkPlugin_ResolveAddress(&relayAddress, "127.0.0.1", relay.port, 1, 1));

  g_relayed.clear();
  const NetPacketCallback record = [](ZorvSocketHandle s, const SNetAddress* from, const void* data, uint32_t size) {
    g_relayed.push_back({s, *from, std::string(static_cast<const char*>(data), size)});
  };
  // The client's replies come back from the relay's port.
  r.NetworkPlugin_StartReceive(&relayAddress, nullptr, record);
  const uint8_t punch[4] = {0x31, 0x66, 0, 0};
  r.NetworkPlugin_SendTo(sender, &relayAddress, punch, sizeof(punch));
  const unsigned upstream = relay.NextNumber("client", 5000);
  ASSERT_NE(upstream, 0u) << "the relay named no port for the client";
  SNetAddress relayedFrom{};
  ASSERT_TRUE(r.NetworkPlugin_ResolveAddress(&relayedFrom, "127.0.0.1", static_cast<uint16_t>(upstream), 1, 1));
  r.NetworkPlugin_StartReceive(&relayedFrom, nullptr, record);
  // The datagram that made the relay name its port may still be on its way; only later ones count.
  Plat_SleepMs(100);
  g_relayed.clear();
  r.NetworkPlugin_SendTo(sender, &relayAddress, punch, sizeof(punch));
  r.NetworkPlugin_SendTo(sender, &relayAddress, "announce", 8);

  bool acked = false;
  const double end = Plat_GetTimeMs() + 5000;
  while (Plat_GetTimeMs() < end && !std::any_of(g_relayed.begin(), g_relayed.end(),
                                                [&](const SSeenFrom& s) { return s.socket == sender; }))
  {
    r.NetworkPlugin_Accept(listening);
    r.NetworkPlugin_Accept(sender);
    if (!acked && !g_relayed.empty())
    {
      // The listener answers the address it heard, from its own port.
      r.NetworkPlugin_SendTo(listening, &g_relayed.front().from, "ack", 3);
      acked = true;
    }
    Plat_SleepMs(1);
  }
  // Late duplicates may follow.
  for (int i = 0; i < 100; ++i)
  {
    r.NetworkPlugin_Accept(listening);
    r.NetworkPlugin_Accept(sender);
    Plat_SleepMs(1);
  }
  ASSERT_TRUE(acked) << "nothing reached the listener";
  bool announceSeen = false, ackSeen = false;
  for (const SSeenFrom& seen : g_relayed)
  {
    if (seen.socket == listening)
    {
      EXPECT_EQ(seen.data, "announce");
      EXPECT_TRUE(SameAddress(seen.from, relayedFrom));
      announceSeen = true;
    }
    else
    {
      EXPECT_EQ(seen.socket, sender);
      EXPECT_EQ(seen.data, "ack");
      EXPECT_TRUE(SameAddress(seen.from, relayAddress));
      ackSeen = true;
    }
  }
  EXPECT_TRUE(announceSeen);
  EXPECT_TRUE(ackSeen);
  const std::string counters = relay.Finish();
  EXPECT_GE(Counter(counters, "up", "packets"), 3u) << counters;
  EXPECT_GE(Counter(counters, "down", "packets"), 1u) << counters;
}

const SZorvanePluginRecord* g_recordForClose = nullptr;
ZorvSocketHandle g_closeOnDatagram = nullptr;
int g_closingCalls = 0;

// A callback may close the very socket its datagram arrived on; later datagrams already read
// must not touch the closed socket.
TEST_P(NetPluginTest, CallbackMayCloseTheSocketItsDatagramReached)
{
  ZorvSocketHandle listening = nullptr, sender = nullptr;
  SNetAddress listenerAddress{}, senderAddress{};
  ListenerAndSender(listening, sender, listenerAddress, senderAddress);
  ASSERT_NE(sender, nullptr);
  r.NetworkPlugin_StartReceive(&senderAddress, nullptr, [](ZorvSocketHandle s, const SNetAddress*, const void*, uint32_t) {
    ++g_closingCalls;
    if (s == g_closeOnDatagram)
      g_recordForClose->NetworkPlugin_CloseSocket(s);
    g_closeOnDatagram = nullptr;
  });
  g_recordForClose = &r;
  g_closeOnDatagram = listening;
  g_closingCalls = 0;
  for (int i = 0; i < 3; ++i)
    r.NetworkPlugin_SendTo(sender, &listenerAddress, "announce", 8);
  Plat_SleepMs(50);
  Forget(listening);
  const double end = Plat_GetTimeMs() + 3000;
  while (g_closeOnDatagram != nullptr && Plat_GetTimeMs() < end)
  {
    r.NetworkPlugin_Accept(listening);
    Plat_SleepMs(1);
  }
  EXPECT_EQ(g_closeOnDatagram, nullptr);
  EXPECT_GE(g_closingCalls, 1);
}

// Through a relay that spoils the traffic, a stream each way still arrives exact: datagrams lost,
// reordered and duplicated under ENet, a stream cut up, delayed and stalled under TCP. The
// relay's counters show the faults happened. The client reaches the relay through our address
// form, so the connect-address path is what crosses it.
TEST_P(NetPluginTest, StreamArrivesExactThroughASpoilingRelay)
{
  uint16_t port = 0;
  ZorvSocketHandle listening = ListenAnywhere(port);
  ASSERT_NE(listening, nullptr);
  const bool tcp = GetParam() == ETransport::Tcp;
  CRelay relay;
  const std::string to = " --to=127.0.0.1:" + std::to_string(port);
  // While ENet waits to resend a lost datagram nothing crosses, and the wait doubles with each
  // loss of the same one: a relay that ended after the usual 1.5 s quiet would cut a long transfer
  // off for good.
  ASSERT_TRUE(relay.Start(tcp ? "--tcp --seed=7 --delay=50 --jitter=10 --split=1500 --stall-every=400 --stall=100" + to
                              : "--udp --seed=7 --loss=0.1 --reorder=0.05 --duplicate=0.02 --delay=50 --jitter=10 "
                                "--idle-exit=5000" + to));
  SNetAddress address{};
  ASSERT_TRUE(r.NetworkPlugin_ResolveAddress(&address, "127.0.0.1", relay.port, 1, 1));
  ZorvSocketHandle client =
      Keep(r.NetworkPlugin_ConnectAddress(address.bytes, static_cast<uint16_t>(kNetAddressFormBytes), nullptr));
  ASSERT_NE(client, nullptr);
  ZorvSocketHandle server = AcceptFrom(client, listening);
  ASSERT_NE(server, nullptr);

  // ENet resends a lost datagram only after a timeout, and a loaded machine stretches every one:
  // 8 MiB take 25 s on a quiet machine and over 2 minutes on a busy one, so in the suite ENet
  // carries 1 MiB (about 800 datagrams, some 80 of them lost). The plain-loopback test carries
  // 8 MiB on both; scripts/net_relay_full.sh runs this one with 8 MiB over ENet as well, through
  // ZORV_NET_RELAY_MIB.
  const char* mib = std::getenv("ZORV_NET_RELAY_MIB");
  const size_t enetSize = (mib != nullptr && std::atoi(mib) > 0 ? static_cast<size_t>(std::atoi(mib)) : 1u) << 20;
  const std::vector<uint8_t> data = Noise(tcp ? 8u << 20 : enetSize);
  // The server answers with a stream of its own at the same time, so the way back carries data
  // too: acknowledgements alone are few, and fewer still when a loaded machine pumps less often
  // and more of them share a datagram, too few for the relay to be sure to spoil that way.
  const std::vector<uint8_t> reply = Noise(enetSize, 777);
  ASSERT_EQ(r.NetworkPlugin_Send(client, data.data(), static_cast<uint32_t>(data.size())), data.size());
  ASSERT_EQ(r.NetworkPlugin_Send(server, reply.data(), static_cast<uint32_t>(reply.size())), reply.size());
  EXPECT_TRUE(r.NetworkPlugin_IsSendBehind(client));
  // Two minutes a mebibyte over ENet, enough for the loaded machine's stretched resends.
  const double limitMs = tcp ? 120000.0 : 120000.0 * static_cast<double>(enetSize >> 20);
  const auto [got, gotBack] = CollectBothWays(client, server, data.size(), reply.size(), limitMs);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  ASSERT_EQ(gotBack.size(), reply.size());
  EXPECT_TRUE(gotBack == reply);
  // The last acknowledgements cross the same lossy relay: a lost one waits for ENet's resend
  // timeout, which doubles with each loss, so the wait for the senders to catch up is as patient
  // as the transfer's (it ends as soon as the flags clear).
  const double drained = Plat_GetTimeMs() + 60000;
  while ((r.NetworkPlugin_IsSendBehind(client) || r.NetworkPlugin_IsSendBehind(server)) && Plat_GetTimeMs() < drained)
  {
    r.NetworkPlugin_Pump(client);
    r.NetworkPlugin_Pump(server);
    Plat_SleepMs(1);
  }
  EXPECT_FALSE(r.NetworkPlugin_IsSendBehind(client));
  EXPECT_FALSE(r.NetworkPlugin_IsSendBehind(server));

  char name[64];
  const int32_t n = r.NetworkPlugin_GetPeerName(server, name, sizeof(name));
  EXPECT_EQ(std::string(name, n > 0 ? n : 0), "127.0.0.1");
  float ms = -1;
  ASSERT_TRUE(r.NetworkPlugin_GetPing(&ms, client));
  // ENet measures the whole way, relay included; TCP's round trip ends at the relay.
  if (!tcp)
  {
    EXPECT_GE(ms, 50.0f);
  }

  const std::string counters = relay.Finish();
  SCOPED_TRACE(counters);
  if (tcp)
  {
    EXPECT_GT(Counter(counters, "up", "chunks"), Counter(counters, "up", "bytes") / 1500);
    EXPECT_GT(Counter(counters, "up", "stalls"), 0u);
  }
  else
  {
    for (const char* direction : {"up", "down"})
    {
      EXPECT_GT(Counter(counters, direction, "dropped"), 0u) << direction;
      EXPECT_GT(Counter(counters, direction, "reordered"), 0u) << direction;
      EXPECT_GT(Counter(counters, direction, "duplicated"), 0u) << direction;
    }
  }
  EXPECT_GE(Counter(counters, "up", "bytes"), data.size());
  EXPECT_GE(Counter(counters, "down", "bytes"), reply.size());
}

// A stream is a promise that the bytes arrive: an outage of the whole path for several seconds
// (a router rebooting, a process held up) must not cut it off, as it does not cut off TCP.
TEST_P(NetPluginTest, StreamOutlivesASilentPathOfSeconds)
{
  uint16_t port = 0;
  ZorvSocketHandle listening = ListenAnywhere(port);
  ASSERT_NE(listening, nullptr);
  const bool tcp = GetParam() == ETransport::Tcp;
  CRelay relay;
  // The relay's quiet clock runs on while it is frozen, so its idle exit must outlast the outage.
  ASSERT_TRUE(relay.Start(std::string(tcp ? "--tcp" : "--udp") + " --idle-exit=20000 --to=127.0.0.1:" + std::to_string(port)));
  ZorvSocketHandle client = Keep(r.NetworkPlugin_Connect("127.0.0.1", relay.port));
  ASSERT_NE(client, nullptr);
  ZorvSocketHandle server = AcceptFrom(client, listening);
  ASSERT_NE(server, nullptr);

  relay.Freeze(true);
  const std::vector<uint8_t> data = Noise(256u << 10);
  ASSERT_EQ(r.NetworkPlugin_Send(client, data.data(), static_cast<uint32_t>(data.size())), data.size());
  // Longer than ENet's own limit (5 s once a datagram has gone unanswered several times).
  const double silentUntil = Plat_GetTimeMs() + 8000;
  while (Plat_GetTimeMs() < silentUntil)
  {
    r.NetworkPlugin_Pump(client);
    r.NetworkPlugin_Pump(server);
    Plat_SleepMs(2);
  }
  relay.Freeze(false);
  EXPECT_TRUE(r.NetworkPlugin_IsConnected(client));
  EXPECT_TRUE(r.NetworkPlugin_IsConnected(server));
  const std::vector<uint8_t> got = Collect(client, server, data.size(), 60000);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

// A datagram lost again and again is tried at a steady pace once its wait has grown to about a
// second. A wait that kept doubling held the whole stream for 8-16 s after a run of losses, and
// the players behind it gave up on a link that was working again.
TEST_P(NetPluginTest, DatagramLostOverAndOverIsRetriedAtASteadyPace)
{
  if (GetParam() == ETransport::Tcp)
    GTEST_SKIP() << "a TCP stream's resends are the kernel's";
  uint16_t port = 0;
  ZorvSocketHandle listening = ListenAnywhere(port);
  ASSERT_NE(listening, nullptr);
  CRelay relay;
  // A round trip of a real link's length, so the first waits are not loopback's few milliseconds;
  // the relay's quiet clock runs on while it is frozen.
  ASSERT_TRUE(relay.Start("--udp --delay=100 --idle-exit=20000 --to=127.0.0.1:" + std::to_string(port)));
  ZorvSocketHandle client = Keep(r.NetworkPlugin_Connect("127.0.0.1", relay.port));
  ASSERT_NE(client, nullptr);
  ZorvSocketHandle server = nullptr;
  double end = Plat_GetTimeMs() + 10000;
  while (server == nullptr && Plat_GetTimeMs() < end)
  {
    r.NetworkPlugin_Pump(client);
    server = Keep(r.NetworkPlugin_Accept(listening));
    Plat_SleepMs(1);
  }
  ASSERT_NE(server, nullptr);

  // The frozen relay drops every send of the data and every acknowledgement.
  relay.Freeze(true);
  const std::vector<uint8_t> data = Noise(1000);
  ASSERT_EQ(r.NetworkPlugin_Send(client, data.data(), static_cast<uint32_t>(data.size())), data.size());
  SEnetResend sixth;
  SEnetResend seventh;
  SEnetResend now;
  // Only a guard: with the waits held the seventh send comes within about 7 s.
  end = Plat_GetTimeMs() + 60000;
  while (seventh.sends == 0 && Plat_GetTimeMs() < end)
  {
    r.NetworkPlugin_Pump(client);
    r.NetworkPlugin_Pump(server);
    if (Enet_MostTriedResend(client, now))
    {
      if (now.sends == 6)
        sixth = now;
      else if (now.sends >= 7)
        seventh = now;
    }
    Plat_SleepMs(2);
  }
  relay.Freeze(false);
  ASSERT_EQ(sixth.sends, 6u);
  ASSERT_EQ(seventh.sends, 7u) << "the data was not sent a seventh time in 60 s";
  EXPECT_EQ(seventh.waitMs, sixth.waitMs) << "the resend wait still doubles";
  EXPECT_GE(seventh.waitMs, 1000u);
  EXPECT_TRUE(r.NetworkPlugin_IsConnected(client));
  EXPECT_TRUE(Collect(client, server, data.size(), 20000) == data);
  relay.Stop();
}

INSTANTIATE_TEST_SUITE_P(Transports, NetPluginTest, ::testing::Values(ETransport::Enet, ETransport::Tcp),
                         [](const ::testing::TestParamInfo<ETransport>& info) {
                           return info.param == ETransport::Enet ? "Enet" : "Tcp";
                         });
} // namespace
