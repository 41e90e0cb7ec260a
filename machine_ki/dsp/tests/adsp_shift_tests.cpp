// The shifter: the chip's edge cases, and every shift function for every SE against a host model.
#include "machine_ki/dsp/tests/adsp_fixture.h"
#include "tools/adsp_encode/adsp_encode.h"

#include <gtest/gtest.h>

using namespace adspenc;

namespace
{
class ADSPShiftTest : public ADSPFixture
{
};

// One row gives SI, the shift count in SE, SR before the shift and SR expected after it. The plain
// functions must replace srIn, while the OR functions must keep its bits.
struct SShiftCase
{
  const char* name;
  EShift function;
  uint16_t si;
  int16_t se;
  uint32_t srIn, srOut;
};

// HI functions place SI in the upper half of the 32-bit field, LO functions in the lower half, and
// a positive SE shifts left. In the first row 0x12340000 shifted left by 3 gives 0x91A00000, with
// nothing left of the old 0xFFFFFFFF. At -32 even a negative arithmetic value gives 0, where
// copying the sign would give 0xFFFFFFFF.
constexpr SShiftCase kShiftCases[] = {
    {"LSHIFT HI left", kLshiftHi, 0x1234, 3, 0xFFFFFFFF, 0x91A00000},
    {"LSHIFT LO right fills zeros", kLshiftLo, 0x8000, -4, 0, 0x00000800},
    {"ASHIFT HI right copies the sign", kAshiftHi, 0x8000, -4, 0, 0xF8000000},
    {"ASHIFT LO sign-extends first", kAshiftLo, 0x8000, -4, 0, 0xFFFFF800},
    {"ASHIFT LO of -1 by -1", kAshiftLo, 0xFFFF, -1, 0, 0xFFFFFFFF},
    {"LSHIFT HI OR by 0", kLshiftHiOr, 0x0001, 0, 0x0000FFFF, 0x0001FFFF},
    {"by 32 gives 0", kLshiftLo, 0xFFFF, 32, 0x1234, 0},
    {"ASHIFT by -32 of a negative value gives 0", kAshiftHi, 0x8000, -32, 0x1234, 0},
    {"ASHIFT by -128 gives 0", kAshiftLo, 0xFFFF, -128, 0x1234, 0},
    {"an OR variant by 32 keeps SR", kAshiftHiOr, 0xFFFF, 32, 0x1234, 0x1234},
    {"an OR variant by -32 keeps SR", kLshiftLoOr, 0xFFFF, -32, 0x5678, 0x5678},
    {"by 31", kLshiftLo, 0x0001, 31, 0, 0x80000000},
};

TEST_F(ADSPShiftTest, ShiftFunctionsBySE)
{
  for (const SShiftCase& c : kShiftCases)
  {
    SCOPED_TRACE(c.name);
    State().bank.si = c.si;
    State().bank.se = c.se;
    State().bank.sr = c.srIn;
    Run(Shift(c.function, kShiftSI));
    EXPECT_EQ(State().bank.sr, c.srOut);
  }
}

TEST_F(ADSPShiftTest, EveryShiftForEverySEMatchesTheHost)
{
  for (uint32_t sf = 0; sf < 8; ++sf)
    for (int32_t se = -128; se < 128; ++se)
      for (uint16_t x : {uint16_t{0x0001}, uint16_t{0x8001}, uint16_t{0x7FFF}, uint16_t{0xFFFF}, uint16_t{0x1234}})
      {
        // The function code is split into three flags: 4 for arithmetic, 2 for LO and 1 for OR.
        // Code 5 is thus the arithmetic HI shift that ORs into SR.
        const bool arithmetic = sf & 4, low = sf & 2, orInto = sf & 1;
        // Multiplying by 65536 moves a negative value to the upper half without left-shifting a
        // negative number. For 0x8001 the low 32 bits become 0x80010000.
        const int64_t v = low ? (arithmetic ? int64_t{static_cast<int16_t>(x)} : int64_t{x})
                              : (arithmetic ? int64_t{static_cast<int16_t>(x)} * 65536 : int64_t{x} * 65536);
        // Host model in 64 bits: left shifts past 31 leave nothing in the low 32 bits.
        int64_t shifted;
        if (se >= 0)
          shifted = se < 32 ? static_cast<int64_t>(static_cast<uint64_t>(v) << se) : 0;
        else if (se > -32)
          shifted = arithmetic ? v >> -se : static_cast<int64_t>((static_cast<uint64_t>(v) & 0xFFFFFFFF) >> -se);
        else
          shifted = 0;
        // Bits are set in both halves, so an OR function that loses either half of the old SR is
        // caught.
        const uint32_t srIn = 0x00F0000F;
        const uint32_t want = static_cast<uint32_t>(shifted) | (orInto ? srIn : 0);
        State().bank.si = x;
        State().bank.se = static_cast<int16_t>(se);
        State().bank.sr = srIn;
        Run(Shift(static_cast<EShift>(sf), kShiftSI));
        ASSERT_EQ(State().bank.sr, want) << "SF " << sf << " SE " << se << " X " << x;
      }
}

struct SExpCase
{
  uint16_t x;
  uint16_t se;
  bool ss;
};

// The expected SE is minus the number of bits after the sign bit that repeat it. 0x0001 has 14
// such zeros and gives -14, which is 0xFFF2, and 0x4000 has none and gives 0. When all 15 repeat,
// as in 0x0000 and 0xFFFF, the result is 0xFFF1.
constexpr SExpCase kExpCases[] = {
    {0x0001, 0xFFF2, false}, {0xC000, 0xFFFF, true}, {0x0000, 0xFFF1, false}, {0xFFFF, 0xFFF1, true},
    {0x4000, 0x0000, false}, {0x8000, 0x0000, true}, {0xFFFE, 0xFFF2, true},
};

TEST_F(ADSPShiftTest, ExponentDetect)
{
  for (const SExpCase& c : kExpCases)
  {
    SCOPED_TRACE(c.x);
    State().bank.si = c.x;
    State().bank.sr = 0x1234;
    // SS starts as the opposite of the expected value, so a detect that leaves the flag alone
    // fails.
    State().astat = c.ss ? 0 : kAstatSS;
    Run(Shift(kExpHi, kShiftSI));
    EXPECT_EQ(static_cast<uint16_t>(State().bank.se), c.se);
    EXPECT_EQ((State().astat & kAstatSS) != 0, c.ss);
    EXPECT_EQ(State().bank.sr, 0x1234u);
  }
}

TEST_F(ADSPShiftTest, ImmediateClass)
{
  State().bank.si = 0x4000;
  Run(ShiftImmediate(kAshiftHi, kShiftSI, -4));
  EXPECT_EQ(State().bank.sr, 0x04000000u);
  State().bank.se = 5;
  // EXP HI must leave SE at 5 and log nothing here: the expected log below holds entries just for
  // the three calls that follow.
  Run(ShiftImmediate(kExpHi, kShiftSI, 0));
  Run(ShiftImmediate(kNormLo, kShiftSI, 0)); // NORM logs in both classes
  EXPECT_EQ(State().bank.se, 5) << "no exponent function in the immediate class";
  Run(Shift(kNormHi, kShiftSI));
  Run(Shift(kExpLo, kShiftSI));
  EXPECT_EQ(m_owner.log,
            (std::vector<std::string>{"2:ADSP unimplemented shifter op: 10\n", "2:ADSP unimplemented shifter op: 8\n",
                                      "2:ADSP unimplemented shifter op: 14\n"}));
  EXPECT_EQ(State().bank.sr, 0x04000000u);
}

TEST_F(ADSPShiftTest, MoveAndMemoryClassesOrderTheirEffects)
{
  State().bank.si = 0x00FF;
  State().bank.se = 8;
  State().bank.sr = 0;
  // 0x00FF shifted left by 8 puts 0xFF00 in SR0. A move done before the shift would load 0.
  Run(ShiftMove(kLshiftLo, kShiftSI, kRegAX0, kRegSR0));
  EXPECT_EQ(State().bank.ax0, 0xFF00) << "the move sees the new SR0";

  // Write: SI is stored before the shift; then I4 steps by M4.
  State().dag[4] = {0x3800, 0, 1, 0x3800, 0x3FFF};
  State().bank.si = 0x0003;
  Run(ShiftDag(kLshiftLo, kShiftSI, true, true, kRegSI, 0, 0));
  EXPECT_EQ(State().dm[0], 0x0003);
  EXPECT_EQ(State().bank.sr, 0x0300u);
  EXPECT_EQ(State().dag[4].i, 0x3801u);

  // Read: the shift uses the old SI, then SI is loaded.
  State().dm[1] = 0x0010;
  // With SE at 0 the shift passes SI through, so SR tells which SI was used: 3 is the old one,
  // 0x10 the loaded one.
  State().bank.se = 0;
  Run(ShiftDag(kLshiftLo, kShiftSI, true, false, kRegSI, 0, 0));
  EXPECT_EQ(State().bank.sr, 0x0003u);
  EXPECT_EQ(State().bank.si, 0x0010);
  EXPECT_EQ(State().dag[4].i, 0x3802u);
}
} // namespace
