// Capture and restore of the running machine's state around a change that tears the machine down
// (plug-in restart, netplay start, script rebuild).
//
// Deliberate deviation: a state whose final position lies beyond the buffer (it did not fit) is a
// failed capture, never a pending state whose restore would read past the allocation.
#pragma once

#include "host/run/emu_runner.h"

#include <cstdint>
#include <vector>

/// Saves the machine (with the host section) into `state`, sized to what was written. False and
/// `state` empty when there is no machine, no machine interface or the state did not fit.
bool Host_CaptureMachineState(CZorvaneEmuRunner& runner, const SMachineApi* api, std::vector<uint8_t>& state);
/// As Host_CaptureMachineState, but a state larger than the machine's maximum is saved once more
/// into a buffer of the size it asked for, as long as that stays within `limit` bytes. Machines
/// whose states grow with their content (disc deltas) pass the maximum.
bool Host_CaptureMachineStateGrowing(CZorvaneEmuRunner& runner, const SMachineApi* api, std::vector<uint8_t>& state,
                                     uint32_t limit);
/// Loads a captured state over a buffer of exactly its length. False for an empty state or when
/// the machine refuses it.
bool Host_RestoreMachineState(CZorvaneEmuRunner& runner, const std::vector<uint8_t>& state);
