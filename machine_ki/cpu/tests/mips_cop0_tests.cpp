// Reset, COP0 registers and their side effects, exceptions, interrupts, eret and the timer.
#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace enc;

namespace
{
constexpr uint64_t kSext(uint32_t v)
{
  return static_cast<uint64_t>(static_cast<int32_t>(v));
}

class MipsCop0Test : public ::testing::Test
{
protected:
  void Exec(uint32_t word, uint32_t address = 0x80001000)
  {
    m_board.State().pc = address + 4;
    mips::ExecutePrimary(m_board.Cpu(), word);
  }
  uint64_t ReadCop0(uint32_t reg)
  {
    Exec(Dmfc0(8, reg));
    return m_board.State().gpr[8];
  }
  uint64_t& Cop0(uint32_t reg) { return m_board.State().cop0[reg]; }
  /// Kernel mode with interrupts off and the RAM vectors (BEV, ERL and EXL clear).
  void EnterPlainKernelMode() { m_board.Cpu().WriteCop0Register(mips::kCop0Status, 0); }
  CTestBoard m_board;
};

TEST_F(MipsCop0Test, ResetState)
{
  const SMIPSState& s = m_board.State();
  EXPECT_EQ(s.pc, 0xBFC00000u);
  EXPECT_EQ(s.delayTarget, kMIPSNoTarget);
  EXPECT_EQ(Cop0(mips::kCop0Status), 0x400004u);
  EXPECT_EQ(Cop0(mips::kCop0Compare), 0xFFFFFFFFu);
  EXPECT_EQ(Cop0(mips::kCop0PRId), 0x2000u);
  EXPECT_EQ(Cop0(mips::kCop0Config), 0x264B0u);
  EXPECT_EQ(ReadCop0(mips::kCop0Count), 0u);
  EXPECT_EQ(s.lowestMappedPage, 0x80000u);
  EXPECT_EQ(s.highestMappedPage, 0xBFFFFu);
  EXPECT_EQ(s.pageRuns[96].first, 0x80001u);
  EXPECT_EQ(s.pageRuns[97].count, 0x20000u);
  // kseg0 and kseg1 reach the same physical word; the user segment is unmapped.
  m_board.WriteWord(0x1000, 0x12345678);
  EXPECT_EQ(mips::Load<4>(m_board.Cpu(), 0x80001000), 0x12345678u);
  EXPECT_EQ(mips::Load<4>(m_board.Cpu(), 0xA0001000), 0x12345678u);
  EXPECT_EQ(mips::Load<4>(m_board.Cpu(), 0x00001000), 0u);
}

TEST_F(MipsCop0Test, WriteSideEffects)
{
  CMIPSCpu& cpu = m_board.Cpu();
  cpu.WriteCop0Register(mips::kCop0PRId, 5);
  EXPECT_EQ(Cop0(mips::kCop0PRId), 0x2000u);
  cpu.WriteCop0Register(mips::kCop0Config, 0xFFFFFFFF);
  EXPECT_EQ(Cop0(mips::kCop0Config), 0x264B7u);
  Cop0(mips::kCop0Cause) = 0x8400;
  cpu.WriteCop0Register(mips::kCop0Cause, 0x7C); // IP bits keep their value
  EXPECT_EQ(Cop0(mips::kCop0Cause), 0x847Cu);
  EXPECT_FALSE(cpu.WriteCop0Register(32, 1));
  EXPECT_FALSE(cpu.WriteCop0Register(0xFFFFFFFF, 1));
  EXPECT_TRUE(cpu.WriteCop0Register(31, 9));
  EXPECT_EQ(Cop0(31), 9u);
  // mtc0 takes the low word sign-extended; mfc0 gives the low word sign-extended, dmfc0 all.
  m_board.State().gpr[9] = 0x0000000180000000;
  Exec(Mtc0(9, 14));
  EXPECT_EQ(Cop0(14), 0xFFFFFFFF80000000u);
  Cop0(14) = 0x123456789;
  Exec(Mfc0(10, 14));
  EXPECT_EQ(m_board.State().gpr[10], 0x23456789u);
  EXPECT_EQ(ReadCop0(14), 0x123456789u);
}

TEST_F(MipsCop0Test, CountAndItsStall)
{
  SMIPSState& s = m_board.State();
  s.budget = 1000;
  m_board.Cpu().WriteCop0Register(mips::kCop0Count, 100);
  s.executed += 40;
  EXPECT_EQ(ReadCop0(mips::kCop0Count), 120u);
  EXPECT_EQ(s.executed, 104u); // the read stalls 64 cycles
  s.executed = 990;
  ReadCop0(mips::kCop0Count);
  EXPECT_EQ(s.executed, 999u); // but never past the slice's last cycle
  // A source that already ended the slice is not undone by the stall.
  s.executed = 1000;
  ReadCop0(mips::kCop0Count);
  EXPECT_EQ(s.executed, 1000u);
  s.executed = 1500;
  ReadCop0(mips::kCop0Cause);
  EXPECT_EQ(s.executed, 1500u);
  s.executed = 10; // Cause outside a spin-wait stalls like Count
  ReadCop0(mips::kCop0Cause);
  EXPECT_EQ(s.executed, 74u);
  // Count is zero-extended by dmfc0 and sign-extended by mfc0; r0 as destination does nothing.
  m_board.Cpu().WriteCop0Register(mips::kCop0Count, 0x80000000);
  s.executed = 0;
  s.countBase = s.totalExecuted - 0x100000000ull;
  EXPECT_EQ(ReadCop0(mips::kCop0Count), 0x80000000u);
  uint32_t before = s.executed;
  Exec(Mfc0(0, mips::kCop0Count));
  EXPECT_EQ(s.executed, before);
  s.executed = 0;
  Exec(Mfc0(8, mips::kCop0Count));
  EXPECT_EQ(s.gpr[8], 0xFFFFFFFF80000000u);
}

TEST_F(MipsCop0Test, RandomStaysAValidIndex)
{
  SMIPSState& s = m_board.State();
  for (uint64_t wired : {0u, 8u, 47u, 48u, 60u, 63u})
  {
    Cop0(mips::kCop0Wired) = wired;
    for (uint32_t t = 0; t < 64; ++t)
    {
      s.executed = t;
      uint64_t r = ReadCop0(mips::kCop0Random);
      // (t & 31) + 48 - Wired, kept to 0..47 even when Wired passes 48.
      int64_t raw = static_cast<int64_t>(t & 31) + 48 - static_cast<int64_t>(wired);
      EXPECT_EQ(r, static_cast<uint64_t>(std::clamp<int64_t>(raw, 0, 47))) << "wired " << wired;
    }
  }
}

TEST_F(MipsCop0Test, CompareSchedulesTheTimer)
{
  SMIPSState& s = m_board.State();
  m_board.m_cpuTime = 50.0;
  Cop0(mips::kCop0Cause) = 0x8000;
  m_board.m_events.push_back({999.0, CTestBoard::kCompareEventId, 0});
  // Count is 0 here (no cycles yet): Compare 10 is 20 cycles, 0.2 microseconds at 100 MHz.
  s.gpr[9] = 10;
  Exec(Mtc0(9, mips::kCop0Compare));
  EXPECT_EQ(Cop0(mips::kCop0Cause), 0u); // IP7 cleared
  ASSERT_EQ(m_board.m_events.size(), 1u);
  EXPECT_EQ(m_board.m_events[0].id, CTestBoard::kCompareEventId);
  EXPECT_DOUBLE_EQ(m_board.m_events[0].time, 50.2);
  // Compare equal to Count fires at once; one just behind fires after almost 2^33 cycles.
  s.gpr[9] = 0;
  Exec(Mtc0(9, mips::kCop0Compare));
  ASSERT_EQ(m_board.m_events.size(), 1u);
  EXPECT_DOUBLE_EQ(m_board.m_events[0].time, 50.0);
  s.gpr[9] = 0xFFFFFFFF;
  Exec(Mtc0(9, mips::kCop0Compare));
  EXPECT_DOUBLE_EQ(m_board.m_events[0].time, 50.0 + 2.0 * 0xFFFFFFFF / 100.0);
  EXPECT_EQ(Cop0(mips::kCop0Compare), 0xFFFFFFFFu); // stored zero-extended
}

TEST_F(MipsCop0Test, TimerEndsTheSliceAndInterrupts)
{
  // A counting loop at 0x80001000; the vector at 0x80000180 spins in its own loop.
  m_board.WriteWords(0x1000, {Addiu(8, 8, 1), Branch(4, 0, 0, 0x80001004, 0x80001000), kNop});
  m_board.WriteWords(0x180, {Addiu(9, 9, 1), Branch(4, 0, 0, 0x80000184, 0x80000180), kNop});
  SMIPSState& s = m_board.State();
  s.pc = 0x80001000;
  m_board.Cpu().WriteCop0Register(mips::kCop0Status, 0x8001); // IE, IM7
  s.gpr[10] = 30;
  m_board.Cpu().WriteCop0Register(mips::kCop0Compare, 30); // Count 30 = cycle 60
  ASSERT_EQ(m_board.m_events.size(), 1u);
  // The timer is an event: a slice does not see it by itself (the three-word run overshoots).
  EXPECT_EQ(m_board.Cpu().RunMIPS(1000), 1002u);
  EXPECT_EQ(Cop0(mips::kCop0Cause) & 0x8000, 0u);
  // Through the scheduler: the slice stops at the event; the timer ends the next one early.
  m_board.Cpu().ResetMIPS();
  m_board.m_events.clear();
  m_board.m_cpuTime = 0;
  s.pc = 0x80001000;
  m_board.Cpu().WriteCop0Register(mips::kCop0Status, 0x8001);
  m_board.Cpu().WriteCop0Register(mips::kCop0Compare, 30);
  m_board.SyncToTime(m_board.m_events.back().time);
  EXPECT_TRUE(m_board.FireDueEvent());
  EXPECT_EQ(Cop0(mips::kCop0Cause) & 0x8000, 0x8000u);
  EXPECT_NE(s.pc, 0x80000180u);
  m_board.Cpu().RunMIPS(10);
  EXPECT_EQ(Cop0(mips::kCop0Status) & 2, 2u);   // EXL
  EXPECT_EQ(Cop0(mips::kCop0Cause) & 0x7C, 0u); // interrupt code
  EXPECT_GT(s.gpr[9], 0u);                      // the vector ran
}

TEST_F(MipsCop0Test, TimerInsideASliceReportsTheCountReached)
{
  // A loop of five words storing to an I/O register; the timer fires from the third store.
  m_board.WriteWords(0x1000, {Sw(0, 20, 0x100), Addiu(8, 8, 1), Sw(0, 20, 0x100), Addiu(8, 8, 1),
                              Branch(4, 0, 0, 0x80001010, 0x80001000), kNop});
  SMIPSState& s = m_board.State();
  s.pc = 0x80001000;
  s.gpr[20] = kSext(0xB0000000);
  uint32_t seenAtFire = 0;
  m_board.m_ioHook = [&](const CTestBoard::SIoAccess& a)
  {
    if (m_board.m_ioLog.size() == 3)
    {
      seenAtFire = a.executed;
      m_board.Cpu().OnCompareTimer();
    }
  };
  uint32_t used = m_board.Cpu().RunMIPS(1000);
  EXPECT_EQ(seenAtFire, 6u);
  EXPECT_EQ(used, 7u);
  // The run completes: the loop's last words ran after the event.
  EXPECT_EQ(s.pc, 0x80001000u);
  EXPECT_EQ(s.gpr[8], 4u);
  EXPECT_EQ(s.totalExecuted, 7u);
  EXPECT_EQ(s.budget, 0u);
  EXPECT_EQ(s.earlyEnd, 0u);
  // A second firing while IP7 is still set changes nothing.
  s.budget = 100;
  m_board.Cpu().OnCompareTimer();
  EXPECT_EQ(s.earlyEnd, 0u);
  s.budget = 0;
}

TEST_F(MipsCop0Test, SyscallInADelaySlotCompletesTheBranchFirst)
{
  EnterPlainKernelMode();
  m_board.WriteWords(0x1000, {Branch(4, 0, 0, 0x80001000, 0x80001100), kSyscall});
  m_board.WriteWords(0x180, {Branch(4, 0, 0, 0x80000180, 0x80000180), kNop});
  SMIPSState& s = m_board.State();
  s.pc = 0x80001000;
  m_board.Cpu().RunMIPS(2);
  EXPECT_EQ(Cop0(mips::kCop0EPC), 0x80001100u);
  EXPECT_EQ(Cop0(mips::kCop0Cause), 8u << 2); // code 8, BD clear
  EXPECT_EQ(Cop0(mips::kCop0Status) & 2, 2u);
  EXPECT_EQ(s.pc, 0x80000180u);
}

TEST_F(MipsCop0Test, SoftwareInterruptIgnoresEnables)
{
  SMIPSState& s = m_board.State();
  // Reset state: ERL and BEV set, IE clear; the write still enters the (boot) vector.
  s.gpr[8] = 0x100;
  Exec(Mtc0(8, mips::kCop0Cause), 0xBFC00010);
  EXPECT_EQ(s.pc, 0xBFC00380u);
  EXPECT_EQ(Cop0(mips::kCop0EPC), 0xBFC00014u);
  EXPECT_EQ(Cop0(mips::kCop0Status) & 2, 2u);
  EXPECT_EQ(Cop0(mips::kCop0Cause) & 0x7C, 0u); // ExcCode 0: an interrupt
  // With EXL already set EPC stays, but pc still moves to the vector.
  Exec(Mtc0(8, mips::kCop0Cause), 0xBFC00100);
  EXPECT_EQ(Cop0(mips::kCop0EPC), 0xBFC00014u);
  EXPECT_EQ(s.pc, 0xBFC00380u);
}

TEST_F(MipsCop0Test, PendingInterruptsAndEret)
{
  SMIPSState& s = m_board.State();
  CMIPSCpu& cpu = m_board.Cpu();
  Cop0(mips::kCop0Cause) = 0x400;                  // line 2
  cpu.WriteCop0Register(mips::kCop0Status, 0x405); // IE with ERL: nothing taken
  EXPECT_EQ(Cop0(mips::kCop0Status) & 2, 0u);
  s.pc = 0x80002000;
  cpu.WriteCop0Register(mips::kCop0Status, 0x401); // ERL cleared: taken at once
  EXPECT_EQ(s.pc, 0x80000180u);
  EXPECT_EQ(Cop0(mips::kCop0EPC), 0x80002000u);
  // eret returns through EPC, clears EXL and llBit, ignores ERL, then checks again.
  Cop0(mips::kCop0Cause) = 0;
  Cop0(mips::kCop0Status) |= 4; // ERL
  s.llBit = 1;
  Exec(kEret, 0x80000180);
  EXPECT_EQ(s.pc, 0x80002000u);
  EXPECT_EQ(Cop0(mips::kCop0Status), 0x405u);
  EXPECT_EQ(s.llBit, 0u);
  Cop0(mips::kCop0Status) = 0x403; // EXL set, line pending: eret clears EXL and takes it
  Cop0(mips::kCop0Cause) = 0x400;
  Exec(kEret, 0x80000180);
  EXPECT_EQ(s.pc, 0x80000180u);
  EXPECT_EQ(Cop0(mips::kCop0EPC), 0x80002000u);
  // A slice starts with the check too.
  Cop0(mips::kCop0Status) = 0x401;
  s.pc = 0x80003000;
  m_board.WriteWords(0x180, {Branch(4, 0, 0, 0x80000180, 0x80000180), kNop});
  cpu.RunMIPS(4);
  EXPECT_EQ(Cop0(mips::kCop0EPC), 0x80003000u);
}

TEST_F(MipsCop0Test, ExceptionEntryCompletesAtMostOneDelaySlot)
{
  SMIPSState& s = m_board.State();
  EnterPlainKernelMode();
  // A branch to itself sits in the delay slot of a pending branch: entry must not hang.
  m_board.WriteWords(0x1000, {Branch(4, 0, 0, 0x80001000, 0x80001000)});
  s.pc = 0x80001000;
  s.delayTarget = 0x80001000;
  uint32_t before = s.executed;
  m_board.Cpu().EnterMIPSException(0);
  EXPECT_EQ(s.executed, before + 1);
  EXPECT_EQ(s.pc, 0x80000180u);
  EXPECT_EQ(s.delayTarget, kMIPSNoTarget);
  EXPECT_EQ(Cop0(mips::kCop0EPC), 0x80001000u);
}

TEST_F(MipsCop0Test, UnknownCop0FunctionIsReservedInstruction)
{
  EnterPlainKernelMode();
  Exec((16u << 26) | (1u << 25) | 0x3F);
  EXPECT_EQ(Cop0(mips::kCop0Cause) & 0x7C, 10u << 2);
  EXPECT_EQ(m_board.State().pc, 0x80000180u);
  // tlbr, tlbwr and tlbp only log.
  for (uint32_t fn : {1u, 6u, 8u})
  {
    m_board.State().pc = 0;
    Exec((16u << 26) | (1u << 25) | fn);
    EXPECT_EQ(m_board.State().pc, 0x80001004u);
  }
  ASSERT_EQ(m_board.m_log.size(), 3u);
  EXPECT_EQ(m_board.m_log[0].second, "tlbr unimplemented\n");
  EXPECT_EQ(m_board.m_log[2].first, 2);
}
} // namespace
