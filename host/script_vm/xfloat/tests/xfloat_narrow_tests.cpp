// Single and double precision. Conversions: the saturation and NaN rules by table, then every
// edge value and seeded random operands against the host's fstp m32/m64, fistp, fld m32/m64 and
// fild under each rounding mode. Single and double arithmetic against the host's SSE (same
// rounding, flags and tininess after rounding as the x87 under PC 0 and PC 2), with NaN results
// by table since SSE picks NaNs by operand order and the x87 by significand.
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

// Generates operands, runs them through the library and through a second source of truth, and
// compares result bits and exception flags. That second source is a table of expected values, the
// host processor, or a longer route through the library itself. In the host comparisons a
// disagreement becomes a line of text in a vector, and ExpectNoMismatches reports the vector once
// the loops end. Flags are sticky, so the sweeps give each operation or composed chain a new
// SXFloatEnv; a reused one would carry flags from one case into the next. Tests that need the host
// skip themselves when it is unavailable, and the others run anywhere. No test depends on another
// having run.
constexpr uint8_t kModes[] = {kXFloatRound_NearestEven, kXFloatRound_TowardZero, kXFloatRound_Down,
                              kXFloatRound_Up};
// Denormal (0x02) is masked out of the host's flags because the library's arithmetic does not
// raise it while the chip does: 0x3F without 0x02 is 0x3D.
constexpr uint8_t kComparedFlags = 0x3D;  // all but denormal
// A negative quiet NaN with no payload: exponent all ones, then the integer bit and the quiet bit.
// It differs from the all-ones NaN that the library itself creates.
constexpr SXFloat80 kIndefinite{0xC000000000000000ull, 0xFFFF};

// Prints 16 digits whatever the format, so a single shows eight leading zeros. The cast makes the
// argument match %llX on platforms where uint64_t is unsigned long.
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

// Exponent 0x403E is 16446, and 16446 - 16383 = 63, so a significand of only the integer bit means
// 2^63, one past INT64_MAX. For -2.5, 0xC000 is the sign with exponent 1 and 0xA000... is 1.25,
// giving -(1.25 * 2). It lies halfway between -2 and -3, and nearest-even picks -2.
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
    // The 32-bit flags are left out because they can differ from the table's: -2^63 fits 64 bits
    // with no flag but is out of range for 32.
    SXFloatEnv env32;
    EXPECT_EQ(XFloat80_ToInt32(env32, c.value), c.rounded32);
  }
}

TEST(XFloatConvert, NaNsNarrowAndWiden)
{
  SXFloatEnv env;
  EXPECT_EQ(XFloat80_ToFloat32(env, kIndefinite), 0xFFC00000u);
  EXPECT_EQ(XFloat80_ToFloat64(env, kIndefinite), 0xFFF8000000000000ull);
  // One check covers both narrowings, since flags accumulate. It has to come before the signalling
  // NaN below, which sets invalid in the same environment.
  EXPECT_EQ(env.flags, 0);
  // An SNaN widens quietened, payload kept, with invalid.
  EXPECT_EQ(XFloat80_FromFloat64(env, 0x7FF0000000000123ull), X(0x7FFF, 0xC000000000091800ull));
  // The payload moves up by 64 - 53 = 11 bits: 0x123 << 11 is 0x91800. The integer bit and the
  // quiet bit on top give 0xC000000000091800.
  EXPECT_EQ(env.flags, kXFloatFlag_Invalid);
  SXFloatEnv quiet;
  // A single's fraction moves up by 40 bits: 0x400001 << 40 is 0x4000010000000000, and the integer
  // bit makes it 0xC000010000000000. The input is already quiet, so no flag follows.
  EXPECT_EQ(XFloat80_FromFloat32(quiet, 0xFFC00001u), X(0xFFFF, 0xC000010000000000ull));
  EXPECT_EQ(quiet.flags, 0);
  SXFloatEnv bad;
  // The exponent is nonzero but bit 63 is clear, so this is an invalid operand and not a small
  // number to be rounded.
  EXPECT_EQ(XFloat80_ToFloat64(bad, X(0x4000, 0x1234)), 0xFFFFFFFFFFFFFFFFull);  // unnormal
  EXPECT_EQ(bad.flags, kXFloatFlag_Invalid);
}

