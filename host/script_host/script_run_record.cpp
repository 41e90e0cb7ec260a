// The record through which the frame step and presentation reach the program's VM: per-frame
// events, the frames' script callbacks and the UI-pass flag.
#include "host/script_host/script_host.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "host/audio/frame_audio.h"
#include "host/run/run_script_vm.h"

#include <map>
#include <memory>

#include <mutex>

namespace
{

// The VM arrives as an untyped pointer and this cast gives it back its type. Script_FillRunRecord
// stores that pointer beside a set of captureless functions, and the pointer comes back as their
// first argument. Entries that call script functions, set uiPass or touch blocks hold runLock,
// while the mask, flag and generation entries read atomics without it. Audio goes through CAudioVm
// instead, an object over the same VM that adds a table of block sizes.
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
  // Set and put back under one hold of runLock. The earlier value returns rather than 0, so
  // whatever was in force before this call still holds after it.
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

/// The audio hand-off's view: blocks remember their sizes, since it frees by address alone.
class CAudioVm final : public CScriptAudioVm
{
public:
  explicit CAudioVm(CZorvaneVM* vm) : m_vm(vm) {}
  bool HasAudioHandler() override
  {
    // One bit of the mask is read without runLock, so asking does not wait for a running script.
    return (m_vm->eventMask.load(std::memory_order_acquire) & (uint64_t(1) << kVMEvent_AudioFrame)) != 0;
  }
  uint32_t AllocBlock(uint32_t bytes) override
  {
    std::lock_guard run(m_vm->runLock);
    const uint32_t block = VM_AllocBlock(m_vm, bytes);
    // kVMNoBlock is turned into 0 for the audio side, and no size is recorded for it.
    if (block == kVMNoBlock)
      return 0;
    m_sizes[block] = bytes;
    return block;
  }
  void FreeBlock(uint32_t address) override
  {
    std::lock_guard run(m_vm->runLock);
    auto it = m_sizes.find(address);
    // An address that was not handed out here, or was already freed, is ignored because its size
    // is unknown.
    if (it == m_sizes.end())
      return;
    VM_FreeBlock(m_vm, address, it->second);
    m_sizes.erase(it);
  }
  uint8_t* Memory() override { return m_vm->cpu.memBase; }
  uint32_t MemorySize() override { return m_vm->cpu.memSize; }
  void DispatchEvent(uint32_t event, uint32_t value) override
  {
    VM_DispatchEvent(m_vm, event, nullptr, static_cast<int32_t>(value), 0);
  }

private:
  CZorvaneVM* m_vm;
  std::map<uint32_t, uint32_t> m_sizes;
};

} // namespace

void Script_FillRunRecord(SRunScriptVm& record, CZorvaneVM* vm)
{
  record.vm = vm;
  record.dispatch = Dispatch;
  record.generation = Generation;
  record.callFrameCallback = CallFrameCallback;
  record.setUiPass = SetUiPass;
  record.hasContentModule = [](void* v) { return Vm(v)->perContentModule != 0; };
  record.declaredFlags = [](void* v) { return Vm(v)->declaredFlags.load(std::memory_order_acquire); };
  // Masking with 63 keeps the shift within the 64-bit mask; event 64 would therefore test the bit
  // of event 0.
  record.hasHandler = [](void* v, uint32_t event)
  { return (Vm(v)->eventMask.load(std::memory_order_acquire) & (uint64_t(1) << (event & 63))) != 0; };
  record.allocBlock = [](void* v, uint32_t size)
  {
    std::lock_guard run(Vm(v)->runLock);
    return VM_AllocBlock(Vm(v), size);
  };
  record.freeBlock = [](void* v, uint32_t address, uint32_t size)
  {
    std::lock_guard run(Vm(v)->runLock);
    VM_FreeBlock(Vm(v), address, size);
  };
  record.memory = [](void* v, uint32_t address, uint32_t size) { return VMView_Span(&Vm(v)->cpu, address, size); };
  record.releaseScriptHolds = [](void* v, const char* when) { VMHost_ReleaseMachineHolds(Vm(v), when); };
  // One audio view per VM, made with the record and kept for the process (the record is copied).
  static std::map<CZorvaneVM*, std::unique_ptr<CAudioVm>> s_audio;
  // A VM seen for the first time gets an empty slot here; filling a second record for it finds the
  // same view, with its block sizes intact.
  std::unique_ptr<CAudioVm>& audio = s_audio[vm];
  if (!audio)
    audio = std::make_unique<CAudioVm>(vm);
  record.audio = audio.get();
}
