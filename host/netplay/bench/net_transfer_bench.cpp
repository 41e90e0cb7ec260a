// A state image's transfer from a host session to a client session over the in-memory network
// record: the host's upload in chunks, the client's reading across passes and its header check.
// The network itself costs only copies here, so this measures the sessions' own work per byte.
#include "host/netplay/net_session.h"
#include "host/netplay/tests/fake_network.h"
#include "host/states/state_image.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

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

void BM_StateTransfer(benchmark::State& state)
{
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::vector<uint8_t> image(size, 0x5A);
  SSaveStateHeader header;
  header.gameId = kGame;
  std::memcpy(image.data(), &header, sizeof(header));
  FakeNet_Reset();
  SNetSessionConfig config;
  config.sessionKind = 1; // no release to wait for between rounds
  CZorvaneNetSession host(config, Env(size));
  host.Start(1, FakeNet_Record());
  CZorvaneNetSession client(config, Env(size));
  client.Start(2, FakeNet_Record());
  for (int i = 0; i < 4; ++i)
  {
    host.Update();
    client.Update();
  }
  for (auto _ : state)
  {
    host.SendStateToPeers(image.data(), image.size());
    // The client reads and checks it; the held image goes before the apply step takes it.
    while (!client.ImageHeld())
      client.Update();
    state.PauseTiming();
    g_now += 1000.0;
    client.Update();
    host.Update();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_StateTransfer)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
} // namespace
