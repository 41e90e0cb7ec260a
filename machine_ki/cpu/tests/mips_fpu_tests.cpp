// The floating-point unit: every arithmetic table in both register models, the move model's
// quirks, compares and bc1x, the conversions' rounding, and the latency marks.
#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>

using namespace enc;

namespace
{
// Runs single encoded words through mips::ExecutePrimary on a test board and checks the
// floating-point state they leave behind. Tables list operand bits and expected bits, and most
// tests repeat them with the FR bit of Status set and clear, because that bit changes where a
// register lives. The fixture computes register positions itself, so a mapping mistake in the core
// cannot hide in the expectations. Board state carries over from one table row to the next within
// a test, so each loop first resets what its checks depend on.
constexpr uint32_t kCodeAddress = 0x80001000;
constexpr uint64_t kFR = 1ull << 26;
// The two halves differ, so writing or moving either one changes the slot.
constexpr uint64_t kFill = 0x5A5A5A5AA5A5A5A5ull;

// True for the 64-bit formats, double and long. Single and word operands take half a slot when FR
// is clear.
bool Wide(uint32_t fmt)
{
  return fmt == kFmtD || fmt == kFmtL;
}

// Registers per model: with FR clear, single fs = 3 is the high word of slot 2 and fd = 7 the
// high word of slot 6, so a result written to the wrong half shows.
struct SRegs
{
  uint32_t fd, fs, ft;
};
// The three registers fall in different slots in each set, so writing the result cannot destroy an
// operand. With FR clear, 64-bit sources need even numbers. A 32-bit source with a 64-bit result
// still gets fd = 7, and the result is then expected to fill slot 6.
SRegs RegsFor(bool fr, bool wideSource)
{
  if (fr)
    return {5, 3, 4};
  return wideSource ? SRegs{6, 2, 4} : SRegs{7, 3, 4};
}

class MipsFpuTest : public ::testing::Test
{
protected:
  // Changes bit 26 only and keeps the rest of Status.
  void SetFR(bool fr)
  {
    uint64_t& status = m_board.State().cop0[mips::kCop0Status];
    status = fr ? (status | kFR) : (status & ~kFR);
  }
  /// Runs one word as the loop would: pc holds the next address, and the word costs a cycle.
  void Step(uint32_t word, uint32_t address = kCodeAddress)
  {
    // Set before the word runs, because a branch-likely that is not taken moves pc on by another
    // 4.
    m_board.State().pc = address + 4;
    mips::ExecutePrimary(m_board.Cpu(), word);
    // Stall cycles are added by the executed word itself; this is the one cycle the word costs in
    // any case.
    m_board.State().executed += 1;
  }
  uint64_t& Fpr(uint32_t slot) { return m_board.State().fpr[slot]; }

  // The test's own statement of where arithmetic finds a register in each model.
  uint64_t& Slot(bool fr, uint32_t n) { return Fpr(fr ? n : (n & ~1u)); }
  // With FR clear, register 3 is slot 2 shifted by 32 and register 2 is the same slot unshifted.
  // With FR set the value is at the bottom of its own slot.
  uint32_t Shift(bool fr, uint32_t n) { return fr ? 0 : (n & 1) * 32; }
  void PutWord(bool fr, uint32_t n, uint32_t v)
  {
    uint32_t s = Shift(fr, n);
    // Clears the 32-bit half and puts the new value in, leaving the other half as it was. The
    // value is widened first, since shifting a 32-bit integer by 32 is undefined.
    Slot(fr, n) = (Slot(fr, n) & ~(0xFFFFFFFFull << s)) | (uint64_t{v} << s);
  }
  uint32_t GetWord(bool fr, uint32_t n) { return static_cast<uint32_t>(Slot(fr, n) >> Shift(fr, n)); }
  void PutOperands(bool fr, uint32_t fmt, SRegs r, uint64_t fs, uint64_t ft)
  {
    if (Wide(fmt))
    {
      Slot(fr, r.fs) = fs;
      Slot(fr, r.ft) = ft;
      return;
    }
    PutWord(fr, r.fs, static_cast<uint32_t>(fs));
    PutWord(fr, r.ft, static_cast<uint32_t>(ft));
  }

