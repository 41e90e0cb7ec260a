// The x87 loads, stores, constants, control, compares, conditional moves and the exact computing
// members against the host's own x87 running the same bytes under each rounding control: values,
// condition codes, flags, TOP, emptiness, tags by our rule, the bytes stored and ZF/PF/CF.
#include "host/script_vm/tests/vm_fpu_host_x87.h"
#include "host/script_vm/tests/vm_fpu_test_values.h"
#include "host/script_vm/tests/vm_test_fixture.h"
#include "host/script_vm/vm_fpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using namespace vmfputest;

constexpr uint32_t kOperand = 0x2000;
constexpr uint32_t kImage = 128;

// What a member's comparison leaves out.
enum : uint32_t
{
  kSkipC1 = 1u << 0,       ///< the chip reports the rounding direction in C1
  kSkipTags = 1u << 1,     ///< the member sets tags by its own rule
  kSkipPointers = 1u << 2, ///< a 28-byte environment at the operand: bytes 12-27 (and the tag word)
  kFlags = 1u << 3,        ///< ZF, PF, CF are results; OF, SF, AF must stay as they were
  kSkipStale = 1u << 4,    ///< register slots 2-7 of a saved image hold whatever each unit had
  kSkipQuotient = 1u << 5, ///< C0, C1 and C3 (the remainder's quotient bits, left alone by FPREM1)
};

struct Member
{
  uint8_t escape;
  uint8_t modrm;
  uint32_t options;
};

struct Operand
{
  uint8_t bytes[10];
};

Operand FromU64(uint64_t v, uint16_t high = 0)
{
  Operand o{};
  std::memcpy(o.bytes, &v, 8);
  std::memcpy(o.bytes + 8, &high, 2);
  return o;
}

const SXFloat80 kSources[] = {
    kZero,
    Ext(0x8000, 0),
    kOne,
    Ext(0xBFFF, 1ull << 63),
    kThree,
    Ext(0x4000, 0xA000000000000000ull) /*2.5*/,
    Ext(0xC000, 0xA000000000000000ull) /*-2.5*/,
    Ext(0x3FFE, 1ull << 63) /*0.5*/,
    Ext(0xBFFD, 0x9999999999999999ull),
    Ext(0x400D, 0xFFFF000000000000ull) /*32767.5*/,
    Ext(0xC00E, 0x8000666666666666ull) /*-32768.4*/,
    Ext(0x401D, 0xFFFFFFFF00000000ull),
    Ext(0x401E, 1ull << 63),
    Ext(0xC01E, 1ull << 63),
    Ext(0x403E, 1ull << 63),
    Ext(0xC03E, 1ull << 63),
    Ext(0x403D, 0xFFFFFFFFFFFFFFFFull),
    Ext(0x403A, 0xDE0B6B3A76400000ull) /*1e18*/,
    Ext(0xC03A, 0xDE0B6B3A763FFFF0ull) /*-(1e18-1)*/,
    Ext(0x4084, 0xEB194F8E1AE525FDull) /*1e40*/,
    Ext(0x3F00, 0x8000000000000001ull),
    Ext(0x43FE, 0xFFFFFFFFFFFFFC01ull),
    Ext(0x3BCD, 0xC000000000000000ull),
    Ext(0x0000, 0x0000000000000001ull),
    Ext(0x8000, 0x7FFFFFFFFFFFFFFFull),
    kInf,
    Ext(0xFFFF, 1ull << 63),
    kQNaN,
    kIndefinite,
    kSNaN,
    Ext(0x7FFF, 0xA000000012345678ull),
    Ext(0x4005, 0xF600000000000000ull) /*123*/,
    Ext(0x3FC0, 0xA5A5A5A5A5A5A5A5ull),
};

