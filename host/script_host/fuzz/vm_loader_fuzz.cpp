// The module loader on arbitrary bytes: the first byte chooses a container (odd) or a plain
// image; the rest is the file. Nothing may fault, and a refused load leaves no module.
#include "host/script_host/vm_module_image.h"
#include "host/script_host/vm_object.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > (1u << 20))
    return 0;
  const bool container = (data[0] & 1) != 0;
  CZorvaneVM vm;
  vm.maxSlicesPerCall = 4; // an entry function that spins must not stall the fuzzer
  SVMModule* m = nullptr;
  const bool ok = VMModule_Load(&vm, &m, data + 1, static_cast<uint32_t>(size - 1), u"fuzz", container);
  if (!ok && !vm.modules.empty())
    __builtin_trap();
  return 0;
}
