// Random service blocks against VM memory of 0, odd, 1 MiB and 16 MiB bytes with guard pages on
// either side: every service must keep to the memory it is given. The file services work in a
// temporary sandbox made once per run.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_services.h"

#include "base/utf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
constexpr uint32_t kSizes[] = {0, 4097, 1u << 20, 1u << 24};

const std::string& Sandbox()
{
  // Never destroyed, so the exit handler that removes the sandbox can still read it.
  static const std::string& root = *new std::string([]
  {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("zorv_vm_dispatch_fuzz_" + std::to_string(getpid()));
    for (const char* sub : {"Scripts", "UserData", "roms"})
      std::filesystem::create_directories(base / sub);
    std::atexit([] { std::filesystem::remove_all(Sandbox()); });
    return base.string() + "/";
  }());
  return root;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 16)
    return 0;
  CZorvaneVM vm;
  vm.scriptsFolder = Utf_ToUtf16(Sandbox() + "Scripts/");
  vm.userDataFolder = Sandbox() + "UserData/";
  vm.romFolder = Sandbox() + "roms/";
  SPlatVMMemory mem{};
  if (!Plat_VMMemoryCreate(&mem, kSizes[data[0] & 3], true))
    return 0;
  std::memset(mem.base, data[1], mem.size);
  vm.cpu.memBase = mem.base;
  vm.cpu.memSize = static_cast<uint32_t>(mem.size);
  uint16_t n;
  uint32_t p, a, b;
  std::memcpy(&n, data + 2, 2);
  std::memcpy(&p, data + 4, 4);
  std::memcpy(&a, data + 8, 4);
  std::memcpy(&b, data + 12, 4);
  // The pointer argument as the gate hands it over: a view when it lies inside memory.
  uint8_t* host = (p != 0 && p < vm.cpu.memSize) ? mem.base + p : nullptr;
  {
    std::lock_guard run(vm.runLock);
    VMCpu_OpcodeTable.services[n % kVMHostServiceCount](&vm.cpu, host, static_cast<int32_t>(a),
                                                        static_cast<int32_t>(b));
  }
  vm.cpu.memBase = nullptr;
  vm.cpu.memSize = 0;
  Plat_VMMemoryRelease(&mem);
  return 0;
}
