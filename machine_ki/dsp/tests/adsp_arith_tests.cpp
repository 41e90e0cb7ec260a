// ALU and MAC functions, saturation and division: edge cases from the chip's rules, and random
// operands against host arithmetic.
#include "machine_ki/dsp/tests/adsp_fixture.h"
#include "tools/adsp_encode/adsp_encode.h"

#include <gtest/gtest.h>

#include <random>

using namespace adspenc;

namespace
{
// Adds nothing to the fixture beyond the suite name that these tests and the division fixture
// below build on.
class ADSPArithTest : public ADSPFixture
{
};

// One ALU run: the operands and starting ASTAT and MSTAT, then the expected AR and the whole
// expected ASTAT, so a flag that should have been cleared or kept counts too.
struct SAluCase
{
  const char* name;
  EAluFunction function;
  uint16_t x, y; // AX0, AY0
  uint32_t astatIn, mstat;
  uint16_t ar;
  uint32_t astatOut;
};

constexpr uint32_t AZ = kAstatAZ, AN = kAstatAN, AV = kAstatAV, AC = kAstatAC, AS = kAstatAS;
constexpr uint32_t kKeep = kAstatAQ | kAstatMV | kAstatSS; // never touched by the ALU

// Flags describe the result before saturation. 0x8000 + 0x8000 is 0x10000, so the 16-bit result is
// 0 with AZ, AC and AV; with kMstatArSat AR becomes 0x8000 but AZ stays set. On overflow AC picks
// the limit: set gives 0x8000, clear gives 0x7FFF. That is why the AND row with a latched AV and
// no carry ends at 0x7FFF instead of 0x000F.
constexpr SAluCase kAluCases[] = {
    {"X + Y wraps to zero", kAluXPlusY, 0x8000, 0x8000, 0, 0, 0, AZ | AC | AV},
    {"X + Y saturates negative", kAluXPlusY, 0x8000, 0x8000, 0, kMstatArSat, 0x8000, AZ | AC | AV},
    {"Y + 1 overflows", kAluYPlus1, 0, 0x7FFF, 0, 0, 0x8000, AN | AV},
    {"Y + 1 saturates positive", kAluYPlus1, 0, 0x7FFF, 0, kMstatArSat, 0x7FFF, AN | AV},
    {"Y + 1 carries", kAluYPlus1, 0, 0xFFFF, 0, 0, 0, AZ | AC},
    {"X - Y borrows without AC", kAluXMinusY, 0, 1, 0, 0, 0xFFFF, AN},
    {"X - Y no borrow sets AC", kAluXMinusY, 5, 5, 0, 0, 0, AZ | AC},
    {"Y - X", kAluYMinusX, 1, 0x8000, 0, 0, 0x7FFF, AC | AV},
    {"Y - 1 of 0 sets AC", kAluYMinus1, 0, 0, 0, 0, 0xFFFF, AN | AC},
    {"Y - 1 of 1 is zero", kAluYMinus1, 0, 1, 0, 0, 0, AZ},
    {"Y - 1 of 0x8000 overflows", kAluYMinus1, 0, 0x8000, 0, 0, 0x7FFF, AV},
    {"-Y of 0", kAluNegY, 0, 0, 0, 0, 0, AZ | AC},
    {"-Y of 0x8000", kAluNegY, 0, 0x8000, 0, 0, 0x8000, AN | AV},
    {"ABS negative sets AS", kAluAbs, 0xFFFE, 0, 0, 0, 2, AS},
    {"ABS positive clears AS", kAluAbs, 3, 0, AS, 0, 3, 0},
    {"ABS 0x8000 stays with AN and AV clear", kAluAbs, 0x8000, 0, AN | AV, 0, 0x8000, AS},
    {"ABS 0", kAluAbs, 0, 0, 0, 0, 0, AZ},
    {"AND keeps a latched AV and saturates", kAluAnd, 0x0F0F, 0x00FF, AV, kMstatAvLatch | kMstatArSat, 0x7FFF, AV},
    {"AND without latch clears AV", kAluAnd, 0x0F0F, 0x00FF, AV | AC, 0, 0x000F, 0},
    {"OR", kAluOr, 0x8000, 0x0001, 0, 0, 0x8001, AN},
    {"XOR to zero", kAluXor, 0x1234, 0x1234, AN, 0, 0, AZ},
    {"NOT X", kAluNotX, 0xFFFF, 0, 0, 0, 0, AZ},
    {"pass Y", kAluY, 0, 0x8000, AC, 0, 0x8000, AN},
    {"flags outside the ALU survive", kAluY, 0, 1, kKeep, 0, 1, kKeep},
};

TEST_F(ADSPArithTest, AluFunctionsSetTheirFlags)
{
  for (const SAluCase& c : kAluCases)
  {
    SCOPED_TRACE(c.name);
    m_owner.Reset();
    State().bank.ax0 = c.x;
    State().bank.ay0 = c.y;
    State().astat = c.astatIn;
    // This assignment bypasses WriteMstat, so it would not swap the register banks; the rows use
    // only the latch and saturation bits.
    State().mstat = c.mstat;
    Run(Alu(c.function, kAX0, kAY0));
    EXPECT_EQ(State().bank.ar, c.ar);
    EXPECT_EQ(State().astat, c.astatOut);
  }
}

// 0x7FFF + 1 overflows to 0x8000. With saturation enabled AR would be clamped to 0x7FFF, but the
// destination here is AF, which keeps the wrapped value while AV is still set.
TEST_F(ADSPArithTest, AfIsNeverSaturatedAndOperandsReadFirst)
{
  State().mstat = kMstatArSat;
  State().bank.ar = 0x7FFF;
  State().bank.af = 1;
  Run(Alu(kAluXPlusY, kXAR, kAF, true));
  EXPECT_EQ(State().bank.af, 0x8000);
  EXPECT_TRUE(State().astat & AV);
  State().bank.ar = 0x1234;
  Run(Alu(kAluXPlusY, kXAR, kYZero)); // AR = AR + 0 names its own result
  EXPECT_EQ(State().bank.ar, 0x1234);
}

TEST_F(ADSPArithTest, AluMatchesHostArithmetic)
{
  // The fixed seed makes a failing operand pair come back on every run.
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n)
  {
    const uint16_t x = static_cast<uint16_t>(rng()), y = static_cast<uint16_t>(rng());
    const int32_t sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
    struct
    {
      EAluFunction function;
      int32_t signedResult;    // exact result of the signed operation
      uint32_t unsignedResult; // exact result of the unsigned operation
      // For the subtractions carry means no borrow, hence x >= y rather than x < y.
      bool carry;
    } ops[] = {
        {kAluXPlusY, sx + sy, uint32_t{x} + y, uint32_t{x} + y > 0xFFFF},
        {kAluXMinusY, sx - sy, uint32_t{x} - y, x >= y},
        {kAluYMinusX, sy - sx, uint32_t{y} - x, y >= x},
    };
    for (const auto& op : ops)
    {
      State().bank.ax0 = x;
      State().bank.ay0 = y;
      // Clearing ASTAT lets the comparison below cover all its bits: AS, AQ, MV and SS are
      // expected to stay 0.
      State().astat = 0;
      Run(Alu(op.function, kAX0, kAY0));
      const uint16_t r = static_cast<uint16_t>(op.unsignedResult);
      uint32_t want = (r == 0 ? AZ : 0) | ((r & 0x8000) ? AN : 0) | (op.carry ? AC : 0);
      // Overflow is judged on the exact signed result: 30000 + 10000 = 40000 does not fit 16
      // signed bits, so AV is expected together with AN.
      if (op.signedResult < -32768 || op.signedResult > 32767)
        want |= AV;
      ASSERT_EQ(State().bank.ar, r) << op.function << " " << x << " " << y;
      ASSERT_EQ(State().astat, want) << op.function << " " << x << " " << y;
      // Cross-checks the two host results: signed and unsigned arithmetic must agree in the low 16
      // bits.
      ASSERT_EQ(static_cast<int16_t>(r), static_cast<int16_t>(op.signedResult));
    }
  }
}

