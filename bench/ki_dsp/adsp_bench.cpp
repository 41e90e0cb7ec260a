// DSP instructions per second on a FIR loop and on a mixed loop, run the way the run loop will
// (fetch, advance the PC, dispatch, count), and nanoseconds per instruction class. The machine
// needs 10 M instructions per second per DSP.
#include "machine_ki/dsp/adsp_core.h"
#include "tools/adsp_encode/adsp_encode.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace adspenc;

namespace
{
// Times a DSP core by feeding it short hand-assembled programs and reporting instructions as items
// processed. The harness owns the processor state and attaches the core to it, so a benchmark can
// change the state directly between dispatches. The two loop benchmarks load a program from
// address 0, set up the address registers and then step through it in fixed batches. The class
// benchmark skips the fetch and dispatches a single word repeatedly, which separates the cost of
// that word from the loop around it.
struct SBenchDsp
{
  SBenchDsp()
  {
    std::memset(state.get(), 0, sizeof(SADSPState));
    state->sstat = kSstatReset;
    state->loopEnd = kADSPNoLoop;
    // Zeroing the state leaves the masks at 0, so each is set to what the mask function gives for
    // length 0.
    for (SADSPDag& dag : state->dag)
      dag.mask = ADSP_CircularMask(0);
    core.Attach(state.get(), &owner);
  }
  void Load(const std::vector<uint32_t>& words)
  {
    for (size_t i = 0; i < words.size(); ++i)
      core.WriteProgramMemory(static_cast<uint32_t>(i), words[i]);
  }
  void Run(uint64_t count)
  {
    for (uint64_t n = 0; n < count; ++n)
    {
      const uint32_t word = core.ReadProgramMemory(state->pc);
      // The PC moves on before the dispatch, so a jump's write to it is the last one and stands.
      state->pc = (state->pc + 1) & kADSPAddressMask;
      core.DispatchInstruction(word);
      ++state->cycles;
    }
  }
  std::unique_ptr<SADSPState> state = std::make_unique<SADSPState>();
  SADSPOwner owner{};
  CADSPCore core;
};

constexpr uint64_t kBatch = 100000;

void RunLoop(benchmark::State& bench, const std::vector<uint32_t>& program)
{
  SBenchDsp dsp;
  dsp.Load(program);
  dsp.core.WriteRegister(1, 8, 16); // L0: a circular sample buffer
  dsp.core.WriteRegister(1, 0, 0x3800);
  // With length 16 and step 1 the index runs from 0x3800 to 0x380F, then wraps.
  dsp.core.WriteRegister(1, 4, 1);
  dsp.core.WriteRegister(2, 0, 0x0200);
  dsp.core.WriteRegister(2, 8, 16);
  dsp.core.WriteRegister(2, 4, 1);
  for (auto _ : bench)
    dsp.Run(kBatch);
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * kBatch));
}

void BM_DspFirLoop(benchmark::State& bench)
{
  // Word 0 loads the counter, words 1 to 3 form the loop, and word 4 goes back to reload the
  // counter. A load that pushed would add a count stack entry on every restart.
  RunLoop(bench, {
                     LoadRegister(3, 13, 16),                                            // OWRCNTR: no push
                     ComputeDM(Mac(kMacAddSS, kMX0, kMY0), false, false, kRegMX0, 0, 0), // MR += X * Y, MX0 = DM
                     ComputePMRead(Mac(kMacNone, 0, 0), kRegMY0, 0, 0),                  // MY0 = PM(I4, M4)
                     Jump(0x0001, kNotCE),
                     Jump(0x0000),
                 });
}
BENCHMARK(BM_DspFirLoop);

void BM_DspMixedLoop(benchmark::State& bench)
{
  // Both closing jumps go to 0, so the condition only decides whether a pass takes 9 or 10
  // instructions.
  RunLoop(bench, {
                     LoadData(kRegAX0, 0x1234),
                     Alu(kAluXPlusY, kAX0, kAY0),
                     Shift(kAshiftHi, kXAR),
                     Move(0, kRegSI, 0, kRegSR1),
                     ComputeDM(Alu(kAluXMinusY, kAX0, kAY0), false, true, kRegAR, 0, 0),
                     Mac(kMacAddRnd, kMX0, kMY0),
                     SatMR(),
                     ModifyAddress(true, 0, 0),
                     Jump(0x0000, kNe),
                     Jump(0x0000),
                 });
}
BENCHMARK(BM_DspMixedLoop);

// One word dispatched over and over: the cost of its class alone.
const uint32_t kClassWords[] = {
    Nop(),
    Jump(0x0000),
    Alu(kAluXPlusY, kAX0, kAY0),
    Mac(kMacAddSS, kMX0, kMY0),
    Shift(kLshiftHi, kShiftSI),
    ComputeDM(Mac(kMacAddSS, kMX0, kMY0), false, false, kRegMX0, 0, 0),
    ComputePMRead(Mac(kMacNone, 0, 0), kRegMY0, 0, 0),
    LoadData(kRegAX0, 1),
    Move(0, kRegAX0, 0, kRegAY0),
    Divq(kAX0),
};
// Same order as kClassWords, since one index picks both.
const char* const kClassNames[] = {"nop",         "jump",    "alu",       "mac",  "shift",
                                   "mac+dm read", "pm read", "load data", "move", "divq"};

void BM_DspClass(benchmark::State& bench)
{
  SBenchDsp dsp;
  const uint32_t word = kClassWords[bench.range(0)];
  bench.SetLabel(kClassNames[bench.range(0)]);
  for (auto _ : bench)
  {
    for (uint64_t n = 0; n < kBatch; ++n)
    {
      // Nothing is fetched here, so the PC is set to what it would be after fetching word 0;
      // otherwise a jump would leave its target behind.
      dsp.state->pc = 1;
      dsp.core.DispatchInstruction(word);
    }
    benchmark::DoNotOptimize(dsp.state->bank);
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * kBatch));
}
// The range includes both ends: 0 to 9 covers the ten words, and must grow with the table.
BENCHMARK(BM_DspClass)->DenseRange(0, 9);
} // namespace
