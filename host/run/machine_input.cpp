// The runner's input callback: the players' input for one machine frame, gathered from the
// bindings under the device lock, with the hold-off after the menu closes and the fast-forward
// and rewind decision.
//
// Deliberate deviations:
// - While a latched UI flag is set, fast forward is off, and so is the machine's extra speed:
//   frames per step goes back to 1 instead of staying at whatever it was when the flag latched.
// - The device count is clamped to 1..16 here as well as by the configuration reader, because
//   the records array holds 16.
//
// Movie playback and recording reach the movies through g_StateHooks; the frame ring gets each
// step's records through netplay's hooks (g_RunNetplayHooks).
#include "host/run/machine_input.h"
#include "host/run/run_script_vm.h"

#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/run/emu_runner.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/run/input_gather.h"
#include "host/run/netplay_hooks.h"
#include "host/run/state_hooks.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/shell/touch_input.h"
#include "host/shell/window_shell.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
// ---- Neighbours that join with their own issues ----

// Movie playback replaces the gathered records with the movie's frame and may end on the
// player's abort buttons. Returns whether it replaced them.
bool ReplaceWithMovieFrame(SMachineInput* records, CZorvaneMachineBase* machine, uint32_t* count)
{
  return g_StateHooks.replaceWithMovieFrame != nullptr && g_StateHooks.replaceWithMovieFrame(records, machine, count);
}

// The scripts' input event (12) may change the records and their count: they go to the VM as a
// block of 28 bytes and 16 records of 44 (type, buttons, system buttons, four axes, 16 zero
// bytes), and what the handlers left there comes back. A count above 16 is cut to 16. In a settled
// netplay session only record 0, the local player's, takes the handlers' changes: the others
// are the peers' input, which every side must see alike.
void DispatchScriptInputEvent(SMachineInput* records, CZorvaneMachineBase* machine, uint32_t* count)
{
  constexpr uint32_t kHead = 28, kRecord = 44, kBlock = kHead + kMachineInputMaxRecords * kRecord;
  const SRunScriptVm& vm = Run_GetScriptVm();
  if (vm.hasHandler == nullptr || !vm.hasHandler(vm.vm, 12))
    return;
  const uint32_t block = vm.allocBlock(vm.vm, kBlock);
  uint8_t* b = block != 0xFFFFFFFFu ? vm.memory(vm.vm, block, kBlock) : nullptr;
  if (b == nullptr)
    return;
  auto put = [](uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); };
  auto get = [](const uint8_t* at) { uint32_t v; std::memcpy(&v, at, 4); return v; };
  std::memset(b, 0, kBlock);
  const uint32_t n = std::min(*count, kMachineInputMaxRecords);
  put(b, n);
  put(b + 4, kMachineInputMaxRecords);
  put(b + 24, block + kHead);
  for (uint32_t i = 0; i < n; ++i)
  {
    uint8_t* r = b + kHead + i * kRecord;
    put(r, records[i].controllerType);
    put(r + 4, records[i].buttons);
    put(r + 8, records[i].systemButtons);
    for (int k = 0; k < 4; ++k)
      put(r + 12 + 4 * k, (records[i].flags & kMachineInputAxesValid) != 0 ? uint32_t(records[i].axes[k]) : 0);
  }
  Run_DispatchScriptEvent(12, machine, int32_t(block));
  // A handler may have moved VM memory: the view is made again.
  b = vm.memory(vm.vm, block, kBlock);
  if (b != nullptr)
  {
    const uint32_t back = std::min(get(b), kMachineInputMaxRecords);
    const uint32_t changeable = Host_IsNetplaySettledActive() ? std::min(back, 1u) : back;
    for (uint32_t i = 0; i < changeable; ++i)
    {
      const uint8_t* r = b + kHead + i * kRecord;
      records[i].controllerType = get(r);
      records[i].buttons = get(r + 4);
      records[i].systemButtons = get(r + 8);
      for (int k = 0; k < 4; ++k)
        records[i].axes[k] = int32_t(get(r + 12 + 4 * k));
    }
    *count = back;
  }
  vm.freeBlock(vm.vm, block, kBlock);
}

// The frame ring keeps this step's records; netplay's hooks hand the machine what they decide.
void ExchangeWithStateRing(const SMachineInput* records, uint32_t count)
{
  if (g_RunNetplayHooks.runnerInputs != nullptr)
    g_RunNetplayHooks.runnerInputs(records, count);
}

// A movie being recorded appends this frame.
void RecordMovieFrame(const SMachineInput* records, uint32_t count)
{
  if (g_StateHooks.recordFrame != nullptr)
    g_StateHooks.recordFrame(records, count);
}

// A movie played or recorded keeps the normal speed (its frames must stay one per step).
bool IsMovieActive()
{
  return g_StateHooks.isMovieActive != nullptr && g_StateHooks.isMovieActive();
}

