// Speed of the sample loops scripts hand to the host: 236 (saturating 16-bit mix) and 219 (float
// scale) through the service table, each beside the plain native loop over host arrays it should
// match. Figures are values per second.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace
{

// Times two array services against native loops over 65,536 values. Each service benchmark builds
// an SBenchVm, takes its runLock, lays out samples and argument words in the VM block and times
// Call; the native ones work on host vectors. All four report iterations times kValues as a rate.
constexpr uint32_t kValues = 65536;

// The constructor holds runLock only while it allocates, so a benchmark takes the lock itself
// before using the VM. The block is 1 MiB: 262,144 bytes go to the values and the argument words
// follow them.
struct SBenchVm
{
  SBenchVm()
  {
    VMHost_InstallServiceTable();
    std::lock_guard run(vm.runLock);
    block = VM_AllocBlock(&vm, 0x100000);
  }
  int32_t Call(uint32_t n, uint32_t a, uint32_t b)
  {
    return VMCpu_OpcodeTable.services[n](&vm.cpu, nullptr, static_cast<int32_t>(a), static_cast<int32_t>(b));
  }
  CZorvaneVM vm;
  uint32_t block = 0;
};

void BM_MixSamplesService(benchmark::State& state)
{
  SBenchVm b;
  std::lock_guard run(b.vm.runLock);
  const uint32_t dst = b.block, src = b.block + 2 * kValues, words = b.block + 4 * kValues;
  VMView_Fill(&b.vm.cpu, dst, 0, 4 * kValues);
  // Argument a points at the two addresses; b, at words + 8, points at the count and flags.
  const uint32_t record[4] = {dst, src, kValues, static_cast<uint32_t>(state.range(0))};
  VMView_Write(&b.vm.cpu, words, record, sizeof(record));
  for (auto _ : state)
    b.Call(236, words, words + 8);
  state.counters["values/s"] = benchmark::Counter(double(state.iterations()) * kValues, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixSamplesService)->Arg(0)->Arg(1);

void BM_MixSamplesNativeLoop(benchmark::State& state)
{
  // With 3 added per pass, dst reaches 32767 on pass 10,923 and the clamp holds it there.
  std::vector<int16_t> dst(kValues), src(kValues, 3);
  for (auto _ : state)
  {
    for (uint32_t i = 0; i < kValues; ++i)
      dst[i] = static_cast<int16_t>(std::clamp(int32_t(dst[i]) + int32_t(src[i]), -32768, 32767));
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["values/s"] = benchmark::Counter(double(state.iterations()) * kValues, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixSamplesNativeLoop);

void BM_ScaleArrayService(benchmark::State& state)
{
  SBenchVm b;
  std::lock_guard run(b.vm.runLock);
  const uint32_t array = b.block, words = b.block + 4 * kValues;
  VMView_Fill(&b.vm.cpu, array, 0, 4 * kValues);
  VMView_Put<int32_t>(&b.vm.cpu, words + 16, kValues);
  // Count and factor are passed by address, so they sit past the 12-byte record. A factor of 1
  // keeps the values unchanged however many iterations run.
  VMView_Put<float>(&b.vm.cpu, words + 20, 1.0f);
  const uint32_t record[3] = {array, words + 16, words + 20};
  VMView_Write(&b.vm.cpu, words, record, sizeof(record));
  for (auto _ : state)
    b.Call(219, words, 0);
  state.counters["values/s"] = benchmark::Counter(double(state.iterations()) * kValues, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScaleArrayService);

void BM_ScaleArrayNativeLoop(benchmark::State& state)
{
  std::vector<float> x(kValues, 0.5f);
  float factor = 1.0f;
  // Hides the factor from the optimizer, which could otherwise drop a multiplication by 1.
  benchmark::DoNotOptimize(factor);
  for (auto _ : state)
  {
    for (float& v : x)
      v *= factor;
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["values/s"] = benchmark::Counter(double(state.iterations()) * kValues, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScaleArrayNativeLoop);

} // namespace
