// Soft-float throughput over 1024 fixed-seed normal operands: extended add, multiply, divide and
// square root; double add, multiply and divide; conversions to and from double and to int64.
#include "host/script_vm/xfloat/xfloat.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

constexpr size_t kCount = 1024;

struct Operands
{
  std::vector<SXFloat80> ext;
  std::vector<uint64_t> dbl;

  Operands()
  {
    // The state must start non-zero, since xor-shifts of zero give zero for ever.
    uint64_t x = 0x9E3779B97F4A7C15ull; // xorshift, fixed seed
    for (size_t i = 0; i < kCount; ++i)
    {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // Exponents within +-64 of 1.0 keep every result normal.
      const uint16_t exp = static_cast<uint16_t>(0x3FFF - 64 + (x >> 57));
      // The top seven bits pick the exponent, 0 to 127 giving 2^-64 to 2^63, and bit 0 gives the
      // sign. Forcing bit 63 sets the explicit integer bit, without which the value would be an
      // unnormal.
      ext.push_back(SXFloat80{x | (1ull << 63), static_cast<uint16_t>(exp | ((x & 1) << 15))});
      // The mask keeps the sign and the 52 fraction bits. Bit 63 is also the top bit of the
      // exponent pick, so a negative double has a magnitude of at least 1 and a positive one less
      // than 1.
      dbl.push_back((x & 0x800FFFFFFFFFFFFFull) | (uint64_t{0x3FF - 64 + (x >> 57)} << 52));
    }
  }
};

const Operands& Data()
{
  // Built on the first call, which each benchmark makes ahead of its timed loop.
  static const Operands data;
  return data;
}

// Each operand is paired with its neighbour and the last with the first, so one pass makes 1024
// operations.
template<SXFloat80 (*Op)(SXFloatEnv&, SXFloat80, SXFloat80)> void BM_Extended(benchmark::State& st)
{
  const Operands& d = Data();
  SXFloatEnv env;
  for (auto _ : st)
    for (size_t i = 0; i < kCount; ++i)
      benchmark::DoNotOptimize(Op(env, d.ext[i], d.ext[(i + 1) % kCount]));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kCount));
}
BENCHMARK(BM_Extended<XFloat80_Add>)->Name("ExtendedAdd");
BENCHMARK(BM_Extended<XFloat80_Mul>)->Name("ExtendedMul");
BENCHMARK(BM_Extended<XFloat80_Div>)->Name("ExtendedDiv");

void BM_ExtendedSqrt(benchmark::State& st)
{
  const Operands& d = Data();
  SXFloatEnv env;
  for (auto _ : st)
    for (size_t i = 0; i < kCount; ++i)
    {
      SXFloat80 a = d.ext[i];
      // A negative operand would take the invalid path instead of computing a root.
      a.signExp &= 0x7FFF;
      benchmark::DoNotOptimize(XFloat80_Sqrt(env, a));
    }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kCount));
}
BENCHMARK(BM_ExtendedSqrt)->Name("ExtendedSqrt");

template<uint64_t (*Op)(SXFloatEnv&, uint64_t, uint64_t)> void BM_Double(benchmark::State& st)
{
  const Operands& d = Data();
  SXFloatEnv env;
  for (auto _ : st)
    for (size_t i = 0; i < kCount; ++i)
      benchmark::DoNotOptimize(Op(env, d.dbl[i], d.dbl[(i + 1) % kCount]));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kCount));
}
BENCHMARK(BM_Double<XFloat64_Add>)->Name("DoubleAdd");
BENCHMARK(BM_Double<XFloat64_Mul>)->Name("DoubleMul");
BENCHMARK(BM_Double<XFloat64_Div>)->Name("DoubleDiv");

// The double operations on extended operands, as the unit runs them under double precision: normal
// double operands take the host's arithmetic.
template<SXFloat80 (*Op)(SXFloatEnv&, SXFloat80, SXFloat80)> void BM_InDouble(benchmark::State& st)
{
  const Operands& d = Data();
  SXFloatEnv env;
  std::vector<SXFloat80> wide(kCount);
  // The widening is done here so that the timed loop holds the operation alone.
  for (size_t i = 0; i < kCount; ++i)
    wide[i] = XFloat80_FromFloat64(env, d.dbl[i]);
  for (auto _ : st)
    for (size_t i = 0; i < kCount; ++i)
      benchmark::DoNotOptimize(Op(env, wide[i], wide[(i + 1) % kCount]));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kCount));
}
BENCHMARK(BM_InDouble<XFloat80_AddInDouble>)->Name("InDoubleAdd");
BENCHMARK(BM_InDouble<XFloat80_MulInDouble>)->Name("InDoubleMul");
BENCHMARK(BM_InDouble<XFloat80_DivInDouble>)->Name("InDoubleDiv");

void BM_Conversions(benchmark::State& st)
{
  const Operands& d = Data();
  SXFloatEnv env;
  for (auto _ : st)
    for (size_t i = 0; i < kCount; ++i)
    {
      benchmark::DoNotOptimize(XFloat80_ToFloat64(env, d.ext[i]));
      benchmark::DoNotOptimize(XFloat80_FromFloat64(env, d.dbl[i]));
      // An exponent pick of 127 reaches 2^63, so about one operand in 128 falls outside the int64
      // range.
      benchmark::DoNotOptimize(XFloat80_ToInt64(env, d.ext[i]));
    }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kCount * 3));
}
BENCHMARK(BM_Conversions)->Name("Conversions");

} // namespace
