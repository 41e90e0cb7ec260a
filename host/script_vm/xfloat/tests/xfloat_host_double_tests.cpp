// The double operations on extended operands take the host's double arithmetic for operands
// that narrow to normal doubles or zeros under rounding to nearest. Each class of operands below
// aims at one edge of that road (exact results and ties, results in the lowest binades and at
// the top of the range, cancellation to zero, zeros, extended operands it rounds itself,
// operands it must refuse); every case must give the bits and flags of the soft-float's own
// steps: narrow each operand, the double operation, widen the result.
#include "host/script_vm/xfloat/tests/xfloat_test_values.h"
#include "host/script_vm/xfloat/xfloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr uint8_t kModes[] = {kXFloatRound_NearestEven, kXFloatRound_TowardZero, kXFloatRound_Down,
                              kXFloatRound_Up};

struct DoubleOp
{
  const char* name;
  SXFloat80 (*inDouble)(SXFloatEnv&, SXFloat80, SXFloat80);
  uint64_t (*soft)(SXFloatEnv&, uint64_t, uint64_t);
};

constexpr DoubleOp kOps[] = {
    {"add", XFloat80_AddInDouble, XFloat64_Add},
    {"sub", XFloat80_SubInDouble, XFloat64_Sub},
    {"mul", XFloat80_MulInDouble, XFloat64_Mul},
    {"div", XFloat80_DivInDouble, XFloat64_Div},
};

