// The state record's rules: register groups, bank swap, stacks, DAG addressing and memory maps.
#include "machine_ki/dsp/tests/adsp_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
class ADSPStateTest : public ADSPFixture
{
};

// One register write, named by group and code, with the value the same register must read back. A
// write that also changes a second register names that one too.
struct SRegisterCase
{
  const char* name;
  uint32_t group, code, written, readBack;
  uint32_t otherCode; // a second group-0 register the write also sets, or 99
  uint32_t otherValue;
};

// Each row is one rule for width or sign extension, and the written value has bits outside the
// field or its sign bit set to prove it. The MSTAT row writes 0xFE, not 0xFF, so bit 0 stays clear
// and no bank swap takes part.
constexpr SRegisterCase kRegisterCases[] = {
    {"AX0 keeps 16 bits", 0, 0, 0x1ABCD, 0xABCD, 99, 0},
    {"SE sign-extends 8 bits", 0, 9, 0x0080, 0xFF80, 99, 0},
    {"SE drops the high byte", 0, 9, 0x1234, 0x0034, 99, 0},
    {"MR1 negative fills MR2", 0, 12, 0x8000, 0x8000, 13, 0xFFFF},
    {"MR1 positive clears MR2", 0, 12, 0x7FFF, 0x7FFF, 13, 0},
    {"MR2 sign-extends 8 bits", 0, 13, 0x0180, 0xFF80, 99, 0},
    {"SR1 is the high half of SR", 0, 15, 0xBEEF, 0xBEEF, 99, 0},
    {"I takes 14 bits", 1, 2, 0xFFFF, 0x3FFF, 99, 0},
    {"M sign-extends 14 bits", 2, 5, 0x2000, 0xFFFFE000, 99, 0},
    {"L takes 14 bits", 2, 9, 0x4005, 5, 99, 0},
    {"ASTAT 8 bits", 3, 0, 0x1FF, 0xFF, 99, 0},
    {"MSTAT 7 bits", 3, 1, 0xFE, 0x7E, 99, 0},
    {"IMASK 6 bits", 3, 3, 0xFF, 0x3F, 99, 0},
    {"ICNTL 5 bits", 3, 4, 0xFF, 0x1F, 99, 0},
    {"SB sign-extends 5 bits", 3, 6, 0x001F, 0xFFFF, 99, 0},
    {"SB positive", 3, 6, 0x002F, 0x000F, 99, 0},
    {"PX 8 bits", 3, 7, 0x1234, 0x34, 99, 0},
    {"OWRCNTR loads CNTR without a push", 3, 13, 0xFFFF, 0, 99, 0},
};

TEST_F(ADSPStateTest, RegisterWritesReadBackByTheGroupRules)
{
  for (const SRegisterCase& c : kRegisterCases)
  {
    SCOPED_TRACE(c.name);
    // A fresh state for each row keeps one write from affecting the next row's result.
    m_owner.Reset();
    State().bank.mr = 0x0000123400000000; // a stale MR2 that a MR1 write must replace
    Core().WriteRegister(c.group, c.code, c.written);
    EXPECT_EQ(Core().ReadRegister(c.group, c.code), c.readBack);
    if (c.otherCode != 99)
    {
      EXPECT_EQ(Core().ReadRegister(0, c.otherCode), c.otherValue);
    }
  }
  // These two checks look at what the last row left behind: OWRCNTR cut 0xFFFF to 14 bits and
  // pushed nothing. That row must stay last, because the reset at the start of another row would
  // clear CNTR.
  EXPECT_EQ(State().cntr, 0x3FFFu);
  EXPECT_EQ(State().countStackDepth, 0);
}

// MR2 reads as 0x1234 here, while the 0x7FFF above it can't be seen through the register. Writing
// code 11 replaces just the low 16 bits, 0x9ABC, and must leave the rest of the 64-bit value as it
// was.
TEST_F(ADSPStateTest, MR2ReadsBits32To47AndWritesKeepHiddenBits)
{
  State().bank.mr = static_cast<int64_t>(0x7FFF123456789ABCull);
  EXPECT_EQ(Core().ReadRegister(0, 13), 0x1234u);
  Core().WriteRegister(0, 11, 0x0001);
  EXPECT_EQ(static_cast<uint64_t>(State().bank.mr), 0x7FFF123456780001ull);
}

