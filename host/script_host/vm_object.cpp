// The VM object's life: construction binds the processor to an empty memory block, VM_UnloadAll
// takes everything back to that state, and the three locks let a service step outside them.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_services.h"

#include "base/utf.h"
#include "host/plugins/host_api.h"
#include "platform/paths.h"
#include "plugin_api/plugin_record.h"

// The relaxed load is enough because only this thread ever stores its own id, so a match means it
// already holds the mutex and may touch m_depth. Each nested call adds one level that unlock must
// take back.
void CVMLock::lock()
{
  if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id())
  {
    ++m_depth;
    return;
  }
  m_mutex.lock();
  m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  m_depth = 1;
}

void CVMLock::unlock()
{
  if (--m_depth != 0)
    return;
  // The owner is cleared while the mutex is still held; done afterwards, it could wipe the id the
  // next holder has just stored.
  m_owner.store(std::thread::id{}, std::memory_order_relaxed);
  m_mutex.unlock();
}

uint32_t CVMLock::HeldDepth() const
{
  return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id() ? m_depth : 0;
}

uint32_t CVMLock::ReleaseAll()
{
  const uint32_t depth = HeldDepth();
  if (depth == 0)
    return 0;
  // Dropping straight to the last level makes the one unlock below release the mutex: with depth
  // 3, m_depth goes 3, 1, 0 and 3 is returned for Retake.
  m_depth = 1;
  unlock();
  return depth;
}

void CVMLock::Retake(uint32_t depth)
{
  if (depth == 0)
    return;
  lock();
  m_depth = depth;
}

CZorvaneVM::CZorvaneVM()
{
  memory.guarded = true;
  VMCpu_InitTables();
  VMHost_InstallServiceTable();
  VMCpu_InstallAccessors(&cpu);
  VMCpu_Reset(&cpu);
  cpu.memBase = nullptr;
  cpu.memSize = 0;
  cpu.vm = this;
  cpu.nativeCallout = VMHost_CalloutHook;
  const std::string program = Plat_GetProgramFolder();
  // With no program folder scriptsFolder stays empty, and both native library loading and the
  // Scripts root then refuse every request.
  if (!program.empty())
    scriptsFolder = Utf_ToUtf16(program) + u"Scripts/";
  userDataFolder = Utf_ToUtf8(Host_GetUserDataDir());
}

CZorvaneVM::~CZorvaneVM()
{
  VM_UnloadAll(this);
  // VM_UnloadAll leaves native libraries loaded, so they are freed here, once no script is left to
  // call them.
  VMHost_FreeNativeLibraries(this);
  VMCpu_ReleaseDecodeCache(&cpu);
  Plat_VMMemoryRelease(&memory);
}

// Locks this thread does not hold give depth 0 and are skipped on the way back. Other threads may
// run scripts or move VM memory during body, so callers must fetch host pointers and VM state
// again afterwards.
void VM_WaitOutsideLocks(CZorvaneVM* vm, const std::function<void()>& body)
{
  // Inner locks first, so that the rank order holds while stepping out and back in.
  const uint32_t settings = vm->settingsLock.ReleaseAll();
  const uint32_t event = vm->eventLock.ReleaseAll();
  const uint32_t run = vm->runLock.ReleaseAll();
  body();
  vm->runLock.Retake(run);
  vm->eventLock.Retake(event);
  vm->settingsLock.Retake(settings);
}

namespace
{

void ResetRings(CZorvaneVM* vm)
{
  std::lock_guard run(vm->runLock);
  for (SVMTransferRing& ring : vm->rings)
  {
    if (ring.block != 0)
      VM_FreeBlock(vm, ring.block, ring.capacity);
    ring = SVMTransferRing{};
  }
}

void ReleaseMemory(CZorvaneVM* vm)
{
  if (vm->stackBlock != 0)
    VM_FreeBlock(vm, vm->stackBlock, kVMStackSize);
  if (vm->scratchBlock != 0)
    VM_FreeBlock(vm, vm->scratchBlock, kVMScratchSize);
  vm->stackBlock = 0;
  vm->scratchBlock = 0;
  VMCpu_FlushCode(&vm->cpu);
  Plat_VMMemoryRelease(&vm->memory);
  vm->cpu.memBase = nullptr;
  vm->cpu.memSize = 0;
  vm->memSize = 0;
  vm->heapTop = kVMHeapStart;
  vm->freeList.clear();
}

} // namespace

void VM_UnloadAll(CZorvaneVM* vm)
{
  vm->generation.fetch_add(1);
  ResetRings(vm);
  // The hook runs before the run lock is taken below, since it must be called with no VM lock
  // held; ResetRings has already dropped its own.
  if (vm->onScriptsReset != nullptr)
    vm->onScriptsReset();
  VMHost_ReleaseMachineHolds(vm, "reset");
  std::lock_guard run(vm->runLock);
  {
    std::lock_guard settings(vm->settingsLock);
    vm->settings.clear();
    vm->settingsDirty = 1;
  }
  // The loop ends only because unloading takes the module out of the map. VMModule_Unload takes
  // the run lock again, which the recursive lock allows.
  while (!vm->modules.empty())
    VMModule_Unload(vm, vm->modules.begin()->second);
  VMHost_CloseScriptFiles(vm);
  VMHost_StopScriptSounds(vm);
  VMHost_ShowAllTouchElements();
  ReleaseMemory(vm);
  vm->perContentModule = 0;
  vm->eventMask.store(0);
  vm->declaredFlags.store(0);
  vm->namedValues.clear();
  vm->loadedNames.clear();
  vm->failedNames.clear();
}
