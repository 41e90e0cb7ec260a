// A state image's transfer from a host session to a client session: the host's upload in chunks,
// the client's reading across passes and its header check. Over the in-memory network record the
// network costs only copies, so that figure is the sessions' own work per byte; over the shipped
// plug-in on loopback (ENet's reliable channel, or a TCP stream) it is what a join pays.
#include "host/netplay/net_session.h"
#include "host/netplay/tests/fake_network.h"
#include "host/states/state_image.h"
#include "network_ws2/net_plugin.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
constexpr uint64_t kGame = 0x5EED5EED5EED5EEDull;
double g_now = 0.0;

SNetSessionEnv Env(size_t maxState)
{
  SNetSessionEnv env;
  env.context = reinterpret_cast<void*>(maxState);
  env.now = [](void*) { return g_now; };
  env.contentId = [](void*) { return kGame; };
  env.maxStateSize = [](void* c) { return reinterpret_cast<size_t>(c); };
  return env;
}

enum ETransport : int64_t
{
  kInMemory,
  kEnet,
  kTcp,
};

void BM_StateTransfer(benchmark::State& state)
{
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const auto transport = static_cast<ETransport>(state.range(1));
  std::vector<uint8_t> image(size, 0x5A);
  SSaveStateHeader header;
  header.gameId = kGame;
  std::memcpy(image.data(), &header, sizeof(header));
  FakeNet_Reset();
  SZorvanePluginRecord plugin{};
  const SZorvanePluginRecord* network = FakeNet_Record();
  if (transport != kInMemory)
  {
    NetworkPlugin_FillRecord(&plugin, nullptr);
    if (!plugin.NetworkPlugin_Init())
    {
      state.SkipWithError("the network plug-in did not start");
      return;
    }
    plugin.NetworkPlugin_SetUseTCP(transport == kTcp);
    network = &plugin;
  }
  SNetSessionConfig config;
  config.sessionKind = 1; // no release to wait for between rounds
  config.hostText = "127.0.0.1";
  std::unique_ptr<CZorvaneNetSession> host;
  for (int i = 0; i < 200 && host == nullptr; ++i)
  {
    config.port = static_cast<uint16_t>(20000 + (getpid() * 17 + i * 23) % 30000);
    host = std::make_unique<CZorvaneNetSession>(config, Env(size));
    host->Start(1, network);
    if (!host->Started() || host->Failed())
      host.reset();
  }
  auto client = std::make_unique<CZorvaneNetSession>(config, Env(size));
  client->Start(2, network);
  const auto joined = [&] { return host != nullptr && host->PeerCount() == 1 && client->OwnPlayerIndex() == 1; };
  for (int i = 0; i < 20000 && !joined(); ++i)
  {
    host->Update();
    client->Update();
    usleep(100);
  }
  if (!joined())
  {
    state.SkipWithError("the client never connected");
    return;
  }
  for (auto _ : state)
  {
    host->SendStateToPeers(image.data(), image.size());
    // The client reads and checks it; the held image goes before the apply step takes it.
    while (!client->ImageHeld())
    {
      host->Update();
      client->Update();
    }
    state.PauseTiming();
    g_now += 1000.0;
    client->Update();
    host->Update();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  state.SetLabel(transport == kInMemory ? "in memory" : transport == kEnet ? "ENet" : "TCP");
  // Both sessions close their sockets before the plug-in goes.
  client.reset();
  host.reset();
  if (transport != kInMemory)
    plugin.NetworkPlugin_Shutdown();
}
BENCHMARK(BM_StateTransfer)
    ->Args({1, kInMemory})
    ->Args({20, kInMemory})
    ->Args({20, kEnet})
    ->Args({20, kTcp})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
