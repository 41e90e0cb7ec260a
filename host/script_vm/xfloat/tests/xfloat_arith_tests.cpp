// Extended rounding, arithmetic and compares: hand-written rows that need no oracle, then every
// pair of hand-picked edge values and a seeded random sweep against the host x87 under each
// rounding mode (compares against fucomi for quiet equality and fcomi for the signalling ones).
#include "host/script_vm/xfloat/tests/xfloat_host_x87.h"
#include "host/script_vm/xfloat/tests/xfloat_test_values.h"
#include "host/script_vm/xfloat/xfloat.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr uint8_t kModes[] = {kXFloatRound_NearestEven, kXFloatRound_TowardZero, kXFloatRound_Down,
                              kXFloatRound_Up};
// DE is left out: only the scale helper raises it.
constexpr uint8_t kComparedFlags = kXFloatFlag_Invalid | kXFloatFlag_DivideByZero | kXFloatFlag_Overflow |
                                   kXFloatFlag_Underflow | kXFloatFlag_Inexact;
// Negative quiet NaN with only the top two significand bits set; Compare accepts it as the
// counterpart of the library's default NaN.
constexpr SXFloat80 kIndefinite{0xC000000000000000ull, 0xFFFF};

// --- round-and-pack, by table -----------------------------------------------------------------

struct PackCase
{
  std::string_view name;
  uint8_t mode;
  bool sign;
  // Biased exponent, deliberately wider than the 15-bit field so that rows can lie far outside the
  // format's range.
  int32_t exp;
  uint64_t signif;
  // Bits below the significand's last place: 1 << 63 is exactly half a unit, and 1 is just enough
  // to make the result inexact.
  uint64_t extra;
  SXFloat80 expected;
  uint8_t flags;
};

constexpr uint8_t kOU = kXFloatFlag_Overflow | kXFloatFlag_Inexact;
// Underflow needs a result that is both tiny and inexact, so the exact denormal row expects no
// flags at all.
constexpr uint8_t kUP = kXFloatFlag_Underflow | kXFloatFlag_Inexact;

// Tininess is judged after rounding as if the exponent had no lower limit. At exponent 0, all ones
// plus an extra bit rounds up to the smallest normal, so it is not tiny and only inexact is
// raised. All ones with no extra is exact there and below the smallest normal, so it is tiny;
// shifting it right by one to fit the denormal scale then drops a bit, and the tie rounds up to
// the same value with underflow. The last row's exponent leaves no room in 32 bits for subtracting
// a normalising shift of 63.
const PackCase kPackCases[] = {
  {"exact normal", 0, false, 0x3FFF, 0x8000000000000000ull, 0, X(0x3FFF, 0x8000000000000000ull), 0},
  {"tie to even stays", 0, false, 0x3FFF, 0x8000000000000000ull, 1ull << 63, X(0x3FFF, 0x8000000000000000ull), 0x20},
  {"tie to even rounds up", 0, false, 0x3FFF, 0x8000000000000001ull, 1ull << 63, X(0x3FFF, 0x8000000000000002ull), 0x20},
  {"carry into exponent", 3, false, 0x3FFF, ~0ull, 1, X(0x4000, 0x8000000000000000ull), 0x20},
  {"unnormalised input", 0, false, 0x3FFF, 1, 0, X(0x3FC0, 0x8000000000000000ull), 0},
  {"scale far up, nearest", 0, false, 140000, 0x8000000000000000ull, 0, X(0x7FFF, 0x8000000000000000ull), kOU},
  {"scale far up, toward zero", 1, true, 140000, 0x8000000000000000ull, 0, X(0xFFFE, ~0ull), kOU},
  {"scale far up, down", 2, false, 140000, 0x8000000000000000ull, 0, X(0x7FFE, ~0ull), kOU},
  {"scale far up, up", 3, true, 140000, 0x8000000000000000ull, 0, X(0xFFFE, ~0ull), kOU},
  {"scale far down, nearest", 0, false, -70000, 0x8000000000000000ull, 0, X(0x0000, 0), kUP},
  {"scale far down, up", 3, false, -70000, 0x8000000000000000ull, 0, X(0x0000, 1), kUP},
  {"scale far down, down negative", 2, true, -70000, 0x8000000000000000ull, 0, X(0x8000, 1), kUP},
  {"exact denormal has no flags", 0, false, 0, 0x8000000000000000ull, 0, X(0x0000, 0x4000000000000000ull), 0},
  {"rounds up to smallest normal: not tiny", 3, false, 0, ~0ull, 1, X(0x0001, 0x8000000000000000ull), 0x20},
  {"rounds up to smallest normal from below: tiny", 0, false, 0, ~0ull, 0, X(0x0001, 0x8000000000000000ull), kUP},
  {"most negative exponent", 3, false, INT32_MIN, 1, 0, X(0x0000, 1), kUP},
};