// Codes 9 and 13 of group 1 both read L1. The write of 3 through code 13 must be lost, so both
// views still give 7.
TEST_F(ADSPStateTest, HighLCodesMirrorLAndIgnoreWrites)
{
  Core().WriteRegister(1, 9, 7);
  Core().WriteRegister(1, 13, 3);
  EXPECT_EQ(Core().ReadRegister(1, 13), 7u);
  EXPECT_EQ(State().dag[1].l, 7u);
}

// The active registers are found in `bank` at all times, and a swap exchanges its contents with
// `altBank`. The second write changes another MSTAT bit with bit 0 still set, and a swap on it
// would bring the 1 back too early.
TEST_F(ADSPStateTest, MstatBitZeroSwapsBanksOnlyWhenItChanges)
{
  State().bank.ax0 = 1;
  State().altBank.ax0 = 2;
  Core().WriteRegister(3, 1, 1);
  EXPECT_EQ(State().bank.ax0, 2);
  Core().WriteRegister(3, 1, 1 | kMstatArSat);
  EXPECT_EQ(State().bank.ax0, 2) << "setting SEC_REG twice must swap once";
  Core().WriteRegister(3, 1, 0);
  EXPECT_EQ(State().bank.ax0, 1);
  EXPECT_EQ(State().altBank.ax0, 2);
}

// Each write to code 5 first pushes the old CNTR. The writes of 1 to 4 push 0, 1, 2 and 3, which
// fills the four entries. The fifth push, of 4, is refused and sets the overflow flag, yet CNTR
// still becomes 5 and the top entry stays 3.
TEST_F(ADSPStateTest, CountStackOverflowStillLoadsCntr)
{
  for (uint32_t n = 1; n <= 5; ++n)
    Core().WriteRegister(3, 5, n);
  EXPECT_EQ(State().cntr, 5u);
  EXPECT_EQ(State().countStackDepth, 4);
  EXPECT_TRUE(State().sstat & kSstatCountOverflow);
  EXPECT_FALSE(State().sstat & kSstatCountEmpty);
  EXPECT_EQ(State().countStack[3], 3u);
}

TEST_F(ADSPStateTest, StackPopsFollowTheChipRules)
{
  // The pushed address is cut to 14 bits, so 0x4123 is stored as 0x0123.
  Core().WriteRegister(3, 15, 0x4123); // code 15 pushes on the PC stack
  EXPECT_EQ(State().pcStack[0], 0x0123u);
  EXPECT_FALSE(State().sstat & kSstatPCEmpty);
  EXPECT_EQ(Core().PopPC(), 0x0123u);
  EXPECT_TRUE(State().sstat & kSstatPCEmpty);
  EXPECT_EQ(Core().PopPC(), 0x0123u) << "an empty pop returns the stale bottom entry";
  EXPECT_EQ(State().pcStackDepth, 0);
}

// A loaded state can hold any depth, so each stack operation must bring it into range before using
// it as an index. Depth 99 acts as a full PC stack: the push overflows and the pop returns entry
// 15. Depth -7 acts as empty and returns entry 0, and depth 1000 pops the top status entry, 3.
TEST_F(ADSPStateTest, DepthsFromOutsideAreClamped)
{
  State().pcStackDepth = 99;
  State().pcStack[15] = 0x77;
  Core().PushPC(1);
  EXPECT_TRUE(State().sstat & kSstatPCOverflow);
  EXPECT_EQ(Core().PopPC(), 0x77u);
  State().countStackDepth = -7;
  State().countStack[0] = 0x55;
  EXPECT_EQ(Core().PopCount(), 0x55u);
  State().statusStackDepth = 1000;
  State().statusStack[3] = 0xABC;
  EXPECT_EQ(Core().PopStatus(), 0xABCu);
  State().loopStackDepth = 5;
  EXPECT_FALSE(Core().PushLoop(1));
  EXPECT_TRUE(State().sstat & kSstatLoopOverflow);
}

struct SIfcCase
{
  const char* name;
  uint32_t latchedBefore, value, latchedAfter;
};

