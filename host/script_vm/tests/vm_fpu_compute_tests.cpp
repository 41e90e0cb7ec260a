// The x87 transcendentals against the host's own double maths on the narrowed operands (the
// unit's definition), with their distance from the host x87's results printed as a figure, not a
// gate.
#include "host/script_vm/tests/vm_fpu_host_x87.h"
#include "host/script_vm/tests/vm_fpu_test_values.h"
#include "host/script_vm/tests/vm_test_fixture.h"
#include "host/script_vm/vm_fpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

using namespace vmfputest;

constexpr uint8_t kRoundingOfRC[4] = {kXFloatRound_NearestEven, kXFloatRound_Down, kXFloatRound_Up,
                                      kXFloatRound_TowardZero};

struct Transcendental
{
  const char* name;
  uint8_t modrm;
  int resultPosition; ///< the stack position of the result checked afterwards
  bool clearsC2;      ///< the trigonometric members never report an out-of-range operand
};

const Transcendental kMembers[] = {
    {"F2XM1", 0xF0, 0, false},   {"FYL2X", 0xF1, 0, false},  {"FPTAN", 0xF2, 1, true}, {"FPATAN", 0xF3, 0, false},
    {"FYL2XP1", 0xF9, 0, false}, {"FSINCOS", 0xFB, 1, true}, {"FSIN", 0xFE, 0, true},  {"FCOS", 0xFF, 0, true},
};

// x in ST(0); ST(1) = 3.0 for the members that use it. Positive, so FYL2X computes.
const SXFloat80 kArguments[] = {
    Ext(0x3FFD, 0x8000000000000000ull),
    Ext(0x3FFE, 0xC90FDAA22168C235ull),
    kOne,
    kThree,
    Ext(0x3FFF, 0xAAAAAAAAAAAAAAABull),
    Ext(0x3FF0, 0x8000000000000001ull),
    Ext(0x4045, 0x8000000000000000ull),
    Ext(0x3FFE, 0xB504F333F9DE6484ull),
    Ext(0x4008, 0xC000000000000000ull),
};

double Narrow(uint8_t mode, SXFloat80 v)
{
  SXFloatEnv env{mode, 0};
  const uint64_t bits = XFloat80_ToFloat64(env, v);
  double d = 0;
  std::memcpy(&d, &bits, 8);
  return d;
}

SXFloat80 Widen(double d)
{
  SXFloatEnv env{};
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  return XFloat80_FromFloat64(env, bits);
}

/// The result the unit defines: the host function of the narrowed operands, widened (products
/// with ST(1) in extended precision).
SXFloat80 Expected(uint8_t modrm, uint8_t mode, SXFloat80 a, SXFloat80 b)
{
  const double x = Narrow(mode, a), y = Narrow(mode, b);
  SXFloatEnv env{mode, 0};
  switch (modrm)
  {
  case 0xF0: return Widen(std::pow(2.0, x) - 1.0);
  case 0xF1: return XFloat80_Mul(env, Widen(std::log(x) / std::log(2.0)), b);
  case 0xF2: return Widen(std::tan(x));
  case 0xF3: return Widen(std::atan2(y, x));
  case 0xF9: return XFloat80_Mul(env, Widen(std::log(x + 1.0) / std::log(2.0)), b);
  case 0xFB: return Widen(std::sin(x));
  case 0xFE: return Widen(std::sin(x));
  default: return Widen(std::cos(x));
  }
}

uint64_t UlpsBetween(double p, double q)
{
  int64_t a = 0, b = 0;
  std::memcpy(&a, &p, 8);
  std::memcpy(&b, &q, 8);
  if (a < 0)
    a = INT64_MIN - a;
  if (b < 0)
    b = INT64_MIN - b;
  return a > b ? static_cast<uint64_t>(a - b) : static_cast<uint64_t>(b - a);
}

TEST(VmFpuCompute, TranscendentalsEqualTheHostMathsOnTheNarrowedValue)
{
  CVMFlatMemory mem(0x10000);
  for (const Transcendental& t : kMembers)
  {
    uint64_t worstUlps = 0;
    for (uint16_t rc = 0; rc < 4; ++rc)
      for (SXFloat80 a : kArguments)
      {
        SCOPED_TRACE(::testing::Message() << t.name << " rc " << rc << " a " << a.signExp << ":" << a.signif);
        const uint16_t cw = static_cast<uint16_t>(0x037F | (rc << 10));
        mem.ResetState();
        SVMCpuState& s = mem.State();
        const uint8_t code[2] = {0xD9, t.modrm};
        mem.Poke(0, code);
        LoadStack(s, cw, 0x0400, 2, a, kThree); // C2 set beforehand
        VMCpu_Step(&s);
        const uint32_t top = (s.fpuStatus >> 11) & 7u;
        const SXFloat80 got = VMFpu_ReadReg(&s, (top + static_cast<uint32_t>(t.resultPosition)) & 7u);
        const SXFloat80 want = Expected(t.modrm, kRoundingOfRC[rc], a, kThree);
        EXPECT_EQ(got.signExp, want.signExp);
        EXPECT_EQ(got.signif, want.signif);
        EXPECT_EQ(s.fpuStatus & 0x0400u, t.clearsC2 ? 0u : 0x0400u);
        SHostFpuImage host{};
        uint8_t memory[108] = {};
        // The chip's own domains: |x| <= 1 for F2XM1, |x| < 2^63 for the trigonometric members.
        const uint16_t e = a.signExp & 0x7FFF;
        const bool inDomain = t.modrm == 0xF0 ? e < 0x3FFF || (e == 0x3FFF && a.signif == 1ull << 63) : e < 0x403E;
        if (inDomain && HostFpu_Run(0xD9, t.modrm, cw, a, kThree, memory, &host))
        {
          const uint64_t ulps = UlpsBetween(Narrow(kXFloatRound_NearestEven, got),
                                            Narrow(kXFloatRound_NearestEven, host.st[t.resultPosition]));
          worstUlps = ulps > worstUlps ? ulps : worstUlps;
        }
      }
    std::printf("[ figure ] %-8s worst distance from the host x87, in double ulps: %llu\n", t.name,
                static_cast<unsigned long long>(worstUlps));
  }
}

} // namespace
