// Capture and restore of the running machine's state.
#include "host/content/content_capture.h"

#include "base/log.h"

#include <algorithm>
#include <mutex>

namespace
{
// Saves into `state` (resized to `capacity`); the position the machine reached.
uint32_t SaveInto(CZorvaneEmuRunner& runner, std::vector<uint8_t>& state, uint32_t capacity)
{
  state.assign(capacity, 0);
  SMachineStateBuffer buffer{state.data(), capacity, 0, 0};
  runner.SaveState(&buffer, false);
  return buffer.position;
}

bool KeepIfFits(std::vector<uint8_t>& state, uint32_t position, uint32_t capacity)
{
  if (position > capacity)
  {
    Log_Printf(2, "Machine state of %u bytes does not fit %u; the state is not kept.\n", position, capacity);
    state.clear();
    return false;
  }
  state.resize(position);
  return true;
}

uint32_t MaxStateSize(const SMachineApi* api)
{
  return (api == nullptr || api->MachineApi_GetMaxStateSize == nullptr) ? 0 : api->MachineApi_GetMaxStateSize();
}
} // namespace

bool Host_CaptureMachineState(CZorvaneEmuRunner& runner, const SMachineApi* api, std::vector<uint8_t>& state)
{
  state.clear();
  const uint32_t capacity = MaxStateSize(api);
  if (capacity == 0)
    return false;
  std::lock_guard lock(runner.MachineLock());
  if (runner.GetMachine() == nullptr)
    return false;
  return KeepIfFits(state, SaveInto(runner, state, capacity), capacity);
}

bool Host_CaptureMachineStateGrowing(CZorvaneEmuRunner& runner, const SMachineApi* api, std::vector<uint8_t>& state,
                                     uint32_t limit)
{
  state.clear();
  uint32_t capacity = std::min(MaxStateSize(api), limit);
  if (capacity == 0)
    return false;
  std::lock_guard lock(runner.MachineLock());
  if (runner.GetMachine() == nullptr)
    return false;
  uint32_t position = SaveInto(runner, state, capacity);
  if (position > capacity && position <= limit)
  {
    // The writer only counted past the end: the position is the size the state needs.
    capacity = position;
    position = SaveInto(runner, state, capacity);
  }
  return KeepIfFits(state, position, capacity);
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
