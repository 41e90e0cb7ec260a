// The native routines behind the escape words. Each one replaces one loop of the KI sound program
// (its words are in the pattern table) and leaves the state the interpreter would, apart from the
// quirks the patch header lists. The loop bodies dispatch their words straight to the instruction
// handlers: the interpreter's per-word fetch and loop-end bookkeeping is what the escape saves.
#include "machine_ki/sound/ki_sound_patch.h"

namespace
{
constexpr uint32_t kRoutine0Words = 258;
constexpr uint32_t kRoutine0Cycles = 261;
constexpr uint32_t kRoutine1Body[] = {0x608035, 0x606941, 0x28810C, 0x604850, 0x632025,
                                      0x6A60A1, 0x6B2CA9, 0x6A6CA1, 0x6800A9};
constexpr uint32_t kRoutine2Body[] = {0x600020, 0x20A00F, 0x050000, 0x6800C1};
constexpr uint32_t kRoutine3Head[] = {0x667AA9, 0x20A20F, 0x0D002B};
constexpr uint32_t kRoutine3Tail[] = {0x21280F, 0x6800CE};
constexpr uint32_t kRoutine2Iterations = 256;
constexpr uint32_t kRoutine2Cycles = 1026;
constexpr uint32_t kRoutine2YIndex = 0x390E - 0x3800;

template<size_t N> void RunBody(CADSPCore& core, const uint32_t (&body)[N])
{
  for (uint32_t word : body)
    core.DispatchInstruction(word);
}

uint32_t LoopCount(const SADSPState& s)
{
  return s.cntr & kADSPAddressMask;
}
} // namespace

void KISound_Routine0(void*, CADSPCore& core)
{
  SADSPState& s = core.State();
  for (uint32_t k = 0; k < kRoutine0Words; ++k)
    s.dm[k] = 0; // internal DM starts at 0x3800
  s.dag[0].i = 0x3800 + kRoutine0Words; // the base is not recomputed
  s.cycles += kRoutine0Cycles;
  s.pc = 0x0025;
}

void KISound_Routine1(void*, CADSPCore& core)
{
  SADSPState& s = core.State();
  const uint32_t c = LoopCount(s);
  s.cycles += 9 * c;
  for (uint32_t k = 0; k < c; ++k)
    RunBody(core, kRoutine1Body);
  s.cntr = core.PopCount();
  s.pc = 0x0117;
}

void KISound_Routine2(void*, CADSPCore& core)
{
  SADSPState& s = core.State();
  s.cycles += kRoutine2Cycles;
  // The multiplier's Y input is read once; MY0 itself keeps its value.
  const uint16_t my0 = s.bank.my0;
  const uint16_t y = s.dm[kRoutine2YIndex];
  for (uint32_t k = 0; k < kRoutine2Iterations; ++k)
  {
    s.bank.my0 = y;
    RunBody(core, kRoutine2Body);
  }
  s.bank.my0 = my0;
  s.pc = 0x012A;
}

void KISound_Routine3(void*, CADSPCore& core)
{
  SADSPState& s = core.State();
  const uint32_t c = LoopCount(s);
  s.cycles += 6 * c;
  // AF = AR + 0 sets the flags only; AF keeps its value.
  const uint16_t af = s.bank.af;
  for (uint32_t k = 0; k < c; ++k)
  {
    RunBody(core, kRoutine3Head);
    // MR1 = DM(I3, M0), but only bits 16-31 change: MR2 keeps the product's sign extension
    // instead of being re-derived from the new MR1 as a register load would.
    const uint16_t v = core.ReadDataMemory(core.DagAddress(3));
    core.PostModifyAddress(3, 0);
    const uint64_t mr = static_cast<uint64_t>(s.bank.mr);
    s.bank.mr = static_cast<int64_t>((mr & ~uint64_t{0xFFFF0000}) | (uint64_t{v} << 16));
    RunBody(core, kRoutine3Tail);
  }
  s.bank.af = af;
  s.cntr = core.PopCount();
  s.pc = 0x0A00;
}

void KISound_LoadI0(CADSPCore& core)
{
  core.WriteRegister(1, 0, 0x390);
}

void KISound_LoadI1(CADSPCore& core)
{
  core.WriteRegister(1, 1, 0x3BC);
}
