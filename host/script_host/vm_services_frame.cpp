// Service 315: a script callback for the frame being produced, run when the host shows that
// frame. Only machine context reaches the runner's frame being produced, so anywhere else the
// service does nothing.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "host/run/emu_runner.h"
#include "host/run/host_runner.h"

namespace
{

/// P -> {u32 function, u32 user value, u32 stage, i32 key}.
int32_t AddFrameCallback(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  uint32_t d[4];
  CZorvaneVM* vm = VMHost_Vm(s);
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (p == nullptr || runner == nullptr || !VMHost_InMachineContext(vm) ||
      !VMView_Read(s, VMView_AddressOf(s, p), d, sizeof(d)))
    return 0;
  SEmuScriptFrameCallback record;
  record.function = d[0];
  record.argument = d[1];
  record.vmGeneration = vm->generation.load();
  record.id = static_cast<int32_t>(d[3]);
  record.kind = d[2] != 0 ? 1 : 0;
  runner->AddScriptFrameCallback(record);
  return 0;
}

} // namespace

void VMHost_FillFrameServices(VMHostServiceFn* table)
{
  table[315] = AddFrameCallback;
}
