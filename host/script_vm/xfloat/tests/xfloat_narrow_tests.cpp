// Single and double arithmetic against the host's SSE (same rounding, flags and tininess
// after rounding as the x87 under PC 0 and PC 2), with NaN results by table since SSE picks
// NaNs by operand order and the x87 by significand.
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

constexpr uint8_t kModes[] = {kXFloatRound_NearestEven, kXFloatRound_TowardZero, kXFloatRound_Down,
                              kXFloatRound_Up};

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
  return op.single(env, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}

/// A random operand with an exponent field near `base`, a tail of ones or zeros, and now and
/// then a zero, denormal or infinity.
uint64_t RandomNarrow(std::mt19937_64& rng, const Format& f, int64_t base)
{
  const uint64_t maxExp = (1ull << f.expBits) - 1, fracMask = (1ull << f.fracBits) - 1;
  const uint64_t sign = (rng() & 1) << (f.fracBits + f.expBits);
  uint64_t frac = rng() & fracMask;
  const uint64_t width = rng() % static_cast<uint64_t>(f.fracBits);
  if (rng() % 3 == 0)
    frac |= (1ull << width) - 1;
  else if (rng() % 2 == 0)
    frac &= ~((1ull << width) - 1);
  switch (rng() % 16)
  {
    case 0: return sign;
    case 1: return sign | (frac >> (rng() % static_cast<uint64_t>(f.fracBits)));
    case 2: return sign | (maxExp << f.fracBits);
    default: break;
  }
  int64_t exp = base + static_cast<int64_t>(rng() % 61) - 30;
  exp = exp < 1 ? 1 : (exp > static_cast<int64_t>(maxExp) - 1 ? static_cast<int64_t>(maxExp) - 1 : exp);
  return sign | (static_cast<uint64_t>(exp) << f.fracBits) | frac;
}

bool IsNarrowNaN(const Format& f, uint64_t bits)
{
  const uint64_t maxExp = (1ull << f.expBits) - 1, fracMask = (1ull << f.fracBits) - 1;
  return ((bits >> f.fracBits) & maxExp) == maxExp && (bits & fracMask) != 0;
}

std::string Hex(uint64_t v)
{
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

TEST(XFloatNarrow, NaNsAndInvalid)
{
  SXFloatEnv env;
  // The x87 rule, not SSE's first-operand rule: the QNaN wins over the SNaN given first.
  EXPECT_EQ(XFloat32_Add(env, 0x7F800001u, 0x7FC00002u), 0x7FC00002u);
  EXPECT_EQ(env.flags, kXFloatFlag_Invalid);
  SXFloatEnv quiet;
  EXPECT_EQ(XFloat64_Mul(quiet, 0x7FF8000000000001ull, 0xFFF8000000000002ull), 0xFFF8000000000002ull);
  EXPECT_EQ(quiet.flags, 0);
  SXFloatEnv invalid;
  EXPECT_EQ(XFloat64_Sub(invalid, 0x7FF0000000000000ull, 0x7FF0000000000000ull), ~0ull);
  EXPECT_EQ(XFloat32_Div(invalid, 0, 0x80000000u), 0xFFFFFFFFu);
  EXPECT_EQ(invalid.flags, kXFloatFlag_Invalid);
}

TEST(XFloatNarrowVsHostSse, RandomSweep)
{
  if (!HostX87_Available())
    GTEST_SKIP() << "no SSE on this host";
  for (const Format& f : kFormats)
    for (const NarrowOp& op : kNarrowOps)
    {
      const int64_t bias = (1 << (f.expBits - 1)) - 1, maxExp = (1 << f.expBits) - 1;
      const int64_t bases[] = {bias, 1, maxExp - 2, bias / 2, bias + bias / 2};
      std::mt19937_64 rng(0x5EED5Eu + static_cast<unsigned>(op.host) * 2 + (f.isDouble ? 1 : 0));
      std::vector<std::string> mismatches;
      size_t total = 0;
      for (uint8_t mode : kModes)
        for (int i = 0; i < 10000; ++i)
        {
          const int64_t baseA = bases[rng() % 5];
          const bool spread = op.host == EHostX87Op::Mul || op.host == EHostX87Op::Div;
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