TEST(XFloatRoundPack, Table)
{
  for (const PackCase& c : kPackCases)
  {
    SCOPED_TRACE(std::string(c.name));
    // A new environment for each row keeps one row's flags out of the next.
    SXFloatEnv env{c.mode, 0};
    const SXFloat80 r = XFloat80_RoundPack(env, c.sign, c.exp, c.signif, c.extra);
    EXPECT_EQ(ShowX87(r), ShowX87(c.expected));
    EXPECT_EQ(env.flags, c.flags);
  }
}

TEST(XFloatRoundPack, NormaliseSubnormal)
{
  int32_t exp = 0;
  uint64_t sig = 0;
  // Denormals have the scale of exponent 1. A significand of 1 needs a shift of 63 to reach the
  // integer bit, so the exponent becomes 1 - 63 = -62.
  XFloat80_NormaliseSubnormal(1, &exp, &sig);
  EXPECT_EQ(exp, -62);
  EXPECT_EQ(sig, 0x8000000000000000ull);
  // The integer bit is already set, so nothing is shifted and the exponent is plain 1.
  XFloat80_NormaliseSubnormal(0x8000000000000000ull, &exp, &sig);  // pseudo-denormal
  EXPECT_EQ(exp, 1);
  EXPECT_EQ(sig, 0x8000000000000000ull);
}

// --- NaN rules, by table -------------------------------------------------------------------------

struct NaNCase
{
  std::string_view name;
  SXFloat80 a, b, expected;
  uint8_t flags;
};

// Bit 62 tells quiet from signalling: 0xBFFF... has it clear, so that NaN loses to the quiet one
// although its significand would be larger once quietened. Quietening sets the bit, turning
// 0x8000000000000005 into 0xC000000000000005. A signalling operand raises invalid even when the
// other NaN is the result.
const NaNCase kNaNCases[] = {
  {"QNaN beats a larger SNaN", X(0x7FFF, 0xC000000000000001ull), X(0x7FFF, 0xBFFFFFFFFFFFFFFFull),
   X(0x7FFF, 0xC000000000000001ull), 0x01},
  {"SNaN is quietened", X(0x7FFF, 0x8000000000000005ull), X(0x3FFF, 0x8000000000000000ull),
   X(0x7FFF, 0xC000000000000005ull), 0x01},
  {"larger significand of two QNaNs", X(0x7FFF, 0xC000000000000001ull), X(0xFFFF, 0xC000000000000002ull),
   X(0xFFFF, 0xC000000000000002ull), 0},
  {"tie goes to the positive one", X(0xFFFF, 0xC000000000000003ull), X(0x7FFF, 0xC000000000000003ull),
   X(0x7FFF, 0xC000000000000003ull), 0},
};

TEST(XFloatNaN, Propagation)
{
  for (const NaNCase& c : kNaNCases)
  {
    SCOPED_TRACE(std::string(c.name));
    SXFloatEnv env;
    EXPECT_EQ(ShowX87(XFloat80_PropagateNaN(env, c.a, c.b)), ShowX87(c.expected));
    EXPECT_EQ(env.flags, c.flags);
    // The same pair in reverse order and through the add: the choice of NaN must not depend on
    // which operand comes first.
    SXFloatEnv env2;
    EXPECT_EQ(ShowX87(XFloat80_Add(env2, c.b, c.a)), ShowX87(c.expected));
  }
}

TEST(XFloatNaN, InvalidOperationsGiveAllOnes)
{
  const SXFloat80 inf = X(0x7FFF, 0x8000000000000000ull), zero = X(0, 0);
  // Encodings that an x87 from the 387 on rejects: a non-zero exponent with the integer bit clear,
  // and the infinity exponent with a zero significand.
  const SXFloat80 unnormal = X(0x3FFF, 0x4000000000000000ull), pseudoInf = X(0x7FFF, 0);
  SXFloatEnv env;
  EXPECT_EQ(XFloat80_Sub(env, inf, inf), kXFloat80_DefaultNaN);
  EXPECT_EQ(XFloat80_Mul(env, inf, zero), kXFloat80_DefaultNaN);
  EXPECT_EQ(XFloat80_Div(env, zero, zero), kXFloat80_DefaultNaN);
  EXPECT_EQ(XFloat80_Add(env, unnormal, zero), kXFloat80_DefaultNaN);
  EXPECT_EQ(XFloat80_Mul(env, X(0x3FFF, 0x8000000000000000ull), pseudoInf), kXFloat80_DefaultNaN);
  // The flags of all five operations gather in one environment, so this also requires that 0/0
  // does not raise divide-by-zero.
  EXPECT_EQ(env.flags, kXFloatFlag_Invalid);
}