// AF and ASTAT start with nonzero values so that any write by a left-out function would show.
TEST_F(ADSPArithTest, LeftOutAluFunctionsLogOnceAndChangeNothing)
{
  State().bank.af = 0x1111;
  State().astat = AZ | AV;
  Run(Alu(kAluXPlusYPlusC, kAX0, kAY0, true));
  Run(Alu(kAluXPlusYPlusC, kAX0, kAY0, true));
  Run(Alu(kAluNotY, kAX0, kAY0, true));
  EXPECT_EQ(State().bank.af, 0x1111);
  EXPECT_EQ(State().astat, AZ | AV);
  EXPECT_EQ(m_owner.log,
            (std::vector<std::string>{"2:ADSP unimplemented alu op: 2\n", "2:ADSP unimplemented alu op: 4\n"}));
  // The one unlogged call is the repeat of function 2; function 4 is new and gets its own log
  // line.
  EXPECT_EQ(m_owner.Core().UnloggedUnimplemented(), 1u);
}

// AZ is clear, so the EQ condition fails. Had the function run, AR would be 5.
TEST_F(ADSPArithTest, FalseConditionSkipsTheFunction)
{
  State().bank.ay0 = 5;
  State().astat = 0;
  Run(Alu(kAluY, kAX0, kAY0, false, kEq));
  EXPECT_EQ(State().bank.ar, 0);
  EXPECT_EQ(State().astat, 0u);
}