// ---- Gathering ----

bool LatchedUIFlag()
{
  return g_FrameStep.uiTakesRawInput.load() || g_FrameStep.menuBlocksInput.load();
}

// Evaluates every device's bindings. Device 0's menu bits are the host's hot keys; a device
// whose menu bits hold kHotKeyHeld marks itself in the held mask. Returns the hot keys.
uint64_t ReadDevices(SMachineInput* records, uint32_t count, const SZorvanePluginRecord* input)
{
  uint64_t hotKeys = 0;
  uint64_t held = 0;
  for (uint32_t i = 0; i < count; i++)
  {
    uint64_t menu = 0;
    Bind_ReadDeviceInput(&records[i], input, int32_t(i), &menu);
    if (menu & kHotKeyHeld)
      held |= uint64_t(1) << i;
    if (i == 0)
      hotKeys = menu;
  }
  g_FrameStep.hotKeyBits.store(hotKeys);
  g_FrameStep.heldMask.store(held);
  return hotKeys;
}

// Returns the hot keys gathered (0 when the bindings were not read).
uint64_t PollDevices(SMachineInput* records, uint32_t count, bool latched)
{
  const SZorvanePluginRecord* input = Host_GetOpenInputRecord();
  if (!input || !input->InputPlugin_GetDeviceCount || input->InputPlugin_GetDeviceCount() <= 0)
    return 0;
  if (input->InputPlugin_Poll)
    input->InputPlugin_Poll();
  // While a latched flag is set the records stay neutral: the machine runs without the player.
  return latched ? 0 : ReadDevices(records, count, input);
}

// The menu closed while its confirm or back input was still held: keep those buttons from the
// machine until they are released.
void ApplyHoldOff(SMachineInput& record0, CZorvaneMachineBase* machine)
{
  if (!g_FrameStep.holdOff.load())
    return;
  const uint32_t mask = machine ? machine->GetHoldOffMask() : 0;
  if (!Input_ApplyHoldOff(record0, mask))
    g_FrameStep.holdOff.store(false);
}

void DecideSpeed(bool allowed, uint64_t hotKeys)
{
  const bool fastForwardToggle = g_WindowShell.fastForward.load();
  const bool fastForward = allowed && ((hotKeys & kHotKeyFastForward) != 0 || fastForwardToggle);
  const bool rewind = allowed && Input_IsRewindActive(g_Settings.System.RewindCount, (hotKeys & kHotKeyRewind) != 0,
                                                      g_WindowShell.rewind.load(), fastForwardToggle);
  g_FrameStep.fastForwardActive.store(fastForward);
  g_FrameStep.rewindActive.store(rewind);
  // The caller already holds the machine lock; the runner's value is atomic.
  const uint32_t frames = Input_FramesPerStep(g_Settings.System.FFSpeed, fastForward);
  if (CZorvaneEmuRunner* runner = Host_GetRunner(); runner && runner->GetFramesPerStep() != frames)
    runner->SetFramesPerStep(frames);
}

void GatherWithFocus(SMachineInput* records, uint32_t count, CZorvaneMachineBase* machine)
{
  const bool latched = LatchedUIFlag();
  if (!latched)
  {
    g_FrameStep.hotKeyBits.store(0);
    g_FrameStep.heldMask.store(0);
  }
  const uint64_t hotKeys = PollDevices(records, count, latched);
  ApplyHoldOff(records[0], machine);
  DecideSpeed(!latched && !IsMovieActive(), hotKeys);
}
} // namespace

void Host_SendPointerToInput()
{
  const SZorvanePluginRecord* input = Host_GetOpenInputRecord();
  if (!input || !input->InputPlugin_SetPointer)
    return;
  uint32_t buttons = 0;
  float x = 0.0f, y = 0.0f;
  Host_GetTouchInput().TakePointer(&buttons, &x, &y);
  input->InputPlugin_SetPointer(buttons, x, y, g_Settings.Input.MouseThresh);
}

uint32_t Host_GatherMachineInput(SMachineInput* records, CZorvaneMachineBase* machine, uint64_t)
{
  uint32_t count = uint32_t(std::clamp<int32_t>(g_Settings.Input.DeviceCount, 1, kMachineInputMaxRecords));
  for (uint32_t i = 0; i < count; i++)
    EmuRunner_ResetInput(records[i]);
  {
    std::lock_guard lock(Host_GetDeviceLock());
    Host_SendPointerToInput();
    // Without focus the records stay neutral and the speed decision stands.
    if (g_FrameStep.focus.load())
      GatherWithFocus(records, count, machine);
  }
  if (!ReplaceWithMovieFrame(records, machine, &count))
    DispatchScriptInputEvent(records, machine, &count);
  count = std::min(count, kMachineInputMaxRecords);
  ExchangeWithStateRing(records, count);
  RecordMovieFrame(records, count);
  return count;
}
