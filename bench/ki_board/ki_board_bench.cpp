// Scheduler throughput, scan-out cost and the frame loop's own overhead (the CPU here is a
// stand-in that runs its whole slice at once, so the figure is the board's share of a frame);
// whole demo frames, state save and load, and the audio mix on the MIPS core.
#include "bench/support/ki_booted_demo.h"
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_mips_cpu.h"
#include "machine_ki/board/ki_null_cpu.h"
#include "machine_ki/board/ki_script_commands.h"
#include "host/media/zlib_codec.h"
#include "tools/zorhard/zorhard_writer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
void Nothing(void*, uint64_t, double) {}

// One device event re-arming itself every microsecond, as a sample clock would.
void BM_SchedulerEvents(benchmark::State& state)
{
  CEventScheduler sched;
  struct SCtx
  {
    CEventScheduler* s;
  } ctx{&sched};
  auto rearm = [](void* u, uint64_t p, double t) { static_cast<SCtx*>(u)->s->InsertEvent(1, p, t + 1.0); };
  sched.RegisterHandler(Nothing, nullptr);
  sched.RegisterHandler(rearm, &ctx);
  for (uint32_t i = 2; i < 8; ++i)
    sched.RegisterHandler(Nothing, nullptr);
  auto follow = [](void*, double t) { return t; };
  sched.AddSyncListener(follow, nullptr);
  sched.InsertEvent(1, 0, 1.0);
  for (uint32_t i = 2; i < 8; ++i)
    sched.InsertEvent(i, 0, 1e12); // a few far events, as a machine always has
  for (auto _ : state)
  {
    sched.RunNextEvent();
    if (sched.GetCurrentTime() > 1e6)
      sched.Rebase();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchedulerEvents);

struct SBenchHost
{
  std::vector<uint8_t> frame = std::vector<uint8_t>(320 * 240 * 4);
  // Stereo pictures each get their own buffer: a machine and its clones draw at once.
  std::vector<std::vector<uint8_t>> stereo = std::vector<std::vector<uint8_t>>(8, frame);
  SKIMachineHooks Hooks()
  {
    SKIMachineHooks h;
    h.user = this;
    h.getFrameBuffer = [](void* u, uint32_t key, uint32_t, uint32_t, uint32_t, bool many) -> void*
    {
      auto* host = static_cast<SBenchHost*>(u);
      return many ? host->stereo[key % host->stereo.size()].data() : host->frame.data();
    };
    // As in the plug-in: the linked blocks' index is unpacked through the host's inflater.
    h.inflateScrambled = Host_InflateScrambled;
    return h;
  }
};

std::unique_ptr<CKIMachine> MakeLoadedMachine(IKICpu* cpu, CKISettings* settings, SBenchHost* host)
{
  auto m = std::make_unique<CKIMachine>(cpu, settings, host->Hooks());
  SZorhardWriterInput in;
  in.disk.assign(4096, 0);
  in.chunkSize = 1024;
  std::vector<uint8_t> image = Zorhard_Write(in);
  CZorhardMemorySource src(image);
  m->LoadContentFrom(src);
  m->Reset();
  return m;
}

void BM_Scanout(benchmark::State& state)
{
  CKINullCpu cpu;
  CKISettings settings;
  SBenchHost host;
  auto m = MakeLoadedMachine(&cpu, &settings, &host);
  m->RunMachineFrame(); // takes the host buffer
  for (uint32_t i = 0; i < 0x80000; i += 2)
  {
    const uint16_t pixel = static_cast<uint16_t>(i * 2654435761u);
    std::memcpy(m->GetMemoryBase() + i, &pixel, 2);
  }
  for (auto _ : state)
  {
    m->ScanoutFrame();
    benchmark::DoNotOptimize(host.frame.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scanout);

// Whole machine frames of the demo boot ROM on the MIPS core. Busy mode (player 1 holding
// element 11) redraws without waiting for the vertical blank, so the CPU never idles.
void BM_DemoFrames(benchmark::State& state)
{
  CKISettings settings;
  static_cast<int32_t*>(settings.Values(kKISettingMIPSClock))[0] = static_cast<int32_t>(state.range(0));
  SBenchHost host;
  CKIMachine m(std::make_unique<CKIMipsCpu>(), &settings, host.Hooks());
  if (!m.LoadContentPath(KI_DEMO_IMAGE))
  {
    state.SkipWithError("demo image missing");
    return;
  }
  m.Reset();
  m.ApplySettings();
  SMachineInput p1{};
  p1.buttons = state.range(1) ? (1u << 11) : 0;
  m.SetInput(&p1, 1);
  for (auto _ : state)
    m.RunFrame();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(state.range(0) == 1 ? "100 MHz" : "300 MHz") + (state.range(1) ? " busy" : " idle"));
}
BENCHMARK(BM_DemoFrames)->Args({1, 0})->Args({1, 1})->Args({3, 0})->Args({3, 1})->Unit(benchmark::kMillisecond);

void BM_FrameLoopOverhead(benchmark::State& state)
{
  CKINullCpu cpu;
  CKISettings settings;
  SBenchHost host;
  auto m = MakeLoadedMachine(&cpu, &settings, &host);
  for (auto _ : state)
    m->RunFrame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameLoopOverhead);
/// The end-to-end demo booted (45 frames, its start counter written to the disk, so states
/// carry a disk delta) with `instances` DSP instances created and run for 3 frames; null (and
/// the benchmark skipped) without the image.
std::unique_ptr<CKIMachine> BootedDemo(benchmark::State& state, SBenchHost* host, CKISettings* settings,
                                       uint32_t instances)
{
  auto m = Bench_BootKIDemo(KI_E2E_IMAGE, settings, host->Hooks());
  if (!m)
  {
    state.SkipWithError("end-to-end demo image missing");
    return nullptr;
  }
  m->CreateDSPInstances(instances);
  for (int f = 0; f < 3; ++f)
    m->RunFrame();
  return m;
}

// A whole state saved and loaded again: what run-ahead and rollback pay per step.
void BM_SaveAndLoadState(benchmark::State& state)
{
  CKISettings settings;
  SBenchHost host;
  auto m = BootedDemo(state, &host, &settings, 2);
  if (!m)
    return;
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

// The frame's audio mix with four DSP instances panned beside the board's own sound. Only the
// mix is timed: each iteration's frame, which fills the rings the mix takes, is not.
void BM_MixWithFourInstances(benchmark::State& state)
{
  CKISettings settings;
  SBenchHost host;
  auto m = BootedDemo(state, &host, &settings, 4);
  if (!m)
    return;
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

// One visible stereo-view frame: the machine saves its state, runs its own frame while its two
// clones load the state and run their eye's frame on their threads, and waits for both. The
// demo asks for no capture, so each clone runs until it gives up (four frame ends at 200 MHz):
// the longest an eye's frame may take.
void BM_StereoFrame(benchmark::State& state)
{
  CKISettings settings;
  SBenchHost host;
  auto m = BootedDemo(state, &host, &settings, 0);
  if (!m)
    return;
  uint32_t vm[2] = {1, 0}; // stereo view on
  KIScript_Command(m.get(), reinterpret_cast<uint8_t*>(vm), sizeof(vm), 66, 0);
  m->RunFrame(); // makes the clones
  if (!m->HasStereoClones())
  {
    state.SkipWithError("no stereo clones");
    return;
  }
  for (auto _ : state)
    m->RunFrame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StereoFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