// Bits 7 to 11 force requests 0, 1, 3, 4 and 2, so the order isn't plain bit order. In the sixth
// row the clear bits take 0x3F down to 0x20 and the force bit then adds request 3, giving 0x28.
// Forcing before clearing would lose it.
constexpr SIfcCase kIfcCases[] = {
    {"force field bit 0 -> request 0", 0, 1u << 7, 0x01},
    {"force field bit 1 -> request 1", 0, 1u << 8, 0x02},
    {"force field bit 2 -> request 3", 0, 1u << 9, 0x08},
    {"force field bit 3 -> request 4", 0, 1u << 10, 0x10},
    {"force field bit 4 -> request 2", 0, 1u << 11, 0x04},
    {"clear then force", 0x3F, (0x1Fu << 1) | (1u << 9), 0x28},
    {"request 5 is out of reach", 0x20, 0xFFFF & ~(0x1Fu << 7), 0x20},
};

TEST_F(ADSPStateTest, IfcClearsThenForcesMappedRequests)
{
  for (const SIfcCase& c : kIfcCases)
  {
    SCOPED_TRACE(c.name);
    State().irqLatched = c.latchedBefore;
    Core().WriteRegister(3, 12, c.value);
    EXPECT_EQ(State().irqLatched, c.latchedAfter);
  }
  EXPECT_EQ(m_owner.interruptChecks, 0) << "IFC runs no interrupt check";
}

TEST_F(ADSPStateTest, OwnerHooksAndUnimplementedRegisters)
{
  // Writes to codes 3 and 4, IMASK and ICNTL, must each ask the owner for one interrupt check,
  // since either can change which request is taken.
  Core().WriteRegister(3, 3, 1);
  Core().WriteRegister(3, 4, 1);
  EXPECT_EQ(m_owner.interruptChecks, 2);
  Core().WriteRegister(3, 11, 5);
  EXPECT_EQ(m_owner.sampleTimerRecomputes, 1);
  Core().WriteRegister(3, 9, 5); // TX0: silent
  EXPECT_TRUE(m_owner.log.empty());
  // SSTAT is compared before and after, so a write that is logged but still reaches it would show.
  const uint32_t sstat = State().sstat;
  for (uint32_t code : {2u, 8u, 10u, 14u})
    Core().WriteRegister(3, code, 0xFF);
  EXPECT_EQ(State().sstat, sstat);
  EXPECT_EQ(m_owner.log, (std::vector<std::string>{
                             "1:WriteInternalReg unimplemented: 2\n", "1:WriteInternalReg unimplemented: 8\n",
                             "1:WriteInternalReg unimplemented: 10\n", "1:WriteInternalReg unimplemented: 14\n"}));
  m_owner.log.clear();
  // Code 12 can be written but not read: the read logs a message and returns 0.
  EXPECT_EQ(Core().ReadRegister(3, 12), 0u);
  EXPECT_EQ(m_owner.log, std::vector<std::string>{"1:ReadInternalReg unimplemented: 12\n"});
}

struct SMaskCase
{
  uint32_t length, mask;
};

// The mask clears the address bits below the smallest power of two that holds the length. Length 5
// needs 8 words, giving 0x3FF8, and length 9 needs 16, giving 0x3FF0. Lengths 0 and 1 keep all 14
// bits, and above 0x2000 no base bits are left.
constexpr SMaskCase kMaskCases[] = {
    {0, 0x3FFF}, {1, 0x3FFF},      {2, 0x3FFE}, {5, 0x3FF8}, {8, 0x3FF8},
    {9, 0x3FF0}, {0x2000, 0x2000}, {0x2001, 0}, {0x3FFF, 0},
};

TEST_F(ADSPStateTest, CircularMasks)
{
  for (const SMaskCase& c : kMaskCases)
    EXPECT_EQ(ADSP_CircularMask(c.length), c.mask) << "L = " << c.length;
}

