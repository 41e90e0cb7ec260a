// The front end's VM record: how a script menu's close callback reaches the VM, and the
// generation that tells a callback stored before a reset from a live one.
#include "host/script_host/script_host.h"

#include "host/frontend/frontend_script_vm.h"

namespace
{

uint32_t Call(void* vm, uint32_t function, const void* args, uint32_t argBytes)
{
  return VM_CallFunction(static_cast<CZorvaneVM*>(vm), function, args, argBytes, nullptr);
}

uint64_t Generation(void* vm)
{
  return static_cast<CZorvaneVM*>(vm)->generation.load();
}

} // namespace

void Script_FillFrontEndRecord(SFrontEndScriptVM& record, CZorvaneVM* vm)
{
  record.vm = vm;
  record.call = Call;
  record.generation = Generation;
}
