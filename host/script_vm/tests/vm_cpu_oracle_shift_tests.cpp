// Shifts, rotates, SHLD/SHRD, the unary group, multiply and divide, the bit tests and scans,
// SETcc and XADD against the host CPU, over edge and seeded random operands and every count
// 0-31, with the six arithmetic flags seeded at random. Where the chip leaves a flag undefined,
// the host's value is masked and the processor's own rule is checked instead: shifts by more
// than 1 keep OF, rotates by more than 1 give the OF of a 1-bit rotate, 8-bit shifts past the
// width give CF = 0, nothing here touches AF except NEG, MUL/IMUL keep SF ZF AF PF, the bit
// tests change only CF and the scans only ZF.
#include "host/script_vm/tests/vm_cpu_host_oracle.h"
#include "host/script_vm/tests/vm_test_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#if VMTEST_HOST_ORACLE

namespace
{

// Checks the script VM one instruction at a time: a test assembles the bytes of an instruction,
// runs it in a COneInstruction and compares registers, memory, flags and cycle count with a result
// computed on the host CPU. The seeded flag image goes to both sides, so a flag that must survive
// is told apart from one that happens to be written with the same value. Where a test expects
// other flags than the host's, it builds the expected word from the host's flags and the input
// flags. A test reuses one COneInstruction for its whole loop, so the results of a Run must be
// read before the next Run.
constexpr uint32_t kArithFlags = 0x8D5;
constexpr uint32_t CF = 0x1, PF = 0x4, AF = 0x10, ZF = 0x40, SF = 0x80, OF = 0x800;
constexpr uint32_t kData = 0x2000;

// Edge values sit around the sign bit of each width, followed by randomCount generated ones. The
// generator is seeded by the caller, so a failing operand comes back on the next run. At width 8
// no value exceeds 0xFF, which the upper-byte checks in the tests rely on.
std::vector<uint32_t> Values(uint32_t width, uint32_t randomCount, uint32_t seed)
{
  std::vector<uint32_t> v = {0, 1, 0x40, 0x7F, 0x80, 0x81, 0xC3, 0xFF};
  if (width == 32)
    v.insert(v.end(), {0x8000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xC0000003, 0xFFFFFFFF});
  std::mt19937 rng(seed);
  for (uint32_t i = 0; i < randomCount; ++i)
    v.push_back(width == 8 ? rng() & 0xFFu : rng());
  return v;
}

// One instruction at 0x100 with EAX, ECX, EDX as given, EBX = kData and the dword at kData =
// memValue; returns the state after one step.
class COneInstruction
{
public:
  // The returned reference points into m_mem, so the next Run overwrites it. memValue is stored
  // even for register forms, which simply don't address it.
  SVMCpuState& Run(const std::vector<uint8_t>& code, uint32_t eax, uint32_t ecx, uint32_t edx, uint32_t flagsIn,
                   uint32_t memValue)
  {
    m_mem.ResetState();
    SVMCpuState& s = m_mem.State();
    s.regs[kVMReg_EAX] = eax;
    s.regs[kVMReg_ECX] = ecx;
    s.regs[kVMReg_EDX] = edx;
    s.regs[kVMReg_EBX] = kData;
    m_mem.Poke32(kData, memValue);
    VMCpu_SetFlagsFromImage(&s, flagsIn);
    m_mem.Poke(0x100, code);
    s.eip = 0x100;
    VMCpu_Step(&s);
    // A wrong instruction length shows up here, even when the result is right. EXPECT is needed
    // because ASSERT macros only work in functions that return void.
    EXPECT_EQ(s.eip, 0x100 + code.size());
    return s;
  }
  uint32_t Memory() const { return m_mem.Peek32(kData); }

private:
  CVMFlatMemory m_mem{0x10000};
};

uint32_t Flags(const SVMCpuState& s)
{
  return VMCpu_GetEflags(&s) & kArithFlags;
}

// Braced vectors of uint8_t reject narrowing from wider integers, so computed opcode, ModRM and
// immediate bytes go through this cast. It keeps the low 8 bits.
uint8_t B(uint32_t v)
{
  return static_cast<uint8_t>(v);
}

// The flags the processor defines itself where the host's are undefined.
uint32_t ShiftRuleFlags(uint32_t op, uint32_t width, uint32_t c, uint32_t r, uint32_t hostFlags, uint32_t flagsIn,
                        uint32_t* compareMask)
{
  uint32_t expected = hostFlags;
  *compareMask = kArithFlags & ~AF;
  // AF comes from the input for every shift and rotate, so it is also left out of the mask of
  // flags on which host and rule must agree.
  expected = (expected & ~AF) | (flagsIn & AF);
  const bool rotate = op < 4;
  // At a count of 1 the host's OF is defined and stays in place; only larger counts need the
  // replacement below.
  if (c > 1)
  {
    uint32_t of = 0;
    if (!rotate)
      of = flagsIn & OF;
    else
    {
      // The left rotates (ops 0 and 2) compare the result's top bit with CF, the right ones
      // compare its top two bits. ROL of 8-bit 0x40 by 2 gives 0x01 with CF = 1, so 0 ^ 1 sets OF.
      // ROR of 0x01 by 2 gives 0x40, whose top bits are 0 and 1, so OF is set too.
      const uint32_t top = (r >> (width - 1)) & 1u;
      const uint32_t other = (op == 0 || op == 2) ? (hostFlags & CF) : (r >> (width - 2)) & 1u;
      of = (top ^ other) != 0 ? OF : 0;
    }
    expected = (expected & ~OF) | of;
    *compareMask &= ~OF;
  }
  // The limit is above 8, not at 8: with a count of 8 the last bit shifted out is still a bit of
  // the operand, and the host's CF is kept.
  if (!rotate && width == 8 && c > 8)
  {
    expected &= ~CF;
    *compareMask &= ~CF;
  }
  return expected;
}

TEST(VmCpuOracleShift, EveryShiftAndRotateForEveryCountMatchesTheHost)
{
  // The index is the operation number that goes into bits 3-5 of the ModRM byte. SAL at 6 is the
  // second encoding of SHL.
  static const char* kNames[8] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "SAL", "SAR"};
  COneInstruction vm;
  std::mt19937 rng(4242);
  for (uint32_t width : {8u, 32u})
    for (uint32_t op = 0; op < 8; ++op)
    {
      SCOPED_TRACE(std::string(kNames[op]) + (width == 8 ? " 8-bit" : " 32-bit"));
      // The low opcode bit selects the operand size, for instance 0xD2 for 8 bits and 0xD3 for 32.
      const uint8_t w = width == 32 ? 1 : 0;
      // The first form addresses EAX (or AL), the second [EBX]. For SHR, op 5, they are 0xE8 and
      // 0x2B.
      const uint8_t regModrm = B(0xC0 | (op << 3)), memModrm = B(0x03 | (op << 3));
      for (uint32_t a : Values(width, 6, op * 31 + width))
        for (uint32_t count = 0; count < 40; ++count)
        {
          // The loop runs past 31 to test the masking of the count: 33 must act as 1 and 32 as 0.
          // The VM and the host both get the raw count, and only the flag rule uses c.
          const uint32_t flagsIn = rng() & kArithFlags, c = count & 31u;
          uint32_t hostFlags = 0;
          const uint32_t expected = VMTest_HostShift(op, width, a, count, flagsIn, &hostFlags);
          uint32_t mask = 0;
          // A masked count of 0 must leave all six flags as they were, so the host's flags play no
          // part.
          const uint32_t rule = c == 0 ? flagsIn : ShiftRuleFlags(op, width, c, expected, hostFlags, flagsIn, &mask);
          struct Form
          {
            const char* name;
            std::vector<uint8_t> code;
            bool memory;
          };
          std::vector<Form> forms = {
              {"CL register", {B(0xD2 | w), regModrm}, false},
              {"CL memory", {B(0xD2 | w), memModrm}, true},
              {"imm8 register", {B(0xC0 | w), regModrm, B(count)}, false},
              {"imm8 memory", {B(0xC0 | w), memModrm, B(count)}, true},
          };
          // This encoding holds no count, so it can only be compared when the count is 1.
          if (count == 1)
            forms.push_back({"by one", {B(0xD0 | w), regModrm}, false});
          for (const Form& f : forms)
          {
            const uint32_t wmask = width == 8 ? 0xFFu : 0xFFFFFFFFu;
            // The memory operand's upper bytes must survive an 8-bit write.
            const uint32_t memIn = width == 8 ? (0xA5A5A500u | a) : a;
            SVMCpuState& s = vm.Run(f.code, f.memory ? 0 : a, count, 0, flagsIn, memIn);
            const uint32_t got = f.memory ? vm.Memory() : s.regs[kVMReg_EAX];
            ASSERT_EQ(got & wmask, expected & wmask) << f.name << " a=" << a << " count=" << count;
            if (width == 8)
            {
              // In the register form EAX was loaded with a value of at most 0xFF, so its upper 24
              // bits must still be 0.
              ASSERT_EQ(got & ~wmask, f.memory ? 0xA5A5A500u : 0u) << f.name;
            }
            ASSERT_EQ(Flags(s), rule) << f.name << " a=" << a << " count=" << count << " flags in " << flagsIn;
            ASSERT_EQ(s.cycles, 2u) << f.name;
            if (c != 0)
            {
              ASSERT_EQ(hostFlags & mask, rule & mask) << "host disagrees on a defined flag";
            }
          }
        }
    }
}

