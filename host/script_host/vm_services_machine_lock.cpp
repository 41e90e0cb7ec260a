// The runner's machine lock for scripts (334 takes it, 335 gives it back), so that a script can
// keep the emulation thread from starting a frame while it changes several things at once.
//
// The machine lock ranks before the VM's locks, and the thread that runs a frame holds it while
// it raises events and waits for the run lock. A script thread holding the run lock must
// therefore never block on the machine lock: when the lock is busy, 334 steps out of every VM
// lock level it holds while it waits, and the waiting frame can finish its event in that time.
//
// The levels a script takes are counted per VM, so that 335 gives back only what 334 took (an
// unbalanced 335 must not release the frame's own level), and so that levels a script forgot are
// given back when the VM is reset or when the frame that ran the script ends.
//
// Inside the netplay events (7 and 8) the main thread runs the script in the middle of the
// network pass, holding netplay's peer lock, which ranks after the machine lock: 334 takes
// nothing there.
#include "host/script_host/vm_services.h"

#include "base/log.h"
#include "host/run/emu_runner.h"
#include "host/run/host_runner.h"

#include <mutex>
#include <thread>

namespace
{

// Levels recorded on the lock of a runner that is gone (destroyed or replaced, perhaps by one at
// the same address) cannot be given back and are forgotten. Caller holds the run lock.
void ForgetStaleHolds(CZorvaneVM* vm)
{
  if (vm->machineHoldDepth != 0 && (Host_GetRunner() == nullptr || vm->machineHoldRunner != Host_GetRunnerSerial()))
  {
    Log_Printf(2, "Script machine lock: %u level(s) held on a runner that is gone were dropped\n",
               vm->machineHoldDepth.load());
    vm->machineHoldDepth = 0;
    vm->machineHoldLock = nullptr;
  }
}

int32_t LockMachine(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  if (vm->currentEvent == kVMEvent_NetUpdate || vm->currentEvent == kVMEvent_NetScriptData)
    return 0;
  CRankedRecursiveMutex* lock = &runner->MachineLock();
  if (!lock->try_lock())
    VM_WaitOutsideLocks(vm, [&] { lock->lock(); });
  // Back under the run lock and holding the machine lock: no other thread holds levels now.
  ForgetStaleHolds(vm);
  vm->machineHoldLock = lock;
  vm->machineHoldRunner = Host_GetRunnerSerial();
  vm->machineHoldOwner = std::this_thread::get_id();
  vm->machineHoldDepth++;
  return 0;
}

int32_t UnlockMachine(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  ForgetStaleHolds(vm);
  if (vm->machineHoldDepth == 0 || vm->machineHoldOwner != std::this_thread::get_id())
    return 0;
  vm->machineHoldDepth--;
  vm->machineHoldLock->unlock();
  return 0;
}

} // namespace

void VMHost_ReleaseMachineHolds(CZorvaneVM* vm, const char* when)
{
  // Called at every frame end: a thread that holds no levels passes without the run lock.
  if (vm->machineHoldDepth.load() == 0)
    return;
  std::lock_guard run(vm->runLock);
  ForgetStaleHolds(vm);
  if (vm->machineHoldDepth == 0 || vm->machineHoldOwner != std::this_thread::get_id())
    return;
  Log_Printf(2, "A script left the machine lock held (%u level(s)); given back at the %s\n",
             vm->machineHoldDepth.load(), when);
  for (; vm->machineHoldDepth != 0; vm->machineHoldDepth--)
    vm->machineHoldLock->unlock();
  vm->machineHoldLock = nullptr;
}

void VMHost_FillMachineLockServices(VMHostServiceFn* table)
{
  table[334] = LockMachine;
  table[335] = UnlockMachine;
}
