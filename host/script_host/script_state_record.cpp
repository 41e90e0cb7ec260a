// The record through which the machine's state section and its script callback reach the VM.
#include "host/script_host/script_host.h"
#include "host/script_host/vm_view.h"

#include "host/content/script_state.h"

#include <mutex>

namespace
{

CZorvaneVM* Vm(void* vm)
{
  return static_cast<CZorvaneVM*>(vm);
}

uint32_t AllocBlock(void* vm, uint32_t size)
{
  std::lock_guard run(Vm(vm)->runLock);
  return VM_AllocBlock(Vm(vm), size);
}

void FreeBlock(void* vm, uint32_t address, uint32_t size)
{
  std::lock_guard run(Vm(vm)->runLock);
  VM_FreeBlock(Vm(vm), address, size);
}

uint8_t* Memory(void* vm, uint32_t address, uint32_t size)
{
  return VMView_Span(&Vm(vm)->cpu, address, size);
}

uint32_t Dispatch(void* vm, int32_t event, uint64_t filter, uint32_t value, CZorvaneMachineBase* caller)
{
  return VM_DispatchEvent(Vm(vm), static_cast<uint32_t>(event), caller, static_cast<int32_t>(value), filter);
}

uint8_t ExchangeRunAhead(void* vm, uint8_t flag)
{
  std::lock_guard run(Vm(vm)->runLock);
  const uint8_t old = Vm(vm)->stateSaveByte;
  Vm(vm)->stateSaveByte = flag;
  return old;
}

uint32_t CallScript(void* vm, CZorvaneMachineBase* machine, int32_t value, uint32_t function)
{
  CZorvaneVM* v = Vm(vm);
  std::lock_guard run(v->runLock);
  // Services called from here run in machine context (the main-thread rule refuses them).
  const uint8_t outer = v->machineCall;
  v->machineCall = 1;
  const uint32_t args[1] = {static_cast<uint32_t>(value)};
  const uint32_t result = VM_CallFunction(v, function, args, sizeof(args), machine);
  v->machineCall = outer;
  return result;
}

} // namespace

void Script_FillStateRecord(SScriptStateVm& record, CZorvaneVM* vm)
{
  record.vm = vm;
  record.allocBlock = AllocBlock;
  record.freeBlock = FreeBlock;
  record.memory = Memory;
  record.dispatch = Dispatch;
  record.exchangeRunAhead = ExchangeRunAhead;
  record.callScript = CallScript;
}