std::vector<Operand> Operands(Member m)
{
  std::vector<Operand> out;
  auto add64 = [&](std::initializer_list<uint64_t> list)
  {
    for (uint64_t v : list)
      out.push_back(FromU64(v));
  };
  const uint32_t key = (uint32_t{m.escape} << 8) | (m.modrm >= 0xC0 ? m.modrm : (m.modrm & 0x38u));
  switch (key)
  {
  case 0xD900: // FLD m32
    add64({0, 0x80000000, 0x3F800000, 0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000,
           0x7FA00000, 0xFFC00001, 0xFF800001});
    break;
  case 0xDD00: // FLD m64 and the m64 compares
  case 0xDC10:
  case 0xDC18:
    add64({0, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xBFF0000000000000ull, 0x4008000000000000ull,
           0x0000000000000001ull, 0x800FFFFFFFFFFFFFull, 0x7FF0000000000000ull, 0x7FF8000000000000ull,
           0x7FF4000000000000ull, 0xFFF8000000000001ull});
    break;
  case 0xDB28: // FLD m80: any bits at all
    for (SXFloat80 v : kSources)
      out.push_back(FromU64(v.signif, v.signExp));
    out.push_back(FromU64(0x4000000000000000ull, 0x4000)); // unnormal
    out.push_back(FromU64(0x8000000000000000ull, 0x0000)); // pseudo-denormal
    out.push_back(FromU64(0x0000000000000000ull, 0x7FFF)); // pseudo-infinity
    break;
  case 0xDB00: add64({0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x01000001}); break;
  case 0xDF00: add64({0, 1, 0xFFFF, 0x7FFF, 0x8000}); break;
  case 0xDF28:
    add64({0, 1, ~0ull, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0x0020000000000001ull, 0x0123456789ABCDEFull});
    break;
  case 0xDF20: // FBLD
    out.push_back(FromU64(0x0123, 0));
    out.push_back(FromU64(0, 0x8000));
    out.push_back(FromU64(0x9999999999999999ull, 0x0099));
    out.push_back(FromU64(0x0000000000000001ull, 0x8000));
    out.push_back(FromU64(0x0000000012345678ull, 0x0012));
    break;
  case 0xD928: // FLDCW: every RC and PC with all masked
    for (uint64_t cw : {0x037Fu, 0x077Fu, 0x0B7Fu, 0x0F7Fu, 0x027Fu, 0x007Fu, 0x1F7Fu})
      out.push_back(FromU64(cw));
    break;
  default: out.push_back(FromU64(0x1122334455667788ull, 0x99AA)); break;
  }
  return out;
}

std::vector<Member> Members()
{
  std::vector<Member> out;
  for (uint8_t modrm : {0x00, 0x10, 0x18, 0x28, 0x30, 0x38})
    out.push_back({0xD9, modrm, modrm == 0x10 || modrm == 0x18 ? kSkipC1 : (modrm == 0x30 ? kSkipPointers : 0u)});
  for (uint8_t modrm : {0x00, 0x10, 0x18, 0x28, 0x38})
    out.push_back({0xDB, modrm, kSkipC1});
  for (uint8_t modrm : {0x00, 0x10, 0x18, 0x30, 0x38})
    out.push_back({0xDD, modrm, modrm == 0x30 ? kSkipPointers | kSkipStale : kSkipC1});
  for (uint8_t modrm : {0x00, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38})
    out.push_back({0xDF, modrm, kSkipC1});
  for (uint8_t modrm : {0xC0, 0xC1, 0xD0, 0xD8, 0xD9, 0xDA, 0xE0, 0xE1, 0xE4, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE})
    out.push_back({0xD9, modrm, 0});
  out.push_back({0xD9, 0xC8, kSkipTags});
  out.push_back({0xD9, 0xC9, kSkipTags});
  out.push_back({0xD9, 0xCA, kSkipTags});
  for (uint8_t modrm : {0xE2, 0xE3})
    out.push_back({0xDB, modrm, 0});
  for (uint8_t modrm : {0xC1, 0xC9, 0xD0, 0xD1, 0xD2, 0xD9, 0xE1, 0xE2, 0xE9})
    out.push_back({0xDD, modrm, modrm == 0xC9 ? kSkipTags : 0u});
  out.push_back({0xDC, 0x10, 0});
  out.push_back({0xDC, 0x18, 0});
  out.push_back({0xDA, 0xE9, 0});
  out.push_back({0xDE, 0xD9, 0});
  for (uint8_t modrm : {0xE9, 0xF1, 0xF2})
    out.push_back({0xDB, modrm, kFlags});
  for (uint8_t modrm : {0xE9, 0xF1})
    out.push_back({0xDF, modrm, kFlags});
  return out;
}

