// Conversions: the saturation and NaN rules by table, then every edge value and seeded random
// operands against the host's fstp m32/m64, fistp, fld m32/m64 and fild under each rounding mode.
#include "host/script_vm/xfloat/tests/xfloat_host_x87.h"
#include "host/script_vm/xfloat/tests/xfloat_test_values.h"
#include "host/script_vm/xfloat/xfloat.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// These values go both into SXFloatEnv and into the oracle, which uses them as an index into its
// table of x87 rounding controls, so they have to be the library's own constants.
constexpr uint8_t kModes[] = {kXFloatRound_NearestEven, kXFloatRound_TowardZero, kXFloatRound_Down,
                              kXFloatRound_Up};
// Bit 1 is dropped from the host's flags only. Ours are compared whole, so a denormal bit raised
// by the library would count as a mismatch.
constexpr uint8_t kComparedFlags = 0x3D;  // all but denormal
constexpr SXFloat80 kIndefinite{0xC000000000000000ull, 0xFFFF};

std::string Hex(uint64_t v)
{
  char text[24];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(v));
  return text;
}

// --- by table ----------------------------------------------------------------------------------

struct IntCase
{
  std::string_view name;
  SXFloat80 value;
  int64_t truncated;
  int32_t rounded32;  ///< to nearest
  uint8_t flags;      ///< of the truncating conversion
};

// The second column is the sign and biased exponent, the third the significand with its explicit
// integer bit. 0x403E is 0x3FFF + 63, hence 2^63, one past INT64_MAX. 0xC000 with
// 0xA000000000000000 is -(1.25 * 2), or -2.5, a tie that nearest-even takes to -2. The unnormal
// has a nonzero exponent but a clear integer bit, so it is invalid rather than 0.5.
const IntCase kIntCases[] = {
  {"NaN saturates positive", X(0xFFFF, 0xC000000000000000ull), INT64_MAX, INT32_MAX, 0x01},
  {"+inf", X(0x7FFF, 0x8000000000000000ull), INT64_MAX, INT32_MAX, 0x01},
  {"-inf", X(0xFFFF, 0x8000000000000000ull), INT64_MIN, INT32_MIN, 0x01},
  {"2^63 is out of range", X(0x403E, 0x8000000000000000ull), INT64_MAX, INT32_MAX, 0x01},
  {"-2^63 fits", X(0xC03E, 0x8000000000000000ull), INT64_MIN, INT32_MIN, 0},
  {"-2.5 truncates to -2, rounds to -2", X(0xC000, 0xA000000000000000ull), -2, -2, 0x20},
  {"unnormal", X(0x3FFF, 0x4000000000000000ull), INT64_MAX, INT32_MAX, 0x01},
};

TEST(XFloatConvert, IntegerRules)
{
  for (const IntCase& c : kIntCases)
  {
    SCOPED_TRACE(std::string(c.name));
    SXFloatEnv env;
    EXPECT_EQ(XFloat80_ToInt64Truncate(env, c.value), c.truncated);
    EXPECT_EQ(env.flags, c.flags);
    // A second environment keeps the flags of the truncating conversion out of this one; the table
    // gives no flags for the 32-bit result.
    SXFloatEnv env32;
    EXPECT_EQ(XFloat80_ToInt32(env32, c.value), c.rounded32);
  }
}

TEST(XFloatConvert, NaNsNarrowAndWiden)
{
  SXFloatEnv env;
  EXPECT_EQ(XFloat80_ToFloat32(env, kIndefinite), 0xFFC00000u);
  EXPECT_EQ(XFloat80_ToFloat64(env, kIndefinite), 0xFFF8000000000000ull);
  // Checked before the signalling NaN below raises invalid in the same environment.
  EXPECT_EQ(env.flags, 0);
  // An SNaN widens quietened, payload kept, with invalid.
  EXPECT_EQ(XFloat80_FromFloat64(env, 0x7FF0000000000123ull), X(0x7FFF, 0xC000000000091800ull));
  EXPECT_EQ(env.flags, kXFloatFlag_Invalid);
  SXFloatEnv quiet;
  // The 23 fraction bits move up by 40, so payload bit 0 lands on bit 40, and the integer bit is
  // set above them. The input is already quiet, so no flag is raised.
  EXPECT_EQ(XFloat80_FromFloat32(quiet, 0xFFC00001u), X(0xFFFF, 0xC000010000000000ull));
  EXPECT_EQ(quiet.flags, 0);
  SXFloatEnv bad;
  EXPECT_EQ(XFloat80_ToFloat64(bad, X(0x4000, 0x1234)), 0xFFFFFFFFFFFFFFFFull);  // unnormal
  EXPECT_EQ(bad.flags, kXFloatFlag_Invalid);
}

