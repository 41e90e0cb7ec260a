// The runner's input callback: one SMachineInput record per emulated device from the bindings,
// the fast-forward and rewind decision, movie playback and recording, the script input event
// and the state-ring hook. Runs on the frame's thread inside the machine lock.
#pragma once

#include "plugin_api/machine_api.h"

#include <cstdint>

/// Fills records[0 .. DeviceCount-1] (16 available) and returns how many the machine receives.
/// Runs on the frame's thread with the machine lock held; takes the device lock itself. Without
/// focus, an input plug-in or devices the records stay neutral (no buttons, axes 0, scale 1).
uint32_t Host_GatherMachineInput(SMachineInput* records, CZorvaneMachineBase* machine, uint64_t context);
/// Hands the pointer motion and buttons gathered since the last call to input slot 68 with the
/// mouse threshold, and clears them. Caller holds the device lock; nothing without an open input
/// plug-in offering the slot.
void Host_SendPointerToInput();
