// The record through which the frame step and presentation reach the program's VM: per-frame
// events, the frames' script callbacks and the UI-pass flag.
#include "host/script_host/script_host.h"

#include "host/run/run_script_vm.h"

#include <mutex>

namespace
{

CZorvaneVM* Vm(void* vm)
{
  return static_cast<CZorvaneVM*>(vm);
}

uint32_t Dispatch(void* vm, uint32_t event, void* hostObject, int32_t value)
{
  return VM_DispatchEvent(Vm(vm), event, hostObject, value, 0);
}

uint64_t Generation(void* vm)
{
  return Vm(vm)->generation.load();
}

void CallFrameCallback(void* vm, uint32_t function, uint32_t argument, bool drawCallback)
{
  CZorvaneVM* v = Vm(vm);
  std::lock_guard run(v->runLock);
  const uint8_t outer = v->drawCallback;
  v->drawCallback = drawCallback ? 1 : 0;
  const uint32_t args[1] = {argument};
  VM_CallFunction(v, function, args, sizeof(args), nullptr);
  v->drawCallback = outer;
}

void SetUiPass(void* vm, bool inside)
{
  std::lock_guard run(Vm(vm)->runLock);
  Vm(vm)->uiPass = inside ? 1 : 0;
}

} // namespace

void Script_FillRunRecord(SRunScriptVm& record, CZorvaneVM* vm)
{
  record.vm = vm;
  record.dispatch = Dispatch;
  record.generation = Generation;
  record.callFrameCallback = CallFrameCallback;
  record.setUiPass = SetUiPass;
}
