// The host-service gate: a call that lands on 0xFFFFFFFF runs host service N with the block
// {N, pointer, a, b} that lies above its return address, puts the result in EAX and pops the
// return address, so the script continues after its call as if a function had returned.
//
// Safe forms chosen here: the pointer argument becomes a host view only when it lies inside VM
// memory (else the service sees null), and a block that is not wholly inside VM memory, or a
// number above 339, runs no service and leaves EAX = 0. The memory base and size are read again
// after the service, since a service may move or grow the block.
#include "host/script_vm/vm_cpu_private.h"

using namespace vmcpu;

namespace
{

constexpr uint32_t kBlockSize = 16;

void RunService(SVMCpuState* s, uint32_t blockOffset)
{
  const uint32_t block = s->regs[kVMReg_ESP] + blockOffset;
  if (!Admits(s, block, kBlockSize))
  {
    s->regs[kVMReg_EAX] = 0;
    return;
  }
  const uint32_t n = Rd32(s, block);
  const uint32_t p = Rd32(s, block + 4);
  const int32_t a = static_cast<int32_t>(Rd32(s, block + 8));
  const int32_t b = static_cast<int32_t>(Rd32(s, block + 12));
  if (n >= kVMHostServiceCount)
  {
    s->regs[kVMReg_EAX] = 0;
    return;
  }
  uint8_t* host = (p != 0 && p < s->memSize) ? s->memBase + p : nullptr;
  s->regs[kVMReg_EAX] = static_cast<uint32_t>(VMCpu_OpcodeTable.services[n](s, host, a, b));
}

} // namespace

void VMHost_Dispatch(SVMCpuState* s, uint32_t blockOffset)
{
  if (s->eip != kVMHostAddress) [[likely]]
    return;
  if (s->nativeCallout == nullptr || !s->nativeCallout(s))
    RunService(s, blockOffset);
  // Pop the return address; for a far call the CS slot goes with it and CS keeps its new selector.
  if (Stack32(s))
  {
    s->eip = Rd32(s, StackAddress(s));
    s->regs[kVMReg_ESP] += blockOffset;
  }
  else
  {
    s->eip = Rd32(s, StackAddress(s));
    SetReg16(s, kVMReg_ESP, s->regs[kVMReg_ESP] + 4);
    s->regs[kVMReg_ESP] += blockOffset - 4;
  }
}
