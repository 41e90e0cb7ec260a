// The machine for a script's call: the one that called the script when the machine plug-in made
// the call, else the runner's current machine. The runner's machine is read under its lock,
// which ranks before the VM's locks, so the lock is only tried: when a running frame holds it
// the call finds no machine.
#pragma once

#include "host/plugins/plugin_choice.h"
#include "host/run/emu_runner.h"
#include "host/run/host_runner.h"
#include "host/script_host/vm_services.h"
#include "plugin_api/machine_api.h"

#include <mutex>

/// Runs `use`(api, machine) with the machine for the call (null when there is none) while that
/// machine cannot go away. The machine interface is the runner's, else the chosen plug-in's.
template<typename Use> void VMHost_WithCallMachine(SVMCpuState* s, Use use)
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