// The x87 status bits we compare: DE, ES and B aside (C1 by option).
uint16_t ComparedStatus(uint32_t options)
{
  uint16_t mask = 0x7F7D;
  if (options & kSkipC1)
    mask &= ~0x0200u;
  if (options & kSkipQuotient)
    mask &= ~0x4300u;
  return mask;
}

::testing::AssertionResult SameAsHost(CVMFlatMemory& mem, Member m, uint16_t cw, SXFloat80 a, SXFloat80 b,
                                      const Operand& operand, uint32_t eflags)
{
  alignas(16) uint8_t hostMemory[kImage];
  std::memset(hostMemory, 0xA5, sizeof(hostMemory));
  std::memcpy(hostMemory, operand.bytes, sizeof(operand.bytes));
  uint8_t vmStart[kImage];
  std::memcpy(vmStart, hostMemory, kImage);
  SHostFpuImage host{};
  if (!HostFpu_Run(m.escape, m.modrm, cw, a, b, hostMemory, &host, eflags))
    return ::testing::AssertionFailure() << "no host entry";

  mem.ResetState();
  SVMCpuState& s = mem.State();
  s.cr[0] = 1; // the host writes protected-mode images
  const uint8_t code[2] = {m.escape, m.modrm};
  mem.Poke(0, code);
  mem.Poke(kOperand, vmStart);
  s.regs[kVMReg_EAX] = kOperand;
  static constexpr uint32_t kFlagBits[6] = {kVMFlag_CF, kVMFlag_PF, kVMFlag_AF, kVMFlag_ZF, kVMFlag_SF, kVMFlag_OF};
  static constexpr uint32_t kEflagsBits[6] = {0x1, 0x4, 0x10, 0x40, 0x80, 0x800};
  for (int k = 0; k < 6; ++k)
    s.flags[kFlagBits[k]] = (eflags & kEflagsBits[k]) != 0;
  LoadStack(s, cw, 0, 2, a, b);
  VMCpu_Step(&s);

  auto fail = [&]()
  {
    return ::testing::AssertionFailure() << std::hex << std::showbase << "op " << int(m.escape) << " " << int(m.modrm)
                                         << " cw " << cw << " a " << a.signExp << ":" << a.signif << " b " << b.signExp
                                         << ":" << b.signif << " fl " << eflags << " sw host " << host.status << " vm "
                                         << s.fpuStatus;
  };
  const uint16_t mask = ComparedStatus(m.options);
  if ((host.status & mask) != (s.fpuStatus & mask))
    return fail() << " (status)";
  const uint32_t top = (s.fpuStatus >> 11) & 7u;
  for (uint32_t i = 0; i < 8; ++i)
  {
    const uint32_t phys = (top + i) & 7u;
    const uint32_t vmTag = (s.fpuTag >> (2 * phys)) & 3u;
    const bool hostEmpty = ((host.tags >> (2 * phys)) & 3u) == 3u;
    if (hostEmpty != (vmTag == 3u))
      return fail() << " (emptiness of ST(" << i << "))";
    if (hostEmpty)
      continue;
    const SXFloat80 v = VMFpu_ReadReg(&s, phys);
    if (!(v == host.st[i]))
      return fail() << " ST(" << i << ") host " << host.st[i].signExp << ":" << host.st[i].signif << " vm " << v.signExp
                    << ":" << v.signif;
    if ((m.options & kSkipTags) == 0 && vmTag != ExpectedTag(v))
      return fail() << " (tag of ST(" << i << "))";
  }
  const uint8_t* vmMemory = mem.Base() + kOperand;
  for (uint32_t k = 0; k < kImage; ++k)
  {
    const bool pointerField = (m.options & kSkipPointers) != 0 && ((k >= 12 && k < 28) || (k >= 8 && k < 10));
    const bool staleSlot = (m.options & kSkipStale) != 0 && k >= 48 && k < 108;
    if (!pointerField && !staleSlot && vmMemory[k] != hostMemory[k])
      return fail() << " (memory byte " << k << " host " << int(hostMemory[k]) << " vm " << int(vmMemory[k]) << ")";
  }
  if (m.options & kFlags)
  {
    const uint32_t vmBits = (s.flags[kVMFlag_ZF] ? 0x40u : 0u) | (s.flags[kVMFlag_PF] ? 0x4u : 0u) |
                            (s.flags[kVMFlag_CF] ? 0x1u : 0u) | (s.flags[kVMFlag_OF] ? 0x800u : 0u) |
                            (s.flags[kVMFlag_SF] ? 0x80u : 0u) | (s.flags[kVMFlag_AF] ? 0x10u : 0u);
    // The chip clears OF, SF and AF; the unit leaves them as they were.
    if ((host.eflags & 0x45u) != (vmBits & 0x45u) || (vmBits & 0x890u) != (eflags & 0x890u))
      return fail() << " (eflags host " << host.eflags << " vm " << vmBits << ")";
  }
  return ::testing::AssertionSuccess();
}

