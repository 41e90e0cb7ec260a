// Script host speed. Figures to watch: the host-call round trip (a guest call of service 4 and
// its return) in ns per call; VM_DispatchEvent without a handler and with one trivial handler;
// the six per-frame events (3, 4, 5, 6, 11, 12) with one trivial handler each, per frame; loading
// a 1 MiB container.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_view.h"
#include "testing/vm_image/vm_image_builder.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace
{

constexpr uint32_t kCallsPerRun = 1000;

struct SBenchVm
{
  CZorvaneVM vm;
  uint32_t code = 0;
  SVMModule* module = nullptr;

  SBenchVm()
  {
    std::lock_guard run(vm.runLock);
    vm.stackBlock = VM_AllocBlock(&vm, kVMStackSize);
    vm.cpu.regs[kVMReg_ESP] = vm.stackBlock + 0xFFFFC;
    code = VM_AllocBlock(&vm, 0x1000);
    module = new SVMModule{};
    module->base = code;
    module->span = 0x1000;
    vm.modules[code] = module;
  }
  ~SBenchVm()
  {
    vm.modules.clear();
    delete module;
  }
  void Put(uint32_t at, const std::vector<uint8_t>& bytes)
  {
    VMView_Write(&vm.cpu, at, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
};

// ecx = 1000; loop: push 0 x3, push 4; mov eax,-1; call eax; add esp,16; dec ecx; jnz loop; ret
std::vector<uint8_t> HostCallLoop()
{
  return {0xB9, 0xE8, 0x03, 0x00, 0x00,                               // mov ecx, 1000
          0x51,                                                       // push ecx (keep the counter)
          0x6A, 0x00, 0x6A, 0x00, 0x6A, 0x00, 0x6A, 0x04,             // push 0; push 0; push 0; push 4
          0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD0,                   // mov eax, -1; call eax
          0x83, 0xC4, 0x10, 0x59, 0x49, 0x75, 0xE9,                   // add esp, 16; pop ecx; dec ecx; jnz
          0xC3};
}

void BM_HostCallRoundTrip(benchmark::State& state)
{
  SBenchVm b;
  b.Put(b.code, HostCallLoop());
  for (auto _ : state)
    benchmark::DoNotOptimize(VM_CallFunction(&b.vm, b.code, nullptr, 0, nullptr));
  state.SetItemsProcessed(int64_t(state.iterations()) * kCallsPerRun);
}
BENCHMARK(BM_HostCallRoundTrip);

void BM_DispatchWithoutHandler(benchmark::State& state)
{
  SBenchVm b;
  for (auto _ : state)
    benchmark::DoNotOptimize(VM_DispatchEvent(&b.vm, kVMEvent_MainFrame, nullptr, 0, 0));
}
BENCHMARK(BM_DispatchWithoutHandler);

void BM_DispatchOneTrivialHandler(benchmark::State& state)
{
  SBenchVm b;
  b.Put(b.code, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  VM_RegisterEvent(&b.vm, kVMEvent_MainFrame, b.code, b.code, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(VM_DispatchEvent(&b.vm, kVMEvent_MainFrame, nullptr, 0, 0));
}
BENCHMARK(BM_DispatchOneTrivialHandler);

void BM_FrameOfEvents(benchmark::State& state)
{
  static constexpr uint32_t kEvents[] = {3, 4, 5, 6, 11, 12};
  SBenchVm b;
  b.Put(b.code, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  for (uint32_t e : kEvents)
    VM_RegisterEvent(&b.vm, e, b.code, b.code, 0);
  for (auto _ : state)
    for (uint32_t e : kEvents)
      benchmark::DoNotOptimize(VM_DispatchEvent(&b.vm, e, nullptr, 0, 0));
}
BENCHMARK(BM_FrameOfEvents)->Unit(benchmark::kMicrosecond);

void BM_LoadContainer1MiB(benchmark::State& state)
{
  SVMTestImage image = VMTest_MinimalImage({0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3});
  std::vector<uint8_t> data(1u << 20);
  uint32_t x = 12345;
  for (uint8_t& byte : data)
  {
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>((x >> 16) & 0x3F); // compressible, but not trivially
  }
  image.sections.insert(image.sections.begin() + 1,
                        SVMTestSection{".data", 0x2000, static_cast<uint32_t>(data.size()), data, {}, {}});
  image.sections.back().va = 0x2000 + (1u << 20);
  const std::vector<uint8_t> bytes = image.Build();
  const std::vector<uint8_t> container = VMModule_MakeContainer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  CZorvaneVM vm;
  for (auto _ : state)
  {
    SVMModule* m = nullptr;
    if (!VMModule_Load(&vm, &m, container.data(), static_cast<uint32_t>(container.size()), u"bench", true))
      state.SkipWithError("load refused");
    VM_UnloadAll(&vm);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadContainer1MiB)->Unit(benchmark::kMillisecond);

} // namespace
