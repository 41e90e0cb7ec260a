// Dispatch, conditions and program flow, run word by word through the test owner.
#include "machine_ki/dsp/tests/adsp_fixture.h"
#include "tools/adsp_encode/adsp_encode.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace adspenc;

namespace
{
// Runs single instructions against a hand-built processor state and checks what they do to the PC,
// the stacks, the status bits and the cycle count. Most tests write the state fields directly,
// then call Run, which loads one word, steps once and returns the new PC; tests that need several
// words or a set cycle count use Load and Step themselves. A jump not taken therefore shows as the
// word's address plus one, 0x0101 for the default 0x0100. Table tests call Reset between rows when
// a row leaves behind state that the next would see.
class ADSPFlowTest : public ADSPFixture
{
};

// One ASTAT value and whether a conditional jump must be taken under it.
struct SConditionCase
{
  const char* name;
  ECondition cond;
  uint32_t astat;
  bool taken;
};

// The signed comparisons rest on AN xor AV, the true sign after overflow. With both set, 1 xor 1
// is 0, so LT is false and, as AZ is clear, GT is true. In the last row 0x100 has its low eight
// bits clear, so EQ must read as false.
constexpr SConditionCase kConditionCases[] = {
    {"EQ on AZ", kEq, kAstatAZ, true},
    {"NE on AZ", kNe, kAstatAZ, false},
    {"GT: overflowed negative is positive", kGt, kAstatAN | kAstatAV, true},
    {"GT false on zero", kGt, kAstatAZ, false},
    {"LE true on zero", kLe, kAstatAZ, true},
    {"LE: negative without overflow", kLe, kAstatAN, true},
    {"LT: overflowed positive is negative", kLt, kAstatAV, true},
    {"LT false when AN and AV", kLt, kAstatAN | kAstatAV, false},
    {"GE on AN xor AV clear", kGe, 0, true},
    {"AV", kAv, kAstatAV, true},
    {"NOT AV", kNotAv, kAstatAV, false},
    {"AC", kAc, kAstatAC, true},
    {"NOT AC", kNotAc, 0, true},
    {"NEG reads AS, not AN", kNeg, kAstatAN, false},
    {"NEG", kNeg, kAstatAS, true},
    {"POS", kPos, kAstatAS, false},
    {"MV", kMv, kAstatMV, true},
    {"NOT MV", kNotMv, kAstatMV, false},
    {"always", kAlways, 0xFF, true},
    {"high ASTAT bits do not leak", kEq, 0x100, false},
};

// No Reset is needed between rows: each overwrites ASTAT, and Run sets the word and the PC again.
TEST_F(ADSPFlowTest, ConditionsOnAstat)
{
  for (const SConditionCase& c : kConditionCases)
  {
    SCOPED_TRACE(c.name);
    State().astat = c.astat;
    EXPECT_EQ(Run(Jump(0x0200, c.cond)), c.taken ? 0x0200u : 0x0101u);
  }
}

// CNTR before a jump on NOT CE, and the jump, counter and stack depth expected after it.
struct SCounterCase
{
  const char* name;
  uint32_t cntr;
  bool taken;
  // 0x0077 is the value seeded on the count stack, so seeing it here proves the pop reloaded CNTR.
  uint32_t cntrAfter;
  int32_t depthAfter;
};

constexpr SCounterCase kCounterCases[] = {
    {"count 1 ends and pops", 1, false, 0x0077, 0},
    {"count 2 goes on", 2, true, 1, 1},
    {"count 0 stays", 0, false, 0, 1},
};

// Testing NOT CE has side effects: from 2 the counter drops to 1 and the jump is taken, from 1 it
// expires and the outer count is popped, and from 0 nothing is counted or popped.
TEST_F(ADSPFlowTest, NotCECountsDownAndPops)
{
  for (const SCounterCase& c : kCounterCases)
  {
    SCOPED_TRACE(c.name);
    m_owner.Reset();
    State().countStack[0] = 0x0077;
    State().countStackDepth = 1;
    // Writing the depth by hand does not touch SSTAT, so it is cleared here; the count-empty bit
    // found later can then come only from the pop.
    State().sstat = 0;
    State().cntr = c.cntr;
    EXPECT_EQ(Run(Jump(0x0200, kNotCE)), c.taken ? 0x0200u : 0x0101u);
    EXPECT_EQ(State().cntr, c.cntrAfter);
    EXPECT_EQ(State().countStackDepth, c.depthAfter);
    EXPECT_EQ((State().sstat & kSstatCountEmpty) != 0, c.depthAfter == 0);
  }
}

// Nothing is loaded, so the test also relies on untouched program memory executing as NOP.
TEST_F(ADSPFlowTest, NopChangesNothingButTheCycle)
{
  State().pc = 0x0100;
  SADSPState before = State();
  m_owner.Step();
  // The two permitted changes are patched into the snapshot, so the byte comparison covers every
  // other field.
  before.pc = 0x0101;
  before.cycles = 1;
  EXPECT_EQ(std::memcmp(&before, &State(), sizeof before), 0);
}

TEST_F(ADSPFlowTest, UnimplementedClassLogsOncePerPCAndChangesNothing)
{
  m_owner.Load(0x0100, {0x028000, 0x028000});
  State().pc = 0x0100;
  const SADSPState before = State();
  m_owner.Step();
  SADSPState after = State();
  after.pc = before.pc;
  after.cycles = before.cycles;
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  // The same word at the next address logs again, because logging is tracked by PC and not by
  // opcode.
  m_owner.Step();
  State().pc = 0x0100;
  m_owner.Step(); // the same PC again: counted, not logged
  // The logged PC is already past the word: the one at 0x0100 is reported as 00000101.
  EXPECT_EQ(m_owner.log, (std::vector<std::string>{"2:ADSP unimplemented op at PC 00000101: 00028000 (2)\n",
                                                   "2:ADSP unimplemented op at PC 00000102: 00028000 (2)\n"}));
  EXPECT_EQ(Core().UnloggedUnimplemented(), 1u);
}

TEST_F(ADSPFlowTest, SeventeenthCallOverflowsButStillJumps)
{
  // Each word calls the next address, so call n sits at 0x0100 + n and would push 0x0101 + n.
  for (uint32_t n = 0; n < 17; ++n)
    m_owner.Load(0x0100 + n, {Call(0x0101 + n)});
  State().pc = 0x0100;
  for (int n = 0; n < 17; ++n)
    m_owner.Step();
  EXPECT_EQ(State().pc, 0x0111u);
  EXPECT_TRUE(State().sstat & kSstatPCOverflow);
  EXPECT_EQ(State().pcStackDepth, 16);
  // The seventeenth return address, 0x0111, was dropped. The top entry is still the sixteenth
  // call's, 0x010F + 1 = 0x0110.
  EXPECT_EQ(Run(Return(), 0x0111), 0x0110u) << "returns to the sixteenth call's return address";
}

TEST_F(ADSPFlowTest, ReturnFromInterruptRestoresStatusAndSwapsBanks)
{
  State().bank.ax0 = 1;
  State().altBank.ax0 = 2;
  State().pcStack[0] = 0x0123;
  State().pcStackDepth = 1;
  // One status entry packs ASTAT from bit 32, IMASK from bit 16 and MSTAT at the bottom.
  State().statusStack[0] = (uint64_t{0x0C} << 32) | (uint64_t{0x21} << 16) | (kMstatSecReg | kMstatMMode);
  State().statusStackDepth = 1;
  State().sstat = 0;
  EXPECT_EQ(Run(ReturnFromInterrupt()), 0x0123u);
  EXPECT_EQ(State().mstat, kMstatSecReg | kMstatMMode);
  EXPECT_EQ(State().imask, 0x21u);
  EXPECT_EQ(State().astat, 0x0Cu);
  EXPECT_EQ(State().bank.ax0, 2);
  EXPECT_EQ(State().sstat, kSstatPCEmpty | kSstatStatusEmpty);
  EXPECT_EQ(m_owner.interruptChecks, 1);

  // An entry is put back on the stack so that a wrong pop would have something to take and would
  // show in the depth.
  State().pcStackDepth = 1;
  State().astat = kAstatAZ;
  EXPECT_EQ(Run(ReturnFromInterrupt(kNe)), 0x0101u) << "a false condition pops nothing";
  EXPECT_EQ(State().pcStackDepth, 1);
  EXPECT_EQ(m_owner.interruptChecks, 1);
}

TEST_F(ADSPFlowTest, IndirectJumpsAndCalls)
{
  Core().WriteRegister(2, 2, 0x0345); // I6
  EXPECT_EQ(Run(JumpIndirect(2)), 0x0345u);
  EXPECT_EQ(State().pcStackDepth, 0);
  EXPECT_EQ(Run(CallIndirect(2), 0x0200), 0x0345u);
  EXPECT_EQ(State().pcStack[0], 0x0201u);
  State().astat = 0;
  // EQ is false with ASTAT clear, so the call falls through and the depth stays at 1 from the call
  // before.
  EXPECT_EQ(Run(CallIndirect(2, kEq), 0x0200), 0x0201u);
  EXPECT_EQ(State().pcStackDepth, 1);
}

TEST_F(ADSPFlowTest, ModeControl)
{
  // The first argument is the mask of bits to set, the second the mask of bits to clear; bits in
  // neither keep their value.
  Run(ModeControl(0x7F, 0));
  EXPECT_EQ(State().mstat, 0x7Fu);
  Run(ModeControl(0, kMstatBitRev | kMstatMMode));
  EXPECT_EQ(State().mstat, 0x7Fu & ~(kMstatBitRev | kMstatMMode));

  m_owner.Reset();
  State().mstat = kMstatSecReg;
  State().bank.ax0 = 1;
  Run(ModeControl(kMstatSecReg, 0));
  EXPECT_EQ(State().bank.ax0, 1) << "SEC_REG already set: no swap";
  // Clearing SEC_REG is a real change, so the banks swap and the 1 moves to the alternate bank.
  Run(ModeControl(0, kMstatSecReg));
  EXPECT_EQ(State().bank.ax0, 0);
  EXPECT_EQ(State().altBank.ax0, 1);
}

TEST_F(ADSPFlowTest, DoUntilPushesPCAndLoop)
{
  Run(DoUntil(0x0234, kNotCE));
  EXPECT_EQ(State().pcStack[0], 0x0101u);
  // An entry is the end address shifted left by four with the condition in the low bits: 0x0234
  // and 14 give 0x234E.
  EXPECT_EQ(State().loopStack[0], (0x0234u << 4) | 14);
  EXPECT_EQ(State().loopEnd, 0x0234u);
  EXPECT_EQ(State().loopCondition, 14u);
  EXPECT_FALSE(State().sstat & kSstatLoopEmpty);

  // Marks the loop stack as full, so the next DO overflows and must leave the running loop's end
  // and condition as they were.
  State().loopStackDepth = 4;
  Run(DoUntil(0x0300, kEq), 0x0110);
  EXPECT_TRUE(State().sstat & kSstatLoopOverflow);
  EXPECT_EQ(State().pcStack[1], 0x0111u) << "the PC is pushed anyway";
  EXPECT_EQ(State().loopEnd, 0x0234u);
  EXPECT_EQ(State().loopCondition, 14u);
}

// A three-word wait loop whose last word is the jump, and whether the step may skip to the end of
// the run.
struct SBusyWaitCase
{
  const char* name;
  uint32_t jumpAt, word, cycles, pmFirst;
  bool skipped;
  uint32_t astat = 0; // both waits loop while AF = AR - AY0 keeps its sign
};

// The jump word holds its target above the low four bits: 0x181305 gives 0x0130, two words before
// 0x0132. Each refused row changes one thing from the first: the cycle count, the first word or
// the address.
constexpr SBusyWaitCase kBusyWaitCases[] = {
    {"GE wait", 0x0132, 0x181305, 6, 0x0D02A3, true},
    {"LT wait", 0x0138, 0x181364, 6, 0x0D02A3, true, kAstatAN},
    {"too early in the run", 0x0132, 0x181305, 5, 0x0D02A3, false},
    {"other loop body", 0x0132, 0x181305, 6, 0x0D02A4, false},
    {"other address", 0x0140, 0x181305, 6, 0x0D02A3, false},
};

TEST_F(ADSPFlowTest, BusyWaitEndsTheRun)
{
  for (const SBusyWaitCase& c : kBusyWaitCases)
  {
    SCOPED_TRACE(c.name);
    m_owner.Reset();
    const uint32_t first = c.jumpAt - 2;
    m_owner.Load(first, {c.pmFirst, 0x26E20F, c.word});
    State().pc = c.jumpAt;
    State().cycles = c.cycles;
    State().cycleTarget = 1000;
    State().astat = c.astat;
    m_owner.Step();
    EXPECT_EQ(State().pc, (c.word >> 4) & 0x3FFF) << "the jump is taken either way";
    // A skipped wait ends one cycle past the target of 1000; otherwise the jump costs its usual
    // single cycle.
    EXPECT_EQ(State().cycles, c.skipped ? 1001u : c.cycles + 1);
  }
}

// A jump, the loop and counter state around it, and whether the step may skip to the end of the
// run.
struct SSelfJumpCase
{
  const char* name;
  uint32_t at, word;
  bool skipped;
  uint32_t loopEnd = kADSPNoLoop;
  uint32_t cntr = 0;
};

// An idle loop (a jump to itself) reaches the run's end at once, as if it had spun there; a
// jump elsewhere, one that counts CNTR down or one at a loop end keeps its per-word step.
const SSelfJumpCase kSelfJumpCases[] = {
    {"jump to itself", 0x0038, Jump(0x0038), true},
    {"jump to itself while EQ holds", 0x0038, Jump(0x0038, kEq), true},
    {"jump to the word before", 0x0038, Jump(0x0037), false},
    {"jump to itself on NOT CE", 0x0038, Jump(0x0038, kNotCE), false, kADSPNoLoop, 5},
    {"jump to itself at a loop end", 0x0038, Jump(0x0038), false, 0x0038},
};

TEST_F(ADSPFlowTest, JumpToItselfEndsTheRunWhereTheSpinWould)
{
  for (const SSelfJumpCase& c : kSelfJumpCases)
  {
    SCOPED_TRACE(c.name);
    m_owner.Reset();
    m_owner.Load(c.at, {c.word});
    State().pc = c.at;
    State().cycles = 10;
    State().cycleTarget = 1000;
    // AZ is set for all rows so that the jump on EQ is taken; the others do not test it.
    State().astat = kAstatAZ;
    State().loopEnd = c.loopEnd;
    State().cntr = c.cntr;
    m_owner.Step();
    EXPECT_EQ(State().pc, (c.word >> 4) & 0x3FFF) << "the jump is taken either way";
    // A one-cycle jump spinning from 10 lands exactly on 1000, so the skip must not overshoot.
    EXPECT_EQ(State().cycles, c.skipped ? 1000u : 11u);
    if (c.cntr)
      EXPECT_EQ(State().cntr, c.cntr - 1) << "NOT CE still counts down";
  }
  // Outside a run (no target) there is no end to skip to.
  m_owner.Reset();
  m_owner.Load(0x0038, {Jump(0x0038)});
  State().pc = 0x0038;
  State().cycles = 10;
  m_owner.Step();
  EXPECT_EQ(State().cycles, 11u);
}

TEST_F(ADSPFlowTest, EscapeGoesToTheOwner)
{
  Run(Escape(7));
  // The owner receives 0x010007, not the bare argument 7, and exactly once.
  EXPECT_EQ(m_owner.escapes, std::vector<uint32_t>{0x010007});
}
} // namespace
