// Program flow: jumps, calls, returns, DO UNTIL and mode control.
//
// The run loop has already moved the PC past the instruction, so "the PC" here is the return
// address a call pushes and the first loop instruction a DO pushes. The end of a DO loop (the
// compare with the loop end address and the pops) belongs to the run loop, not to these handlers.
#include "machine_ki/dsp/adsp_ops.h"

namespace
{
constexpr uint32_t kAddressField = 4; // bits 17-4 of jumps, calls and DO hold a 14-bit address
constexpr uint32_t kCallBit = 1u << 4;
constexpr uint32_t kInterruptReturnBit = 1u << 4;

uint32_t TargetOf(uint32_t word)
{
  return (word >> kAddressField) & kADSPAddressMask;
}

// The KI sound program waits for the autobuffer index I7 to pass AY0 in two three-word loops
// (I7 to AR; AF = AR - AY0; jump back while GE, resp. LT). Spinning there only burns host time,
// so the run ends once the loop has been entered; the jump itself still goes ahead.
struct SBusyWait
{
  uint32_t word;
  uint32_t pc;    // the PC after the jump word
  uint32_t first; // address of the loop's first word
};

constexpr SBusyWait kBusyWaits[] = {{0x181305, 0x0133, 0x0130}, {0x181364, 0x0139, 0x0136}};
constexpr uint32_t kBusyWaitWords[2] = {0x0D02A3, 0x26E20F};
constexpr uint32_t kBusyWaitMinCycles = 5;

void SkipBusyWait(CADSPCore& core, uint32_t word)
{
  SADSPState& s = core.State();
  // A taken jump to itself, not at a loop end, under a condition that only reads ASTAT, runs
  // again with nothing changed until the run ends (a program's idle loop waiting for its
  // interrupts): skip to the last cycle of the run, so that the run loop's count for this word
  // ends it with the state and cycle count the spin would have reached.
  const uint32_t target = TargetOf(word);
  if (target + 1 == s.pc && target != s.loopEnd && (word & 15) != adsp::kCodeNotCE && s.cycles < s.cycleTarget)
  {
    s.cycles = s.cycleTarget - 1;
    return;
  }
  for (const SBusyWait& wait : kBusyWaits)
  {
    if (word == wait.word && s.pc == wait.pc && core.ReadProgramMemory(wait.first) == kBusyWaitWords[0] &&
        core.ReadProgramMemory(wait.first + 1) == kBusyWaitWords[1] && s.cycles > kBusyWaitMinCycles)
    {
      s.cycles = s.cycleTarget;
      return;
    }
  }
}

// One (change bit, value bit) pair of the mode control word per MSTAT bit, in the order the
// chip applies them.
struct SModeField
{
  uint32_t changeBit, valueBit, mstatBit;
};

constexpr SModeField kModeFields[] = {
    {3, 2, 6}, {5, 4, 0}, {7, 6, 1}, {9, 8, 2}, {11, 10, 3}, {13, 12, 4}, {15, 14, 5},
};
} // namespace

namespace adsp
{
void Op_JumpImmediate(CADSPCore& core, uint32_t word)
{
  if (!core.EvaluateCondition(word))
    return;
  SkipBusyWait(core, word);
  core.State().pc = TargetOf(word);
}

void Op_CallImmediate(CADSPCore& core, uint32_t word)
{
  if (!core.EvaluateCondition(word))
    return;
  // The call is made even when the push overflowed; the return address is then lost.
  core.PushPC(core.State().pc);
  core.State().pc = TargetOf(word);
}

void Op_JumpCallIndirect(CADSPCore& core, uint32_t word)
{
  if (!core.EvaluateCondition(word))
    return;
  SADSPState& s = core.State();
  if (word & kCallBit)
    core.PushPC(s.pc);
  s.pc = s.dag[4 + ((word >> 6) & 3)].i & kADSPAddressMask;
}

void Op_ReturnCond(CADSPCore& core, uint32_t word)
{
  if (!core.EvaluateCondition(word))
    return;
  SADSPState& s = core.State();
  s.pc = core.PopPC() & kADSPAddressMask;
  if (!(word & kInterruptReturnBit))
    return;
  const uint64_t status = core.PopStatus();
  core.WriteMstat(static_cast<uint32_t>(status & 0xFFFF));
  s.imask = static_cast<uint32_t>(status >> 16) & 0x3F;
  s.astat = static_cast<uint32_t>(status >> 32) & 0xFF;
  const SADSPOwner& owner = core.Owner();
  if (owner.checkInterrupts)
    owner.checkInterrupts(owner.context);
}

void Op_DoUntil(CADSPCore& core, uint32_t word)
{
  SADSPState& s = core.State();
  core.PushPC(s.pc);
  if (core.PushLoop(word & 0x3FFFF))
  {
    s.loopEnd = TargetOf(word);
    s.loopCondition = word & 15;
  }
}

void Op_ModeControl(CADSPCore& core, uint32_t word)
{
  uint32_t mstat = core.State().mstat;
  for (const SModeField& f : kModeFields)
  {
    if (!(word & (1u << f.changeBit)))
      continue;
    const uint32_t bit = 1u << f.mstatBit;
    mstat = (word & (1u << f.valueBit)) ? (mstat | bit) : (mstat & ~bit);
  }
  core.WriteMstat(mstat);
}
} // namespace adsp