// --- against the host x87 ---------------------------------------------------------------------

/// A value to narrow: exponents around the single and double ranges' edges.
SXFloat80 NarrowingOperand(std::mt19937_64& rng)
{
  // Biased exponents of 1.0, then of double's largest, smallest normal and smallest denormal
  // binades, the same three for single, and the top binades of int64 and int32.
  constexpr int32_t kBases[] = {0x3FFF, 0x3FFF + 1023, 0x3FFF - 1022, 0x3FFF - 1074, 0x3FFF + 127,
                                0x3FFF - 126, 0x3FFF - 149, 0x3FFF + 62, 0x3FFF + 30};
  const int32_t base = kBases[rng() % std::size(kBases)];
  SXFloat80 v = RandomXFloat(rng, base + 70);
  // Half the operands get an exponent from base - 2 to base + 2, keeping their sign and
  // significand. The bases lie far enough from 0 and 0x7FFF that the sum cannot spill into the
  // sign bit.
  if ((rng() & 1) != 0)  // near the edge itself, not only up to 70 below and above
    v.signExp = static_cast<uint16_t>((v.signExp & 0x8000) | (base + static_cast<int32_t>(rng() % 5) - 2));
  return v;
}

std::vector<SXFloat80> NarrowingOperands()
{
  std::vector<SXFloat80> values(kXFloatEdgeValues.begin(), kXFloatEdgeValues.end());
  // The fixed seed makes a mismatch reproducible.
  std::mt19937_64 rng(0x5EEDC4u);
  for (int i = 0; i < 10000; ++i)
    values.push_back(NarrowingOperand(rng));
  return values;
}

/// Our result for one extended-to-narrow or -integer conversion and its flags.
uint64_t Ours(EHostX87Convert kind, SXFloatEnv& env, SXFloat80 a)
{
  switch (kind)
  {
    case EHostX87Convert::ToFloat32: return XFloat80_ToFloat32(env, a);
    case EHostX87Convert::ToFloat64: return XFloat80_ToFloat64(env, a);
    // Going through uint32_t keeps the upper half zero: -2 becomes 0xFFFFFFFE, not
    // 0xFFFFFFFFFFFFFFFE. The host stores four bytes into a zeroed 64-bit slot, so the two compare
    // equal.
    case EHostX87Convert::ToInt32: return static_cast<uint32_t>(XFloat80_ToInt32(env, a));
    default: return static_cast<uint64_t>(XFloat80_ToInt64(env, a));
  }
}

/// NaNs and unsupported encodings saturate positive whatever their sign.
bool SaturatesNegative(SXFloat80 a)
{
  return XFloat80_Sign(a) && !XFloat80_IsNaN(a) && !XFloat80_IsUnsupported(a);
}

/// Where the chip stores an indefinite, we give the all-ones NaN (an unsupported operand) or the
/// saturated integer, each with invalid.
bool SameAnswer(EHostX87Convert kind, SXFloat80 a, uint64_t ours, const SHostX87Convert& host, uint8_t ourFlags)
{
  const uint8_t hostFlags = host.flags & kComparedFlags;
  // Flags must agree even where the stored bits are allowed to differ.
  if (ourFlags != hostFlags)
    return false;
  if (ours == host.bits)
    return true;
  // Without invalid there is no indefinite to reconcile, so differing bits are a real mismatch.
  if ((hostFlags & 1) == 0)
    return false;
  switch (kind)
  {
    case EHostX87Convert::ToFloat32: return host.bits == 0xFFC00000u && ours == 0xFFFFFFFFu;
    case EHostX87Convert::ToFloat64: return host.bits == 0xFFF8000000000000ull && ours == ~0ull;
    // The chip stores 0x80000000 for every invalid int32 conversion. Negative overflow therefore
    // already matched bit for bit above, and what arrives here is mainly positive overflow, NaNs
    // and unsupported encodings, where we give 0x7FFFFFFF.
    case EHostX87Convert::ToInt32: return ours == (SaturatesNegative(a) ? 0x80000000u : 0x7FFFFFFFu);
    default: return ours == (SaturatesNegative(a) ? 1ull << 63 : (1ull << 63) - 1);
  }
}

}  // namespace