TEST(VmCpuOracleShift, DoubleShiftsMatchTheHost)
{
  COneInstruction vm;
  std::mt19937 rng(777);
  const std::vector<uint32_t> values = Values(32, 6, 99);
  for (bool left : {true, false})
    for (uint32_t d : values)
      for (uint32_t src : {0u, 0xFFFFFFFFu, 0x80000001u, static_cast<uint32_t>(rng())})
        for (uint32_t count = 0; count < 34; ++count)
        {
          SCOPED_TRACE(std::string(left ? "SHLD" : "SHRD") + " d=" + std::to_string(d) + " src=" +
                       std::to_string(src) + " count=" + std::to_string(count));
          const uint32_t flagsIn = rng() & kArithFlags, c = count & 31u;
          uint32_t hostFlags = 0;
          const uint32_t expected = VMTest_HostShiftDouble(left, d, src, count, flagsIn, &hostFlags);
          uint32_t rule = flagsIn;
          if (c != 0)
          {
            // CF, PF, ZF and SF come from the host, while AF keeps its input. OF is worked out
            // from the result for every non-zero count, including 1.
            rule = (hostFlags & ~(AF | OF)) | (flagsIn & AF);
            // SHLD compares the result's top bit with CF, SHRD its top two bits. SHLD of
            // 0x40000000 by 1 with source 0 gives 0x80000000 and CF = 0, so OF is set. The shift
            // by 30 leaves two bits, which is why only bit 0 is tested on the next line.
            const uint32_t of = left ? ((expected >> 31) ^ (hostFlags & CF)) : ((expected >> 31) ^ (expected >> 30));
            rule |= (of & 1u) != 0 ? OF : 0;
          }
          // The base opcode takes an immediate count and base + 1 takes it from CL.
          const uint8_t base = left ? 0xA4 : 0xAC;
          // EDX is the source: ModRM reg field 2.
          const std::vector<std::pair<std::vector<uint8_t>, bool>> forms = {
              {{0x0F, B(base + 1), 0xD0}, false},
              {{0x0F, B(base + 1), 0x13}, true},
              {{0x0F, base, 0xD0, B(count)}, false},
              {{0x0F, base, 0x13, B(count)}, true},
          };
          for (const auto& [code, memory] : forms)
          {
            SVMCpuState& s = vm.Run(code, memory ? 0 : d, count, src, flagsIn, d);
            ASSERT_EQ(memory ? vm.Memory() : s.regs[kVMReg_EAX], expected) << "memory " << memory;
            ASSERT_EQ(Flags(s), rule) << "memory " << memory << " flags in " << flagsIn;
            ASSERT_EQ(s.cycles, memory ? 7u : 3u);
          }
        }
}