uint64_t Pack(bool sign, uint64_t exp, uint64_t frac)
{
  return (sign ? 1ull << 63 : 0) | (exp << 52) | (frac & ((1ull << 52) - 1));
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

/// A fraction whose `bits` top bits are random and the rest zero (bits 0: a power of two).
uint64_t FewBits(std::mt19937_64& rng, int bits)
{
  return bits == 0 ? 0 : (rng() >> (64 - bits)) << (52 - bits);
}

struct Pair
{
  SXFloat80 a, b;
};

SXFloat80 Wide(uint64_t bits)
{
  SXFloatEnv scratch;
  return XFloat80_FromFloat64(scratch, bits);
}

using PairMaker = Pair (*)(std::mt19937_64&);

struct OperandClass
{
  const char* name;
  PairMaker make;
};

const OperandClass kClasses[] = {
    {"ordinary",
     [](std::mt19937_64& rng) {
       return Pair{Wide(Pack(rng() & 1, 1023 + rng() % 81 - 40, rng())),
                   Wide(Pack(rng() & 1, 1023 + rng() % 81 - 40, rng()))};
     }},
    // Short significands: exact sums, products and quotients (integers, powers of two).
    {"exact",
     [](std::mt19937_64& rng) {
       return Pair{Wide(Pack(rng() & 1, 1023 + rng() % 7 - 3, FewBits(rng, static_cast<int>(rng() % 9)))),
                   Wide(Pack(rng() & 1, 1023 + rng() % 7 - 3, FewBits(rng, static_cast<int>(rng() % 9))))};
     }},
    // b near half an ulp of a: sums exactly halfway between two doubles, and just beside.
    {"ties",
     [](std::mt19937_64& rng) {
       const uint64_t e = 1023 + rng() % 21 - 10;
       return Pair{Wide(Pack(rng() & 1, e, rng())),
                   Wide(Pack(rng() & 1, e - 53 - rng() % 2, FewBits(rng, static_cast<int>(rng() % 3))))};
     }},
    // Results in and around the lowest binades (the road's lower edge), and cancellation.
    {"low",
     [](std::mt19937_64& rng) {
       const uint64_t ea = 1 + rng() % 60;
       const bool additive = (rng() & 1) != 0;
       const uint64_t eb = additive ? Clamp(static_cast<int64_t>(ea) + static_cast<int64_t>(rng() % 5) - 2, 1, 2046)
                                    : 1023 - 30 + rng() % 61;
       const uint64_t frac = rng();
       const uint64_t fracB = (rng() & 3) == 0 ? frac : rng();  // equal magnitudes cancel
       return Pair{Wide(Pack(rng() & 1, ea, frac)), Wide(Pack(rng() & 1, eb, fracB))};
     }},
    // Results at the top of the range and over it.
    {"high",
     [](std::mt19937_64& rng) {
       const uint64_t ea = 2046 - rng() % 40;
       const bool additive = (rng() & 1) != 0;
       const uint64_t eb = additive ? 2046 - rng() % 3 : 1023 - 20 + rng() % 41;
       const uint64_t frac = (rng() & 1) != 0 ? ~0ull : rng();
       return Pair{Wide(Pack(rng() & 1, ea, frac)), Wide(Pack(rng() & 1, eb, rng()))};
     }},
    // Zeros beside normal doubles and zeros: exact zero results of every sign, and products of
    // tiny values that underflow to zero, which only the long road may give.
    {"zeros",
     [](std::mt19937_64& rng) {
       const uint64_t e = (rng() & 3) == 0 ? 1 + rng() % 8 : 1023 + rng() % 81 - 40;
       const uint64_t frac = rng();
       const SXFloat80 zero = Wide(Pack(rng() & 1, 0, 0));
       switch (rng() % 4)
       {
       case 0: return Pair{zero, Wide(Pack(rng() & 1, e, frac))};
       case 1: return Pair{Wide(Pack(rng() & 1, e, frac)), zero};
       case 2: return Pair{zero, Wide(Pack(rng() & 1, 0, 0))};
       default: return Pair{Wide(Pack(rng() & 1, e, frac)), Wide(Pack(rng() & 1, e, frac))};
       }
     }},
    // Extended operands with bits below double's 53, which the road rounds itself: ties of both
    // parities, round-ups that carry into the next binade, and exponents at both ends of
    // double's range and just outside.
    {"extended",
     [](std::mt19937_64& rng) {
       auto one = [&rng]() {
         const uint32_t edges[] = {kXFloat80_Bias - 1023u, kXFloat80_Bias - 1022u, kXFloat80_Bias - 1021u,
                                   kXFloat80_Bias + 1022u, kXFloat80_Bias + 1023u, kXFloat80_Bias + 1024u};
         const uint32_t e = (rng() & 3) == 0 ? edges[rng() % std::size(edges)] : kXFloat80_Bias + rng() % 81 - 40;
         const uint64_t low[] = {0x400, 0x400 | 0x800, 0x3FF, 0x401, 0x7FF, 1, rng() & 0x7FF};
         uint64_t signif = (rng() & 7) == 0 ? ~0ull : rng() | (1ull << 63);
         signif = (signif & ~0x7FFull) | low[rng() % std::size(low)];
         return XFloat80_Make((rng() & 1) != 0, static_cast<uint16_t>(e), signif);
       };
       return Pair{one(), (rng() & 1) != 0 ? one() : Wide(Pack(rng() & 1, 1023 + rng() % 41 - 20, rng()))};
     }},
    // Operands the road must refuse or meets at its edges: denormals, unnormals, infinities,
    // NaNs, extended exponents outside double's range.
    {"edges",
     [](std::mt19937_64& rng) {
       auto one = [&rng]() {
         return (rng() & 1) != 0 ? kXFloatEdgeValues[rng() % kXFloatEdgeValues.size()] : RandomXFloat(rng, 0x3FFF);
       };
       return Pair{one(), (rng() & 1) != 0 ? one() : Wide(Pack(rng() & 1, 1023, rng()))};
     }},
};

std::string Show(SXFloat80 v)
{
  return ShowX87(v);
}

/// Runs `cases` pairs of each class through each operation and mode; returns the mismatches.
std::vector<std::string> Sweep(int cases, const uint8_t* modes, size_t modeCount, uint64_t seed)
{
  std::vector<std::string> mismatches;
  for (const OperandClass& c : kClasses)
  {
    std::mt19937_64 rng(seed);
    for (const DoubleOp& op : kOps)
      for (size_t m = 0; m < modeCount; ++m)
        for (int i = 0; i < cases; ++i)
        {
          const Pair p = c.make(rng);
          SXFloatEnv composed{modes[m], 0};
          SXFloatEnv direct = composed;
          const uint64_t x = XFloat80_ToFloat64(composed, p.a), y = XFloat80_ToFloat64(composed, p.b);
          const SXFloat80 expected = XFloat80_FromFloat64(composed, op.soft(composed, x, y));
          const SXFloat80 got = op.inDouble(direct, p.a, p.b);
          if (got == expected && direct.flags == composed.flags)
            continue;
          mismatches.push_back(std::string(c.name) + " " + op.name + " mode " + std::to_string(modes[m]) + ": " +
                               Show(p.a) + ", " + Show(p.b) + " gave " + Show(got) + " flags " +
                               std::to_string(direct.flags) + ", expected " + Show(expected) + " flags " +
                               std::to_string(composed.flags));
        }
  }
  return mismatches;
}

TEST(XFloatHostDouble, EveryOperandClassEqualsTheSoftSteps)
{
  const int cases = SweepCases();
  const std::vector<std::string> mismatches = Sweep(cases, kModes, std::size(kModes), SweepSeed(0xD0B1Eu));
  ExpectNoMismatches(mismatches, std::size(kClasses) * std::size(kOps) * std::size(kModes) * cases);
}

// The guest's rounding mode is the env's; a host thread left in another rounding mode must not
// leak into the results.
TEST(XFloatHostDouble, HostRoundingModeDoesNotLeak)
{
  const int hostModes[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  for (int hostMode : hostModes)
  {
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(hostMode), 0);
    const uint8_t nearest = kXFloatRound_NearestEven;
    const std::vector<std::string> mismatches = Sweep(2000, &nearest, 1, 0xF00Du + static_cast<unsigned>(hostMode));
    std::fesetround(saved);
    ExpectNoMismatches(mismatches, std::size(kClasses) * std::size(kOps) * 2000);
  }
}

}  // namespace
