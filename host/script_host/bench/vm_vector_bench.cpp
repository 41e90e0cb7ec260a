// Speed of the matrix services scripts call most per frame (160, 161 and 164, through the table as
// the gate calls them), and of a patch code's encode and decode.
#include "host/script_host/patch_code.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include <benchmark/benchmark.h>

#include <array>
#include <mutex>
#include <string>

namespace
{

// Prepares two equal matrices and a vector in VM memory, then times the service numbered n on
// them. The three matrix benchmarks differ only in that number, while the patch code benchmarks
// below need no VM.
void MatrixService(benchmark::State& state, uint32_t n)
{
  CZorvaneVM vm;
  VMHost_InstallServiceTable();
  std::lock_guard run(vm.runLock);
  const uint32_t at = VM_AllocBlock(&vm, 0x1000);
  std::array<float, 16> m{};
  for (size_t i = 0; i < 16; ++i)
    m[i] = float(i % 5) + (i % 5 == i / 4 ? 3.0f : 0.5f);
  VMView_Write(&vm.cpu, at, m.data(), 64);
  VMView_Write(&vm.cpu, at + 64, m.data(), 64);
  const float v[3] = {1, 2, 3};
  VMView_Write(&vm.cpu, at + 128, v, 12);
  // The result has its own space at 256, so the operands stay the same on every iteration.
  uint8_t* p = VMView_Span(&vm.cpu, at + 256, 64);
  // Service 164 reads a three-float vector through b, while 160 reads its second matrix there.
  const int32_t b = n == 164 ? int32_t(at + 128) : int32_t(at + 64);
  const VMHostServiceFn fn = VMCpu_OpcodeTable.services[n];
  for (auto _ : state)
  {
    fn(&vm.cpu, p, int32_t(at), b);
    benchmark::DoNotOptimize(p[0]);
  }
}

void BM_Mat4Multiply(benchmark::State& state)
{
  MatrixService(state, 160);
}
void BM_Mat4Inverse(benchmark::State& state)
{
  MatrixService(state, 161);
}
void BM_Mat4TransformPoint(benchmark::State& state)
{
  MatrixService(state, 164);
}
BENCHMARK(BM_Mat4Multiply)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Mat4Inverse)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Mat4TransformPoint)->Unit(benchmark::kNanosecond);

void BM_PatchCodeEncode(benchmark::State& state)
{
  // Packs to 95 bits, so 16 characters: 20 header bits, 32 for the address, 4 for the compare
  // difference of 4, 4 for the 9, 32 for the value and 3 marker bits.
  const SPatchCodeRecord r{1, 4, 0x8001F000, 0x8001F004, 9, 0xDEADBEEF};
  for (auto _ : state)
    benchmark::DoNotOptimize(Patch_Encode(r));
}
void BM_PatchCodeDecode(benchmark::State& state)
{
  // Encoded once outside the loop so that only decoding is timed.
  const std::string code = *Patch_Encode({1, 4, 0x8001F000, 0x8001F004, 9, 0xDEADBEEF});
  for (auto _ : state)
    benchmark::DoNotOptimize(Patch_Decode(code));
}
BENCHMARK(BM_PatchCodeEncode)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PatchCodeDecode)->Unit(benchmark::kNanosecond);

} // namespace
