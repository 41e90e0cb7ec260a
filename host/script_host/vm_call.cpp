// The one road into script code: a cdecl call on the VM stack, run in slices until the function
// returns to the sentinel address, then the caller's registers, x87 unit and host object put back.
//
// Deliberate choices:
// - ESP and EBP are restored from copies taken before the call, not from the script's EBP, so a
//   function that leaves EBP changed cannot move the caller's stack.
// - A nested call (a service calling back into the VM) restores the outer call's host object
//   instead of clearing it.
// - A call that has not returned after kVMMaxSlicesPerCall slices (2^34 cycles) is stopped as the
//   assert service stops one, with a log line naming the module, so no script hangs its caller.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"
#include "base/utf.h"
#include "plugin_api/plugin_record.h"

#include <cstring>
#include <mutex>

namespace
{

struct SFpuSave
{
  SVMFpuReg regs[8];
  uint16_t control, status, tag, dataSelector, instrSelector, lastOpcode;
  uint32_t reserved, instrPointer, dataPointer;
  uint8_t modrm;
  SXFloatEnv env;
};

SFpuSave SaveFpu(const SVMCpuState& s)
{
  SFpuSave f;
  std::memcpy(f.regs, s.fpuRegs, sizeof(f.regs));
  f.control = s.fpuControl;
  f.status = s.fpuStatus;
  f.tag = s.fpuTag;
  f.dataSelector = s.fpuDataSelector;
  f.instrSelector = s.fpuInstrSelector;
  f.lastOpcode = s.fpuLastOpcode;
  f.reserved = s.fpuReserved;
  f.instrPointer = s.fpuInstrPointer;
  f.dataPointer = s.fpuDataPointer;
  f.modrm = s.fpuModRM;
  f.env = s.fpuEnv;
  return f;
}

void RestoreFpu(SVMCpuState& s, const SFpuSave& f)
{
  std::memcpy(s.fpuRegs, f.regs, sizeof(f.regs));
  s.fpuControl = f.control;
  s.fpuStatus = f.status;
  s.fpuTag = f.tag;
  s.fpuDataSelector = f.dataSelector;
  s.fpuInstrSelector = f.instrSelector;
  s.fpuLastOpcode = f.lastOpcode;
  s.fpuReserved = f.reserved;
  s.fpuInstrPointer = f.instrPointer;
  s.fpuDataPointer = f.dataPointer;
  s.fpuModRM = f.modrm;
  s.fpuEnv = f.env;
}

void Push32(SVMCpuState& s, uint32_t value)
{
  s.regs[kVMReg_ESP] -= 4;
  VMView_Put<uint32_t>(&s, s.regs[kVMReg_ESP], value);
}

std::string ModuleNameAt(CZorvaneVM* vm, uint32_t address)
{
  auto it = vm->modules.upper_bound(address);
  if (it == vm->modules.begin())
    return "(no module)";
  const SVMModule* m = std::prev(it)->second;
  if (uint64_t(address) >= uint64_t(m->base) + m->span)
    return "(no module)";
  return Utf_ToUtf8(m->name);
}

void RunSlices(CZorvaneVM* vm, uint32_t function)
{
  SVMCpuState& s = vm->cpu;
  for (uint32_t slice = 0;; ++slice)
  {
    if (slice == vm->maxSlicesPerCall) [[unlikely]]
    {
      Log_Printf(2, "Script call to 0x%08X in %s did not return within %u slices; stopped.\n", function,
                 ModuleNameAt(vm, function).c_str(), vm->maxSlicesPerCall);
      return;
    }
    s.cycles = 0;
    s.budget = kVMCpuSliceCycles;
    VMCpu_RunSlice(&s);
    if ((s.runFlags & kVMRun_Leave) != 0)
      return;
  }
}

void RestoreUi(CZorvaneVM* vm)
{
  const uint32_t bits = vm->uiRestoreBits;
  if (bits == 0)
    return;
  if (const SZorvanePluginRecord* v = vm->video)
  {
    if ((bits & 2) != 0 && v->VideoPlugin_SetTextStyle != nullptr)
    {
      static const float kColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      v->VideoPlugin_SetTextStyle(nullptr, kColour, 0.4f, 0.75f, 0.8f, 0.9f);
    }
    if ((bits & 1) != 0 && v->VideoPlugin_SetScissor != nullptr)
      v->VideoPlugin_SetScissor(0, 0, 0, 0);
    if ((bits & 4) != 0)
    {
      if (v->VideoPlugin_SetAdditiveBlend != nullptr)
        v->VideoPlugin_SetAdditiveBlend(false);
      if (v->VideoPlugin_EnableBlending != nullptr)
        v->VideoPlugin_EnableBlending(vm->uiPass != 0);
    }
  }
  vm->uiRestoreBits = 0;
}

} // namespace

uint32_t VM_CallFunction(CZorvaneVM* vm, uint32_t function, const void* args, uint32_t argBytes, void* hostObject)
{
  uint32_t result;
  {
    std::lock_guard run(vm->runLock);
    SVMCpuState& s = vm->cpu;
    void* const outerHost = vm->hostObject;
    vm->hostObject = hostObject;
    const uint32_t ecx = s.regs[kVMReg_ECX], edx = s.regs[kVMReg_EDX], eax = s.regs[kVMReg_EAX];
    const uint32_t ebp = s.regs[kVMReg_EBP], esp = s.regs[kVMReg_ESP], eip = s.eip;
    s.regs[kVMReg_EDI] = function;
    s.eip = function;
    Push32(s, ebp);
    s.regs[kVMReg_EBP] = s.regs[kVMReg_ESP];
    const SFpuSave fpu = SaveFpu(s);
    if (args != nullptr && argBytes != 0)
    {
      s.regs[kVMReg_ESP] -= argBytes;
      VMView_Write(&s, s.regs[kVMReg_ESP], args, argBytes);
    }
    Push32(s, kVMSentinel);
    s.runFlags &= ~kVMRun_Leave;
    RunSlices(vm, function);
    result = s.regs[kVMReg_EAX];
    s.regs[kVMReg_ECX] = ecx;
    s.regs[kVMReg_EDX] = edx;
    s.regs[kVMReg_EAX] = eax;
    s.regs[kVMReg_ESP] = esp;
    s.regs[kVMReg_EBP] = ebp;
    s.eip = eip;
    RestoreFpu(s, fpu);
    s.runFlags &= ~kVMRun_Leave;
    vm->hostObject = outerHost;
  }
  RestoreUi(vm);
  return result;
}
