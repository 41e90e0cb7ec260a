// Speed of script JSON: parsing 1 MiB of text into a container (286) and writing it back (288),
// through the service table in a VM with one loaded module.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"
#include "testing/vm_image/vm_image_builder.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

namespace
{

// About 1 MiB of records with numbers, strings, booleans and a nested array.
std::string MebibyteOfJson()
{
  std::string text = "[";
  // The size is tested before each record, so the text ends up slightly over 1 MiB, by less than
  // one record and the closing bracket.
  for (int i = 0; text.size() < (1u << 20); ++i)
  {
    if (i != 0)
      text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
            "\",\"score\":" + std::to_string(i * 0.25) + ",\"on\":" + (i % 2 ? "true" : "false") + ",\"tags\":[1,2,3]}";
  }
  return text + "]";
}

// Sets up a VM with one loaded module and the guest blocks both benchmarks use: the input text, a
// small argument block and a 4 MiB output buffer. The constructor's lock ends with it, so each
// benchmark takes runLock itself before calling a service.
struct SJsonBenchVm
{
  SJsonBenchVm()
  {
    VMHost_InstallServiceTable();
    const std::vector<uint8_t> image = VMTest_MinimalImage({0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3}).Build();
    SVMModule* mod = nullptr;
    VMModule_Load(&vm, &mod, image.data(), uint32_t(image.size()), u"Scripts/bench.zorvcvm", false);
    base = mod != nullptr ? mod->base : 0;
    std::lock_guard run(vm.runLock);
    const std::string text = MebibyteOfJson();
    textSize = text.size();
    textAt = VM_AllocBlock(&vm, uint32_t(text.size() + 1));
    VMView_Write(&vm.cpu, textAt, text.c_str(), uint32_t(text.size() + 1));
    block = VM_AllocBlock(&vm, 64);
    out = VM_AllocBlock(&vm, 4u << 20);
  }
  // Writes the words to the start of block and calls service n directly from the table, without
  // running guest code. Each call overwrites the previous arguments; the benchmarks keep their
  // cell at byte 32, clear of the three words (12 bytes) they pass.
  int32_t Call(uint32_t n, std::initializer_list<uint32_t> words, int32_t a = 0)
  {
    VMView_Write(&vm.cpu, block, words.begin(), uint32_t(words.size() * 4));
    return VMCpu_OpcodeTable.services[n](&vm.cpu, VMView_Span(&vm.cpu, block, 0), a, 0);
  }
  CZorvaneVM vm;
  uint32_t base = 0, textAt = 0, block = 0, out = 0;
  size_t textSize = 0;
};

void BM_JsonParseMebibyte(benchmark::State& state)
{
  SJsonBenchVm b;
  std::lock_guard run(b.vm.runLock);
  const uint32_t cell = b.block + 32;
  for (auto _ : state)
  {
    b.Call(286, {cell, b.base, b.textAt});
    if (VMView_GetU64(&b.vm.cpu, cell).value_or(0) == 0)
      state.SkipWithError("the text did not parse");
    // Called without the helper because the cell itself is the argument pointer here. It runs
    // inside the timed loop, so its cost counts in the parse figure.
    VMCpu_OpcodeTable.services[289](&b.vm.cpu, VMView_Span(&b.vm.cpu, cell, 0), int32_t(b.base), 0);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.textSize));
}
BENCHMARK(BM_JsonParseMebibyte)->Unit(benchmark::kMillisecond);

void BM_JsonWriteMebibyte(benchmark::State& state)
{
  SJsonBenchVm b;
  std::lock_guard run(b.vm.runLock);
  const uint32_t cell = b.block + 32;
  // Parsing once before the loop keeps its cost out of the write figure.
  b.Call(286, {cell, b.base, b.textAt});
  int32_t length = 0;
  for (auto _ : state)
    length = b.Call(288, {cell, b.out, 4u << 20});
  // Applies the last returned length to all iterations, which relies on each write producing the
  // same amount of text.
  state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_JsonWriteMebibyte)->Unit(benchmark::kMillisecond);

} // namespace
