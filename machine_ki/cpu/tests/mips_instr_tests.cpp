// Per-instruction tables: (registers, word) -> registers, with the core's deliberate quirks.
#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

using namespace enc;

namespace
{
// Runs single instruction words through mips::ExecutePrimary on a test board and compares
// registers, HI/LO, timing and branch state with expected values. Each test puts its inputs in the
// registers, calls Exec, then reads the board's state back. Cases in one test share a board, so
// whatever an earlier case could leave behind is set again before the next. No delay slot is
// executed: a taken branch shows up only as a pending delayTarget, with pc still at the slot.
constexpr uint32_t kCodeAddress = 0x80001000;

// GoogleTest builds a new fixture, and so a new board, for each test; state carries over only
// between the cases inside one test.
class MipsInstrTest : public ::testing::Test
{
protected:
  /// Runs one word as the loop would: pc already holds the next instruction's address.
  void Exec(uint32_t word, uint32_t address = kCodeAddress)
  {
    // Expected results count from this value: with the default address pc is 0x80001004, so a link
    // is 0x80001008 and a skipped delay slot also leaves pc at 0x80001008.
    m_board.State().pc = address + 4;
    mips::ExecutePrimary(m_board.Cpu(), word);
  }
  uint64_t& Gpr(uint32_t r) { return m_board.State().gpr[r]; }
  CTestBoard m_board;
};

// Only reinterprets the value as unsigned and does not cut it to 32 bits: S32(-1) is
// 0xFFFFFFFFFFFFFFFF, but S32(0x80000000) would stay positive.
constexpr uint64_t S32(int64_t v)
{
  return static_cast<uint64_t>(v);
}

struct SAluCase
{
  const char* name;
  uint32_t word; // rs = r1, rt = r2, destination r3
  // Immediate rows encode r3 in the rt field, so their rt value here is unused.
  uint64_t rs, rt, expected;
};

// 32-bit operations work on the low words and sign-extend bit 31 of the result: 0x7FFFFFFF + 1
// gives 0xFFFFFFFF80000000. Variable shifts use the count modulo 32, or modulo 64 for the
// doubleword forms, so counts of 33 and 65 both shift by 1. The signed adds and subtracts must
// write the wrapped result instead of raising an overflow exception.
constexpr SAluCase kAluCases[] = {
    {"add wraps without overflow exception", R(32, 1, 2, 3), 0x7FFFFFFF, 1, 0xFFFFFFFF80000000},
    {"addu ignores upper halves", R(33, 1, 2, 3), 0x1234567800000001, 2, 3},
    {"sub wraps", R(34, 1, 2, 3), 0x80000000, 1, 0x7FFFFFFF},
    {"subu", R(35, 1, 2, 3), 0, 1, S32(-1)},
    {"and", R(36, 1, 2, 3), 0xFF00FF00FF00FF00, 0x0FF00FF00FF00FF0, 0x0F000F000F000F00},
    {"or", R(37, 1, 2, 3), 0xF000000000000000, 1, 0xF000000000000001},
    {"xor", R(38, 1, 2, 3), 0xFFFF, 0xFF, 0xFF00},
    {"nor", R(39, 1, 2, 3), 0, 0, S32(-1)},
    {"slt signed 64", R(42, 1, 2, 3), S32(-1), 1, 1},
    {"sltu unsigned 64", R(43, 1, 2, 3), S32(-1), 1, 0},
    {"dadd wraps", R(44, 1, 2, 3), 0x7FFFFFFFFFFFFFFF, 1, 0x8000000000000000},
    {"daddu", R(45, 1, 2, 3), 0xFFFFFFFF, 1, 0x100000000},
    {"dsub", R(46, 1, 2, 3), 0, 1, S32(-1)},
    {"dsubu", R(47, 1, 2, 3), 0x100000000, 1, 0xFFFFFFFF},
    {"sll sign-extends", R(0, 0, 2, 3, 31), 0, 1, 0xFFFFFFFF80000000},
    {"srl uses the low word", R(2, 0, 2, 3, 4), 0, 0xFFFFFFFF80000000, 0x08000000},
    {"sra", R(3, 0, 2, 3, 4), 0, 0x80000000, 0xFFFFFFFFF8000000},
    {"sllv masks to 5 bits", R(4, 1, 2, 3), 33, 1, 2},
    {"srlv", R(6, 1, 2, 3), 4, 0xF0, 0xF},
    {"srav", R(7, 1, 2, 3), 31, 0x80000000, S32(-1)},
    {"dsllv masks to 6 bits", R(20, 1, 2, 3), 65, 1, 2},
    {"dsrlv", R(22, 1, 2, 3), 63, 0x8000000000000000, 1},
    {"dsrav", R(23, 1, 2, 3), 60, 0x8000000000000000, S32(-8)},
    {"dsll", R(56, 0, 2, 3, 4), 0, 0x0800000000000001, 0x8000000000000010},
    {"dsrl", R(58, 0, 2, 3, 4), 0, 0x8000000000000000, 0x0800000000000000},
    {"dsra", R(59, 0, 2, 3, 4), 0, 0x8000000000000000, 0xF800000000000000},
    {"dsll32", R(60, 0, 2, 3, 4), 0, 1, 0x1000000000},
    {"dsrl32", R(62, 0, 2, 3, 4), 0, 0x8000000000000000, 0x08000000},
    {"dsra32", R(63, 0, 2, 3, 4), 0, 0x8000000000000000, 0xFFFFFFFFF8000000},
    {"addi wraps", I(8, 1, 3, 1), 0x7FFFFFFF, 0, 0xFFFFFFFF80000000},
    {"addiu negative", I(9, 1, 3, 0xFFFF), 0, 0, S32(-1)},
    {"slti", I(10, 1, 3, 0xFFFC), S32(-5), 0, 1},
    {"sltiu compares the sign-extended immediate unsigned", I(11, 1, 3, 0xFFFF), 5, 0, 1},
    {"sltiu: immediate 0xFFFF is 2^64-1, above 0x10000", I(11, 1, 3, 0xFFFF), 0x10000, 0, 1},
    {"sltiu: -1 is not below 1 unsigned", I(11, 1, 3, 1), S32(-1), 0, 0},
    {"slti: 0x8000 is not below the immediate -1 (signed)", I(10, 1, 3, 0xFFFF), 0x8000, 0, 0},
    {"andi zero-extends", I(12, 1, 3, 0x8000), S32(-1), 0, 0x8000},
    {"ori", I(13, 1, 3, 0x8001), 0xFFFF000000000000, 0, 0xFFFF000000008001},
    {"xori", I(14, 1, 3, 0xFFFF), 0xFF, 0, 0xFF00},
    {"lui sign-extends", I(15, 0, 3, 0x8000), 0, 0, 0xFFFFFFFF80000000},
    {"daddi wraps 64", I(24, 1, 3, 1), 0x7FFFFFFFFFFFFFFF, 0, 0x8000000000000000},
    {"daddiu", I(25, 1, 3, 1), 0xFFFFFFFF, 0, 0x100000000},
};

TEST_F(MipsInstrTest, AluTable)
{
  for (const SAluCase& c : kAluCases)
  {
    SCOPED_TRACE(c.name);
    Gpr(1) = c.rs;
    Gpr(2) = c.rt;
    // A marker that no row expects, so an instruction that fails to write r3 cannot pass on the
    // previous case's result.
    Gpr(3) = 0xDEAD;
    Exec(c.word);
    EXPECT_EQ(Gpr(3), c.expected);
  }
}

TEST_F(MipsInstrTest, WritesToR0AreDiscarded)
{
  Gpr(1) = 5;
  // Each word would put a nonzero value in r0: addu 10, addiu 12, lui 0x10000 and jalr its link
  // address.
  for (uint32_t word : {R(33, 1, 1, 0), I(9, 1, 0, 7), I(15, 0, 0, 1), R(9, 1, 0, 0)})
  {
    Exec(word);
    EXPECT_EQ(Gpr(0), 0u) << std::hex << word;
  }
}

struct SMulDivCase
{
  const char* name;
  uint32_t funct;
  uint64_t rs, rt, hiOut, loOut;
};

// Two different nonzero markers, so the divide-by-zero rows can show that HI and LO were both kept
// and not swapped.
constexpr uint64_t kHiIn = 0x1111, kLoIn = 0x2222;
// Multiplies split the product across HI and LO; divides put the remainder in HI and the quotient
// in LO. The 32-bit forms sign-extend each half: multu of 0xFFFFFFFF by 2 is 0x1FFFFFFFE, so HI is
// 1 and LO is 0xFFFFFFFFFFFFFFFE. The smallest negative number divided by -1 has no representable
// quotient; it must wrap to itself with remainder 0, a case that plain C++ signed division leaves
// undefined.
constexpr SMulDivCase kMulDivCases[] = {
    {"mult signed", 24, S32(-2), 3, S32(-1), S32(-6)},
    {"multu", 25, 0xFFFFFFFF, 2, 1, S32(-2)},
    {"div truncates toward zero", 26, 7, S32(-2), 1, S32(-3)},
    {"div by 0 leaves HI and LO", 26, 7, 0, kHiIn, kLoIn},
    {"div of 0x80000000 by -1", 26, 0x80000000, S32(-1), 0, 0xFFFFFFFF80000000},
    {"div by -1 negates", 26, 5, 0xFFFFFFFF, 0, S32(-5)},
    {"divu", 27, 0xFFFFFFFF, 2, 1, 0x7FFFFFFF},
    {"divu by 0 leaves HI and LO", 27, 1, 0, kHiIn, kLoIn},
    {"dmult", 28, S32(-1), 5, S32(-1), S32(-5)},
    {"dmultu", 29, 0x8000000000000000, 4, 2, 0},
    {"ddiv", 30, S32(-7), 2, S32(-1), S32(-3)},
    {"ddiv by 0 leaves HI and LO", 30, 9, 0, kHiIn, kLoIn},
    {"ddiv min by -1", 30, 0x8000000000000000, S32(-1), 0, 0x8000000000000000},
    {"ddivu", 31, S32(-1), 16, 15, 0x0FFFFFFFFFFFFFFF},
    {"ddivu by 0 leaves HI and LO", 31, 3, 0, kHiIn, kLoIn},
};

TEST_F(MipsInstrTest, MultiplyDivideTable)
{
  for (const SMulDivCase& c : kMulDivCases)
  {
    SCOPED_TRACE(c.name);
    Gpr(1) = c.rs;
    Gpr(2) = c.rt;
    m_board.State().hi = kHiIn;
    m_board.State().lo = kLoIn;
    Exec(R(c.funct, 1, 2, 0));
    EXPECT_EQ(m_board.State().hi, c.hiOut);
    EXPECT_EQ(m_board.State().lo, c.loOut);
  }
}

// HI/LO timing is held as a time stamp: a multiply or divide sets hiloReady to executed plus its
// latency, and a later user of the unit moves executed forward to that stamp.
TEST_F(MipsInstrTest, HiLoLatency)
{
  SMIPSState& s = m_board.State();
  struct SCase
  {
    uint32_t funct, latency;
  } cases[] = {{24, 10}, {25, 10}, {26, 42}, {27, 42}, {28, 12}, {29, 12}, {30, 74}, {31, 74}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.funct);
    s.executed = 100;
    // Clears the previous case's stamp, which lies beyond 100 and would otherwise delay this
    // operation's start.
    s.hiloReady = 0;
    Gpr(2) = 0; // a zero divisor still occupies the unit
    Exec(R(c.funct, 1, 2, 0));
    EXPECT_EQ(s.hiloReady, 100 + c.latency);
    // Five counts into the operation, mflo must wait out the rest: for mult, executed goes from
    // 105 to 110.
    s.executed = 105;
    Exec(R(18, 0, 0, 0)); // mflo to r0 still waits
    EXPECT_EQ(s.executed, 100 + c.latency);
  }
  // A second multiply waits for the first.
  s.executed = 0;
  s.hiloReady = 0;
  // The divide starts at 0 and is ready at 42; the multiply waits until then and adds its own 10,
  // giving 52.
  Exec(R(26, 1, 2, 0));
  Exec(R(24, 1, 2, 0));
  EXPECT_EQ(s.executed, 42u);
  EXPECT_EQ(s.hiloReady, 52u);
}

