// Extended compares against the host's fucomi (quiet equality) and fcomi (signalling
// less-than and less-or-equal) over every pair of edge values and a seeded random set.
#include "host/script_vm/xfloat/tests/xfloat_host_x87.h"
#include "host/script_vm/xfloat/tests/xfloat_test_values.h"
#include "host/script_vm/xfloat/xfloat.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

/// Our three compares against the host's two; empty when they agree.
std::string CompareOnePair(SXFloat80 a, SXFloat80 b)
{
  const SHostX87Compare quiet = HostX87_Compare(a, b, false);
  const SHostX87Compare loud = HostX87_Compare(a, b, true);
  SXFloatEnv eqEnv, ltEnv, leEnv;
  const bool eq = XFloat80_Eq(eqEnv, a, b), lt = XFloat80_Lt(ltEnv, a, b), le = XFloat80_Le(leEnv, a, b);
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
  std::mt19937_64 rng(0x5EEDC0u);
  for (int i = 0; i < 10000; ++i)
  {
    const SXFloat80 a = RandomXFloat(rng, 0x3FFF);
    // Half the pairs share a's exponent and differ in the last bits, where a wrong order shows.
    SXFloat80 b = RandomXFloat(rng, 0x3FFF);
    if (i & 1)
      b = SXFloat80{a.signif ^ (rng() & 3), static_cast<uint16_t>(a.signExp ^ (rng() & 0x8000))};
    ++total;
    if (std::string m = CompareOnePair(a, b); !m.empty())
      mismatches.push_back(m);
  }
  ExpectNoMismatches(mismatches, total);
}