uint16_t MR0(const SADSPState& s)
{
  return static_cast<uint16_t>(s.bank.mr);
}
uint16_t MR1(const SADSPState& s)
{
  return static_cast<uint16_t>(s.bank.mr >> 16);
}
// Takes all of bits 32-47, not just the 8 bits above a 32-bit result, so a carry into bit 40 reads
// as 0x0100.
uint16_t MR2(const SADSPState& s)
{
  return static_cast<uint16_t>(s.bank.mr >> 32);
}

struct SMacCase
{
  const char* name;
  EMacFunction function;
  uint16_t x, y; // MX0, MY0
  uint32_t mstat;
  int64_t mrIn;
  uint16_t mr2, mr1, mr0;
  bool mv;
};

// With kMstatMMode clear the product is doubled: 0x8000 * 0x8000 gives 0x40000000, then
// 0x80000000, which sign-extends to a negative MR. In the rounding rows 0x4000 * 1 doubles to
// 0x8000, half an MR1 unit, and goes to 0; 0x4000 * 3 doubles to 0x18000, one and a half units,
// and goes to 2.
constexpr SMacCase kMacCases[] = {
    {"fractional -1 * -1 is not +1", kMacMulSS, 0x8000, 0x8000, 0, 0, 0xFFFF, 0x8000, 0, false},
    {"integer UU wraps to 32 bits", kMacMulUU, 0xFFFF, 0xFFFF, kMstatMMode, 0, 0xFFFF, 0xFFFE, 0x0001, false},
    {"RND exact half rounds to even", kMacMulRnd, 0x4000, 0x0001, 0, 0, 0, 0, 0, false},
    {"RND above half rounds up", kMacMulRnd, 0x4000, 0x0003, 0, 0, 0, 2, 0, false},
    {"RND tests p, not r", kMacAddRnd, 0x4000, 0x0001, 0, 0x8000, 0, 0, 0x8000, false},
    {"accumulating past 2^31 sets MV", kMacAddSS, 0x7FFF, 0x7FFF, 0, 0x7FFF0000, 0, 0xFFFD, 0x0002, true},
    {"subtract", kMacSubSS, 0x0001, 0x0001, kMstatMMode, 0, 0xFFFF, 0xFFFF, 0xFFFF, false},
    {"SU reads Y unsigned", kMacMulSU, 0xFFFF, 0xFFFF, kMstatMMode, 0, 0xFFFF, 0xFFFF, 0x0001, false},
    {"US reads X unsigned", kMacMulUS, 0xFFFF, 0x0002, kMstatMMode, 0, 0, 1, 0xFFFE, false},
    {"no wrap at 40 bits", kMacAddSS, 1, 1, kMstatMMode, 0x00FFFFFFFFFF, 0x0100, 0, 0, false},
};

