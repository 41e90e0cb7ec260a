// The packet reader's throughput over a stream of packets of one payload size, as a peer's
// socket hands them over in 64 KiB reads.
#include "host/netplay/net_reader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
struct SStream
{
  // Borrowed, so each pass can start again at offset 0 without copying the stream.
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// Hands over at most what is left, and 0 once the stream is used up, which ends the packet loop.
int32_t Receive(void* context, void* buffer, uint32_t size)
{
  auto* s = static_cast<SStream*>(context);
  const size_t n = std::min<size_t>(size, s->bytes->size() - s->at);
  std::memcpy(buffer, s->bytes->data() + s->at, n);
  s->at += n;
  return static_cast<int32_t>(n);
}

void BM_ReadPackets(benchmark::State& state)
{
  const size_t payload = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> packet = Net_BuildText(std::string(payload, 'x'));
  if (payload == 0)
    packet = Net_BuildEmpty(kNetPkt_Resume);
  std::vector<uint8_t> stream;
  // Only whole packets are added, so the stream may run slightly over 4 MiB but ends on a packet
  // boundary. The reader kept across passes is thus left with no half packet.
  while (stream.size() < (4u << 20))
    stream.insert(stream.end(), packet.begin(), packet.end());
  CNetPacketReader reader;
  for (auto _ : state)
  {
    SStream s{&stream};
    size_t packets = 0;
    while (reader.Read(Receive, &s, 0.0) == ENetReadResult::Packet)
      ++packets;
    benchmark::DoNotOptimize(packets);
  }
  // Counts every byte of the stream, not just the payloads.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ReadPackets)->Arg(0)->Arg(16)->Arg(256)->Arg(4095);
} // namespace