TEST(VmFpuMoveHost, EveryMemberMatchesTheHostUnderEachRounding)
{
  if (!HostFpu_Available())
    GTEST_SKIP() << "no host x87";
  CVMFlatMemory mem(0x10000);
  for (Member m : Members())
    for (uint16_t rc = 0; rc < 4; ++rc)
    {
      const uint16_t cw = static_cast<uint16_t>(0x037F | (rc << 10));
      const std::vector<Operand> operands = Operands(m);
      for (SXFloat80 a : kSources)
        for (const Operand& op : operands)
        {
          // Compares and moves meet every pair; the rest a fixed second value.
          if (m.modrm >= 0xC0 || m.escape == 0xDC)
          {
            for (SXFloat80 b : kSources)
              ASSERT_TRUE(SameAsHost(mem, m, cw, a, b, op, 0x8D5));
          }
          else
            ASSERT_TRUE(SameAsHost(mem, m, cw, a, kTwo, op, 0));
        }
    }
}

TEST(VmFpuMoveHost, ConditionalMovesUnderEveryFlagState)
{
  if (!HostFpu_Available())
    GTEST_SKIP() << "no host x87";
  CVMFlatMemory mem(0x10000);
  const Operand none = FromU64(0);
  for (uint8_t escape : {0xDA, 0xDB})
    for (uint8_t modrm : {0xC1, 0xC9, 0xD1, 0xD9})
      for (uint32_t flags = 0; flags < 8; ++flags)
      {
        // CF, PF and ZF in all combinations; OF, SF and AF set to show they are not read.
        const uint32_t eflags =
            ((flags & 1) ? 0x1u : 0u) | ((flags & 2) ? 0x4u : 0u) | ((flags & 4) ? 0x40u : 0u) | 0x890u;
        ASSERT_TRUE(SameAsHost(mem, Member{escape, modrm, 0}, 0x37F, kThree, kFive, none, eflags));
        // The tag stays the destination's, not the moved value's.
        ASSERT_TRUE(SameAsHost(mem, Member{escape, modrm, kSkipTags}, 0x37F, kSNaN, kQNaN, none, eflags));
      }
  // An empty source with the condition true: the indefinite and a stack fault.
  ASSERT_TRUE(SameAsHost(mem, Member{0xDA, 0xC2, kSkipTags}, 0x37F, kThree, kFive, none, 0x1));
}

// Finite normal values, for the members whose special operands follow rules of their own.
const SXFloat80 kFinite[] = {
    kOne,
    Ext(0xBFFF, 1ull << 63),
    kThree,
    kFive,
    Ext(0x4000, 0xA000000000000000ull),
    Ext(0xC000, 0xA000000000000000ull),
    Ext(0x3FFE, 1ull << 63),
    Ext(0x4002, 0xA000000000000000ull),
    Ext(0xC002, 0xA000000000000000ull),
    Ext(0x3FFD, 0x9999999999999999ull),
    Ext(0x4001, 0xE800000000000000ull),
    Ext(0x403B, 0x8000000000000001ull),
    Ext(0x3F9B, 0xC90FDAA22168C235ull),
    Ext(0xC03A, 0xDE0B6B3A76400000ull),
    Ext(0x3FFF, 0xFFFFFFFFFFFFFFFFull),
    Ext(0x4010, 0x8000000000000000ull),
    Ext(0x401E, 0xB504F333F9DE6484ull),
    Ext(0x403E, 0xFFFFFFFFFFFFFFFEull),
};

int32_t ExponentDifference(SXFloat80 a, SXFloat80 b)
{
  return static_cast<int32_t>(a.signExp & 0x7FFF) - static_cast<int32_t>(b.signExp & 0x7FFF);
}