TEST_F(ADSPArithTest, MacFunctions)
{
  for (const SMacCase& c : kMacCases)
  {
    SCOPED_TRACE(c.name);
    m_owner.Reset();
    State().bank.mx0 = c.x;
    State().bank.my0 = c.y;
    State().mstat = c.mstat;
    State().bank.mr = c.mrIn;
    Run(Mac(c.function, kMX0, kMY0));
    EXPECT_EQ(MR2(State()), c.mr2);
    EXPECT_EQ(MR1(State()), c.mr1);
    EXPECT_EQ(MR0(State()), c.mr0);
    EXPECT_EQ((State().astat & kAstatMV) != 0, c.mv);
  }
  // Reads what the last table row left in MR, so the 40-bit row must stay last.
  EXPECT_EQ(State().bank.mr, 0x010000000000) << "the carry into bit 48 is kept";
}

// The sum is 0x7FFF0000 + 0x7FFE0002 = 0xFFFD0002, and MF receives its bits 16-31.
TEST_F(ADSPArithTest, MacIntoMFLeavesMRAndMV)
{
  State().bank.mr = 0x7FFF0000;
  State().astat = kAstatMV;
  State().bank.mx0 = 0x7FFF;
  State().bank.my0 = 0x7FFF;
  Run(Mac(kMacAddSS, kMX0, kMY0, true));
  EXPECT_EQ(State().bank.mf, 0xFFFD);
  EXPECT_EQ(State().bank.mr, 0x7FFF0000);
  EXPECT_TRUE(State().astat & kAstatMV);
}

TEST_F(ADSPArithTest, MacMatchesHostMultiplies)
{
  std::mt19937 rng(11);
  for (int n = 0; n < 4000; ++n)
  {
    const uint16_t x = static_cast<uint16_t>(rng()), y = static_cast<uint16_t>(rng());
    // The random right shift varies the magnitude of MR. It works on an unsigned value, so only a
    // shift of 0 can give a negative MR.
    const int64_t mrIn = static_cast<int64_t>((uint64_t{rng()} << 32 | rng()) >> (rng() % 40));
    for (uint32_t function = 1; function < 16; ++function)
      for (uint32_t mstat : {0u, kMstatMMode})
      {
        // Functions 1-3 round and take both operands signed, the code itself naming multiply, add
        // or subtract. From 4 up, bits 3-2 name the operation and bits 1-0 the signedness:
        // function 9 is operation 2, mode 1, so MR plus signed X times unsigned Y.
        const bool rnd = function < 4;
        const uint32_t mode = rnd ? 0 : function & 3;
        const uint32_t op = rnd ? function : function >> 2;
        const int64_t hx = (mode == 0 || mode == 1) ? int64_t{static_cast<int16_t>(x)} : int64_t{x};
        const int64_t hy = (mode == 0 || mode == 2) ? int64_t{static_cast<int16_t>(y)} : int64_t{y};
        uint32_t p32 = static_cast<uint32_t>(hx * hy);
        if (!mstat)
          p32 <<= 1;
        // The 32-bit product is sign-extended in every mode, unsigned times unsigned included.
        const int64_t p = static_cast<int32_t>(p32);
        int64_t want = op == 1 ? p : op == 2 ? mrIn + p : mrIn - p;
        // The tie is recognised in the product, not in the sum. Adding 0x8000 and then clearing
        // bit 16 rounds it to even.
        if (rnd)
          want = ((p & 0xFFFF) == 0x8000) ? ((want + 0x8000) & ~int64_t{0x10000}) : want + 0x8000;
        const int64_t top = want >> 31; // bits 31 and up, to compare bits 31-39
        // MV is expected when bits 31-39 are not all equal: 0xFFFD0002 has bit 31 set and bits
        // 32-39 clear, so it no longer fits 32 signed bits.
        const bool mv = ((top & 0x1FF) != 0) && ((top & 0x1FF) != 0x1FF);

        State().bank.mx0 = x;
        State().bank.my0 = y;
        State().bank.mr = mrIn;
        State().mstat = mstat;
        Run(Mac(static_cast<EMacFunction>(function), kMX0, kMY0));
        ASSERT_EQ(State().bank.mr, want) << function << " " << x << " " << y << " " << mstat;
        // ASTAT is not reset between runs, so each function must clear MV as well as set it.
        ASSERT_EQ((State().astat & kAstatMV) != 0, mv);
      }
  }
}