struct SBranchCase
{
  const char* name;
  uint32_t word;
  uint64_t rs, rt;
  // State expected after the branch alone: the pending target, or kMIPSNoTarget, and the next pc.
  uint32_t delayTarget, pc;
};

constexpr uint32_t kTarget = kCodeAddress + 0x40;
constexpr uint32_t kNext = kCodeAddress + 4;
constexpr uint32_t kNone = kMIPSNoTarget;
// An ordinary branch leaves pc at the delay slot whether taken or not. A likely branch that is not
// taken skips the slot, so pc becomes 0x80001008. Conditions use all 64 bits: 0x100000005 and 5
// have equal low words, yet beq must not branch. A jr to 0xFFFFFFFF must end with kMIPSNoTarget,
// so it leaves no branch pending.
constexpr SBranchCase kBranchCases[] = {
    {"beq taken", Branch(4, 1, 2, kCodeAddress, kTarget), 5, 5, kTarget, kNext},
    {"beq compares 64 bits", Branch(4, 1, 2, kCodeAddress, kTarget), 0x100000005, 5, kNone, kNext},
    {"bne taken", Branch(5, 1, 2, kCodeAddress, kTarget), 1, 2, kTarget, kNext},
    {"blez zero", Branch(6, 1, 0, kCodeAddress, kTarget), 0, 0, kTarget, kNext},
    {"bgtz zero not taken", Branch(7, 1, 0, kCodeAddress, kTarget), 0, 0, kNone, kNext},
    {"bgtz 64-bit negative", Branch(7, 1, 0, kCodeAddress, kTarget), 0x8000000000000000, 0, kNone, kNext},
    {"beql not taken skips the slot", Branch(20, 1, 2, kCodeAddress, kTarget), 1, 2, kNone, kNext + 4},
    {"bnel taken", Branch(21, 1, 2, kCodeAddress, kTarget), 1, 2, kTarget, kNext},
    {"blezl not taken", Branch(22, 1, 0, kCodeAddress, kTarget), 1, 0, kNone, kNext + 4},
    {"bgtzl taken", Branch(23, 1, 0, kCodeAddress, kTarget), 1, 0, kTarget, kNext},
    {"bltz", Regimm(0, 1, kCodeAddress, kTarget), S32(-1), 0, kTarget, kNext},
    {"bgez", Regimm(1, 1, kCodeAddress, kTarget), 0, 0, kTarget, kNext},
    {"bltzl not taken", Regimm(2, 1, kCodeAddress, kTarget), 0, 0, kNone, kNext + 4},
    {"bgezl not taken", Regimm(3, 1, kCodeAddress, kTarget), S32(-1), 0, kNone, kNext + 4},
    {"backward branch", Branch(4, 0, 0, kCodeAddress, kCodeAddress - 8), 0, 0, kCodeAddress - 8, kNext},
    {"j keeps the upper pc bits", J(2, 0x00345678), 0, 0, 0x80345678, kNext},
    {"jr", R(8, 1, 0, 0), 0x80002000, 0, 0x80002000, kNext},
    {"jr to 0xFFFFFFFF is no branch", R(8, 1, 0, 0), 0xFFFFFFFF, 0, kNone, kNext},
};