// --- against the host x87 ---------------------------------------------------------------------

/// A value to narrow: exponents around the single and double ranges' edges.
SXFloat80 NarrowingOperand(std::mt19937_64& rng)
{
  // After plain values near 1 come the binary exponents of the largest double, its smallest normal
  // and smallest denormal, then the same three for single, and last the top exponents of int64 and
  // int32. Rounding, overflow, underflow and saturation change over at these points.
  constexpr int32_t kBases[] = {0x3FFF, 0x3FFF + 1023, 0x3FFF - 1022, 0x3FFF - 1074, 0x3FFF + 127,
                                0x3FFF - 126, 0x3FFF - 149, 0x3FFF + 62, 0x3FFF + 30};
  const int32_t base = kBases[rng() % std::size(kBases)];
  SXFloat80 v = RandomXFloat(rng, base + 70);
  // The new exponent is base - 2 to base + 2 and the sign is kept. It replaces whatever was drawn,
  // so an infinity turns into a power of two, and a zero into an unnormal with an empty
  // significand, which tests the unsupported path.
  if ((rng() & 1) != 0)  // near the edge itself, not only up to 70 below and above
    v.signExp = static_cast<uint16_t>((v.signExp & 0x8000) | (base + static_cast<int32_t>(rng() % 5) - 2));
  return v;
}

std::vector<SXFloat80> NarrowingOperands()
{
  std::vector<SXFloat80> values(kXFloatEdgeValues.begin(), kXFloatEdgeValues.end());
  // The seed is fixed unless the soak variable moves it, so a reported mismatch comes back on the
  // next run.
  std::mt19937_64 rng(SweepSeed(0x5EEDC4u));
  for (int i = 0; i < SweepCases(); ++i)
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
    // Going through uint32_t keeps the upper half clear, as in the host's result. Widening -2
    // directly would give 0xFFFFFFFFFFFFFFFE instead of 0xFFFFFFFE and never match.
    case EHostX87Convert::ToInt32: return static_cast<uint32_t>(XFloat80_ToInt32(env, a));
    default: return static_cast<uint64_t>(XFloat80_ToInt64(env, a));
  }
}

/// NaNs and unsupported encodings saturate positive whatever their sign.
bool SaturatesNegative(SXFloat80 a)
{
  // The sign counts only for real numbers and infinities. A negative NaN or a negative unnormal
  // still gives the largest positive integer.
  return XFloat80_Sign(a) && !XFloat80_IsNaN(a) && !XFloat80_IsUnsupported(a);
}

