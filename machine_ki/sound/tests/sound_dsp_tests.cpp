// The sound DSP's run loop, DO-loop ends, interrupt controller, reset values and time keeping.
#include "machine_ki/sound/tests/sound_fixture.h"
#include "tools/adsp_encode/adsp_encode.h"

#include <limits>

namespace
{
// Assembles short programs into DSP memory, runs them for a given number of cycles and compares
// the registers, stacks and returned cycle count. Escape words serve as probes: OnEscape installs
// a function that runs in the middle of a slice, where a test could not otherwise act. That
// function is held in a static pointer, so it cannot capture values and passes results back
// through the DSP state. Table-driven tests reset the registers between rows because stacks and
// loop registers outlast a slice.
class SoundDSPTest : public SoundFixture
{
protected:
  /// Runs a program placed at 0 for `cycles` cycles from PC 0.
  uint32_t RunProgram(std::initializer_list<const char*> lines, uint32_t cycles)
  {
    LoadProgram(0, AssembleProgram(lines));
    State().pc = 0;
    // Nothing but the PC is reset here, so a test can preset registers such as CNTR before the
    // call.
    return m_dsp.RunSoundDSPUntil(cycles);
  }
  /// An escape handler that runs `action` on the DSP each time an escape word executes.
  void OnEscape(void (*action)(CKISoundDSP& dsp, uint32_t word))
  {
    s_action = action;
    m_dsp.Owner().escape = [](void* board, CADSPCore&, uint32_t word)
    { s_action(*static_cast<CKISoundBoard*>(board)->Dsp(), word); };
  }
  static inline void (*s_action)(CKISoundDSP&, uint32_t) = nullptr;
};

TEST_F(SoundDSPTest, ResetRegistersGiveTheChipsResetValues)
{
  State().pc = 0x123;
  State().sstat = 0;
  State().loopEnd = 0x40;
  State().icntl = 0x1F;
  State().imask = 0x3F;
  State().irqLatched = 0x3F;
  State().pcStackDepth = 3;
  // Both values exceed 14 bits on purpose: the reset cuts them to 0x3FFF and 0x0123 and recomputes
  // the mask and base from the results.
  State().dag[3].l = 0xFFFF;
  State().dag[3].i = 0x4123;
  State().runFlags = 7;
  m_dsp.ResetSoundDSPRegisters();
  EXPECT_EQ(State().pc, 0u);
  EXPECT_EQ(State().sstat, 0x55u);
  EXPECT_EQ(State().loopEnd, 0xFFFFu);
  EXPECT_EQ(State().icntl, 0x1Fu) << "ICNTL is kept";
  EXPECT_EQ(State().imask, 0u);
  EXPECT_EQ(State().irqLatched, 0u);
  EXPECT_EQ(State().pcStackDepth, 0);
  EXPECT_EQ(State().runFlags, 0u);
  EXPECT_EQ(State().dag[3].l, 0x3FFFu);
  EXPECT_EQ(State().dag[3].i, 0x0123u);
  EXPECT_EQ(State().dag[3].mask, ADSP_CircularMask(0x3FFF));
  EXPECT_EQ(State().dag[3].base, 0x0123u & ADSP_CircularMask(0x3FFF));
}

TEST_F(SoundDSPTest, MachineResetClearsMemoryButKeepsTheHandlers)
{
  State().pm[5] = 1;
  State().ext[7] = 2;
  State().dm[9] = 3;
  // ICNTL is cleared by this reset, whereas the register reset alone keeps it.
  State().icntl = 4;
  State().dag[2].i = 0x100;
  m_dsp.ResetSoundDSP();
  EXPECT_EQ(State().pm[5], 0u);
  EXPECT_EQ(State().ext[7], 0u);
  EXPECT_EQ(State().dm[9], 0u);
  EXPECT_EQ(State().icntl, 0u);
  EXPECT_EQ(State().dag[2].i, 0u);
  EXPECT_EQ(State().clockMHz, 10.0);
  // Reading the command back through 0x3400 shows that the board's memory handlers are still
  // attached after the memory was cleared.
  m_board.WriteCommandLatch(0x42);
  EXPECT_EQ(m_dsp.Core().ReadDataMemory(0x3400), 0x42);
}

TEST_F(SoundDSPTest, OneCycleRunsOneInstruction)
{
  EXPECT_EQ(RunProgram({"AR = AY1 + 1", "AR = AY1 + 1"}, 1), 1u);
  EXPECT_EQ(State().pc, 1u);
  EXPECT_EQ(State().cycles, 0u);
  EXPECT_EQ(State().cycleTarget, 0u);
}

TEST_F(SoundDSPTest, PcFromTheTopFetchesNops)
{
  State().pc = 0x2000;
  State().bank.ar = 7;
  // Fetches from 0x2000 on do not wrap into real program words: five cycles only move the PC to
  // 0x2005 and leave AR alone.
  EXPECT_EQ(m_dsp.RunSoundDSPUntil(5), 5u);
  EXPECT_EQ(State().pc, 0x2005u);
  EXPECT_EQ(State().bank.ar, 7);
  State().pc = 0x1FFF; // the last external word runs; the next fetch is past the top
  State().ext[0x7FF] = AssembleProgram({"AR = AY1 + 1"})[0];
  State().bank.ay1 = 1;
  m_dsp.RunSoundDSPUntil(2);
  EXPECT_EQ(State().bank.ar, 2);
  EXPECT_EQ(State().pc, 0x2001u);
}

TEST_F(SoundDSPTest, InterruptCheckTakesTheFirstRequestedSourceWhenEnabled)
{
  struct SCase
  {
    const char* what;
    uint32_t imask, icntl, lines, latched;
    uint32_t pc;      // 0x50 when nothing is taken
    uint32_t imaskAfter;
    uint32_t latchedAfter;
  };
  // The sources are tried in a fixed order: IRQ2, SPORT0 transmit, SPORT0 receive, IRQ1, IRQ0,
  // timer. The first one requested decides, so if it is masked a lower one is not taken either.
  // With nesting on (ICNTL bit 4) the entry keeps only the enables above the source: IRQ0 turns
  // 0x3F into 0x3C.
  const SCase cases[] = {
      {"masked IRQ2 blocks the timer", 0x01, 0x04, 0, 0x24, 0x50, 0x01, 0x24},
      {"level IRQ2 with a clear latch", 0x20, 0x00, 0x4, 0x00, 0x0004, 0x00, 0x00},
      {"edge IRQ2 ignores the line", 0x20, 0x04, 0x4, 0x00, 0x50, 0x20, 0x00},
      {"nested SPORT0 transmit", 0x3F, 0x10, 0, 0x10, 0x0008, 0x20, 0x00},
      {"nested SPORT0 receive", 0x3F, 0x10, 0, 0x08, 0x000C, 0x30, 0x00},
      {"IRQ1 edge, nesting off", 0x04, 0x02, 0, 0x02, 0x0010, 0x00, 0x00},
      {"nested IRQ0 level", 0x3F, 0x10, 0x1, 0x00, 0x0014, 0x3C, 0x00},
      {"nested timer", 0x3F, 0x10, 0, 0x20, 0x0018, 0x3E, 0x00},
      {"IRQ2 clears everything, nested", 0x3F, 0x14, 0, 0x04, 0x0004, 0x00, 0x00},
      {"priority: IRQ2 before IRQ1", 0x24, 0x06, 0, 0x06, 0x0004, 0x00, 0x02},
      {"masked SPORT0 blocks IRQ1", 0x04, 0x02, 0, 0x12, 0x50, 0x04, 0x12},
      {"IRQ2's enable is not SPORT0's", 0x24, 0x02, 0, 0x12, 0x50, 0x24, 0x12},
      {"nothing requested", 0x3F, 0x00, 0, 0x00, 0x50, 0x3F, 0x00},
  };
  for (const SCase& c : cases)
  {
    // Empties the PC stack of the previous row, since the depth check below counts from zero.
    m_dsp.ResetSoundDSPRegisters();
    State().pc = 0x50;
    State().imask = c.imask;
    State().icntl = c.icntl;
    State().irqLines = c.lines;
    State().irqLatched = c.latched;
    m_dsp.CheckSoundDSPInterrupts();
    EXPECT_EQ(State().pc, c.pc) << c.what;
    EXPECT_EQ(State().imask, c.imaskAfter) << c.what;
    EXPECT_EQ(State().irqLatched, c.latchedAfter) << c.what;
    EXPECT_EQ(State().pcStackDepth, c.pc == 0x50 ? 0 : 1) << c.what;
  }
}

TEST_F(SoundDSPTest, InterruptEntrySavesPcAndStatus)
{
  State().pc = 0x0123;
  State().astat = 0x01;
  State().imask = 0x21;
  State().mstat = 0x10;
  State().irqLatched = 0x4;
  State().icntl = 0x4;
  m_dsp.CheckSoundDSPInterrupts();
  EXPECT_EQ(State().pc, 4u);
  EXPECT_EQ(State().imask, 0u);
  EXPECT_EQ(State().mstat, 0x10u);
  ASSERT_EQ(State().pcStackDepth, 1);
  EXPECT_EQ(State().pcStack[0], 0x0123u);
  ASSERT_EQ(State().statusStackDepth, 1);
  // One entry packs ASTAT from bit 32, IMASK from bit 16 and MSTAT at the bottom. IMASK is saved
  // as 0x21, its value before the entry cleared it, so that the return can restore it.
  EXPECT_EQ(State().statusStack[0], (uint64_t{0x01} << 32) | (0x21u << 16) | 0x10u);
  EXPECT_EQ(State().sstat & kSstatStatusEmpty, 0u);
}

TEST_F(SoundDSPTest, InterruptEntryWithFullStacksStillJumps)
{
  State().pcStackDepth = kADSPPCStackSize;
  State().statusStackDepth = kADSPStatusStackSize;
  State().sstat = 0;
  State().imask = 0x20;
  State().irqLatched = 0x4;
  State().icntl = 0x4;
  // Marks the top slot: a push onto the full stack must set the overflow bit and drop the value,
  // not overwrite this entry.
  State().statusStack[3] = 0xAAAA;
  m_dsp.CheckSoundDSPInterrupts();
  EXPECT_EQ(State().pc, 4u);
  EXPECT_EQ(State().sstat & (kSstatPCOverflow | kSstatStatusOverflow), kSstatPCOverflow | kSstatStatusOverflow);
  EXPECT_EQ(State().statusStack[3], 0xAAAAu);
  EXPECT_EQ(State().statusStackDepth, kADSPStatusStackSize);
}

TEST_F(SoundDSPTest, InterruptsAreTakenAtSliceStartOnly)
{
  LoadProgram(0, AssembleProgram({"AR = AY1 + 1", "AR = AY1 + 1", "AR = AY1 + 1"}));
  State().imask = 0x20;
  State().icntl = 0x04;
  OnEscape([](CKISoundDSP& dsp, uint32_t) { dsp.State().irqLatched |= 0x4; });
  State().pm[1] = 0x010000; // raises IRQ2 inside the slice
  State().pm[4] = 0; // the vector holds a NOP
  m_dsp.RunSoundDSPUntil(3);
  EXPECT_EQ(State().pc, 3u) << "a request raised mid-slice waits for the next slice";
  // Entering the interrupt uses none of the slice's cycles: the single cycle goes to the word at
  // vector 4, which leaves the PC at 5.
  m_dsp.RunSoundDSPUntil(1);
  EXPECT_EQ(State().pc, 5u) << "taken at the start of the next slice, then the vector's word runs";
}

TEST_F(SoundDSPTest, DoLoopCountsDownAndRestoresTheOuterCount)
{
  // CNTR = 3 pushes the old count (5); the body runs three times and the pop brings 5 back.
  State().cntr = 5;
  // The budget is one cycle for each of the two set-up words, three passes over two body words and
  // one for the NOP, 9 in total. AY1 rises by one per pass, so it counts the passes.
  RunProgram({"CNTR = 3", "DO 0x0003 UNTIL CE", "AR = AY1 + 1", "AY1 = AR", "NOP"}, 2 + 3 * 2 + 1);
  EXPECT_EQ(State().bank.ay1, 3);
  EXPECT_EQ(State().cntr, 5u);
  EXPECT_EQ(State().pc, 5u);
  EXPECT_EQ(State().loopEnd, 0xFFFFu);
  EXPECT_EQ(State().pcStackDepth, 0);
  EXPECT_EQ(State().loopStackDepth, 0);
  EXPECT_EQ(State().countStackDepth, 0);
  EXPECT_EQ(State().sstat & (kSstatLoopEmpty | kSstatPCEmpty), kSstatLoopEmpty | kSstatPCEmpty);
}

TEST_F(SoundDSPTest, LoopEndWithAZeroCounterEndsWithoutTouchingTheCountStack)
{
  LoadProgram(0, AssembleProgram({"DO 0x0001 UNTIL CE", "AR = AY1 + 1", "NOP"}));
  m_dsp.RunSoundDSPUntil(1);
  // Set only after the DO has run, so the loop end meets a zero counter. It must leave the loop
  // without decrementing, which would wrap, and without popping 0x77.
  State().cntr = 0;
  State().countStackDepth = 1;
  State().countStack[0] = 0x77;
  m_dsp.RunSoundDSPUntil(1);
  EXPECT_EQ(State().pc, 2u);
  EXPECT_EQ(State().cntr, 0u);
  EXPECT_EQ(State().countStackDepth, 1);
}

// Termination codes are given as numbers: the loop end tests the code's own condition, so code 0
// repeats while EQ holds (the family's UNTIL NE) and code 1 while NE holds.
TEST_F(SoundDSPTest, LoopTerminationConditions)
{
  struct SCase
  {
    const char* what;
    uint32_t code;
    uint32_t astat;
    bool repeats;
  };
  const SCase cases[] = {
      {"code 15 repeats for ever", 15, 0x00, true},
      {"code 0 repeats while AZ", 0, 0x01, true},
      {"code 0 ends without AZ", 0, 0x00, false},
      {"code 1 ends with AZ", 1, 0x01, false},
      {"code 1 repeats without AZ", 1, 0x00, true},
      {"code 8 repeats while AC", 8, 0x08, true},
      {"code 12 ends without MV", 12, 0x00, false},
  };
  for (const SCase& c : cases)
  {
    m_dsp.ResetSoundDSPRegisters();
    // The loop body is the single word at address 1, so one more cycle decides the result: PC 1
    // means another pass, PC 2 means the loop has ended.
    LoadProgram(0, {adspenc::DoUntil(1, static_cast<adspenc::ECondition>(c.code)), adspenc::Nop(), adspenc::Nop()});
    m_dsp.RunSoundDSPUntil(1);
    State().astat = c.astat; // the NOP body leaves ASTAT alone
    m_dsp.RunSoundDSPUntil(1);
    EXPECT_EQ(State().pc, c.repeats ? 1u : 2u) << c.what;
    EXPECT_EQ(State().loopEnd, c.repeats ? 1u : 0xFFFFu) << c.what;
  }
}

TEST_F(SoundDSPTest, NestedLoopEndRestoresTheOuterLoop)
{
  // The outer loop ends at 4 and the inner one at 2. When the inner loop finishes, its end address
  // and condition are replaced by the outer loop's, 4 and code 15, and one entry stays on both
  // stacks.
  LoadProgram(0, {adspenc::DoUntil(4, adspenc::kAlways), adspenc::DoUntil(2, adspenc::kEq), adspenc::Nop(),
                  adspenc::Nop(), adspenc::Nop()});
  m_dsp.RunSoundDSPUntil(3); // both DOs and the inner body, which ends (AZ clear)
  EXPECT_EQ(State().pc, 3u);
  EXPECT_EQ(State().loopEnd, 4u);
  EXPECT_EQ(State().loopCondition, 15u);
  EXPECT_EQ(State().loopStackDepth, 1);
  EXPECT_EQ(State().pcStackDepth, 1);
}

TEST_F(SoundDSPTest, LoopEndWithAnEmptyLoopStackKeepsTheLoopRegisters)
{
  // The loop registers are set by hand without a DO, so the end of the loop finds nothing to pop:
  // the PC moves on and loopEnd stays 2.
  State().loopEnd = 2;
  State().loopCondition = 0; // AZ clear: ends
  State().pc = 2;
  m_dsp.RunSoundDSPUntil(1);
  EXPECT_EQ(State().pc, 3u);
  EXPECT_EQ(State().loopEnd, 2u);
  EXPECT_EQ(State().loopStackDepth, 0);
}

TEST_F(SoundDSPTest, SliceCountsEscapeCyclesAndCuts)
{
  struct SCase
  {
    const char* what;
    uint32_t target;
    uint32_t escapeAt; // PC of the escape word
    void (*action)(CKISoundDSP&, uint32_t);
    uint32_t returned;
  };
  // The escape word counts one cycle itself, so adding 1026 returns 1027 although the target was
  // 10. In the last row the first cut fixes the result at 3, and the later change of the cycle
  // count to 500 must not show in it.
  const SCase cases[] = {
      {"escape adding 1026 as the first word", 10, 0, [](CKISoundDSP& d, uint32_t) { d.State().cycles += 1026; }, 1027},
      {"cut by the sixth instruction", 1000, 5, [](CKISoundDSP& d, uint32_t) { d.CutSlice(); }, 6},
      {"cut by the first instruction", 1000, 0, [](CKISoundDSP& d, uint32_t) { d.CutSlice(); }, 1},
      {"second cut keeps the first point", 1000, 2,
       [](CKISoundDSP& d, uint32_t)
       {
         d.CutSlice();
         d.State().cycles = 500;
         d.CutSlice();
       },
       3},
  };
  for (const SCase& c : cases)
  {
    m_dsp.ResetSoundDSPRegisters();
    // Fills the program with NOPs and removes the escape word of the previous row.
    std::fill(std::begin(State().pm), std::end(State().pm), 0);
    State().pm[c.escapeAt] = 0x010000;
    OnEscape(c.action);
    EXPECT_EQ(m_dsp.RunSoundDSPUntil(c.target), c.returned) << c.what;
    EXPECT_EQ(State().earlyExits, 0u) << c.what;
    EXPECT_FALSE(m_dsp.IsRunning()) << c.what;
  }
}

TEST_F(SoundDSPTest, CutOutsideASliceDoesNothing)
{
  // With no slice running there is nothing to shorten, and a cut recorded here would falsify the
  // count of the next slice.
  m_dsp.CutSlice();
  EXPECT_EQ(State().earlyExits, 0u);
  EXPECT_EQ(State().cycles, 0u);
}

TEST_F(SoundDSPTest, RunToTimeRoundsToCyclesAndAdvancesTime)
{
  struct SCase
  {
    double time, target;
    double after;
    uint32_t pcAfter;
  };
  // The cycle count is the remaining time x 10 + 0.5, truncated, and at least 1. Time then
  // advances by the cycles run, not to the target: 0.05 becomes one cycle and ends at 0.1.
  const SCase cases[] = {
      {0.0, 1.0, 1.0, 10},   // ten cycles at 10 MHz
      {0.0, 0.05, 0.1, 1},   // rounds to 1 cycle
      {0.0, 0.01, 0.1, 1},   // below one cycle still runs one
      {2.0, 1.0, 2.0, 0},    // already past the target
      {0.0, 0.26, 0.3, 3},   // 2.6 + 0.5 truncates to 3
  };
  for (const SCase& c : cases)
  {
    m_dsp.ResetSoundDSPRegisters();
    std::fill(std::begin(State().pm), std::end(State().pm), 0);
    double time = c.time;
    EXPECT_DOUBLE_EQ(m_dsp.RunToTime(&time, c.target), c.after) << c.target;
    EXPECT_DOUBLE_EQ(time, c.after);
    EXPECT_EQ(State().pc, c.pcAfter) << c.target;
  }
}

TEST_F(SoundDSPTest, CurrentTimeInsideASlice)
{
  // The time is stored as hundredths in a spare state field because the handler cannot capture a
  // variable. Three finished cycles of 0.1 microseconds on top of 5.0 give 5.3, so 530.
  OnEscape([](CKISoundDSP& d, uint32_t) { d.State().reserved1 = static_cast<uint32_t>(d.CurrentTime(5.0) * 100); });
  State().pm[3] = 0x010000;
  EXPECT_DOUBLE_EQ(m_dsp.CurrentTime(5.0), 5.0);
  m_dsp.RunSoundDSPUntil(10);
  EXPECT_EQ(State().reserved1, 530u) << "three cycles done before the fourth word";
}

TEST_F(SoundDSPTest, BadClockFromAStateStillMovesTime)
{
  const double clocks[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
  for (double clock : clocks)
  {
    State().clockMHz = clock;
    double time = 0.0;
    m_dsp.RunToTime(&time, 1.0);
    // A zero, negative or non-finite clock cannot be turned into a cycle length; time must still
    // reach the target, or a caller that waits for it would loop for ever.
    EXPECT_DOUBLE_EQ(time, 1.0) << clock;
  }
}

TEST_F(SoundDSPTest, CommandHandshakeThroughAProgram)
{
  // Wait for IRQ2, read the latch, reply with the command plus one, return.
  LoadProgram(0, AssembleProgram({"IMASK = 0x20", "JUMP 0x0001"}));
  // This is the handler at IRQ2's vector, address 4. Its read of 0x3400 takes the command and its
  // write to the same address sets the reply latch.
  LoadProgram(4, AssembleProgram({"AY0 = DM(0x3400)", "AR = AY0 + 1", "DM(0x3400) = AR", "RTI"}));
  State().icntl = 0x04;
  // The first slice must run before the command is sent, so that IMASK is set and the program
  // already waits in its jump to itself.
  m_dsp.RunSoundDSPUntil(20);
  m_board.WriteCommandLatch(0x0041);
  EXPECT_FALSE(m_board.CommandTaken());
  m_dsp.RunSoundDSPUntil(20);
  EXPECT_TRUE(m_board.CommandTaken());
  EXPECT_EQ(m_board.Block().replyLatch, 0x0042);
  EXPECT_EQ(m_board.Block().status & kKISoundStatusNoReply, 0u);
  EXPECT_EQ(State().imask, 0x20u) << "RTI restores IMASK";
}
} // namespace
