// The frame ring's cost per frame with the KI machine on the end-to-end demo: saving the machine
// into the next entry once each frame, and a rollback's load of a saved entry followed by k
// re-run frames. These are what netplay with rollback and the host's rewind pay each frame.
#include "bench/support/ki_booted_demo.h"
#include "host/media/zlib_codec.h"
#include "host/netplay/net_frame_ring.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
struct SPicture
{
  std::vector<uint8_t> frame = std::vector<uint8_t>(320 * 240 * 4);
  SKIMachineHooks Hooks()
  {
    SKIMachineHooks h;
    h.user = this;
    h.getFrameBuffer = [](void* u, uint32_t, uint32_t, uint32_t, uint32_t, bool) -> void*
    { return static_cast<SPicture*>(u)->frame.data(); };
    h.inflateScrambled = Host_InflateScrambled;
    return h;
  }
};

/// The booted demo and a 16-entry ring (as netplay keeps at least) whose first `saved` entries
/// hold its states, one frame apart; false, with the benchmark skipped, without the image.
struct SRingBench
{
  CKISettings settings;
  SPicture picture;
  std::unique_ptr<CKIMachine> machine;
  CNetFrameRing ring;
  uint64_t frame = 0;

  bool Start(benchmark::State& state, int saved)
  {
    machine = Bench_BootKIDemo(KI_E2E_IMAGE, &settings, picture.Hooks());
    if (!machine)
    {
      state.SkipWithError("end-to-end demo image missing");
      return false;
    }
    ring.Resize(16);
    for (int i = 0; i < saved; ++i)
    {
      ring.SaveAtWriteIndex(machine.get(), frame++);
      ring.Advance();
    }
    return true;
  }
};

// Only the save is timed, not the frame between two saves, and every save writes a state one
// frame newer. Every entry is saved once first, so the timed saves meet sized buffers as a
// running ring does.
void BM_KIRingSavePerFrame(benchmark::State& state)
{
  SRingBench b;
  if (!b.Start(state, 16))
    return;
  for (auto _ : state)
  {
    state.PauseTiming();
    b.machine->RunFrame();
    state.ResumeTiming();
    if (!b.ring.SaveAtWriteIndex(b.machine.get(), b.frame++))
    {
      state.SkipWithError("the machine saved nothing");
      return;
    }
    b.ring.Advance();
  }
  state.SetLabel(std::to_string(b.ring.BytesHeld() / 16) + " bytes an entry");
}
BENCHMARK(BM_KIRingSavePerFrame)->Unit(benchmark::kMillisecond);

// A rollback by k frames: the saved entry loaded, then k frames run again.
void BM_KILoadStatePlusFrames(benchmark::State& state)
{
  SRingBench b;
  if (!b.Start(state, 1))
    return;
  const int64_t frames = state.range(0);
  for (auto _ : state)
  {
    if (!b.ring.Load(0, b.machine.get()))
    {
      state.SkipWithError("the state did not load");
      return;
    }
    for (int64_t i = 0; i < frames; ++i)
      b.machine->RunFrame();
  }
}
BENCHMARK(BM_KILoadStatePlusFrames)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond);
} // namespace
