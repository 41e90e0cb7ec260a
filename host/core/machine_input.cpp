// The runner's input callback.
#include "host/core/machine_input.h"

#include "host/core/emu_runner.h"

// Resets record 0 and returns 1, ignoring the machine and context arguments.
uint32_t Host_GatherMachineInput(SMachineInput* records, CZorvaneMachineBase*, uint64_t)
{
  EmuRunner_ResetInput(records[0]);
  return 1;
}