TEST_F(ADSPStateTest, CircularPostModifyWrapsInsideTheBuffer)
{
  Core().WriteRegister(1, 11, 5);     // L3
  Core().WriteRegister(1, 3, 0x0104); // I3
  Core().WriteRegister(1, 7, 3);      // M3
  EXPECT_EQ(State().dag[3].base, 0x0100u);
  EXPECT_EQ(State().dag[3].mask, 0x3FF8u);
  // 0x0104 + 3 is 0x0107, past the buffer's last address 0x0104, so the length 5 is taken off and
  // I3 becomes 0x0102. The next step reaches 0x0105, exactly one past the end, and wraps to the
  // base.
  Core().PostModifyAddress(3, 3);
  EXPECT_EQ(State().dag[3].i, 0x0102u);
  Core().PostModifyAddress(3, 3);
  EXPECT_EQ(State().dag[3].i, 0x0100u);

  Core().WriteRegister(1, 0, 0x3FFF);
  Core().WriteRegister(1, 4, 1);
  Core().PostModifyAddress(0, 0);
  EXPECT_EQ(State().dag[0].i, 0u) << "linear addressing wraps at 14 bits";
}

TEST_F(ADSPStateTest, CircularPostModifyMatchesADirectModel)
{
  // The fixed seed gives the same 20,000 cases on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int n = 0; n < 20000; ++n)
  {
    const uint32_t length = rng() % 40 + 1;
    const uint32_t mask = ADSP_CircularMask(length);
    // The base is aligned by the mask, so base plus offset stays within one aligned block and I
    // AND mask gives the base back.
    const uint32_t base = (rng() & 0x3FFF) & mask;
    const uint32_t offset = rng() % length;
    // Steps run from -length to +length, both ends included. Either end must land on the starting
    // offset again.
    const int32_t step = static_cast<int32_t>(rng() % (2 * length + 1)) - static_cast<int32_t>(length);
    Core().WriteRegister(2, 8, length);
    Core().WriteRegister(2, 0, base + offset);
    Core().WriteRegister(2, 4, static_cast<uint32_t>(step));
    Core().PostModifyAddress(4, 4);
    // A pointer inside the buffer moved by at most one length stays inside it, modulo length.
    const int32_t want =
        ((static_cast<int32_t>(offset) + step) % static_cast<int32_t>(length) + static_cast<int32_t>(length)) %
        static_cast<int32_t>(length);
    // The model adds the length after the first remainder because % keeps a negative sign in C++.
    // With length 5, offset 1 and step -3, the remainder is -2 and the offset becomes 3.
    ASSERT_EQ(State().dag[4].i, base + static_cast<uint32_t>(want))
        << "L " << length << " base " << base << " offset " << offset << " step " << step;
  }
}

TEST_F(ADSPStateTest, LoadedStateKeepsStoredMaskAndBase)
{
  State().dag[2] = {0x0105, 4, 2, 0x0104, 0x3FFC};
  State().dag[2].base = 0x0100; // not what I AND mask would give: a stored value wins
  // I2 moves from 0x0105 to 0x0107. The stored base 0x0100 and length 4 put that past the end, so
  // 4 is taken off and 0x0103 results. A base worked out again from I2 would be 0x0104 and leave
  // 0x0107.
  Core().PostModifyAddress(2, 2);
  EXPECT_EQ(State().dag[2].i, 0x0103u);
}

TEST_F(ADSPStateTest, BitReversalMatchesABitLoop)
{
  for (uint32_t index = 0; index < 0x4000; ++index)
  {
    uint32_t want = 0;
    // Bit 0 goes to bit 13, bit 1 to bit 12 and so on, so index 1 gives 0x2000.
    for (uint32_t bit = 0; bit < 14; ++bit)
      want |= ((index >> bit) & 1) << (13 - bit);
    ASSERT_EQ(ADSP_BitReverse14(index), want) << index;
  }
}

TEST_F(ADSPStateTest, BitReversedAccessOnlyForDag1)
{
  State().mstat = kMstatBitRev;
  // I1 and I5 hold the same index, so the two addresses below differ through the reversal alone.
  Core().WriteRegister(1, 1, 1); // I1
  Core().WriteRegister(2, 1, 1); // I5
  EXPECT_EQ(Core().DagAddress(1), 0x2000u) << "the ROM window";
  EXPECT_EQ(Core().DagAddress(5), 1u);
  Core().WriteRegister(1, 5, 1); // M1
  Core().PostModifyAddress(1, 1);
  EXPECT_EQ(State().dag[1].i, 2u) << "the index itself steps unreversed";
}