// Quotients that fit, and never a zero divisor: the host would fault otherwise.
bool DivideFits(uint32_t op, uint32_t width, uint32_t eax, uint32_t edx, uint32_t x)
{
  // An 8-bit divide sees only the low byte of x, so 0x100 would count as zero there.
  if ((width == 8 ? x & 0xFFu : x) == 0)
    return false;
  if (width == 8)
  {
    const uint32_t ax = eax & 0xFFFFu;
    if (op == 6)
      return ax / (x & 0xFFu) <= 0xFF;
    // Both operands are promoted to int, so -32768 / -1 gives 32768 without overflow and is then
    // rejected by the range check.
    const int32_t q = static_cast<int16_t>(ax) / static_cast<int8_t>(x);
    return q >= -128 && q <= 127;
  }
  const uint64_t pair = (uint64_t{edx} << 32) | eax;
  if (op == 6)
    return pair / x <= 0xFFFFFFFFu;
  // The wider type is needed because INT64_MIN / -1 doesn't fit in 64 bits. With EDX = 0xFFFFFFFF,
  // EAX = 0x80000000 and x = 0xFFFFFFFF the quotient is 2^31, one above INT32_MAX, so the case is
  // skipped.
  const __int128 q = static_cast<__int128>(static_cast<int64_t>(pair)) / static_cast<int32_t>(x);
  return q >= INT32_MIN && q <= INT32_MAX;
}

