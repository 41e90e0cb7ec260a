// The network plug-in over loopback, per stream transport (argument 0: ENet, 1: TCP): the round
// trip of a small message, and the rate of a one-way bulk transfer.
#include "network_ws2/net_plugin.h"
#include "platform/clock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace
{
// One loopback connection with both ends in this process, driven through the plug-in's record.
// Open may stop partway; the destructor closes just the handles that were obtained.
struct SPair
{
  SZorvanePluginRecord r{};
  ZorvSocketHandle listening = nullptr, client = nullptr, server = nullptr;

  bool Open(bool tcp)
  {
    NetworkPlugin_FillRecord(&r, nullptr);
    if (!r.NetworkPlugin_Init())
      return false;
    r.NetworkPlugin_SetUseTCP(tcp);
    uint16_t port = 0;
    // Tries up to 200 ports between 30000 and 59999, starting from the process id so that parallel
    // runs tend to begin apart. With id 1000 the first two are 41000 and 41017. The assignment
    // inside the call keeps the port that worked for Connect.
    for (int i = 0; i < 200 && listening == nullptr; ++i)
      listening = r.NetworkPlugin_Listen(port = static_cast<uint16_t>(30000 + (getpid() * 11 + i * 17) % 30000));
    if (listening == nullptr || (client = r.NetworkPlugin_Connect("127.0.0.1", port)) == nullptr)
      return false;
    // Accept is polled because the handshake may need several calls to finish; five seconds bounds
    // the wait.
    const double end = Plat_GetTimeMs() + 5000;
    while (server == nullptr && Plat_GetTimeMs() < end)
      server = r.NetworkPlugin_Accept(listening);
    return server != nullptr;
  }

  ~SPair()
  {
    for (ZorvSocketHandle s : {client, server, listening})
      if (s != nullptr)
        r.NetworkPlugin_CloseSocket(s);
  }

  // Reads exactly `size` bytes from `s`, pumping `other` so that its queue drains.
  void ReadAll(ZorvSocketHandle s, ZorvSocketHandle other, std::vector<uint8_t>& buffer, size_t size)
  {
    size_t got = 0;
    while (got < size)
    {
      r.NetworkPlugin_Pump(other);
      // Capping at size - got keeps a read from taking bytes of a later message. Each read
      // overwrites the start of the buffer, as the contents are not checked.
      const int32_t n = r.NetworkPlugin_Receive(s, buffer.data(), static_cast<uint32_t>(std::min(buffer.size(), size - got)));
      got += n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
};

void BM_LoopbackRoundTrip(benchmark::State& state)
{
  SPair pair;
  if (!pair.Open(state.range(0) != 0))
  {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::vector<uint8_t> message(32, 7), buffer(64);
  // One iteration is a full round trip: 32 bytes to the server, then 32 back.
  for (auto _ : state)
  {
    pair.r.NetworkPlugin_Send(pair.client, message.data(), 32);
    pair.ReadAll(pair.server, pair.client, buffer, 32);
    pair.r.NetworkPlugin_Send(pair.server, message.data(), 32);
    pair.ReadAll(pair.client, pair.server, buffer, 32);
  }
}
BENCHMARK(BM_LoopbackRoundTrip)->ArgName("tcp")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LoopbackTransfer(benchmark::State& state)
{
  SPair pair;
  if (!pair.Open(state.range(0) != 0))
  {
    state.SkipWithError("no loopback connection");
    return;
  }
  const size_t chunk = 1 << 20;
  std::vector<uint8_t> data(chunk, 0x5A), buffer(1 << 16);
  for (auto _ : state)
  {
    pair.r.NetworkPlugin_Send(pair.client, data.data(), static_cast<uint32_t>(chunk));
    // The whole chunk is read before the next send, so queued data never builds up across
    // iterations. Through the 64 KiB buffer, 1 MiB takes at least 16 receives.
    pair.ReadAll(pair.server, pair.client, buffer, chunk);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk));
}
BENCHMARK(BM_LoopbackTransfer)->ArgName("tcp")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
