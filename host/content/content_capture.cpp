// Capture and restore of the running machine's state.
#include "host/content/content_capture.h"

#include "base/log.h"

#include <mutex>

bool Host_CaptureMachineState(CZorvaneEmuRunner& runner, const SMachineApi* api, std::vector<uint8_t>& state)
{
  state.clear();
  if (api == nullptr || api->MachineApi_GetMaxStateSize == nullptr)
    return false;
  std::lock_guard lock(runner.MachineLock());
  if (runner.GetMachine() == nullptr)
    return false;
  state.assign(api->MachineApi_GetMaxStateSize(), 0);
  SMachineStateBuffer buffer{state.data(), uint32_t(state.size()), 0, 0};
  runner.SaveState(&buffer, false);
  if (buffer.position > buffer.capacity)
  {
    Log_Printf(2, "Machine state of %u bytes does not fit %u; the state is not kept.\n", buffer.position,
               buffer.capacity);
    state.clear();
    return false;
  }
  state.resize(buffer.position);
  return true;
}

bool Host_RestoreMachineState(CZorvaneEmuRunner& runner, const std::vector<uint8_t>& state)
{
  if (state.empty())
    return false;
  // The machine only reads; the buffer record wants a writable pointer.
  std::vector<uint8_t> copy = state;
  SMachineStateBuffer buffer{copy.data(), uint32_t(copy.size()), 0, 0};
  return runner.LoadState(&buffer);
}
