// A whole machine state saved and loaded again (what run-ahead and rollback pay per step), and
// the frame's audio mix with four DSP instances panned beside the board's own sound. Both run
// the end-to-end demo image on the MIPS core, booted, its start counter written to the disk (so
// the state carries a disk delta) and with the instances playing.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_mips_cpu.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
struct SBenchHost
{
  std::vector<uint8_t> frame = std::vector<uint8_t>(320 * 240 * 4);
  SKIMachineHooks Hooks()
  {
    SKIMachineHooks h;
    h.user = this;
    h.getFrameBuffer = [](void* u, uint32_t, uint32_t, uint32_t, uint32_t, bool) -> void*
    { return static_cast<SBenchHost*>(u)->frame.data(); };
    return h;
  }
};

/// The demo booted (45 frames) with `instances` DSP instances created and run for 3 frames.
std::unique_ptr<CKIMachine> BootedDemo(SBenchHost* host, CKISettings* settings, uint32_t instances)
{
  auto m = std::make_unique<CKIMachine>(std::make_unique<CKIMipsCpu>(), settings, host->Hooks());
  if (!m->LoadContentPath(KI_E2E_IMAGE))
    return nullptr;
  m->Reset();
  m->m_pfnAudioOut = [](CZorvaneMachineBase*, const int16_t*, uint32_t) {};
  for (int f = 0; f < 45; ++f)
    m->RunFrame();
  m->CreateDSPInstances(instances);
  for (int f = 0; f < 3; ++f)
    m->RunFrame();
  return m;
}

void BM_SaveAndLoadState(benchmark::State& state)
{
  CKISettings settings;
  SBenchHost host;
  auto m = BootedDemo(&host, &settings, 2);
  if (!m)
  {
    state.SkipWithError("end-to-end demo image missing");
    return;
  }
  SMachineStateBuffer probe{nullptr, 0, 0, 0};
  m->SaveState(&probe, true);
  std::vector<uint8_t> buffer(probe.position);
  for (auto _ : state)
  {
    SMachineStateBuffer w{buffer.data(), static_cast<uint32_t>(buffer.size()), 0, 0};
    m->SaveState(&w, true);
    SMachineStateBuffer r{buffer.data(), w.position, 0, 0};
    if (!m->LoadState(&r))
    {
      state.SkipWithError("the state did not load");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
  state.SetLabel(std::to_string(buffer.size()) + " bytes");
}
BENCHMARK(BM_SaveAndLoadState)->Unit(benchmark::kMicrosecond);

// Only the mix is timed: each iteration's frame, which fills the rings it takes, is not.
void BM_MixWithFourInstances(benchmark::State& state)
{
  CKISettings settings;
  SBenchHost host;
  auto m = BootedDemo(&host, &settings, 4);
  if (!m)
  {
    state.SkipWithError("end-to-end demo image missing");
    return;
  }
  for (auto _ : state)
  {
    state.PauseTiming();
    m->RunMachineFrame();
    state.ResumeTiming();
    m->MixAudioOutput();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MixWithFourInstances)->Unit(benchmark::kMicrosecond);
} // namespace