/// Where the chip stores an indefinite, we give the all-ones NaN (an unsupported operand) or the
/// saturated integer, each with invalid.
bool SameAnswer(EHostX87Convert kind, SXFloat80 a, uint64_t ours, const SHostX87Convert& host, uint8_t ourFlags)
{
  const uint8_t hostFlags = host.flags & kComparedFlags;
  // Flags must agree before any difference in the value is considered, so the exceptions below
  // never excuse a wrong flag.
  if (ourFlags != hostFlags)
    return false;
  if (ours == host.bits)
    return true;
  // Different bits are acceptable only when the operation was invalid; a rounding difference with
  // matching flags still fails here.
  if ((hostFlags & 1) == 0)
    return false;
  switch (kind)
  {
    case EHostX87Convert::ToFloat32: return host.bits == 0xFFC00000u && ours == 0xFFFFFFFFu;
    case EHostX87Convert::ToFloat64: return host.bits == 0xFFF8000000000000ull && ours == ~0ull;
    // The chip stores 0x80000000 for any invalid conversion. A negative overflow therefore already
    // matched above, and this line mostly settles positive overflow and NaNs, where ours is
    // 0x7FFFFFFF.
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
  // Built once, so all four conversions and all four rounding modes see the same operands.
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

TEST(XFloatConvertVsHostX87, Widening)
{
  if (!HostX87_Available())
    GTEST_SKIP() << "no x87 on this host";
  std::mt19937_64 rng(0x5EEDC5u);
  std::vector<std::string> mismatches;
  size_t total = 0;
  // Both zeros, the smallest and largest denormals, infinity, a signalling and a quiet NaN and the
  // largest finite value, when read as doubles.
  constexpr uint64_t kSpecial64[] = {0, 1ull << 63, 1, 0x000FFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                                     0x7FF0000000000001ull, 0xFFF8000000000000ull, 0x7FEFFFFFFFFFFFFFull};
  for (int i = 0; i < 30000; ++i)
  {
    uint64_t bits = i < static_cast<int>(std::size(kSpecial64)) ? kSpecial64[i] : rng();
    const int kind = i % 3;
    if (kind != 2 && (rng() & 3) == 0)  // exponent field 0 or all ones: denormals, NaNs
      bits = (rng() & 1) != 0 ? bits & 0x800FFFFFFFFFFFFFull : bits | 0x7FF0000000000000ull;
    SXFloatEnv env;
    SXFloat80 ours;
    SHostX87Convert host;
    if (kind == 0)
    {
      const uint32_t single = static_cast<uint32_t>(bits >> 32) ^ static_cast<uint32_t>(bits & 0x7F800000u);
      ours = XFloat80_FromFloat32(env, single);
      // One rounding mode is enough for widening: the extended format holds every single, double
      // and int64 exactly, so nothing is rounded.
      host = HostX87_Convert(EHostX87Convert::FromFloat32, X(0, 0), single, 0);
    }
    else if (kind == 1)
    {
      ours = XFloat80_FromFloat64(env, bits);
      host = HostX87_Convert(EHostX87Convert::FromFloat64, X(0, 0), bits, 0);
    }
    else
    {
      // The arithmetic shift by 0 to 63 spreads the magnitudes from full width down to 0 or -1.
      // Unshifted random values would nearly all be close to 2^63.
      const int64_t value = static_cast<int64_t>(bits) >> (rng() % 64);
      // This conversion takes no environment because it cannot raise anything. env.flags stays 0,
      // so the comparison also demands that the host raised none of the compared flags.
      ours = XFloat80_FromInt64(value);
      host = HostX87_Convert(EHostX87Convert::FromInt64, X(0, 0), static_cast<uint64_t>(value), 0);
    }
    ++total;
    // The equality is on bits, not numeric value, so the sign of a zero and the payload of a NaN
    // must match too.
    if (!(ours == host.value) || env.flags != (host.flags & kComparedFlags))
      mismatches.push_back("kind " + std::to_string(kind) + " " + Hex(bits) + ": ours " + ShowX87(ours) + " flags " +
                           std::to_string(env.flags) + ", host " + ShowX87(host.value) + " flags " +
                           std::to_string(host.flags & kComparedFlags));
  }
  ExpectNoMismatches(mismatches, total);
}

namespace
{

// fracBits leaves out the implied leading one. With the sign the widths add up to 1 + 8 + 23 = 32
// and 1 + 11 + 52 = 64, which puts the sign bit at fracBits + expBits.
struct Format
{
  bool isDouble;
  int fracBits;
  int expBits;
};

constexpr Format kFormats[] = {{false, 23, 8}, {true, 52, 11}};

struct NarrowOp
{
  std::string_view name;
  EHostX87Op host;
  uint32_t (*single)(SXFloatEnv&, uint32_t, uint32_t);
  uint64_t (*dbl)(SXFloatEnv&, uint64_t, uint64_t);
};

// The order is significant: InDoubleEqualsTheComposedSteps uses one index for this table and for
// its own list of functions, so both must stay add, sub, mul, div.
const NarrowOp kNarrowOps[] = {
  {"add", EHostX87Op::Add, XFloat32_Add, XFloat64_Add},
  {"sub", EHostX87Op::Sub, XFloat32_Sub, XFloat64_Sub},
  {"mul", EHostX87Op::Mul, XFloat32_Mul, XFloat64_Mul},
  {"div", EHostX87Op::Div, XFloat32_Div, XFloat64_Div},
};

uint64_t Ours(const NarrowOp& op, const Format& f, SXFloatEnv& env, uint64_t a, uint64_t b)
{
  if (f.isDouble)
    return op.dbl(env, a, b);
  // Singles travel in the low half of a uint64_t, the same layout HostSse_Binary uses, so results
  // compare directly.
  return op.single(env, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}

/// A random operand with an exponent field near `base`, a tail of ones or zeros, and now and
/// then a zero, denormal or infinity.
uint64_t RandomNarrow(std::mt19937_64& rng, const Format& f, int64_t base)
{
  const uint64_t maxExp = (1ull << f.expBits) - 1, fracMask = (1ull << f.fracBits) - 1;
  const uint64_t sign = (rng() & 1) << (f.fracBits + f.expBits);
  uint64_t frac = rng() & fracMask;
  // Always below fracBits, which keeps the shifts in range and the tail inside the fraction. About
  // a third of the draws get a tail of ones, a third a tail of zeros, and the rest stay random.
  const uint64_t width = rng() % static_cast<uint64_t>(f.fracBits);
  if (rng() % 3 == 0)
    frac |= (1ull << width) - 1;
  else if (rng() % 2 == 0)
    frac &= ~((1ull << width) - 1);
  switch (rng() % 16)
  {
    case 0: return sign;
    // Exponent field 0 makes this a denormal; the random shift varies its leading zeros and can
    // leave plain zero.
    case 1: return sign | (frac >> (rng() % static_cast<uint64_t>(f.fracBits)));
    case 2: return sign | (maxExp << f.fracBits);
    default: break;
  }
  int64_t exp = base + static_cast<int64_t>(rng() % 61) - 30;
  // Clamping to 1..maxExp - 1 keeps this path to normal numbers. For single, base 253 plus 30
  // would be 283 and becomes 254; unclamped, it would spill into the sign bit. No path here
  // returns a NaN, so NaN results in the sweep come from invalid operations.
  exp = exp < 1 ? 1 : (exp > static_cast<int64_t>(maxExp) - 1 ? static_cast<int64_t>(maxExp) - 1 : exp);
  return sign | (static_cast<uint64_t>(exp) << f.fracBits) | frac;
}

bool IsNarrowNaN(const Format& f, uint64_t bits)
{
  const uint64_t maxExp = (1ull << f.expBits) - 1, fracMask = (1ull << f.fracBits) - 1;
  return ((bits >> f.fracBits) & maxExp) == maxExp && (bits & fracMask) != 0;
}

}  // namespace

TEST(XFloatNarrow, NaNsAndInvalid)
{
  SXFloatEnv env;
  // The x87 rule, not SSE's first-operand rule: the QNaN wins over the SNaN given first.
  EXPECT_EQ(XFloat32_Add(env, 0x7F800001u, 0x7FC00002u), 0x7FC00002u);
  EXPECT_EQ(env.flags, kXFloatFlag_Invalid);
  SXFloatEnv quiet;
  // Of two quiet NaNs the larger significand wins, here the one ending in 2, and its negative sign
  // makes no difference.
  EXPECT_EQ(XFloat64_Mul(quiet, 0x7FF8000000000001ull, 0xFFF8000000000002ull), 0xFFF8000000000002ull);
  EXPECT_EQ(quiet.flags, 0);
  SXFloatEnv invalid;
  EXPECT_EQ(XFloat64_Sub(invalid, 0x7FF0000000000000ull, 0x7FF0000000000000ull), ~0ull);
  // Zero divided by minus zero is invalid, not a division by zero, so the flags checked next hold
  // invalid alone.
  EXPECT_EQ(XFloat32_Div(invalid, 0, 0x80000000u), 0xFFFFFFFFu);
  EXPECT_EQ(invalid.flags, kXFloatFlag_Invalid);
}

/// Zeros, the smallest and largest denormals and normals, 1 and its neighbours, values one
/// half-ulp apart, infinities, a signalling and a quiet NaN (their flags are compared); the same list for both formats, built from field values.
std::vector<uint64_t> NarrowEdges(const Format& f)
{
  const uint64_t maxExp = (1ull << f.expBits) - 1, fracMask = (1ull << f.fracBits) - 1;
  const uint64_t bias = maxExp >> 1, signBit = 1ull << (f.fracBits + f.expBits);
  const auto make = [&](uint64_t exp, uint64_t frac) { return (exp << f.fracBits) | frac; };
  // For single, bias - fracBits - 1 is 103, or 2^-24, exactly half an ulp of 1: adding it to 1 is
  // a tie, and the neighbour with fraction 1 lies just past it. In the last entry, (fracMask >> 1)
  // + 2 is 0x400001, the quiet bit plus payload 1, while fraction 5 leaves the quiet bit clear and
  // so signals.
  const uint64_t positives[] = {
    0, 1, fracMask, make(1, 0), make(1, 1), make(maxExp - 1, fracMask), make(maxExp - 1, 0),
    make(bias, 0), make(bias, 1), make(bias - 1, fracMask), make(bias - f.fracBits - 1, 0),
    make(bias - f.fracBits - 1, 1), make(bias + 1, fracMask >> 1), make(maxExp, 0),
    make(bias - 126, 3), make(bias + 100, fracMask - 2), make(maxExp, 5), make(maxExp, (fracMask >> 1) + 2),
  };
  std::vector<uint64_t> all;
  for (uint64_t v : positives)
  {
    all.push_back(v);
    all.push_back(v | signBit);
  }
  return all;
}

TEST(XFloatNarrowVsHostSse, EdgePairs)
{
  if (!HostX87_Available())
    GTEST_SKIP() << "no SSE on this host";
  for (const Format& f : kFormats)
    for (const NarrowOp& op : kNarrowOps)
    {
      // 18 values with both signs make 36 edges, so each operation and format runs 36 * 36 = 1296
      // pairs in each rounding mode.
      const std::vector<uint64_t> edges = NarrowEdges(f);
      std::vector<std::string> mismatches;
      size_t total = 0;
      for (uint8_t mode : kModes)
        for (uint64_t a : edges)
          for (uint64_t b : edges)
          {
            const SHostX87Convert host = HostSse_Binary(op.host, f.isDouble, a, b, mode);
            SXFloatEnv env{mode, 0};
            const uint64_t ours = Ours(op, f, env, a, b);
            ++total;
            // Two NaNs count as equal whatever their bits, because SSE selects and creates NaNs by
            // other rules. The exact NaN results are pinned by NaNsAndInvalid instead.
            const bool sameValue = ours == host.bits || (IsNarrowNaN(f, ours) && IsNarrowNaN(f, host.bits));
            if (!sameValue || env.flags != (host.flags & 0x3D))
              mismatches.push_back(std::string(op.name) + (f.isDouble ? " double" : " single") + " mode " +
                                   std::to_string(mode) + ": " + Hex(a) + ", " + Hex(b) + " -> ours " + Hex(ours) +
                                   " flags " + std::to_string(env.flags) + ", host " + Hex(host.bits) + " flags " +
                                   std::to_string(host.flags & 0x3D));
          }
      ExpectNoMismatches(mismatches, total);
    }
}

TEST(XFloatNarrowVsHostSse, RandomSweep)
{
  if (!HostX87_Available())
    GTEST_SKIP() << "no SSE on this host";
  for (const Format& f : kFormats)
    for (const NarrowOp& op : kNarrowOps)
    {
      const int64_t bias = (1 << (f.expBits - 1)) - 1, maxExp = (1 << f.expBits) - 1;
      // The last two put products at the range's edges. For single, bias / 2 is 63 and 63 + 63 -
      // 127 = -1, just into underflow; bias + bias / 2 is 190 and 190 + 190 - 127 = 253, just
      // short of overflow.
      const int64_t bases[] = {bias, 1, maxExp - 2, bias / 2, bias + bias / 2};
      // Operation times two plus the format gives eight different seeds, so no two combinations
      // replay the same stream.
      std::mt19937_64 rng(SweepSeed(0x5EED5Eu + static_cast<unsigned>(op.host) * 2 + (f.isDouble ? 1 : 0)));
      std::vector<std::string> mismatches;
      size_t total = 0;
      for (uint8_t mode : kModes)
        for (int i = 0; i < SweepCases(); ++i)
        {
          const int64_t baseA = bases[rng() % 5];
          // Sums need operands of similar size, or the smaller one barely touches the result.
          // Products and quotients combine exponents, so independent bases reach more of the
          // range.
          const bool spread = op.host == EHostX87Op::Mul || op.host == EHostX87Op::Div;
          // Declarators in one declaration are evaluated left to right, so a's draws come before
          // b's and a seed always yields the same pair.
          const uint64_t a = RandomNarrow(rng, f, baseA), b = RandomNarrow(rng, f, spread ? bases[rng() % 5] : baseA);
          const SHostX87Convert host = HostSse_Binary(op.host, f.isDouble, a, b, mode);
          SXFloatEnv env{mode, 0};
          const uint64_t ours = Ours(op, f, env, a, b);
          ++total;
          // NaN results: the choice differs by design (table above); the flags must still agree.
          const bool sameValue = ours == host.bits || (IsNarrowNaN(f, ours) && IsNarrowNaN(f, host.bits));
          if (sameValue && env.flags == (host.flags & 0x3D))
            continue;
          mismatches.push_back(std::string(op.name) + (f.isDouble ? " double" : " single") + " mode " +
                               std::to_string(mode) + ": " + Hex(a) + ", " + Hex(b) + " -> ours " + Hex(ours) +
                               " flags " + std::to_string(env.flags) + ", host " + Hex(host.bits) + " flags " +
                               std::to_string(host.flags & 0x3D));
        }
      ExpectNoMismatches(mismatches, total);
    }
}

// The x87's double-precision arithmetic on extended operands equals narrowing each operand, the
// double operation and widening the result, bits and flags, both for operands double holds as
// normals (the short road) and for every other kind (extra bits, denormals, NaNs, infinities).
TEST(XFloatNarrow, InDoubleEqualsTheComposedSteps)
{
  using InDoubleFn = SXFloat80 (*)(SXFloatEnv&, SXFloat80, SXFloat80);
  // Must stay in the order of kNarrowOps, which supplies the expected result for the same index.
  const InDoubleFn inDouble[] = {XFloat80_AddInDouble, XFloat80_SubInDouble, XFloat80_MulInDouble,
                                 XFloat80_DivInDouble};
  std::mt19937_64 rng(41);
  auto operand = [&rng](uint32_t kind) {
    if (kind == 0)
      return kXFloatEdgeValues[rng() % kXFloatEdgeValues.size()];
    if (kind == 1)
      return RandomXFloat(rng, 0x3FFF);
    // Flags raised while building an operand go into this throwaway environment and stay out of
    // the comparison.
    SXFloatEnv scratch;
    return XFloat80_FromFloat64(scratch, RandomNarrow(rng, kFormats[1], 1023));
  };
  uint32_t mismatches = 0, total = 0;
  for (uint8_t mode : kModes)
    for (uint32_t o = 0; o < 4; ++o)
      for (int i = 0; i < 3000; ++i)
      {
        const SXFloat80 a = operand(rng() % 3), b = operand(rng() % 3);
        SXFloatEnv composed{};
        composed.roundingMode = mode;
        // Copied before any step runs, so both routes start with the same mode and no flags.
        SXFloatEnv direct = composed;
        const uint64_t x = XFloat80_ToFloat64(composed, a), y = XFloat80_ToFloat64(composed, b);
        // All four steps share one environment, so its flags are the union of two narrowings, the
        // operation and the widening. The direct function has to raise exactly that union.
        const SXFloat80 expected = XFloat80_FromFloat64(composed, Ours(kNarrowOps[o], kFormats[1], composed, x, y));
        const SXFloat80 got = inDouble[o](direct, a, b);
        ++total;
        if (got.signif != expected.signif || got.signExp != expected.signExp || direct.flags != composed.flags)
        {
          ++mismatches;
          ADD_FAILURE() << kNarrowOps[o].name << " mode " << int{mode} << ": " << Hex(a.signif) << "/" << a.signExp
                        << " and " << Hex(b.signif) << "/" << b.signExp << " gave " << Hex(got.signif) << "/"
                        << got.signExp << " flags " << int{direct.flags} << ", expected " << Hex(expected.signif)
                        << "/" << expected.signExp << " flags " << int{composed.flags};
          // Stops after the eleventh mismatch to keep the log readable; the test has already
          // failed by then.
          if (mismatches > 10)
            return;
        }
      }
  EXPECT_EQ(mismatches, 0u) << "of " << total;
}
