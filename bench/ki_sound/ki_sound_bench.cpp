// DSP instructions per second through the sound DSP's run loop, the cost of one machine frame with
// 0 and 4 DSP instances running the demo sound program, and the pattern-1 loop (CNTR = 256)
// interpreted against its escape. The machine needs 10 M DSP instructions per second per DSP.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_null_cpu.h"
#include "machine_ki/sound/ki_sound_board.h"
#include "tools/ki_sound_demo/ki_sound_demo.h"
#include "tools/zorhard/zorhard_writer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Times sound DSP code at two levels: program memory run directly on a lone DSP and board, and
// whole machine frames built from a demo image. The lone setup uses a scheduler port whose clock
// stays at 0 and whose event calls do nothing, so no timed event comes through it to interrupt a
// measurement. Its benchmarks write words and registers straight into the DSP state before
// running. The frame benchmark instead loads an image, resets the machine and runs one frame
// before adding DSP instances.
SKISoundSchedulerPort InertPort()
{
  SKISoundSchedulerPort port;
  port.now = [](void*) { return 0.0; };
  port.registerHandler = [](void*, PFN_KISoundEvent, void*) { return 0u; };
  port.releaseEventId = [](void*, uint32_t) {};
  port.insertEvent = [](void*, uint32_t, uint64_t, double) {};
  port.removeEvents = [](void*, uint32_t) {};
  port.notifyChange = [](void*) {};
  return port;
}

struct SBenchSound
{
  SBenchSound()
  {
    board.Init(InertPort(), &dsp, nullptr, 0);
    dsp.InitSoundDSP(InertPort(), kKISoundDSPClockMHz, nullptr, nullptr);
    // Only slot 1 gets a routine, the one the escaped benchmark needs; the others are null.
    for (uint32_t n = 0; n < 4; ++n)
      escapes.routines[n] = n == 1 ? KISound_Routine1 : nullptr;
    board.SetEscapeHost(&escapes);
    board.InstallDSPHandlers();
  }
  CKISoundDSP dsp;
  CKISoundBoard board;
  SKISoundEscapeHost escapes;
};

void BM_RunLoop(benchmark::State& bench)
{
  SBenchSound s;
  std::vector<uint32_t> words;
  KISoundDemo_Program(31250, &words, nullptr);
  for (size_t i = 0; i < words.size(); ++i)
    s.dsp.State().pm[i] = words[i];
  // The refill handler's DO loop, entered over and over: the program's heaviest path.
  s.dsp.State().pc = 0x0060;
  uint64_t cycles = 0;
  for (auto _ : bench)
  {
    // Leaving the range 0x0060 to 0x0065 upwards means the loop is over, so the next run enters it
    // again.
    if (s.dsp.State().pc >= 0x0066)
      s.dsp.State().pc = 0x0060;
    // The rate is based on the cycles the call returns, not on the 100000 requested.
    cycles += s.dsp.RunSoundDSPUntil(100000);
  }
  bench.SetItemsProcessed(static_cast<int64_t>(cycles));
}
BENCHMARK(BM_RunLoop);

void BM_Pattern1(benchmark::State& bench, bool escaped)
{
  SBenchSound s;
  const SKISoundPattern& p = KISound_Patterns()[1];
  for (size_t k = 0; k < p.words.size(); ++k)
    s.dsp.State().pm[p.address + k] = p.words[k];
  // Only the first word is replaced; the rest of the pattern stays in memory.
  if (escaped)
    s.dsp.State().pm[p.address] = kKISoundEscapeTop + 1;
  for (auto _ : bench)
  {
    SADSPState& st = s.dsp.State();
    // Each iteration needs the same entry state: a fresh count of 256, empty stacks and no active
    // loop, whatever the last run left.
    st.pc = p.address;
    st.cntr = 256;
    st.pcStackDepth = st.loopStackDepth = st.countStackDepth = 0;
    st.loopEnd = kADSPNoLoop;
    // The interpreted budget is 1 + 9 * 256 = 2305 cycles, nine per pass and one extra; the
    // escaped run asks for just 1.
    benchmark::DoNotOptimize(s.dsp.RunSoundDSPUntil(escaped ? 1 : 1 + 9 * 256));
  }
}
BENCHMARK_CAPTURE(BM_Pattern1, interpreted, false);
BENCHMARK_CAPTURE(BM_Pattern1, escaped, true);

void BM_FrameWithInstances(benchmark::State& bench)
{
  CKINullCpu cpu;
  CKIMachine machine(&cpu, nullptr, SKIMachineHooks{});
  std::vector<uint32_t> words;
  KISoundDemo_Program(31250, &words, nullptr);
  SZorhardWriterInput in;
  in.contentId = kKIDemoContentIdVariant0;
  in.roms[0] = {0x0D, 0xF0, 0xAD, 0xBA};
  in.roms[1] = KISoundDemo_BootPage(words);
  in.disk.assign(4096, 0);
  in.chunkSize = 1024;
  const std::vector<uint8_t> image = Zorhard_Write(in);
  CZorhardMemorySource src(image);
  if (!machine.LoadContentFrom(src))
  {
    // SkipWithError does not leave the function, so the return is needed.
    bench.SkipWithError("the image did not load");
    return;
  }
  machine.Reset();
  machine.RunMachineFrame();
  machine.CreateDSPInstances(static_cast<uint32_t>(bench.range(0)));
  for (auto _ : bench)
  {
    machine.RunMachineFrame();
    // Nothing here consumes the rings, so they are emptied after each frame; that cost is part of
    // the timing.
    machine.GetSoundBoard().ClearRing();
    for (const auto& record : machine.GetDSPInstances())
      record->instance->Board().ClearRing();
  }
}
// The run with 0 instances is the baseline: a quarter of the difference to the run with 4 is the
// cost of one instance.
BENCHMARK(BM_FrameWithInstances)->Arg(0)->Arg(4);
} // namespace
