// Received script data and player inputs from outside: the script-data checks and their apply,
// and random input packets merged into a running input exchange (prediction, late inputs,
// rollback and catch-up on the tests' small machine).
#include "host/netplay/net_input_sync.h"
#include "host/netplay/net_script_data.h"
#include "host/netplay/tests/net_sync_machine.h"

#include <cstddef>
#include <cstdint>

namespace
{
void ScriptData(const uint8_t* data, size_t size)
{
  uint16_t channel = 0;
  uint32_t blockSize = 0;
  SNetScriptReceiveState state;
  if (Net_CheckScriptData(data, size, channel, blockSize))
    Net_ApplyScriptData(state, data, size);
}

void Inputs(const uint8_t* data, size_t size)
{
  CNetInputSync sync;
  CSyncTestMachine machine;
  SNetSyncView view;
  view.running = view.stateSync = true;
  view.rollbackAllowed = size > 0 && (data[0] & 1) != 0;
  view.ownSlot = 0;
  view.inputDelay = size > 0 ? data[0] >> 5 : 1;
  view.playerMask = 0xFFFF;
  view.maskReceived = true;
  for (SNetSyncSlot& slot : view.slots)
    slot = SNetSyncSlot{true, true, 0, true};
  view.slots[3].remap = 2;
  sync.SetView(view);
  const SMachineInput local = Net_NeutralInput();
  // Each 16 or 48 bytes are one packet's payload; a frame runs after each.
  for (size_t at = 1; at < size;)
  {
    const size_t length = (data[at] & 1) != 0 && size - at >= 48 ? 48 : 16;
    if (size - at < length)
      break;
    SNetPlayerInput input;
    if (Net_ParsePlayerInput(data + at, length, input))
    {
      input.frame %= machine.GetFrameNumber() + 300;
      sync.PushRemoteInput(input);
    }
    at += length;
    sync.SetRunnerInputs(&local, 1);
    for (int guard = 0; guard < 64 && sync.PreFrame(&machine); ++guard)
    {
      machine.RunFrame();
      if (sync.PostFrame(&machine))
        break;
    }
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  if ((data[0] & 2) != 0)
    ScriptData(data + 1, size - 1);
  else
    Inputs(data, size);
  return 0;
}
