// Speed of the running program's script work: a loading pass of 20 modules from a Scripts folder,
// vm_alloc/vm_free among 1,000 live blocks, and the audio and input events (11, 12) with one
// trivial handler each.
#include "host/script_host/script_load.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"
#include "testing/vm_image/vm_image_builder.h"

#include "base/utf.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

namespace
{

// Times three kinds of script work, each on a VM of its own. The loading benchmark writes 20
// identical containers to a temporary folder, loads them by name on every iteration and removes
// the folder at the end. The heap benchmark allocates and frees one block per iteration through
// the service functions. The event benchmark builds a module by hand, registers its code for two
// events and dispatches both.
void BM_LoadTwentyModules(benchmark::State& state)
{
  const SVMTestImage image = VMTest_MinimalImage({0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3});
  const std::vector<uint8_t> bytes = image.Build();
  const std::vector<uint8_t> container = VMModule_MakeContainer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The process id keeps runs going on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zorv_bench_scripts_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  SScriptLoadSources sources;
  for (int i = 0; i < 20; ++i)
  {
    const std::string name = "module" + std::to_string(i);
    std::ofstream(folder / (name + ".zorvcvm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
    sources.enabled.push_back(Utf_ToUtf16(name));
  }
  CZorvaneVM vm;
  vm.scriptsFolder = Utf_ToUtf16(folder.string() + "/");
  for (auto _ : state)
  {
    Script_LoadModules(&vm, sources, nullptr);
    // The count must be exactly 20 after every pass, so names piling up over repeated loads would
    // be reported as well as a missing module.
    if (vm.loadedNames.size() != 20)
      state.SkipWithError("a module did not load");
  }
  VM_UnloadAll(&vm);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadTwentyModules)->Unit(benchmark::kMillisecond);

void BM_VmAllocFreeAmong1000Blocks(benchmark::State& state)
{
  CZorvaneVM vm;
  std::lock_guard run(vm.runLock);
  VMHostServiceFn alloc = VMCpu_OpcodeTable.services[6], release = VMCpu_OpcodeTable.services[7];
  std::vector<int32_t> live;
  for (int32_t i = 0; i < 1000; ++i)
    live.push_back(alloc(&vm.cpu, nullptr, 16 + (i % 7) * 24, 0));
  // Every other block freed: the free list holds 500 ranges of mixed sizes.
  for (size_t i = 0; i < live.size(); i += 2)
    release(&vm.cpu, nullptr, live[i], 0);
  for (auto _ : state)
  {
    // The setup requested 16 to 160 bytes in steps of 24, so the blocks requested at 16, 40, 64
    // and 88 bytes are smaller than this request.
    const int32_t p = alloc(&vm.cpu, nullptr, 100, 0);
    benchmark::DoNotOptimize(p);
    release(&vm.cpu, nullptr, p, 0);
  }
}
BENCHMARK(BM_VmAllocFreeAmong1000Blocks);

void BM_AudioAndInputEvents(benchmark::State& state)
{
  CZorvaneVM vm;
  SVMModule* module = new SVMModule{};
  {
    std::lock_guard run(vm.runLock);
    vm.stackBlock = VM_AllocBlock(&vm, kVMStackSize);
    vm.cpu.regs[kVMReg_ESP] = vm.stackBlock + 0xFFFFC;
    module->base = VM_AllocBlock(&vm, 0x1000);
    module->span = 0x1000;
    vm.modules[module->base] = module;
  }
  const uint8_t code[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};
  VMView_Write(&vm.cpu, module->base, code, sizeof(code));
  // The handler code sits at the start of the module, so its base serves as both the owner and the
  // function address.
  VM_RegisterEvent(&vm, kVMEvent_AudioFrame, module->base, module->base, 0);
  VM_RegisterEvent(&vm, kVMEvent_InputFrame, module->base, module->base, 0);
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(VM_DispatchEvent(&vm, kVMEvent_AudioFrame, nullptr, 0, 0));
    benchmark::DoNotOptimize(VM_DispatchEvent(&vm, kVMEvent_InputFrame, nullptr, 0, 0));
  }
  // Emptied before the delete so that vm keeps no pointer to a freed module.
  vm.modules.clear();
  delete module;
}
BENCHMARK(BM_AudioAndInputEvents);

} // namespace