TEST(VmCpuOracleShift, MultiplyAndDivideMatchTheHost)
{
  static const char* kNames[4] = {"MUL", "IMUL", "DIV", "IDIV"};
  // The first row is for 8 bits, the second for 32, in the order of kNames. The memory form adds 3
  // cycles.
  static constexpr uint8_t kCycles[2][4] = {{17, 17, 14, 19}, {41, 41, 38, 43}};
  COneInstruction vm;
  std::mt19937 rng(31337);
  // Counts the divisions that really ran, so that a DivideFits that rejects nearly everything
  // fails the test instead of passing it quietly.
  uint32_t divides = 0;
  for (uint32_t width : {8u, 32u})
    for (uint32_t op = 4; op < 8; ++op)
    {
      SCOPED_TRACE(std::string(kNames[op - 4]) + (width == 8 ? " 8-bit" : " 32-bit"));
      const std::vector<uint32_t> values = Values(width, 10, op + width);
      for (uint32_t x : values)
        for (uint32_t eax : Values(32, 10, op * 3 + width))
          for (uint32_t edx : {0u, 1u, 0xFFFFFFFFu, static_cast<uint32_t>(rng() & 0xFFu), static_cast<uint32_t>(rng())})
          {
            if (op >= 6 && !DivideFits(op, width, eax, edx, x))
              continue;
            divides += op >= 6;
            const uint32_t flagsIn = rng() & kArithFlags;
            const SVMHostMulDiv host = VMTest_HostMulDiv(op, width, eax, edx, x, flagsIn);
            // MUL and IMUL take only CF and OF from the host. The host's flags are ignored for
            // divides: the 8-bit ones must set CF and keep the rest, the 32-bit ones must keep all
            // six.
            uint32_t rule = flagsIn;
            if (op < 6)
              rule = (flagsIn & ~(CF | OF)) | (host.flags & (CF | OF));
            else if (width == 8)
              rule |= CF;
            // ECX holds the divisor: ModRM 0xC1 (reg form), 0x03 ([EBX]).
            const uint8_t opcode = width == 8 ? 0xF6 : 0xF7;
            for (bool memory : {false, true})
            {
              const std::vector<uint8_t> code = {opcode, B((memory ? 0x03 : 0xC1) | (op << 3))};
              // The 0x5A bytes above an 8-bit operand expose a form that reads more than one byte
              // from memory.
              const uint32_t memValue = width == 8 ? (0x5A5A5A00u | (x & 0xFFu)) : x;
              SVMCpuState& s = vm.Run(code, eax, width == 8 ? (x & 0xFFu) : x, edx, flagsIn, memValue);
              ASSERT_EQ(s.regs[kVMReg_EAX], host.eax) << "x=" << x << " eax=" << eax << " edx=" << edx;
              ASSERT_EQ(s.regs[kVMReg_EDX], host.edx) << "x=" << x << " eax=" << eax << " edx=" << edx;
              ASSERT_EQ(Flags(s), rule) << "x=" << x << " eax=" << eax << " flags in " << flagsIn;
              ASSERT_EQ(s.cycles, kCycles[width == 32][op - 4] + (memory ? 3u : 0u));
            }
          }
    }
  EXPECT_GT(divides, 500u);
}

