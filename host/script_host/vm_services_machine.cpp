// The running machine as scripts reach it: its frame number (120), the machine plug-in's own
// script commands (265, 266), a pause request (143) and whether the frame is a hidden one (280).
#include "host/script_host/vm_call_machine.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "host/netplay/net_context.h"
#include "host/run/frame_state.h"

namespace
{

int32_t FrameNumber(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p == nullptr)
    return 0;
  uint64_t frame = 0;
  VMHost_WithCallMachine(s, [&](const SMachineApi*, CZorvaneMachineBase* machine) {
    if (machine != nullptr)
      frame = machine->GetFrameNumber();
  });
  VMView_PutU64(s, VMView_AddressOf(s, p), frame);
  return 0;
}

// The plug-in is handed all of VM memory and its size, and reads the command's block at b
// itself; a block address outside memory is refused here already.
bool BlockInMemory(const SVMCpuState* s, int32_t b)
{
  return s->memBase != nullptr && uint32_t(b) < s->memSize;
}

int32_t MachineCommand(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  if (!BlockInMemory(s, b))
    return 0;
  VMHost_WithCallMachine(s, [&](const SMachineApi* api, CZorvaneMachineBase*) {
    if (api != nullptr && api->MachineApi_ScriptCommand != nullptr)
      api->MachineApi_ScriptCommand(s->memBase, s->memSize, uint32_t(a), uint32_t(b));
  });
  return 0;
}

int32_t MachineInstanceCommand(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  VMHost_WithCallMachine(s, [&](const SMachineApi* api, CZorvaneMachineBase* machine) {
    if (machine == nullptr)
    {
      if (p != nullptr)
        VMView_Put<int32_t>(s, VMView_AddressOf(s, p), 0);
      return;
    }
    if (BlockInMemory(s, b) && api != nullptr && api->MachineApi_MachineScriptCommand != nullptr)
      api->MachineApi_MachineScriptCommand(machine, s->memBase, s->memSize, uint32_t(a), uint32_t(b));
  });
  return 0;
}

// Only stored: the main thread's next frame step applies it under the runner's lock.
int32_t SetPaused(SVMCpuState*, uint8_t*, int32_t a, int32_t)
{
  g_FrameStep.scriptPauseRequest.store(a != 0 ? 1 : 0);
  return 0;
}

// A frame nobody sees: the state save event 10 serves was asked for a hidden frame, netplay is
// re-running frames after a rollback, or the runner runs a frame ahead of the shown one.
int32_t IsHiddenFrame(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  if (VMHost_Vm(s)->stateSaveByte != 0 || Net_GetContext().inputSync.CatchingUp())
    return 1;
  const CZorvaneEmuRunner* runner = Host_GetRunner();
  return runner != nullptr && runner->IsHiddenFrame() ? 1 : 0;
}

} // namespace

void VMHost_FillMachineServices(VMHostServiceFn* table)
{
  table[120] = FrameNumber;
  table[143] = SetPaused;
  table[265] = MachineCommand;
  table[266] = MachineInstanceCommand;
  table[280] = IsHiddenFrame;
}
