// The record through which the machine's state section and its script callback reach the VM.
#include "host/script_host/script_host.h"
#include "host/script_host/vm_view.h"

#include "host/content/script_state.h"
#include "plugin_api/host_api.h"

#include <mutex>

namespace
{

// Two sets of callbacks over the VM. The functions stored by Script_FillStateRecord get the VM
// back as an untyped argument, which this cast restores; the two host entries have no such
// argument and ask Script_GetVm instead. Both ways of calling a script mark the VM through
// machineCall under runLock and put the earlier value back afterwards.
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

// The filter comes before the value here but last in VM_DispatchEvent, so the two change places on
// the way through.
uint32_t Dispatch(void* vm, int32_t event, uint64_t filter, uint32_t value, CZorvaneMachineBase* caller)
{
  return VM_DispatchEvent(Vm(vm), static_cast<uint32_t>(event), caller, static_cast<int32_t>(value), filter);
}

// Reading the old flag and storing the new one happen under one lock, and the old one is returned
// so that the caller can put it back.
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
  // The signed value keeps its bit pattern: -1 reaches the script as 0xFFFFFFFF.
  const uint32_t args[1] = {static_cast<uint32_t>(value)};
  const uint32_t result = VM_CallFunction(v, function, args, sizeof(args), machine);
  v->machineCall = outer;
  return result;
}

/// Host entries 67 and 68: a plug-in (the machine) calls a script function. Its services run in
/// machine context. Without a VM the answer is 0.
uint32_t CallFromPlugin(void* caller, uint32_t function, const uint32_t* args, uint32_t count)
{
  CZorvaneVM* v = Script_GetVm();
  if (v == nullptr)
    return 0;
  std::lock_guard run(v->runLock);
  const uint8_t outer = v->machineCall;
  v->machineCall = 1;
  // The size is given in bytes and an argument is one 32-bit word, so two arguments make 8.
  const uint32_t result = VM_CallFunction(v, function, args, count * 4, caller);
  v->machineCall = outer;
  return result;
}

// The unnamed bool is accepted to fit the entry's signature and has no effect.
uint32_t CallScript1(void* caller, bool, uint32_t function, int32_t a)
{
  const uint32_t args[1] = {static_cast<uint32_t>(a)};
  return CallFromPlugin(caller, function, args, 1);
}

uint32_t CallScript2(void* caller, bool, uint32_t function, int32_t a, int32_t b)
{
  const uint32_t args[2] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
  return CallFromPlugin(caller, function, args, 2);
}

} // namespace

void Script_FillHostCallEntries(SZorvaneHostApi& api)
{
  api.HostApi_CallScript1 = CallScript1;
  api.HostApi_CallScript2 = CallScript2;
}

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