TEST(VmFpuMoveHost, ExactComputingMembersOnFiniteValues)
{
  if (!HostFpu_Available())
    GTEST_SKIP() << "no host x87";
  CVMFlatMemory mem(0x10000);
  const Operand none = FromU64(0);
  // FSQRT, FRNDINT and FSCALE report the rounding direction in C1 on the chip; FPREM1 our way
  // leaves C0, C1 and C3 alone; FPREM is the chip's below an exponent difference of 64. FSCALE
  // keeps the tag ST(0) had. Both remainders are whole in one chip step below a difference of 64.
  const Member members[] = {{0xD9, 0xFA, kSkipC1}, {0xD9, 0xFC, kSkipC1}, {0xD9, 0xFD, kSkipC1 | kSkipTags},
                            {0xD9, 0xF4, 0},       {0xD9, 0xF8, 0},       {0xD9, 0xF5, kSkipQuotient}};
  for (const Member& m : members)
    for (uint16_t rc = 0; rc < 4; ++rc)
      for (SXFloat80 a : kFinite)
        for (SXFloat80 b : kFinite)
        {
          if ((m.modrm == 0xF8 || m.modrm == 0xF5) && ExponentDifference(a, b) >= 64)
            continue;
          ASSERT_TRUE(SameAsHost(mem, m, static_cast<uint16_t>(0x037F | (rc << 10)), a, b, none, 0));
        }
}

TEST(VmFpuMoveHost, RemaindersAtEveryExponentDifferenceBelow64)
{
  if (!HostFpu_Available())
    GTEST_SKIP() << "no host x87";
  CVMFlatMemory mem(0x10000);
  const Operand none = FromU64(0);
  // Quotients of up to 64 bits with varied low bits: a rounded divide gets some of these wrong.
  const SXFloat80 divisors[] = {kThree, Ext(0x3FFF, 0xA5A5A5A5A5A5A5A5ull), Ext(0xBFF0, 0xFFFFFFFFFFFFFFFFull)};
  uint64_t pattern = 0x9E3779B97F4A7C15ull;
  for (int32_t d = 0; d < 64; ++d)
    for (SXFloat80 b : divisors)
      for (bool negative : {false, true})
      {
        pattern = pattern * 6364136223846793005ull + 1442695040888963407ull;
        const uint16_t exp = static_cast<uint16_t>((b.signExp & 0x7FFF) + d);
        const SXFloat80 a = Ext(static_cast<uint16_t>(exp | (negative ? 0x8000 : 0)), pattern | (1ull << 63));
        for (uint16_t rc = 0; rc < 4; ++rc)
        {
          const uint16_t cw = static_cast<uint16_t>(0x037F | (rc << 10));
          ASSERT_TRUE(SameAsHost(mem, Member{0xD9, 0xF8, 0}, cw, a, b, none, 0));
          ASSERT_TRUE(SameAsHost(mem, Member{0xD9, 0xF5, kSkipQuotient}, cw, a, b, none, 0));
        }
      }
}

TEST(VmFpuMoveHost, RemainderAndRoundingOfSpecialOperands)
{
  if (!HostFpu_Available())
    GTEST_SKIP() << "no host x87";
  CVMFlatMemory mem(0x10000);
  const Operand none = FromU64(0);
  // Zeros, infinities, NaNs and denormals on either side of FPREM; FRNDINT of the same.
  const SXFloat80 specials[] = {kZero,
                                Ext(0x8000, 0),
                                kInf,
                                Ext(0xFFFF, 1ull << 63),
                                kQNaN,
                                kSNaN,
                                kOne,
                                kThree,
                                Ext(0, 1),
                                Ext(0, 1ull << 62),
                                Ext(0x8000, 0x7FFFFFFFFFFFFFFFull)};
  for (uint16_t rc = 0; rc < 4; ++rc)
    for (SXFloat80 a : specials)
    {
      const uint16_t cw = static_cast<uint16_t>(0x037F | (rc << 10));
      ASSERT_TRUE(SameAsHost(mem, Member{0xD9, 0xFC, kSkipC1}, cw, a, kOne, none, 0));
      for (SXFloat80 b : specials)
        ASSERT_TRUE(SameAsHost(mem, Member{0xD9, 0xF8, 0}, cw, a, b, none, 0));
    }
}

} // namespace
