// Service 197 against a real backlog: a script-socket host and its client over the shipped
// network plug-in on loopback, with the test relay program between them. Stopping the relay
// process stops everything that reaches the client (its reading and, over datagrams, its
// acknowledgements), so the host's script sends pile up in the transport for real; once the
// relay runs again they drain and the client gets every block.
#include "host/script_host/tests/vm_service_fixture.h"

#include "host/netplay/net_context.h"
#include "host/netplay/net_modes.h"
#include "host/netplay/net_script_data.h"
#include "host/netplay/tests/net_session_fixture.h"
#include "network_ws2/net_plugin.h"
#include "platform/clock.h"
#include "testing/net_relay/relay_process.h"

#include <functional>
#include <unistd.h>

namespace
{
using net_session_test::EnvFor;
using net_session_test::SSide;

constexpr uint16_t kChannel = 9;

enum class ETransport
{
  Enet,
  Tcp,
};

class ScriptHostNetplayBacklog : public CVMServiceTest, public testing::WithParamInterface<ETransport>
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    NetworkPlugin_FillRecord(&net, nullptr);
    ASSERT_TRUE(net.NetworkPlugin_Init());
    net.NetworkPlugin_SetUseTCP(GetParam() == ETransport::Tcp);
    net_session_test::g_now = Plat_GetTimeMs();
    s_self = this;
  }
  void TearDown() override
  {
    client.session.reset();
    Net_GetContext().session.reset();
    sNetModeRequested.store(0);
    sNetModeActive.store(0);
    net.NetworkPlugin_Shutdown();
    s_self = nullptr;
    CVMServiceTest::TearDown();
  }

  // The program's session as a script-socket host on a free port; its pass raises event 7 into
  // the test. The port it listens on.
  uint16_t StartHost()
  {
    for (int i = 0; i < 200; ++i)
    {
      SNetSessionConfig config;
      config.sessionKind = 3;
      config.name = u"Host";
      config.port = static_cast<uint16_t>(20000 + (getpid() * 11 + i * 17) % 30000);
      SNetSessionEnv env = EnvFor(host);
      env.netUpdate = [](void*) {
        if (!s_self->onUpdate)
          return;
        s_self->m.vm.currentEvent = kVMEvent_NetUpdate;
        s_self->onUpdate();
        s_self->m.vm.currentEvent = 0;
      };
      Net_GetContext().session = std::make_unique<CZorvaneNetSession>(config, env);
      Net_GetContext().session->Start(1, &net);
      if (Net_GetContext().session->Started() && !Net_GetContext().session->Failed())
      {
        sNetModeRequested.store(1);
        sNetModeActive.store(1);
        return config.port;
      }
    }
    return 0;
  }
  void StartClient(uint16_t port)
  {
    SNetSessionConfig config;
    config.sessionKind = 3;
    config.name = u"Alice";
    config.hostText = "127.0.0.1";
    config.port = port;
    client.session = std::make_unique<CZorvaneNetSession>(config, EnvFor(client));
    client.session->Start(2, &net);
  }
  // Passes of both sides on the real clock until `done` holds (asked inside the host's update
  // event), at most `limitMs`; whether it held.
  bool PassUntil(const std::function<bool()>& done, double limitMs)
  {
    const double until = Plat_GetTimeMs() + limitMs;
    bool held = false;
    onUpdate = [&] { held = done(); };
    while (!held && Plat_GetTimeMs() < until)
    {
      net_session_test::g_now = Plat_GetTimeMs();
      Net_GetContext().session->Update();
      net_session_test::g_now = Plat_GetTimeMs();
      client.session->Update();
      Plat_SleepMs(1);
    }
    onUpdate = nullptr;
    return held;
  }
  int32_t Behind(int32_t player) { return Call(197, 0, uint32_t(player)); }

  static inline ScriptHostNetplayBacklog* s_self = nullptr;
  SZorvanePluginRecord net{};
  SSide host, client;
  std::function<void()> onUpdate;
};

TEST_P(ScriptHostNetplayBacklog, BehindWhileThePeerStopsReadingAndNotOnceItDrains)
{
  const uint16_t hostPort = StartHost();
  ASSERT_NE(hostPort, 0);
  CRelayProcess relay;
  ASSERT_TRUE(relay.Start(GetParam() == ETransport::Tcp, hostPort));
  StartClient(relay.port);
  ASSERT_TRUE(PassUntil([&] { return Net_GetContext().session->PeerCount() == 1 && client.session->OwnPlayerIndex() == 1; },
                        10000))
      << "the client joins through the relay";
  // Idle, with every acknowledgement back: nothing is behind.
  ASSERT_TRUE(PassUntil([&] { return Behind(-1) == 0 && Behind(1) == 0; }, 5000));

  std::vector<uint8_t> block(kNetScriptDataMaxBlock);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = uint8_t(i * 7);
  const uint32_t blockAt = Put(block.data(), block.size());
  const uint32_t header = Words({kChannel, 1}); // channel 9, player 1
  relay.Stop();
  // The script sends full blocks until its client's sockets report the backlog (a stream's kernel
  // buffers take some megabytes first); the pass's own flag follows once the backlog has lasted.
  int sent = 0;
  bool refused = false;
  ASSERT_TRUE(PassUntil(
      [&] {
        if (Behind(1) == 1)
          return true;
        for (int i = 0; i < 16 && sent < 2000; ++i, ++sent)
          refused |= Call(195, blockAt, header, uint32_t(block.size())) != int32_t(block.size());
        return false;
      },
      10000))
      << "after " << sent << " blocks";
  EXPECT_FALSE(refused);
  EXPECT_EQ(Behind(-1), 0) << "outside the update event 197 answers 0";
  ASSERT_TRUE(PassUntil([&] { return Behind(-1) == 1; }, 5000));
  PassUntil([&] {
    EXPECT_EQ(Behind(1), 1);
    EXPECT_EQ(Behind(2), 0) << "no such player";
    EXPECT_EQ(Behind(0), 0) << "the host's own index has no peer";
    return true;
  }, 1000);

  relay.Resume();
  ASSERT_TRUE(PassUntil([&] { return Behind(-1) == 0 && Behind(1) == 0; }, 20000)) << "drains after " << sent << " blocks";
  ASSERT_TRUE(PassUntil([&] { return client.scriptBlocks.size() >= size_t(sent); }, 10000));
  ASSERT_EQ(client.scriptBlocks.size(), size_t(sent));
  for (const SSide::SScriptBlock& b : client.scriptBlocks)
  {
    ASSERT_EQ(b.channel, kChannel);
    ASSERT_EQ(b.block, block);
    ASSERT_EQ(b.sender, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ScriptHostNetplayBacklog, testing::Values(ETransport::Enet, ETransport::Tcp),
                         [](const testing::TestParamInfo<ETransport>& info) {
                           return info.param == ETransport::Tcp ? "Tcp" : "Enet";
                         });

} // namespace