// Saturation rewrites bits 0-47 by the sign of MR and leaves bits 48-63 alone, here 0x1234. The
// negative case relies on MV still being set from the case before.
TEST_F(ADSPArithTest, SatMR)
{
  State().bank.mr = static_cast<int64_t>(0x1234007F00000000ull);
  State().astat = 0;
  Run(SatMR());
  EXPECT_EQ(static_cast<uint64_t>(State().bank.mr), 0x1234007F00000000ull) << "MV clear: nothing";
  State().astat = kAstatMV;
  Run(SatMR());
  EXPECT_EQ(static_cast<uint64_t>(State().bank.mr), 0x123400007FFFFFFFull);
  State().bank.mr = static_cast<int64_t>(0x0000FF8000000000ull);
  Run(SatMR());
  EXPECT_EQ(static_cast<uint64_t>(State().bank.mr), 0x0000FFFF80000000ull);
  EXPECT_TRUE(State().astat & kAstatMV);
}

// DIVS then 15 DIVQ (signed) or 16 DIVQ with AQ clear (unsigned) of the dividend AF:AY0 by AX0.
class ADSPDivisionTest : public ADSPArithTest
{
protected:
  uint16_t Divide(uint32_t dividend, uint16_t divisor, bool isSigned)
  {
    State().bank.af = static_cast<uint16_t>(dividend >> 16);
    State().bank.ay0 = static_cast<uint16_t>(dividend);
    State().bank.ax0 = divisor;
    State().astat = 0;
    if (isSigned)
      Run(Divs(kAF, kAX0));
    // Both forms take 16 steps; in the signed one DIVS is the first, so the loop starts at 1.
    for (int n = isSigned ? 1 : 0; n < 16; ++n)
      Run(Divq(kAX0));
    return State().bank.ay0;
  }
};

// C++ division truncates toward zero, so an inexact quotient with operands of opposite sign is
// lowered by one: -7 / 2 gives -3, then -4. The divisor must not be 0.
int64_t FloorDiv(int64_t a, int64_t b)
{
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

TEST_F(ADSPDivisionTest, SignedDivisionForEverySign)
{
  std::mt19937 rng(3);
  int checked = 0, negativeDivisors = 0;
  while (checked < 20000)
  {
    const int32_t d = static_cast<int32_t>(rng()) >> (rng() % 24);
    const int16_t x = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (rng() % 15));
    if (x == 0)
      continue;
    // The quotient is that of half the dividend. For d = 12 and x = -3, half is 6 and the quotient
    // -2; as the division is exact and the divisor negative, -3 is expected.
    const int64_t half = FloorDiv(d, 2);
    int64_t want = FloorDiv(half, x);
    // Quotients outside 16 signed bits are skipped without counting, so the loop still checks
    // 20000 usable pairs.
    if (want < -32768 || want > 32767)
      continue;
    // The manual's division exception: a negative divisor that divides exactly gives one less.
    if (x < 0 && half % x == 0)
      want -= 1;
    ASSERT_EQ(static_cast<int16_t>(Divide(static_cast<uint32_t>(d), static_cast<uint16_t>(x), true)), want)
        << d << " / " << x;
    ++checked;
    negativeDivisors += x < 0;
  }
  // Makes sure the random draw really exercised the negative-divisor rule.
  EXPECT_GT(negativeDivisors, 1000);
}

TEST_F(ADSPDivisionTest, UnsignedDivision)
{
  std::mt19937 rng(4);
  for (int n = 0; n < 20000; ++n)
  {
    // Divisors run from 1 to 0x7FFF, never 0 and with the top bit clear.
    const uint16_t x = static_cast<uint16_t>(rng() % 0x7FFF + 1);
    // Keeping the high half below the divisor bounds the quotient: d < x * 65536, so (d / 2) / x
    // is at most 0x7FFF.
    const uint32_t high = rng() % x;
    const uint32_t d = (high << 16) | (rng() & 0xFFFF);
    ASSERT_EQ(Divide(d, x, false), (d / 2) / x) << d << " / " << x;
  }
}
} // namespace