TEST_F(MipsInstrTest, BranchTable)
{
  for (const SBranchCase& c : kBranchCases)
  {
    SCOPED_TRACE(c.name);
    Gpr(1) = c.rs;
    Gpr(2) = c.rt;
    // A taken case leaves its target here, which would make a following case that is not taken
    // look taken.
    m_board.State().delayTarget = kNone;
    Exec(c.word);
    EXPECT_EQ(m_board.State().delayTarget, c.delayTarget);
    EXPECT_EQ(m_board.State().pc, c.pc);
  }
}

TEST_F(MipsInstrTest, LinkingBranches)
{
  SMIPSState& s = m_board.State();
  const uint64_t link = 0xFFFFFFFF80001008; // sign-extended address after the delay slot
  struct SCase
  {
    const char* name;
    uint32_t word;
    // Zero is not negative, so testing the old r31 would give the opposite outcome in the bltzal
    // and bgezal rows that use r31 as rs.
    uint64_t r31In;
    uint32_t delayTarget;
  } cases[] = {
      // The link is written before the test, so rs = r31 sees the new, negative, link value.
      {"bltzal r31 tests the new link", Regimm(16, 31, kCodeAddress, kTarget), 0, kTarget},
      {"bgezal r31 tests the new link", Regimm(17, 31, kCodeAddress, kTarget), 0, kNone},
      {"bgezal links when not taken", Regimm(17, 1, kCodeAddress, kTarget), 0, kNone},
      {"bltzall", Regimm(18, 31, kCodeAddress, kTarget), 0, kTarget},
      {"jal", J(3, 0x00002000), 0, 0x80002000},
  };
  // Negative, so bgezal on r1 is not taken; the link must be written all the same.
  Gpr(1) = S32(-1);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    Gpr(31) = c.r31In;
    s.delayTarget = kNone;
    Exec(c.word);
    EXPECT_EQ(s.delayTarget, c.delayTarget);
    EXPECT_EQ(Gpr(31), link);
  }
  // jalr with rd = r0 leaves r0 alone; the target is read before the link is written.
  Gpr(5) = 0x80004000;
  Exec(R(9, 5, 0, 0));
  EXPECT_EQ(Gpr(0), 0u);
  EXPECT_EQ(s.delayTarget, 0x80004000u);
  // Source and link register are both r5: had the link been written first, the target would be
  // 0x80001008 instead of 0x80004000.
  Exec(R(9, 5, 0, 5));
  EXPECT_EQ(s.delayTarget, 0x80004000u);
  EXPECT_EQ(Gpr(5), link);
}
} // namespace
