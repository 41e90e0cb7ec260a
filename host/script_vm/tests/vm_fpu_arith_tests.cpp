// The x87 arithmetic and compare members against the host's own x87 running the same bytes, under
// each rounding control with extended precision: results, condition codes, flags, TOP and tags.
#include "host/script_vm/tests/vm_fpu_host_x87.h"
#include "host/script_vm/tests/vm_fpu_test_values.h"
#include "host/script_vm/tests/vm_test_fixture.h"
#include "host/script_vm/vm_fpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace
{

using namespace vmfputest;

constexpr uint32_t kOperand = 0x2000;

uint32_t TagOfPhys(const SVMCpuState& s, uint32_t phys)
{
  return (s.fpuTag >> (2 * phys)) & 3u;
}
uint32_t TopOf(const SVMCpuState& s)
{
  return (s.fpuStatus >> 11) & 7u;
}

const SXFloat80 kValues[] = {
    kZero, Ext(0x8000, 0), kOne, Ext(0xBFFF, 1ull << 63), kThree, Ext(0xC000, 0xD555555555555555ull),
    Ext(0x3FFF, 0xFFFFFFFFFFFFFFFFull), Ext(0x4000, 0x8000000000000001ull), Ext(0x3FE1, 0x8000000000000000ull),
    Ext(0x403E, 0x8000000000000001ull), kMax, Ext(0xFFFE, 0xF000000000000000ull), Ext(0x0001, 1ull << 63),
    Ext(0x8001, 0xC000000000000001ull), Ext(0x0000, 0x0000000000000001ull), Ext(0x8000, 0x7FFFFFFFFFFFFFFFull),
    kInf, Ext(0xFFFF, 1ull << 63), kQNaN, Ext(0xFFFF, 0xC000000000000000ull), Ext(0x3FC0, 0xA5A5A5A5A5A5A5A5ull),
    Ext(0x1FFF, 0x8000000000000000ull), Ext(0x5FFF, 0x8000000000000000ull),
};

// Memory operands by kind: singles, doubles, 32-bit and 16-bit integers. Signalling NaNs are
// left to the table: the unit quietens them on widening, before NaN propagation picks a winner.
const uint64_t kSingles[] = {0, 0x80000000, 0x3F800000, 0xBFC00000, 0x40400000, 0x00000001, 0x807FFFFF,
                             0x00800000, 0x7F7FFFFF, 0xFF800000, 0x7F800000, 0x7FC00000, 0xFFC00001,
                             0x3EAAAAAB, 0x4B800001};
const uint64_t kDoubles[] = {0, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xC008000000000000ull,
                             0x0000000000000001ull, 0x800FFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull,
                             0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull,
                             0x3FD5555555555555ull, 0x4330000000000001ull};
const uint64_t kInt32s[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 3, 0x00FFFFFF, 0x01000001};
const uint64_t kInt16s[] = {0, 1, 0xFFFF, 0x7FFF, 0x8000, 3, 0x1234};

struct HostMember
{
  uint8_t escape;
  uint8_t modrm;
};

std::vector<HostMember> Members()
{
  std::vector<HostMember> out;
  for (uint8_t esc : {0xD8, 0xDA, 0xDE})
    for (uint8_t reg = 0; reg < 8; ++reg)
      out.push_back({esc, static_cast<uint8_t>(reg << 3)});
  for (uint8_t reg : {0, 1, 4, 5, 6, 7})
  {
    out.push_back({0xDC, static_cast<uint8_t>(reg << 3)});
    out.push_back({0xDC, static_cast<uint8_t>(0xC1 | (reg << 3))});
    out.push_back({0xDE, static_cast<uint8_t>(0xC1 | (reg << 3))});
  }
  for (uint8_t reg = 0; reg < 8; ++reg)
    out.push_back({0xD8, static_cast<uint8_t>(0xC1 | (reg << 3))});
  return out;
}

std::vector<uint64_t> MemoryOperands(HostMember m)
{
  if (m.modrm >= 0xC0)
    return {0};
  switch (m.escape)
  {
  case 0xD8: return {std::begin(kSingles), std::end(kSingles)};
  case 0xDA: return {std::begin(kInt32s), std::end(kInt32s)};
  case 0xDE: return {std::begin(kInt16s), std::end(kInt16s)};
  default: return {std::begin(kDoubles), std::end(kDoubles)};
  }
}

::testing::AssertionResult SameAsHost(CVMFlatMemory& mem, HostMember m, uint16_t cw, SXFloat80 a, SXFloat80 b,
                                      uint64_t operand)
{
  SHostFpuImage host{};
  if (!HostFpu_Run(m.escape, m.modrm, cw, a, b, &operand, &host))
    return ::testing::AssertionFailure() << "no host entry";
  mem.ResetState();
  SVMCpuState& s = mem.State();
  const uint8_t code[2] = {m.escape, m.modrm};
  mem.Poke(0, code);
  uint8_t bytes[8];
  std::memcpy(bytes, &operand, 8);
  mem.Poke(kOperand, bytes);
  s.regs[kVMReg_EAX] = kOperand;
  LoadStack(s, cw, 0, 2, a, b);
  VMCpu_Step(&s);
  // DE, ES and B aside; C1 is left out because the chip reports the rounding direction there.
  constexpr uint16_t kCompared = 0x7D7D;
  auto fail = [&]() {
    return ::testing::AssertionFailure() << std::hex << "op " << int(m.escape) << " " << int(m.modrm) << " cw " << cw
                                         << " a " << a.signExp << ":" << a.signif << " b " << b.signExp << ":"
                                         << b.signif << " mem " << operand << " sw host " << host.status << " vm "
                                         << s.fpuStatus;
  };
  if ((host.status & kCompared) != (s.fpuStatus & kCompared))
    return fail() << " (status)";
  const uint32_t top = TopOf(s);
  for (uint32_t i = 0; i < 8; ++i)
  {
    const uint32_t phys = (top + i) & 7u;
    const bool hostEmpty = ((host.tags >> (2 * phys)) & 3u) == 3u;
    if (hostEmpty != (TagOfPhys(s, phys) == 3u))
      return fail() << " (emptiness of ST(" << i << "))";
    if (hostEmpty)
      continue;
    const SXFloat80 v = VMFpu_ReadReg(&s, phys);
    // Invalid products and quotients give the soft-float's all-ones NaN of the precision used
    // where the chip gives the indefinite; the rules table pins which members do so.
    const bool allOnes = v.signExp == 0xFFFF && (v.signif == ~0ull || v.signif == 0xFFFFFF0000000000ull ||
                                                 v.signif == 0xFFFFFFFFFFFFF800ull);
    const bool libraryNaN = host.st[i] == kIndefinite && allOnes && (s.fpuStatus & 1u) != 0;
    if (!(v == host.st[i]) && !libraryNaN)
      return fail() << " ST(" << i << ") host " << host.st[i].signExp << ":" << host.st[i].signif << " vm "
                    << v.signExp << ":" << v.signif;
    if (TagOfPhys(s, phys) != ExpectedTag(v))
      return fail() << " (tag of ST(" << i << "))";
  }
  return ::testing::AssertionSuccess();
}

TEST(VmFpuArithHost, EveryMemberMatchesTheHostUnderEachRounding)
{
  if (!HostFpu_Available())
    GTEST_SKIP() << "no host x87";
  CVMFlatMemory mem(0x10000);
  for (HostMember m : Members())
    for (uint16_t rc = 0; rc < 4; ++rc)
    {
      const uint16_t cw = static_cast<uint16_t>(0x037F | (rc << 10));
      const std::vector<uint64_t> operands = MemoryOperands(m);
      for (SXFloat80 a : kValues)
      {
        if (m.modrm >= 0xC0)
        {
          for (SXFloat80 b : kValues)
            ASSERT_TRUE(SameAsHost(mem, m, cw, a, b, 0));
        }
        else
        {
          for (uint64_t operand : operands)
            ASSERT_TRUE(SameAsHost(mem, m, cw, a, kTwo, operand));
        }
      }
    }
}

// Status-word compares of values that differ only a little: the same magnitude with either
// sign, equal exponents with nearby significands, neighbouring exponents, zeros of both signs
// and the ends of the exponent range; the C bits must order them as the host does.
TEST(VmFpuArithHost, CompareOfNearbyValuesMatchesTheHost)
{
  if (!HostFpu_Available())
    GTEST_SKIP() << "no host x87";
  CVMFlatMemory mem(0x10000);
  std::mt19937_64 rng(0xC0A1u);
  const uint16_t exps[] = {0x0000, 0x0001, 0x3FFE, 0x3FFF, 0x4000, 0x7FFE};
  auto value = [&](uint16_t exp) {
    const uint64_t signif = exp == 0 ? 0 : (1ull << 63) | (rng() >> (rng() % 2 == 0 ? 1 : 60));
    return Ext(static_cast<uint16_t>(exp | (rng() % 2 == 0 ? 0x8000u : 0u)), signif);
  };
  const HostMember compares[] = {{0xD8, 0xD1}, {0xD8, 0xD9}};
  for (int i = 0; i < 4000; ++i)
  {
    const SXFloat80 a = value(exps[rng() % 6]);
    SXFloat80 b = value(rng() % 2 == 0 ? XFloat80_Exp(a) : exps[rng() % 6]);
    if (rng() % 4 == 0)
      b = Ext(static_cast<uint16_t>(a.signExp ^ (rng() % 2 == 0 ? 0x8000u : 0u)), a.signif);
    for (HostMember m : compares)
      ASSERT_TRUE(SameAsHost(mem, m, 0x027F, a, b, 0));
  }
}

} // namespace

