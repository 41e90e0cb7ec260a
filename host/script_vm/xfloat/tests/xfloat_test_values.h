// Operands shared by the soft-float's differential tests: hand-picked edge values, a seeded
// random generator that favours the bit patterns where rounding goes wrong, and reporting.
#pragma once

#include "host/script_vm/xfloat/xfloat.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

inline SXFloat80 X(uint16_t signExp, uint64_t signif)
{
  return SXFloat80{signif, signExp};
}

extern const std::span<const SXFloat80> kXFloatEdgeValues;

/// "SSSS:MMMMMMMMMMMMMMMM", sign-exponent and significand in hex.
std::string ShowX87(SXFloat80 v);

/// Mostly finite with an exponent within 70 of `base` and significands ending in long runs of
/// ones or zeros; sometimes a zero, denormal, infinity or NaN.
SXFloat80 RandomXFloat(std::mt19937_64& rng, int32_t base);

/// Random cases per sweep: 10^4 in CTest; the soak run (scripts/xfloat_soak.sh) raises it through
/// ZORV_XFLOAT_SOAK_CASES.
int SweepCases();

/// A sweep's seed: `base`, moved by ZORV_XFLOAT_SOAK_SEED so each soak run meets new operands.
uint64_t SweepSeed(uint64_t base);

/// Reports the first twenty mismatches and fails when there is any.
void ExpectNoMismatches(const std::vector<std::string>& mismatches, size_t total);