// --- against the host x87 ---------------------------------------------------------------------

using BinaryFn = SXFloat80 (*)(SXFloatEnv&, SXFloat80, SXFloat80);

struct OpCase
{
  std::string_view name;
  EHostX87Op host;
  BinaryFn ours;
  // The second operand is ignored, so the edge test runs such an operation with a single b instead
  // of every pair.
  bool unary;
  bool spreadExponents;  ///< random operands with unrelated exponents
};

// Gives the square root the two-operand signature that the table's function pointer needs.
SXFloat80 SqrtOfFirst(SXFloatEnv& env, SXFloat80 a, SXFloat80)
{
  return XFloat80_Sqrt(env, a);
}

SXFloat80 RoundFirst(SXFloatEnv& env, SXFloat80 a, SXFloat80)
{
  return XFloat80_RoundToInt(env, a);
}

// Add and sub draw both operands from one exponent base: with exponents thousands apart, the
// smaller operand would hardly ever do more than make the result inexact.
const OpCase kOps[] = {
  {"add", EHostX87Op::Add, XFloat80_Add, false, false},
  {"sub", EHostX87Op::Sub, XFloat80_Sub, false, false},
  {"mul", EHostX87Op::Mul, XFloat80_Mul, false, true},
  {"div", EHostX87Op::Div, XFloat80_Div, false, true},
  {"sqrt", EHostX87Op::Sqrt, SqrtOfFirst, true, false},
  {"round to integer", EHostX87Op::RoundInt, RoundFirst, true, false},
  {"remainder", EHostX87Op::Rem, XFloat80_Rem, false, true},
};

/// One comparison; returns an empty string when ours matches the host.
std::string Compare(const OpCase& op, SXFloat80 a, SXFloat80 b, uint8_t mode)
{
  const SHostX87Result host = HostX87_Binary(op.host, a, b, mode);
  SXFloatEnv env{mode, 0};
  const SXFloat80 ours = op.ours(env, a, b);
  // Only the host's flags are masked. Ours are compared whole, so a flag outside the compared set
  // would show as a mismatch.
  const uint8_t hostFlags = host.flags & kComparedFlags;
  // The chip answers an invalid operation with its indefinite; the library with all ones.
  const bool sameValue =
    ours == host.value || (host.value == kIndefinite && ours == kXFloat80_DefaultNaN && (hostFlags & 1) != 0);
  if (sameValue && hostFlags == env.flags)
    return {};
  // snprintf cuts a longer message short instead of running past the buffer.
  char text[200];
  std::snprintf(text, sizeof text, "%s mode %u: %s, %s -> ours %s flags %02X, host %s flags %02X",
                std::string(op.name).c_str(), mode, ShowX87(a).c_str(), ShowX87(b).c_str(), ShowX87(ours).c_str(),
                env.flags, ShowX87(host.value).c_str(), hostFlags);
  return text;
}

}  // namespace

TEST(XFloatVsHostX87, EdgePairs)
{
  if (!HostX87_Available())
    GTEST_SKIP() << "no x87 on this host";
  for (const OpCase& op : kOps)
  {
    // Mismatches are collected and handed over together for each operation, so one bad pair does
    // not hide the others.
    std::vector<std::string> mismatches;
    size_t total = 0;
    for (uint8_t mode : kModes)
      for (SXFloat80 a : kXFloatEdgeValues)
        for (SXFloat80 b : kXFloatEdgeValues)
        {
          if (op.unary && !(b == kXFloatEdgeValues[0]))
            continue;
          ++total;
          if (std::string m = Compare(op, a, b, mode); !m.empty())
            mismatches.push_back(m);
        }
    SCOPED_TRACE(std::string(op.name));
    ExpectNoMismatches(mismatches, total);
  }
}

