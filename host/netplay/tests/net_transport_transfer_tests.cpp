// A joining client gets the host's state over the shipped network plug-in on loopback, once per
// stream transport: straight to the host, and through the test relay spoiling the path (datagrams
// lost, delayed, reordered and doubled; a stream delayed and stalled). The image must arrive
// whole, with its progress shown across several passes; the in-memory network of the other
// transfer tests cannot split, hold back or resend what it carries.
#include "host/netplay/tests/net_session_fixture.h"
#include "host/states/state_image.h"
#include "network_ws2/net_plugin.h"
#include "platform/clock.h"
#include "testing/net_relay/relay_process.h"

#include <cstring>
#include <unistd.h>

namespace
{
using net_session_test::EnvFor;
using net_session_test::SSide;

constexpr uint64_t kGame = 0x7A5F00D5EED0C0DEull;

struct STransferCase
{
  const char* name;
  bool tcp;
  bool relayed;
  std::vector<std::string> faults; ///< the relay's options
  size_t bytes;
};

class NetTransportTransfer : public ::testing::TestWithParam<STransferCase>
{
protected:
  void SetUp() override
  {
    NetworkPlugin_FillRecord(&net, nullptr);
    ASSERT_TRUE(net.NetworkPlugin_Init());
    net.NetworkPlugin_SetUseTCP(GetParam().tcp);
    net_session_test::g_now = Plat_GetTimeMs();
  }
  void TearDown() override
  {
    client.session.reset();
    host.session.reset();
    net.NetworkPlugin_Shutdown();
  }

  // A state-sync host on a free port, running the game; the port it listens on, 0 when none.
  uint16_t StartHost()
  {
    host.contentId = kGame;
    host.maxStateSize = GetParam().bytes;
    for (int i = 0; i < 200; ++i)
    {
      SNetSessionConfig config;
      config.name = u"Host";
      config.port = static_cast<uint16_t>(20000 + (getpid() * 13 + i * 19) % 30000);
      host.session = std::make_unique<CZorvaneNetSession>(config, EnvFor(host));
      host.session->Start(1, &net);
      if (host.session->Started() && !host.session->Failed())
        return config.port;
    }
    return 0;
  }
  void StartClient(uint16_t port)
  {
    client.contentId = kGame;
    client.maxStateSize = GetParam().bytes;
    SNetSessionConfig config;
    config.name = u"Alice";
    config.hostText = "127.0.0.1";
    config.port = port;
    client.session = std::make_unique<CZorvaneNetSession>(config, EnvFor(client));
    client.session->Start(2, &net);
  }

  SZorvanePluginRecord net{};
  SSide host, client;
};

// A save-state image for the game: its header, then a body that differs byte by byte, so a chunk
// lost, doubled or put in the wrong place shows.
std::vector<uint8_t> StateImage(size_t size)
{
  std::vector<uint8_t> image(size);
  uint32_t x = 12345;
  for (uint8_t& b : image)
    b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  SSaveStateHeader header;
  header.gameId = kGame;
  std::memcpy(image.data(), &header, sizeof(header));
  return image;
}

TEST_P(NetTransportTransfer, JoiningClientGetsTheWholeStateWithProgress)
{
  const STransferCase& c = GetParam();
  const uint16_t hostPort = StartHost();
  ASSERT_NE(hostPort, 0);
  host.stateImage = StateImage(c.bytes);
  CRelayProcess relay;
  if (c.relayed)
    ASSERT_TRUE(relay.Start(c.tcp, hostPort, c.faults));
  StartClient(c.relayed ? relay.port : hostPort);

  std::vector<int32_t> progress;
  const double started = Plat_GetTimeMs();
  while (client.applied.empty() && Plat_GetTimeMs() - started < 40000.0)
  {
    net_session_test::g_now = Plat_GetTimeMs();
    host.session->Update();
    client.session->Update();
    const int32_t p = client.session->TransferPercent();
    if (p >= 0 && (progress.empty() || progress.back() != p))
      progress.push_back(p);
    Plat_SleepMs(1);
  }
  const double tookMs = Plat_GetTimeMs() - started;
  ASSERT_EQ(client.applied.size(), 1u) << "after " << tookMs << " ms, progress " << (progress.empty() ? -1 : progress.back());
  EXPECT_TRUE(client.applied[0] == host.stateImage);
  EXPECT_EQ(host.pausedAtCapture, std::vector<bool>{true});
  // A pass reads at most 4 MiB of an image, so a larger one shows its progress move on across
  // passes; a smaller one may come whole in the pass after a resend let everything through.
  ASSERT_FALSE(progress.empty()) << "the transfer was shown under way";
  if (c.bytes > (4u << 20))
  {
    EXPECT_GE(progress.size(), 3u) << "the progress moved on across passes: " << testing::PrintToString(progress);
    EXPECT_LT(progress.front(), 50);
  }
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(client.session->TransferPercent(), -1);
  std::printf("%s: %zu bytes in %.0f ms\n", c.name, c.bytes, tookMs);
}

// The loss test's path (10% of datagrams lost each way, 100 ms delay): the reliable channel's
// window shrinks on every loss and a lost datagram holds up all behind it, so there the join and
// half a megabyte of state took 5-15 s here; a lighter loss carries 20 MiB, as large as the
// largest states get.
const std::vector<std::string> kLossyDatagrams = {"--seed=3",       "--loss=0.1",      "--delay=100",
                                                  "--jitter=20",    "--reorder=0.05", "--duplicate=0.02"};
const std::vector<std::string> kSpoiltDatagrams = {"--seed=5",      "--loss=0.02",     "--delay=5",
                                                   "--jitter=2",     "--reorder=0.05", "--duplicate=0.02"};
const std::vector<std::string> kSpoiltStream = {"--seed=3", "--delay=100", "--stall-every=2000", "--stall=150"};

void PrintTo(const STransferCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Transports, NetTransportTransfer,
    testing::Values(STransferCase{"Enet", false, false, {}, 20u << 20}, STransferCase{"Tcp", true, false, {}, 20u << 20},
                    STransferCase{"EnetThroughTheLossTestsRelay", false, true, kLossyDatagrams, 512u << 10},
                    STransferCase{"EnetThroughTheRelay", false, true, kSpoiltDatagrams, 20u << 20},
                    STransferCase{"TcpThroughTheRelay", true, true, kSpoiltStream, 20u << 20}),
    [](const testing::TestParamInfo<STransferCase>& info) { return std::string(info.param.name); });
} // namespace
