// Operands shared by the soft-float's differential tests.
#include "host/script_vm/xfloat/tests/xfloat_test_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>

namespace
{

/// Zeros, denormals, pseudo-denormals, unnormals, infinities, NaNs with payloads, the largest
/// and smallest normals, values whose sums and products sit on half-ulp boundaries.
const SXFloat80 kEdges[] = {
  X(0x0000, 0), X(0x8000, 0),                                          // zeros
  X(0x0000, 1), X(0x8000, 0x7FFFFFFFFFFFFFFFull),                      // smallest and largest denormals
  X(0x0000, 0x8000000000000001ull),                                    // pseudo-denormal
  X(0x0001, 0x8000000000000000ull), X(0x8001, 0xC000000000000001ull),  // smallest normals
  X(0x7FFE, 0xFFFFFFFFFFFFFFFFull), X(0xFFFE, 0x8000000000000001ull),  // near overflow
  X(0x3FFF, 0x8000000000000000ull), X(0xBFFF, 0x8000000000000000ull),  // +-1
  X(0x3FFF, 0xFFFFFFFFFFFFFFFFull), X(0x3FFE, 0x8000000000000001ull),  // 1 - ulp/2 .. 1/2 + ulp
  X(0x3FBF, 0x8000000000000000ull), X(0xBFBE, 0xC000000000000000ull),  // half an ulp of 1 and beyond
  X(0x4000, 0xAAAAAAAAAAAAAAABull), X(0x3FFD, 0xCCCCCCCCCCCCCCCDull),  // repeating patterns
  X(0x1FFF, 0x8000000000000003ull), X(0x5FFF, 0xF000000000000001ull),  // products leaving the range
  X(0x7FFF, 0x8000000000000000ull), X(0xFFFF, 0x8000000000000000ull),  // infinities
  X(0x7FFF, 0xC000000000001234ull), X(0xFFFF, 0x8000000000005678ull),  // QNaN and SNaN with payloads
  X(0x3FFF, 0x4000000000000000ull), X(0x7FFF, 0x4000000000000000ull),  // unnormal, pseudo-NaN
  X(0x403D, 0xC000000000000000ull), X(0x403E, 0xFFFFFFFFFFFFFFFFull),  // 2^62 + 2^61 .. largest odd integer
  X(0x3FFE, 0x8000000000000000ull), X(0xC000, 0xA000000000000000ull),  // 0.5 and -2.5: ties to even
};

}  // namespace

const std::span<const SXFloat80> kXFloatEdgeValues{kEdges};

std::string ShowX87(SXFloat80 v)
{
  char text[40];
  std::snprintf(text, sizeof text, "%04X:%016" PRIX64, v.signExp, v.signif);
  return text;
}

void ExpectNoMismatches(const std::vector<std::string>& mismatches, size_t total)
{
  for (size_t i = 0; i < mismatches.size() && i < 20; ++i)
    ADD_FAILURE() << mismatches[i];
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << total << " differ";
}

/// A random operand: mostly finite with an exponent near `base` and significands with long runs
/// of ones or zeros at the end, sometimes a special value.
SXFloat80 RandomXFloat(std::mt19937_64& rng, int32_t base)
{
  const uint64_t pick = rng() % 32;
  const uint16_t sign = (rng() & 1) ? 0x8000 : 0;
  if (pick == 0)
    return X(sign, 0);
  if (pick == 1)
    return X(sign, rng() >> (rng() % 64));
  if (pick == 2)
    return X(sign | 0x7FFF, 0x8000000000000000ull);
  if (pick == 3)
    return X(sign | 0x7FFF, 0x8000000000000000ull | (rng() >> 1) | (rng() & 1));
  uint64_t sig = rng() | 0x8000000000000000ull;
  const uint64_t tail = rng() % 4;
  const uint32_t width = static_cast<uint32_t>(rng() % 64);
  if (tail == 1)
    sig |= width == 0 ? 0 : (~0ull >> (64 - width));
  else if (tail == 2)
    sig &= ~(width == 0 ? 0 : (~0ull >> (64 - width)));
  int32_t exp = base + static_cast<int32_t>(rng() % 141) - 70;
  exp = exp < 1 ? 1 : (exp > 0x7FFE ? 0x7FFE : exp);
  return X(static_cast<uint16_t>(sign | exp), sig);
}


namespace
{

// A positive decimal from the environment, or `fallback` when unset or unreadable.
uint64_t EnvNumber(const char* name, uint64_t fallback)
{
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0')
    return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return (*end == '\0' && value > 0) ? value : fallback;
}

}  // namespace

int SweepCases()
{
  constexpr uint64_t kMostCases = 100'000'000; // keeps the count an int and a soak run finite
  return static_cast<int>(std::min<uint64_t>(EnvNumber("ZORV_XFLOAT_SOAK_CASES", 10000), kMostCases));
}

uint64_t SweepSeed(uint64_t base)
{
  return base + EnvNumber("ZORV_XFLOAT_SOAK_SEED", 0) * 0x9E3779B97F4A7C15ull;
}