TEST(XFloatVsHostX87, RandomSweep)
{
  if (!HostX87_Available())
    GTEST_SKIP() << "no x87 on this host";
  // The exponent bases: the middle of the range, next to the overflow and underflow edges.
  constexpr int32_t kBases[] = {0x3FFF, 0x7FF0, 0x0010, 0x2000, 0x6000};
  for (const OpCase& op : kOps)
  {
    // Each operation has its own seed, so its operands do not depend on which operations ran
    // before it.
    std::mt19937_64 rng(SweepSeed(0x5EED0000u + static_cast<unsigned>(op.host)));
    std::vector<std::string> mismatches;
    size_t total = 0;
    for (uint8_t mode : kModes)
      for (int i = 0; i < SweepCases(); ++i)
      {
        // The remainder must match the number of bases. The two draws happen in the order written,
        // which keeps the sequence the same for a given seed.
        const int32_t baseA = kBases[rng() % 5], baseB = op.spreadExponents ? kBases[rng() % 5] : baseA;
        const SXFloat80 a = RandomXFloat(rng, baseA), b = RandomXFloat(rng, baseB);
        ++total;
        if (std::string m = Compare(op, a, b, mode); !m.empty())
          mismatches.push_back(m);
      }
    SCOPED_TRACE(std::string(op.name));
    ExpectNoMismatches(mismatches, total);
  }
}

namespace
{

/// Our three compares against the host's two; empty when they agree.
std::string CompareOnePair(SXFloat80 a, SXFloat80 b)
{
  // The quiet compare raises invalid only for signalling NaNs and unsupported encodings, the loud
  // one for quiet NaNs too. Equality is held to the first, less and less-or-equal to the second.
  const SHostX87Compare quiet = HostX87_Compare(a, b, false);
  const SHostX87Compare loud = HostX87_Compare(a, b, true);
  // One environment for each compare, so that a flag can be traced to the compare that raised it.
  SXFloatEnv eqEnv, ltEnv, leEnv;
  const bool eq = XFloat80_Eq(eqEnv, a, b), lt = XFloat80_Lt(ltEnv, a, b), le = XFloat80_Le(leEnv, a, b);
  // Bit 0 is invalid, the only host flag that counts here; the denormal flag the host may raise is
  // dropped. An unordered pair matches none of the orders tested, so all three of ours must then
  // be false.
  const bool ok = eq == (quiet.order == EHostX87Order::Equal) && eqEnv.flags == (quiet.flags & 1) &&
                  lt == (loud.order == EHostX87Order::Less) &&
                  le == (loud.order == EHostX87Order::Less || loud.order == EHostX87Order::Equal) &&
                  ltEnv.flags == (loud.flags & 1) && leEnv.flags == (loud.flags & 1);
  if (ok)
    return {};
  return ShowX87(a) + " vs " + ShowX87(b) + ": eq " + std::to_string(eq) + " lt " + std::to_string(lt) + " le " +
         std::to_string(le) + " flags " + std::to_string(eqEnv.flags) + "/" + std::to_string(ltEnv.flags) +
         "; host quiet order " + std::to_string(static_cast<int>(quiet.order)) + " flags " +
         std::to_string(quiet.flags) + ", signalling order " + std::to_string(static_cast<int>(loud.order)) +
         " flags " + std::to_string(loud.flags);
}

}  // namespace

TEST(XFloatCompareVsHostX87, EdgePairsAndRandom)
{
  if (!HostX87_Available())
    GTEST_SKIP() << "no x87 on this host";
  std::vector<std::string> mismatches;
  size_t total = 0;
  for (SXFloat80 a : kXFloatEdgeValues)
    for (SXFloat80 b : kXFloatEdgeValues)
    {
      ++total;
      if (std::string m = CompareOnePair(a, b); !m.empty())
        mismatches.push_back(m);
    }
  std::mt19937_64 rng(SweepSeed(0x5EEDC0u));
  for (int i = 0; i < SweepCases(); ++i)
  {
    const SXFloat80 a = RandomXFloat(rng, 0x3FFF);
    // Half the pairs share a's exponent and differ in the last bits, where a wrong order shows.
    SXFloat80 b = RandomXFloat(rng, 0x3FFF);
    // Flips up to two low significand bits and perhaps the sign. About one in eight of these pairs
    // comes out identical, so equality is exercised as well as near misses.
    if (i & 1)
      b = SXFloat80{a.signif ^ (rng() & 3), static_cast<uint16_t>(a.signExp ^ (rng() & 0x8000))};
    ++total;
    if (std::string m = CompareOnePair(a, b); !m.empty())
      mismatches.push_back(m);
  }
  ExpectNoMismatches(mismatches, total);
}