TEST_F(ADSPStateTest, MemoryMaps)
{
  // A data access sees the upper 16 bits of a 24-bit external word. The read therefore gives
  // 0xABCD, and the write below must keep the low byte 0xEF.
  State().ext[0] = 0xABCDEF;
  EXPECT_EQ(Core().ReadDataMemory(0x0800), 0xABCDu) << "external RAM repeats every 2 K";
  Core().WriteDataMemory(0x0000, 0x1234);
  EXPECT_EQ(State().ext[0], 0x1234EFu);
  State().ext[0x400] = 0x654321;
  EXPECT_EQ(Core().ReadProgramMemory(0x0400), 0x654321u);
  EXPECT_EQ(Core().ReadProgramMemory(0x1C00), 0x654321u);
  State().pm[5] = 0xFF123456; // junk above 24 bits from a loaded state
  EXPECT_EQ(Core().ReadProgramMemory(5), 0x123456u);
  // Program address 0x2000 has no memory behind it: the write is dropped and the read gives 0.
  Core().WriteProgramMemory(0x2000, 1);
  EXPECT_EQ(Core().ReadProgramMemory(0x2000), 0u);
  Core().WriteProgramMemory(0x0C01, 0x1ABCDEF);
  EXPECT_EQ(State().ext[0x401], 0xABCDEFu);
  Core().WriteDataMemory(0x3801, 0x5555);
  EXPECT_EQ(State().dm[1], 0x5555);
  EXPECT_EQ(Core().ReadDataMemory(0x7801), 0x5555) << "addresses are cut to 14 bits";
  EXPECT_EQ(Core().ReadDataMemory(0x3A00), 0u) << "no handler reads 0";
  // A write without a handler must simply return, so no check follows it.
  Core().WriteDataMemory(0x3A00, 1);
}

TEST_F(ADSPStateTest, RomWindowAndHandlers)
{
  m_owner.rom.assign(0x3000, 0);
  m_owner.rom[0x1005] = 0x7F;
  // The owner holds a raw pointer into the vector, so the ROM must have its final size before the
  // pointer is taken.
  m_owner.owner.romData = m_owner.rom.data();
  m_owner.owner.romSize = m_owner.rom.size();
  m_owner.owner.romWindowOffset = 0x1000;
  // The window starts at 0x2000, so 0x2005 reads ROM byte 0x1005. The byte comes back in the low
  // half with 0xFF above it.
  EXPECT_EQ(Core().ReadDataMemory(0x2005), 0xFF7F);
  m_owner.owner.romWindowOffset = 0x2800; // the window runs past the ROM's end
  EXPECT_EQ(Core().ReadDataMemory(0x2FFF), 0xFF00);

  m_owner.MapHandler(0x2010, 0);
  m_owner.MapHandler(0x3000, 0xBEEF);
  m_owner.MapHandler(0x3FFF, 0x1111);
  Core().WriteDataMemory(0x2010, 0x4444); // ROM window writes go to the handler
  EXPECT_EQ(Core().ReadDataMemory(0x3000), 0xBEEF);
  EXPECT_EQ(Core().ReadDataMemory(0xFFFF), 0x1111);
  Core().WriteDataMemory(0x7FFF, 0x2222);
  // The order is the write to 0x2010, the reads of 0x3000 and 0x3FFF, then the last write. The
  // handlers must see addresses already cut to 14 bits, so 0xFFFF and 0x7FFF are both recorded as
  // 0x3FFF.
  ASSERT_EQ(m_owner.accesses.size(), 4u);
  EXPECT_TRUE(m_owner.accesses[0].write && m_owner.accesses[0].address == 0x2010 &&
              m_owner.accesses[0].value == 0x4444);
  EXPECT_EQ(m_owner.accesses[2].address, 0x3FFFu);
  EXPECT_TRUE(m_owner.accesses[3].write && m_owner.accesses[3].address == 0x3FFF &&
              m_owner.accesses[3].value == 0x2222);
}
} // namespace
