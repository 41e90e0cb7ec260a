// A JSON document and a run of JSON service calls decoded from the input, in a VM with one
// module: parsing, walking, building and writing must keep to VM memory and never trip over a
// stale, forged or wrong-kind handle.
//
// Input: u16 text length, the text, then 6-byte calls: a service selector and five word selectors
// that pick cell addresses, the module base, the text, a name, the buffer or a small number.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{
constexpr uint32_t kServices[] = {286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299,
                                  300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 178};
constexpr uint32_t kCells = 16;
constexpr size_t kMaxCalls = 512;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  const size_t textLength = std::min<size_t>(size - 2, data[0] | (data[1] << 8));
  // One VM for the whole run, with a stack for the module's calls; each input gets a fresh module
  // (a dllmain that returns), whose unload at the end releases what the calls left.
  static CZorvaneVM& vm = *[]
  {
    VMHost_InstallServiceTable();
    auto* v = new CZorvaneVM;
    std::lock_guard run(v->runLock);
    v->stackBlock = VM_AllocBlock(v, kVMStackSize);
    v->scratchBlock = VM_AllocBlock(v, kVMScratchSize);
    return v;
  }();
  std::lock_guard run(vm.runLock);
  vm.cpu.regs[kVMReg_ESP] = vm.stackBlock + kVMStackSize - 4;
  auto* mod = new SVMModule{};
  mod->span = 0x1000;
  mod->base = VM_AllocBlock(&vm, mod->span);
  const uint8_t dllmain[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};
  VMView_Write(&vm.cpu, mod->base, dllmain, sizeof(dllmain));
  mod->exports["dllmain"] = mod->base;
  mod->name = u"fuzz";
  vm.modules[mod->base] = mod;
  const uint32_t text = VM_AllocBlock(&vm, uint32_t(textLength) + 1);
  const uint32_t area = VM_AllocBlock(&vm, 0x1000);
  const uint32_t cells = area, name = area + 0x100, buffer = area + 0x200, block = area + 0x400;
  VMView_Write(&vm.cpu, text, data + 2, uint32_t(textLength));
  VMView_Put<uint8_t>(&vm.cpu, text + uint32_t(textLength), 0);
  VMView_Write(&vm.cpu, name, "x\0", 2);
  const uint8_t* call = data + 2 + textLength;
  const uint8_t* end = data + size;
  for (size_t i = 0; i < kMaxCalls && end - call >= 6; ++i, call += 6)
  {
    const uint32_t n = kServices[call[0] % std::size(kServices)];
    uint32_t words[5];
    for (int w = 0; w < 5; ++w)
    {
      const uint8_t x = call[1 + w];
      switch (x % 8)
      {
      case 4: words[w] = mod->base; break;
      case 5: words[w] = text; break;
      case 6: words[w] = (x & 8) != 0 ? name : buffer; break;
      case 7: words[w] = x >> 3; break;
      default: words[w] = cells + 8 * ((x >> 3) % kCells); break;
      }
    }
    VMView_Write(&vm.cpu, block, words, sizeof(words));
    // 311, 178 and 289 take a cell as P; the others an argument block.
    const bool cellArgument = n == 311 || n == 178 || n == 289;
    uint8_t* p = VMView_Span(&vm.cpu, cellArgument ? words[0] : block, 0);
    VMCpu_OpcodeTable.services[n](&vm.cpu, p, int32_t(mod->base), 0);
  }
  // The calls may have written over the module's code (a buffer next to it): put dllmain back.
  VMView_Write(&vm.cpu, mod->base, dllmain, sizeof(dllmain));
  VMModule_Unload(&vm, mod);
  VM_FreeBlock(&vm, area, 0x1000);
  VM_FreeBlock(&vm, text, uint32_t(textLength) + 1);
  return 0;
}
