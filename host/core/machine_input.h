// The runner's input callback: one SMachineInput record per emulated device from the bindings,
// the fast-forward and rewind decision, movie playback and recording, the script input event
// and the state-ring hook. Runs on the frame's thread inside the machine lock.
#pragma once

#include "plugin_api/machine_api.h"

#include <cstdint>

/// Fills records[0 .. DeviceCount-1] (16 available) and returns how many the machine receives.
uint32_t Host_GatherMachineInput(SMachineInput* records, CZorvaneMachineBase* machine, uint64_t context);