namespace
{

// Under PC 0 and 2 the chip rounds to the narrow significand but keeps the extended exponent
// range; ours runs the narrow format's own operation. The two agree where the operands are exact
// in the narrow format and the results stay in its normal range, which these values keep to.
const SXFloat80 kNarrowValues[] = {
    kZero, Ext(0x8000, 0), kOne, Ext(0xBFFF, 1ull << 63), kThree, kFive, Ext(0x4002, 0xE000000000000000ull),
    Ext(0x3FFD, 0xAAAAAA0000000000ull), Ext(0xC003, 0xFFFFFF0000000000ull), Ext(0x3FF0, 0x8000010000000000ull),
    kInf, Ext(0xFFFF, 1ull << 63), Ext(0x7FFF, 0xC000010000000000ull),
};

TEST(VmFpuArithHost, NarrowPrecisionMatchesTheHostInTheNarrowRange)
{
  if (!HostFpu_Available())
    GTEST_SKIP() << "no host x87";
  CVMFlatMemory mem(0x10000);
  for (HostMember m : Members())
  {
    if (m.modrm < 0xC0 || (m.modrm & 0x30) == 0x10)
      continue; // register arithmetic only: compares ignore PC
    for (uint16_t pc : {0, 2})
      for (uint16_t rc = 0; rc < 4; ++rc)
      {
        const uint16_t cw = static_cast<uint16_t>(0x007F | (pc << 8) | (rc << 10));
        for (SXFloat80 a : kNarrowValues)
          for (SXFloat80 b : kNarrowValues)
            ASSERT_TRUE(SameAsHost(mem, m, cw, a, b, 0));
      }
  }
}

} // namespace
