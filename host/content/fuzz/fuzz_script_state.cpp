// The scripts' state-section reader over arbitrary bytes, with a VM that gives a 1 MiB block and
// whose load handlers do nothing: every entry, skip and ending path is reached.
#include "host/content/script_state.h"

#include <vector>

namespace
{
constexpr uint32_t kBlockAt = 0x1000;
std::vector<uint8_t> s_memory(kBlockAt + kScriptStateBlockBytes);

SScriptStateVm MakeVm()
{
  SScriptStateVm vm;
  vm.allocBlock = [](void*, uint32_t) { return kBlockAt; };
  vm.freeBlock = [](void*, uint32_t, uint32_t) {};
  vm.memory = [](void*, uint32_t address, uint32_t size) -> uint8_t* {
    return uint64_t(address) + size <= s_memory.size() ? s_memory.data() + address : nullptr;
  };
  vm.dispatch = [](void*, int32_t, uint64_t, uint32_t, CZorvaneMachineBase*) { return 0u; };
  vm.exchangeRunAhead = [](void*, uint8_t flag) { return flag; };
  vm.callScript = [](void*, CZorvaneMachineBase*, int32_t, uint32_t) { return 0u; };
  return vm;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const SScriptStateVm s_vm = MakeVm();
  Host_SetScriptStateVm(&s_vm);
  std::vector<uint8_t> copy(data, data + size);
  SMachineStateBuffer stream{copy.data(), uint32_t(copy.size()), 0, 0};
  ScriptState_Read(nullptr, &stream);
  return 0;
}
