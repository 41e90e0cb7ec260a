// The running machine as scripts reach it: its frame number (120), the machine plug-in's own
// script commands (265, 266), a pause request (143) and whether the frame is a hidden one (280).
//
// The machine for a call is the one that called the script when the machine plug-in made the
// call, else the runner's current machine. The runner's machine is read under its lock, which
// ranks below the VM's locks, so the lock is only tried: when a running frame holds it the call
// finds no machine.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "host/netplay/net_context.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/emu_runner.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "plugin_api/machine_api.h"

#include <mutex>

namespace
{

// Runs `use`(api, machine) with the machine for the call (null when there is none) while that
// machine cannot go away.
template<typename Use> void WithCallMachine(SVMCpuState* s, Use use)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  CZorvaneEmuRunner* runner = Host_GetRunner();
  const SMachineApi* api = runner != nullptr ? runner->GetMachineApi() : Host_GetMachineApi();
  if (vm->machineCall != 0 && vm->hostObject != nullptr)
  {
    use(api, static_cast<CZorvaneMachineBase*>(vm->hostObject));
    return;
  }
  std::unique_lock<CRankedRecursiveMutex> lock;
  if (runner != nullptr)
    lock = std::unique_lock(runner->MachineLock(), std::try_to_lock);
  use(api, lock.owns_lock() ? runner->GetMachine() : nullptr);
}

int32_t FrameNumber(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p == nullptr)
    return 0;
  uint64_t frame = 0;
  WithCallMachine(s, [&](const SMachineApi*, CZorvaneMachineBase* machine) {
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
  WithCallMachine(s, [&](const SMachineApi* api, CZorvaneMachineBase*) {
    if (api != nullptr && api->MachineApi_ScriptCommand != nullptr)
      api->MachineApi_ScriptCommand(s->memBase, s->memSize, uint32_t(a), uint32_t(b));
  });
  return 0;
}

int32_t MachineInstanceCommand(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  WithCallMachine(s, [&](const SMachineApi* api, CZorvaneMachineBase* machine) {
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
