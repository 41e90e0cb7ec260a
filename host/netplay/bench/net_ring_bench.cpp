// The frame ring's cost per frame: saving the machine into the next entry (the ring's copy of a
// state of the given size), and a rollback's load followed by k re-run frames. The machine's state
// is one block copied in and out and its frame does nothing, so the figures are the ring's own
// work, not a real machine's save or frame.
#include "host/netplay/net_frame_ring.h"
#include "testing/stub_machine.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
class CBlockMachine final : public CStubMachine
{
public:
  explicit CBlockMachine(size_t bytes) : m_state(bytes, 0x3C) {}
  bool IsContentLoaded() override { return true; }
  void SaveState(SMachineStateBuffer* writer, bool) override
  {
    const uint32_t size = static_cast<uint32_t>(m_state.size());
    if (writer->data != nullptr && writer->position <= writer->capacity && size <= writer->capacity - writer->position)
      std::memcpy(writer->data + writer->position, m_state.data(), size);
    writer->position += size;
  }
  bool LoadState(SMachineStateBuffer* reader) override
  {
    if (reader->position > reader->capacity || reader->capacity - reader->position < m_state.size())
      return false;
    std::memcpy(m_state.data(), reader->data + reader->position, m_state.size());
    reader->position += static_cast<uint32_t>(m_state.size());
    return true;
  }
  uint64_t GetFrameNumber() override { return m_frame; }
  void RunFrame() override { ++m_frame; }

private:
  std::vector<uint8_t> m_state;
  uint64_t m_frame = 0;
};

void BM_RingSavePerFrame(benchmark::State& state)
{
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  CBlockMachine machine(bytes);
  CNetFrameRing ring;
  ring.Resize(16);
  uint64_t frame = 0;
  for (auto _ : state)
  {
    ring.SaveAtWriteIndex(&machine, frame++);
    ring.Advance();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_RingSavePerFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_LoadStatePlusFrames(benchmark::State& state)
{
  CBlockMachine machine(8u << 20);
  CNetFrameRing ring;
  ring.Resize(16);
  ring.SaveAtWriteIndex(&machine, 0);
  ring.Advance();
  const int64_t frames = state.range(0);
  for (auto _ : state)
  {
    ring.Load(0, &machine);
    for (int64_t i = 0; i < frames; ++i)
      machine.RunFrame();
  }
}
BENCHMARK(BM_LoadStatePlusFrames)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMicrosecond);
} // namespace