TEST(XFloatConvertVsHostX87, ToNarrowAndInteger)
{
  if (!HostX87_Available())
    GTEST_SKIP() << "no x87 on this host";
  constexpr EHostX87Convert kKinds[] = {EHostX87Convert::ToFloat32, EHostX87Convert::ToFloat64,
                                        EHostX87Convert::ToInt32, EHostX87Convert::ToInt64};
  // Built once, so all kinds and modes see the same operands.
  const std::vector<SXFloat80> values = NarrowingOperands();
  for (EHostX87Convert kind : kKinds)
  {
    std::vector<std::string> mismatches;
    size_t total = 0;
    for (uint8_t mode : kModes)
      for (SXFloat80 a : values)
      {
        ++total;
        const SHostX87Convert host = HostX87_Convert(kind, a, 0, mode);
        // A fresh environment per operand, since flags left from an earlier one would break the
        // comparison.
        SXFloatEnv env{mode, 0};
        const uint64_t ours = Ours(kind, env, a);
        if (!SameAnswer(kind, a, ours, host, env.flags))
          mismatches.push_back("kind " + std::to_string(static_cast<int>(kind)) + " mode " + std::to_string(mode) +
                               ": " + ShowX87(a) + " -> ours " + Hex(ours) + " flags " + std::to_string(env.flags) +
                               ", host " + Hex(host.bits) + " flags " + std::to_string(host.flags & kComparedFlags));
      }
    ExpectNoMismatches(mismatches, total);
  }
}

// One rounding mode is enough here: a 24-bit or 53-bit significand and a 64-bit integer all fit
// the 64-bit significand exactly.
TEST(XFloatConvertVsHostX87, Widening)
{
  if (!HostX87_Available())
    GTEST_SKIP() << "no x87 on this host";
  std::mt19937_64 rng(0x5EEDC5u);
  std::vector<std::string> mismatches;
  size_t total = 0;
  // The first eight rounds take these in order, and i % 3 picks the conversion: infinity, at index
  // 4, is widened as a double.
  constexpr uint64_t kSpecial64[] = {0, 1ull << 63, 1, 0x000FFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                                     0x7FF0000000000001ull, 0xFFF8000000000000ull, 0x7FEFFFFFFFFFFFFFull};
  for (int i = 0; i < 30000; ++i)
  {
    uint64_t bits = i < static_cast<int>(std::size(kSpecial64)) ? kSpecial64[i] : rng();
    const int kind = i % 3;
    // Integers are left out because they have no exponent field. Clearing it keeps sign and
    // fraction, giving a denormal or zero; filling it gives a NaN or infinity.
    if (kind != 2 && (rng() & 3) == 0)  // exponent field 0 or all ones: denormals, NaNs
      bits = (rng() & 1) != 0 ? bits & 0x800FFFFFFFFFFFFFull : bits | 0x7FF0000000000000ull;
    SXFloatEnv env;
    SXFloat80 ours;
    SHostX87Convert host;
    if (kind == 0)
    {
      // Sign and fraction come from the high word, while the exponent field mixes both words. For
      // example, 0x000FFFFFFFFFFFFF gives 0x000FFFFF ^ 0x7F800000 = 0x7F8FFFFF, a signalling NaN.
      const uint32_t single = static_cast<uint32_t>(bits >> 32) ^ static_cast<uint32_t>(bits & 0x7F800000u);
      ours = XFloat80_FromFloat32(env, single);
      host = HostX87_Convert(EHostX87Convert::FromFloat32, X(0, 0), single, 0);
    }
    else if (kind == 1)
    {
      ours = XFloat80_FromFloat64(env, bits);
      host = HostX87_Convert(EHostX87Convert::FromFloat64, X(0, 0), bits, 0);
    }
    else
    {
      // A random shift spreads the magnitudes over all sizes; a plain 64-bit draw would nearly
      // always be huge. A shift of 63 leaves 0 or -1.
      const int64_t value = static_cast<int64_t>(bits) >> (rng() % 64);
      // Takes no environment, so env.flags stays 0 and the host must raise none of the compared
      // flags either.
      ours = XFloat80_FromInt64(value);
      host = HostX87_Convert(EHostX87Convert::FromInt64, X(0, 0), static_cast<uint64_t>(value), 0);
    }
    ++total;
    // The message prints the 64 source bits, not the single or the shifted integer made from them.
    if (!(ours == host.value) || env.flags != (host.flags & kComparedFlags))
      mismatches.push_back("kind " + std::to_string(kind) + " " + Hex(bits) + ": ours " + ShowX87(ours) + " flags " +
                           std::to_string(env.flags) + ", host " + ShowX87(host.value) + " flags " +
                           std::to_string(host.flags & kComparedFlags));
  }
  ExpectNoMismatches(mismatches, total);
}