struct UnaryRow
{
  const char* name;
  EVMHostOp hostOp;
  uint32_t width;
  std::vector<uint8_t> code;
  uint32_t undefined; ///< flags the host leaves undefined
  uint32_t ruleSet;   ///< their values here: set bits (others of `undefined` keep their input)
  // Not read for BSF and BSR, whose cost depends on the bit they find.
  uint32_t cycles;
};

// NEG, NOT, TEST imm, XADD, BT*, BSF/BSR in register forms: EAX is the operand, ECX the other.
TEST(VmCpuOracleShift, UnaryBitAndExchangeRowsMatchTheHost)
{
  // EAX is the destination in every row, but the scans need ModRM 0xC1 instead of 0xC8, because
  // their destination is in the reg field. A row with no undefined flags is held to the host on
  // all six, AF included.
  const std::vector<UnaryRow> rows = {
      {"NEG r8", kHostOp_Neg, 8, {0xF6, 0xD8}, 0, 0, 2},
      {"NEG r32", kHostOp_Neg, 32, {0xF7, 0xD8}, 0, 0, 2},
      {"NOT r8", kHostOp_Not, 8, {0xF6, 0xD0}, 0, 0, 2},
      {"NOT r32", kHostOp_Not, 32, {0xF7, 0xD0}, 0, 0, 2},
      {"XADD r8", kHostOp_Xadd, 8, {0x0F, 0xC0, 0xC8}, 0, 0, 10},
      {"XADD r32", kHostOp_Xadd, 32, {0x0F, 0xC1, 0xC8}, 0, 0, 10},
      {"BT", kHostOp_Bt, 32, {0x0F, 0xA3, 0xC8}, kArithFlags & ~CF, 0, 3},
      {"BTS", kHostOp_Bts, 32, {0x0F, 0xAB, 0xC8}, kArithFlags & ~CF, 0, 6},
      {"BTR", kHostOp_Btr, 32, {0x0F, 0xB3, 0xC8}, kArithFlags & ~CF, 0, 6},
      {"BTC", kHostOp_Btc, 32, {0x0F, 0xBB, 0xC8}, kArithFlags & ~CF, 0, 6},
      {"BSF", kHostOp_Bsf, 32, {0x0F, 0xBC, 0xC1}, kArithFlags & ~ZF, 0, 0},
      {"BSR", kHostOp_Bsr, 32, {0x0F, 0xBD, 0xC1}, kArithFlags & ~ZF, 0, 0},
  };
  COneInstruction vm;
  std::mt19937 rng(2718);
  for (const UnaryRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    for (uint32_t a : Values(row.width, 8, 5))
      for (uint32_t b : Values(row.width, 8, 6))
      {
        const bool scan = row.hostOp == kHostOp_Bsf || row.hostOp == kHostOp_Bsr;
        if (scan && b == 0)
          continue; // the chip leaves the destination undefined there; the table tests cover it
        const uint32_t flagsIn = rng() & kArithFlags;
        uint32_t hostFlags = 0;
        const uint32_t expected = VMTest_HostOp(row.hostOp, row.width, a, b, flagsIn, &hostFlags);
        // For BSF with CF and ZF set on input and a non-zero source, the host's ZF is 0 and CF is
        // kept from the input, so the rule is 0x1.
        const uint32_t rule = (hostFlags & ~row.undefined) | (flagsIn & row.undefined & ~row.ruleSet) | row.ruleSet;
        SVMCpuState& s = vm.Run(row.code, a, b, 0, flagsIn, 0);
        const uint32_t mask = row.width == 8 ? 0xFFu : 0xFFFFFFFFu;
        ASSERT_EQ(s.regs[kVMReg_EAX] & mask, expected & mask) << "a=" << a << " b=" << b;
        if (row.hostOp == kHostOp_Xadd)
        {
          // XADD also puts the old destination value into the source register.
          ASSERT_EQ(s.regs[kVMReg_ECX] & mask, a & mask);
        }
        ASSERT_EQ(Flags(s), rule) << "a=" << a << " b=" << b << " flags in " << flagsIn;
        if (scan)
        {
          // The cost grows with the bits passed over, from bit 0 up for BSF and from bit 31 down
          // for BSR. A source of 0x40 has its bit at 6, so BSF costs 29 cycles and BSR 84.
          const uint32_t cost = row.hostOp == kHostOp_Bsf ? 11 + 3 * expected : 9 + 3 * (31 - expected);
          ASSERT_EQ(s.cycles, cost);
        }
        else
        {
          ASSERT_EQ(s.cycles, row.cycles);
        }
      }
  }
}

