// The scripts' state section and the machine-started steps.
//
// Deliberate differences, for safety: any read past the stream ends the reading (a damaged
// section would otherwise repeat its last entry for ever); an entry larger than the 1 MiB block, a
// block the VM cannot give, or scripts that claim to have written more than the block are
// skipped, so nothing outside the block is ever read or written.
#include "host/content/script_state.h"

#include "host/config/config_settings.h"
#include "host/plugins/host_state.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"

#include <cstring>

namespace
{
SScriptStateVm s_vm;
bool s_vmInstalled = false;

bool ReadField(SMachineStateBuffer& s, void* out, uint32_t width)
{
  if (s.position > s.capacity || s.capacity - s.position < width)
    return false;
  std::memcpy(out, s.data + s.position, width);
  s.position += width;
  return true;
}

// A field is stored only when it fits; the position moves on regardless, so the caller sees the
// size it needed.
void WriteField(SMachineStateBuffer& s, const void* data, uint32_t width)
{
  if (s.position <= s.capacity && s.capacity - s.position >= width)
    std::memcpy(s.data + s.position, data, width);
  s.position += width;
}

uint32_t CallScript(CZorvaneMachineBase* machine, int32_t value, uint32_t function)
{
  return s_vmInstalled ? s_vm.callScript(s_vm.vm, machine, value, function) : 0;
}
} // namespace

void Host_SetScriptStateVm(const SScriptStateVm* vm)
{
  s_vmInstalled = vm != nullptr;
  s_vm = vm != nullptr ? *vm : SScriptStateVm{};
}

void ScriptState_Read(CZorvaneMachineBase* machine, SMachineStateBuffer* stream)
{
  if (!s_vmInstalled || stream == nullptr)
    return;
  uint32_t block = kScriptVmNoBlock;
  bool first = true;
  for (;;)
  {
    uint32_t size = 0;
    uint64_t key = 0;
    if (!ReadField(*stream, &size, 4) || size == 0 || !ReadField(*stream, &key, 8))
      break;
    if (first)
      block = s_vm.allocBlock(s_vm.vm, kScriptStateBlockBytes), first = false;
    uint8_t* target = block != kScriptVmNoBlock ? s_vm.memory(s_vm.vm, block, kScriptStateBlockBytes) : nullptr;
    if (target == nullptr || size > kScriptStateBlockBytes)
    {
      // Skipped: the data cannot be taken. An entry that does not fit the stream ends it.
      if (stream->position > stream->capacity || stream->capacity - stream->position < size)
        break;
      stream->position += size;
      continue;
    }
    if (!ReadField(*stream, target, size))
    {
      // Short stream: the event still comes, with the block as it was, and the reading ends.
      s_vm.dispatch(s_vm.vm, kScriptStateEvent_Load, key, block, machine);
      break;
    }
    s_vm.dispatch(s_vm.vm, kScriptStateEvent_Load, key, block, machine);
  }
  if (block != kScriptVmNoBlock)
    s_vm.freeBlock(s_vm.vm, block, kScriptStateBlockBytes);
}

void ScriptState_Write(CZorvaneMachineBase* machine, SMachineStateBuffer* stream, uint8_t runAhead)
{
  if (stream == nullptr)
    return;
  if (s_vmInstalled)
  {
    const uint32_t block = s_vm.allocBlock(s_vm.vm, kScriptStateBlockBytes);
    if (block != kScriptVmNoBlock && s_vm.memory(s_vm.vm, block, kScriptStateBlockBytes) != nullptr)
    {
      const uint64_t gameId = g_Host.contentIds[0];
      const uint8_t old = s_vm.exchangeRunAhead(s_vm.vm, runAhead);
      const uint32_t written = s_vm.dispatch(s_vm.vm, kScriptStateEvent_Save, gameId, block, machine);
      s_vm.exchangeRunAhead(s_vm.vm, old);
      // The handlers may have taken VM memory of their own, which can move the block: the view
      // is taken again after them.
      const uint8_t* data = s_vm.memory(s_vm.vm, block, kScriptStateBlockBytes);
      if (data != nullptr && written != 0 && written <= kScriptStateBlockBytes)
      {
        WriteField(*stream, &written, 4);
        WriteField(*stream, &gameId, 8);
        WriteField(*stream, data, written);
      }
    }
    if (block != kScriptVmNoBlock)
      s_vm.freeBlock(s_vm.vm, block, kScriptStateBlockBytes);
  }
  const uint32_t end = 0;
  WriteField(*stream, &end, 4);
}

void Host_OnMachineLoaded(CZorvaneMachineBase* machine)
{
  if (machine != nullptr)
  {
    machine->SetScriptEventCallback(CallScript);
    machine->OnScriptHooksChanged();
  }
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner != nullptr && g_Settings.DevMode.LaunchPaused == 1)
  {
    g_FrameStep.menuPaused = false;
    runner->SetStartPaused(true);
  }
  if (machine != nullptr)
  {
    machine->m_pfnReadHostState = ScriptState_Read;
    machine->m_pfnWriteHostState = ScriptState_Write;
  }
  // The scripts hear that the machine started (event 1), under the machine lock, which ranks
  // before the VM's locks. The front end's touch override joins with its own issue.
  if (s_vmInstalled)
    s_vm.dispatch(s_vm.vm, 1, 0, 0, machine);
}