  // GoogleTest builds a new fixture, and with it a new board, for each TEST_F.
  CTestBoard m_board;
};

/// Width of an arithmetic result: the conversions name theirs; the rest keep the source's.
bool WideResult(uint32_t fmt, uint32_t funct)
{
  if (funct == 32 || funct == 36)
    return false;
  if (funct == 33 || funct == 37)
    return true;
  return Wide(fmt);
}

struct SArithCase
{
  const char* name;
  uint32_t fmt, funct;
  // Raw register bits. A 32-bit value sits in the low half with the upper half zero, because
  // GetWord's result is compared with the whole field.
  uint64_t fs, ft, expected;
};

// The rows for cvt.w and cvt.l add 0.5 and then cut toward zero: 2.5 becomes 3.0 and gives 3,
// while -1.7 becomes -1.2 and gives -1. The sum is taken in the source's format: the largest
// single below 0.5 plus 0.5 rounds up to 1.0 and gives 1, but the same value in double stays below
// 1 and gives 0.
constexpr SArithCase kArithCases[] = {
    {"add.s", kFmtS, 0, 0x3FC00000, 0x40100000, 0x40700000},
    {"sub.s subtracts ft from fs", kFmtS, 1, 0x3F800000, 0x40200000, 0xBFC00000},
    {"mul.s", kFmtS, 2, 0x40400000, 0xBF000000, 0xBFC00000},
    {"div.s rounds to nearest", kFmtS, 3, 0x3F800000, 0x40400000, 0x3EAAAAAB},
    {"div.s by zero gives infinity", kFmtS, 3, 0x3F800000, 0, 0x7F800000},
    {"sqrt.s", kFmtS, 4, 0x40000000, 0, 0x3FB504F3},
    {"abs.s clears the sign of a NaN", kFmtS, 5, 0xFFC00001, 0, 0x7FC00001},
    {"mov.s copies bits", kFmtS, 6, 0x12345678, 0, 0x12345678},
    {"neg.s flips the sign of a NaN", kFmtS, 7, 0x7FC00001, 0, 0xFFC00001},
    {"add.s keeps denormals", kFmtS, 0, 0x00000001, 0x00000001, 0x00000002},
    {"mul.s does not flush to zero", kFmtS, 2, 0x00800000, 0x3F000000, 0x00400000},
    {"add.d", kFmtD, 0, 0x3FB999999999999A, 0x3FC999999999999A, 0x3FD3333333333334},
    {"sub.d", kFmtD, 1, 0x3FF0000000000000, 0x3FB999999999999A, 0x3FECCCCCCCCCCCCD},
    {"mul.d", kFmtD, 2, 0x3FB999999999999A, 0x4008000000000000, 0x3FD3333333333334},
    {"div.d", kFmtD, 3, 0x3FF0000000000000, 0x4008000000000000, 0x3FD5555555555555},
    {"sqrt.d", kFmtD, 4, 0x4000000000000000, 0, 0x3FF6A09E667F3BCD},
    {"sqrt.d of a negative gives NaN", kFmtD, 4, 0xBFF0000000000000, 0, 0xFFF8000000000000},
    {"abs.d", kFmtD, 5, 0x8000000000000000, 0, 0},
    {"mov.d", kFmtD, 6, 0x0123456789ABCDEF, 0, 0x0123456789ABCDEF},
    {"neg.d", kFmtD, 7, 0, 0, 0x8000000000000000},
    {"cvt.s.w", kFmtW, 32, 0xFFFFFFFD, 0, 0xC0400000},
    {"cvt.d.w", kFmtW, 33, 0xFFFFFFFD, 0, 0xC008000000000000},
    {"cvt.d.s", kFmtS, 33, 0x3DCCCCCD, 0, 0x3FB99999A0000000},
    {"cvt.s.d rounds", kFmtD, 32, 0x3FB999999999999A, 0, 0x3DCCCCCD},
    {"cvt.s.l rounds to even", kFmtL, 32, 0x1000001, 0, 0x4B800000},
    {"cvt.d.l", kFmtL, 33, 0xFFFFFFFFFFFFFFFF, 0, 0xBFF0000000000000},
    {"cvt.d.d copies", kFmtD, 33, 0x3FB999999999999A, 0, 0x3FB999999999999A},
    {"cvt.w.s of -1.5 gives -1", kFmtS, 36, 0xBFC00000, 0, 0xFFFFFFFF},
    {"cvt.w.s of 2.5 gives 3", kFmtS, 36, 0x40200000, 0, 3},
    {"cvt.w.s of 2.4 gives 2", kFmtS, 36, 0x4019999A, 0, 2},
    {"cvt.w.s of -1.7 gives -1", kFmtS, 36, 0xBFD9999A, 0, 0xFFFFFFFF},
    {"cvt.w.s adds the half in single", kFmtS, 36, 0x3EFFFFFF, 0, 1},
    {"cvt.w.s saturates high", kFmtS, 36, 0x4F000000, 0, 0x7FFFFFFF},
    {"cvt.w.s saturates low", kFmtS, 36, 0xCF32D05E, 0, 0x80000000},
    {"cvt.w.s of NaN gives 0", kFmtS, 36, 0x7FC00000, 0, 0},
    {"cvt.l.s", kFmtS, 37, 0x501502F9, 0, 0x2540BE400},
    {"cvt.l.s of NaN gives 0", kFmtS, 37, 0xFFC00000, 0, 0},
    {"cvt.w.d adds the half in double", kFmtD, 36, 0x3FDFFFFFE0000000, 0, 0},
    {"cvt.w.d saturates at 2^31", kFmtD, 36, 0x41E0000000000000, 0, 0x7FFFFFFF},
    {"cvt.w.d of -1.5 gives -1", kFmtD, 36, 0xBFF8000000000000, 0, 0xFFFFFFFF},
    {"cvt.l.d", kFmtD, 37, 0x4202A05F20000000, 0, 0x2540BE400},
    {"cvt.l.d of -1.5 gives -1", kFmtD, 37, 0xBFF8000000000000, 0, 0xFFFFFFFFFFFFFFFF},
    {"cvt.l.d saturates at 2^63", kFmtD, 37, 0x43E0000000000000, 0, 0x7FFFFFFFFFFFFFFF},
    {"cvt.l.d saturates low", kFmtD, 37, 0xC3F0000000000000, 0, 0x8000000000000000},
    {"cvt.l.d of NaN gives 0", kFmtD, 37, 0x7FF8000000000001, 0, 0},
};

TEST_F(MipsFpuTest, ArithmeticTablesInBothModels)
{
  for (bool fr : {true, false})
    for (const SArithCase& c : kArithCases)
    {
      SCOPED_TRACE(std::string(c.name) + (fr ? " (FR set)" : " (FR clear)"));
      SetFR(fr);
      // Refilled for each case, so a result left by the previous one cannot pass for a correct
      // write.
      for (uint64_t& slot : m_board.State().fpr)
        slot = kFill;
      SRegs r = RegsFor(fr, Wide(c.fmt));
      PutOperands(fr, c.fmt, r, c.fs, c.ft);
      // Taken after the operands are in place. The target shares no slot with them, so this is
      // still the fill pattern.
      uint64_t before = Slot(fr, r.fd);
      // ft is a nonzero register number even for operations with one source, so the core has to
      // ignore that field there.
      Step(FpOp(c.fmt, c.funct, r.fd, r.fs, r.ft));
      if (WideResult(c.fmt, c.funct))
        EXPECT_EQ(Slot(fr, r.fd), c.expected);
      else
      {
        EXPECT_EQ(GetWord(fr, r.fd), c.expected);
        // A 32-bit result leaves the other half of its slot alone.
        uint64_t otherHalf = ~(0xFFFFFFFFull << Shift(fr, r.fd));
        EXPECT_EQ(Slot(fr, r.fd) & otherHalf, before & otherHalf);
      }
    }
}

struct SCompareCase
{
  const char* name;
  uint32_t fmt, cond;
  uint64_t fs, ft;
  bool expected;
};

// Single-precision bit patterns: a quiet NaN, 1.0 and 2.0.
constexpr uint64_t kNanS = 0x7FC00000, kOneS = 0x3F800000, kTwoS = 0x40000000;
// A NaN on either side makes the listed compares false, including the unordered ones c.un, c.ueq,
// c.ult and c.ule. Conditions 8 and up behave like the condition 8 lower. In the c.lt.d row the
// operands differ only in the last bit, so narrowing them to single would make them equal and the
// result false.
constexpr SCompareCase kCompareCases[] = {
    {"c.f is always false", kFmtS, 0, kOneS, kOneS, false},
    {"c.un is false even for NaN", kFmtS, 1, kNanS, kNanS, false},
    {"c.eq", kFmtS, 2, kOneS, kOneS, true},
    {"c.eq with NaN", kFmtS, 2, kNanS, kNanS, false},
    {"c.ueq acts ordered", kFmtS, 3, kNanS, kOneS, false},
    {"c.olt", kFmtS, 4, kOneS, kTwoS, true},
    {"c.olt reversed", kFmtS, 4, kTwoS, kOneS, false},
    {"c.ult acts ordered", kFmtS, 5, kNanS, kOneS, false},
    {"c.ole on equal", kFmtS, 6, kTwoS, kTwoS, true},
    {"c.ole reversed", kFmtS, 6, kTwoS, kOneS, false},
    {"c.ule acts ordered", kFmtS, 7, kOneS, kNanS, false},
    {"c.sf", kFmtS, 8, kOneS, kOneS, false},
    {"c.seq", kFmtS, 10, kOneS, kOneS, true},
    {"c.lt is c.olt", kFmtS, 12, kOneS, kTwoS, true},
    {"c.ngt is c.ole", kFmtS, 15, kOneS, kTwoS, true},
    {"c.eq.d of -0 and +0", kFmtD, 2, 0x8000000000000000, 0, true},
    {"c.lt.d compares in double", kFmtD, 12, 0x3FF0000000000000, 0x3FF0000000000001, true},
    {"c.le.d with NaN", kFmtD, 14, 0x7FF8000000000000, 0, false},
};

TEST_F(MipsFpuTest, ComparesSetOnlyTheirConditionCode)
{
  for (bool fr : {true, false})
    for (const SCompareCase& c : kCompareCases)
      for (uint32_t cc = 0; cc < 8; ++cc)
      {
        SCOPED_TRACE(std::string(c.name) + " cc " + std::to_string(cc) + (fr ? " (FR set)" : " (FR clear)"));
        SetFR(fr);
        SRegs r = RegsFor(fr, Wide(c.fmt));
        PutOperands(fr, c.fmt, r, c.fs, c.ft);
        // Start from the opposite value everywhere, so both a missed write and a stray one show.
        m_board.State().fpuCond = c.expected ? 0 : 0xFF;
        Step(FpCompare(c.fmt, c.cond, cc, r.fs, r.ft));
        // For condition code 3, a true compare must turn 0x00 into 0x08 and a false one must turn
        // 0xFF into 0xF7.
        EXPECT_EQ(m_board.State().fpuCond, c.expected ? (1u << cc) : (0xFFu & ~(1u << cc)));
      }
}

TEST_F(MipsFpuTest, Bc1ReadsItsConditionCode)
{
  // Far from both possible pc values. The encoded offset is (0x40 - 4) / 4 = 15 words from the
  // delay slot.
  constexpr uint32_t kTarget = kCodeAddress + 0x40;
  for (uint32_t cc = 0; cc < 8; ++cc)
    for (bool sense : {false, true})
      for (bool likely : {false, true})
        for (bool bit : {false, true})
        {
          SCOPED_TRACE("cc " + std::to_string(cc) + (sense ? " bc1t" : " bc1f") + (likely ? "l" : "") +
                       (bit ? " bit set" : " bit clear"));
          // Every other code holds the opposite value.
          m_board.State().fpuCond = bit ? (1u << cc) : (0xFFu & ~(1u << cc));
          // Cleared each time, or the target of an earlier taken branch would look like a result
          // of this one.
          m_board.State().delayTarget = kMIPSNoTarget;
          Step(Bc1(cc, sense, likely, kCodeAddress, kTarget));
          // bc1t branches on a set bit and bc1f on a clear one. A taken branch only records its
          // target in delayTarget; pc still points at the delay slot.
          bool taken = bit == sense;
          EXPECT_EQ(m_board.State().delayTarget, taken ? kTarget : kMIPSNoTarget);
          // A likely branch not taken skips its delay slot.
          EXPECT_EQ(m_board.State().pc, kCodeAddress + (!taken && likely ? 8u : 4u));
        }
}

struct SMoveCase
{
  const char* name;
  bool fr;
  uint32_t word; // integer register r2
  uint64_t gprIn;
  uint64_t gprOut;
  uint64_t slots[4]; // fpr 0..3 afterwards
};

// All eight halves differ, so a wrong slot or half is recognisable. The low word of slot 2 has its
// top bit set, which makes sign extension visible in mfc1; the low word of slot 3 does not.
constexpr uint64_t kS0 = 0xAAAAAAAABBBBBBBB, kS1 = 0xCCCCCCCCDDDDDDDD, kS2 = 0x1111111187654321,
                   kS3 = 0x3333333344444444;
// The low word has its top bit set and the upper half is all ones, so a zero-extended mtc1
// (0x80000001) is distinct from a copy of the full register.
constexpr uint64_t kG = 0xFFFFFFFF80000001;
// With FR clear, moves to and from an odd register use the low word of the even slot, not the high
// word as arithmetic does. A 32-bit mtc1 then keeps the slot's upper half, whereas with FR set it
// replaces the whole slot. The doubleword moves drop the low bit of the register number when FR is
// clear, so $f3 means slot 2.
constexpr SMoveCase kMoveCases[] = {
    {"mtc1 $f1 without FR writes the low word of slot 0",
     false,
     Mtc1(2, 1),
     kG,
     kG,
     {0xAAAAAAAA80000001, kS1, kS2, kS3}},
    {"mtc1 $f1 with FR zero-extends into slot 1", true, Mtc1(2, 1), kG, kG, {kS0, 0x80000001, kS2, kS3}},
    {"mfc1 $f3 without FR sign-extends the low word of slot 2",
     false,
     Mfc1(2, 3),
     0,
     0xFFFFFFFF87654321,
     {kS0, kS1, kS2, kS3}},
    {"mfc1 $f3 with FR reads slot 3", true, Mfc1(2, 3), 0, 0x44444444, {kS0, kS1, kS2, kS3}},
    {"dmtc1 $f3 without FR fills slot 2", false, Dmtc1(2, 3), kG, kG, {kS0, kS1, kG, kS3}},
    {"dmtc1 $f3 with FR fills slot 3", true, Dmtc1(2, 3), kG, kG, {kS0, kS1, kS2, kG}},
    {"dmfc1 $f1 without FR reads slot 0", false, Dmfc1(2, 1), 0, kS0, {kS0, kS1, kS2, kS3}},
    {"dmfc1 $f1 with FR reads slot 1", true, Dmfc1(2, 1), 0, kS1, {kS0, kS1, kS2, kS3}},
    {"cfc1 leaves rt alone", true, Cfc1(2, 31), 7, 7, {kS0, kS1, kS2, kS3}},
};

TEST_F(MipsFpuTest, MoveModel)
{
  for (const SMoveCase& c : kMoveCases)
  {
    SCOPED_TRACE(c.name);
    SetFR(c.fr);
    Fpr(0) = kS0, Fpr(1) = kS1, Fpr(2) = kS2, Fpr(3) = kS3;
    m_board.State().gpr[2] = c.gprIn;
    Step(c.word);
    EXPECT_EQ(m_board.State().gpr[2], c.gprOut);
    // All four slots are compared, so a write to a neighbour fails as well as a missing one.
    for (uint32_t i = 0; i < 4; ++i)
      EXPECT_EQ(Fpr(i), c.slots[i]) << "slot " << i;
  }
}

TEST_F(MipsFpuTest, MfcToR0IsDiscarded)
{
  SetFR(true);
  // Nonzero, so that a write to r0 would show.
  Fpr(1) = 0x12345678;
  Step(Mfc1(0, 1));
  Step(Dmfc1(0, 1));
  EXPECT_EQ(m_board.State().gpr[0], 0u);
}

// Without FR, add.s $f1 reads the high word of slot 0 while mtc1 $f1 wrote the low one.
TEST_F(MipsFpuTest, OddRegisterWithoutFrDiffersBetweenMovesAndArithmetic)
{
  SetFR(false);
  Fpr(0) = 0x4000000000000000;         // high word 2.0f, low word 0
  m_board.State().gpr[2] = 0x3F800000; // 1.0f
  Step(Mtc1(2, 1));
  Step(FpOp(kFmtS, 0, 2, 1, 1)); // add.s $f2, $f1, $f1 -> low word of slot 2
  // Only the low half changed, from 0 to 1.0f. The add below must give 2.0 + 2.0 = 4.0 from the
  // high half; reading the low half would give 1.0 + 1.0 = 2.0.
  EXPECT_EQ(Fpr(0), 0x400000003F800000u);
  EXPECT_EQ(static_cast<uint32_t>(Fpr(2)), 0x40800000u); // 4.0f, from the high word
}

TEST_F(MipsFpuTest, WordLoadsAndStoresUseTheMoveModel)
{
  constexpr uint32_t kData = 0x2000; // kseg0 0x80002000
  m_board.State().gpr[4] = 0x80000000 + kData;
  // The top bit is set, so a sign-extending load would differ from the zero-extended value
  // expected with FR set.
  m_board.WriteWord(kData, 0x80000001);
  struct SCase
  {
    const char* name;
    bool fr;
    uint32_t slot;
    uint64_t expected;
  };
  constexpr SCase kCases[] = {
      {"lwc1 $f1 without FR: low word of slot 0", false, 0, 0xAAAAAAAA80000001},
      {"lwc1 $f1 with FR: slot 1, zero-extended", true, 1, 0x80000001},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SetFR(c.fr);
    Fpr(0) = kS0, Fpr(1) = kS1;
    Step(Lwc1(1, 4, 0));
    EXPECT_EQ(Fpr(c.slot), c.expected);
    // The word to be stored is in the low half in both models. With FR clear the high half holds
    // 0x12345678, which is what swc1 would write if it followed the arithmetic rule for odd
    // registers.
    Fpr(c.slot) = c.fr ? 0x9999999912345678 : 0x1234567899999999;
    // Stores one word further on, so the word lwc1 reads stays intact for the next case.
    Step(Swc1(1, 4, 4));
    EXPECT_EQ(m_board.ReadWord(kData + 4), c.fr ? 0x12345678u : 0x99999999u);
  }
}

struct SLatencyCase
{
  const char* name;
  uint32_t words[3];
  uint32_t count;
  uint32_t executed, fpuReady, fpuMulReady; // afterwards, from executed 10 and free units
};

// No word here reads the result of another, so the stalls come from busy units and not from data
// dependencies.
constexpr uint32_t kAddS = FpOp(kFmtS, 0, 2, 4, 6), kMulS = FpOp(kFmtS, 2, 8, 4, 6);
constexpr uint32_t kDivD = FpOp(kFmtD, 3, 2, 4, 6), kAddD = FpOp(kFmtD, 0, 8, 4, 6);
constexpr SLatencyCase kLatencyCases[] = {
    {"add.s after add.s stalls 3 cycles", {kAddS, kAddS}, 2, 15, 18, 0},
    {"mul.s between adds does not wait for the adder", {kAddS, kMulS, kAddS}, 3, 15, 18, 19},
    {"mul.d after mul.d waits for the multiplier", {FpOp(kFmtD, 2, 2, 4, 6), FpOp(kFmtD, 2, 8, 4, 6)}, 2, 19, 0, 26},
    {"div.d holds the adder for 61 cycles", {kDivD, kAddD}, 2, 72, 75, 0},
    {"a compare after div.d waits and leaves the mark", {kDivD, FpCompare(kFmtD, 2, 0, 4, 6)}, 2, 72, 71, 0},
    {"a conversion after div.s waits 32 and leaves the mark",
     {FpOp(kFmtS, 3, 2, 4, 6), FpOp(kFmtS, 33, 8, 4)},
     2,
     43,
     42,
     0},
    {"sqrt.s holds the adder for 31 cycles", {FpOp(kFmtS, 4, 2, 4), kAddS}, 2, 42, 45, 0},
    {"sqrt.d holds the adder for 60 cycles", {FpOp(kFmtD, 4, 2, 4), kAddS}, 2, 71, 74, 0},
    {"abs.s takes one cycle", {FpOp(kFmtS, 5, 2, 4), FpOp(kFmtS, 7, 2, 4)}, 2, 12, 12, 0},
    {"lwc1 waits for the adder", {kAddS, Lwc1(2, 0, 0)}, 2, 15, 15, 0},
    {"swc1 takes the unit even when dropped", {Swc1(2, 0, 0)}, 1, 11, 11, 0},
    {"moves leave the marks alone", {kAddS, Mtc1(2, 4), Mfc1(2, 4)}, 3, 13, 14, 0},
};

TEST_F(MipsFpuTest, Latency)
{
  for (bool fr : {true, false})
    for (const SLatencyCase& c : kLatencyCases)
    {
      SCOPED_TRACE(std::string(c.name) + (fr ? " (FR set)" : " (FR clear)"));
      SetFR(fr);
      SMIPSState& s = m_board.State();
      s.executed = 10;
      // Both units must start out free. Marks left by the previous case could lie beyond cycle 10
      // and cause extra stalls.
      s.fpuReady = s.fpuMulReady = 0;
      for (uint32_t i = 0; i < c.count; ++i)
        Step(c.words[i]);
      EXPECT_EQ(s.executed, c.executed);
      EXPECT_EQ(s.fpuReady, c.fpuReady);
      EXPECT_EQ(s.fpuMulReady, c.fpuMulReady);
    }
}

// The guest's rounding mode is storage only: arithmetic keeps rounding to nearest, and the
// host's mode is never touched.
TEST_F(MipsFpuTest, Ctc1RoundingModeIsStorageOnly)
{
  SetFR(true);
  // The upper half is all ones to show that only the low 32 bits reach the control register.
  m_board.State().gpr[2] = 0xFFFFFFFF00000001; // round toward zero
  Step(Ctc1(2, 31));
  EXPECT_EQ(m_board.State().fcr[31], 1u);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  Fpr(4) = 0x3F800000; // 1.0f
  Fpr(6) = 0x33C00000; // 0.75 ulp of 1.0f
  Step(FpOp(kFmtS, 0, 2, 4, 6));
  // 1.0 plus 0.75 of a unit in the last place rounds up to the next single. Rounding toward zero
  // would leave 0x3F800000.
  EXPECT_EQ(static_cast<uint32_t>(Fpr(2)), 0x3F800001u);
}

TEST_F(MipsFpuTest, Cfc1Logs)
{
  Step(Cfc1(2, 31));
  // ASSERT, because the lines below index the first entry.
  ASSERT_EQ(m_board.m_log.size(), 1u);
  EXPECT_EQ(m_board.m_log[0].first, 2);
  EXPECT_EQ(m_board.m_log[0].second, "cfc1 unimplemented\n");
}

// round, trunc, ceil, floor, the unnamed functs, ldc1 and sdc1: a message, no effect.
TEST_F(MipsFpuTest, UnimplementedOperationsChangeNothing)
{
  const uint32_t words[] = {FpOp(kFmtS, 8, 2, 4),  FpOp(kFmtD, 9, 2, 4),  FpOp(kFmtS, 12, 2, 4), FpOp(kFmtD, 13, 2, 4),
                            FpOp(kFmtS, 14, 2, 4), FpOp(kFmtD, 15, 2, 4), FpOp(kFmtS, 34, 2, 4), FpOp(kFmtD, 40, 2, 4),
                            I(53, 0, 2, 0),        I(61, 0, 2, 0)};
  // With FR set, registers 2 and 4 are simply slots 2 and 4.
  SetFR(true);
  uint32_t address = kCodeAddress;
  for (uint32_t word : words)
  {
    SCOPED_TRACE(word);
    Fpr(2) = kS2;
    // 1.5 as a double and zero in the low word as a single. A result computed from either would
    // replace the pattern in slot 2.
    Fpr(4) = 0x3FF8000000000000;
    // Leaves the log with this word's message alone, so that exactly one entry can be demanded.
    m_board.m_log.clear();
    Step(word, address);
    address += 4; // reported once per address
    EXPECT_EQ(Fpr(2), kS2);
    ASSERT_EQ(m_board.m_log.size(), 1u);
    EXPECT_NE(m_board.m_log[0].second.find("MIPS3 unimplemented op"), std::string::npos);
  }
}
} // namespace