TEST(VmCpuOracleShift, TestImmediateClearsAFAndMatchesTheHost)
{
  COneInstruction vm;
  std::mt19937 rng(99);
  for (uint32_t width : {8u, 32u})
    for (uint32_t a : Values(width, 8, 7))
      for (uint32_t imm : Values(width, 4, 8))
      {
        const uint32_t flagsIn = rng() & kArithFlags;
        uint32_t hostFlags = 0;
        // The result is dropped because TEST writes only flags; the last assertion checks that EAX
        // is untouched.
        VMTest_HostOp(kHostOp_Test, width, a, imm, flagsIn, &hostFlags);
        std::vector<uint8_t> code = {B(width == 8 ? 0xF6 : 0xF7), 0xC0};
        // The immediate follows low byte first, one byte for width 8 and four for width 32.
        for (uint32_t i = 0; i < width / 8; ++i)
          code.push_back(B(imm >> (8 * i)));
        SVMCpuState& s = vm.Run(code, a, 0, 0, flagsIn, 0);
        // This encoding must clear AF whatever its input, while vm_cpu_oracle_tests.cpp expects
        // the register and accumulator forms of TEST to keep it.
        ASSERT_EQ(Flags(s), hostFlags & ~AF) << "a=" << a << " imm=" << imm;
        ASSERT_EQ(s.regs[kVMReg_EAX], a);
      }
}

TEST(VmCpuOracleShift, SetccFollowsTheHostConditions)
{
  COneInstruction vm;
  // 64 states cover every combination of the six flags; state 9, for example, becomes CF and ZF,
  // image 0x41.
  for (uint32_t flags = 0; flags < 64; ++flags)
  {
    // Spread the six bits over CF PF AF ZF SF OF.
    const uint32_t image = ((flags & 1u) ? CF : 0) | ((flags & 2u) ? PF : 0) | ((flags & 4u) ? AF : 0) |
                           ((flags & 8u) ? ZF : 0) | ((flags & 16u) ? SF : 0) | ((flags & 32u) ? OF : 0);
    for (uint32_t cc = 0; cc < 16; ++cc)
    {
      // AH starts as 0x56 and must become exactly 0 or 1, giving 0x12340078 or 0x12340178. Using
      // AH instead of AL catches a write to the wrong byte, since the bytes on both sides must
      // survive.
      SVMCpuState& s = vm.Run({0x0F, B(0x90 + cc), 0xC4}, 0x12345678, 0, 0, image, 0); // SETcc AH
      ASSERT_EQ(s.regs[kVMReg_EAX], 0x12340078u | (VMTest_HostCondition(cc, image) ? 0x100u : 0u))
          << "cc=" << cc << " flags " << image;
      ASSERT_EQ(Flags(s), image);
      ASSERT_EQ(s.cycles, 4u);
    }
  }
}

} // namespace

#endif
