// The scripts' section of every machine state, and what a newly loaded machine is given: the
// script-call callback, the start-paused request and the section's reader and writer.
//
// The section is a stream of entries, each a u32 size, a u64 game id and that many bytes (at most
// 1 MiB), ended by a size of 0. The host writes at most one entry.
#pragma once

#include "plugin_api/machine_api.h"

#include <cstdint>

inline constexpr uint32_t kScriptStateBlockBytes = 0x100000;
inline constexpr uint32_t kScriptVmNoBlock = 0xFFFFFFFF;
/// Script VM events raised here.
inline constexpr int32_t kScriptStateEvent_Load = 9;
inline constexpr int32_t kScriptStateEvent_Save = 10;

/// What the script VM offers the state section and the machine-started step; the script host
/// installs it. Every entry is set in an installed record.
struct SScriptStateVm
{
  void* vm = nullptr;
  /// Takes `size` bytes of VM memory under the VM's run lock; kScriptVmNoBlock when it cannot.
  uint32_t (*allocBlock)(void* vm, uint32_t size) = nullptr;
  /// Gives a block back under the run lock.
  void (*freeBlock)(void* vm, uint32_t address, uint32_t size) = nullptr;
  /// The host's view of VM memory [address, address + size), or null when that leaves the VM.
  uint8_t* (*memory)(void* vm, uint32_t address, uint32_t size) = nullptr;
  /// Raises an event for the handlers of `filter` (or of any); the sum of their results.
  uint32_t (*dispatch)(void* vm, int32_t event, uint64_t filter, uint32_t value, CZorvaneMachineBase* caller) =
      nullptr;
  /// Sets the run-ahead flag scripts read and returns its old value.
  uint8_t (*exchangeRunAhead)(void* vm, uint8_t flag) = nullptr;
  /// Calls a script function with one argument under the run lock; its result.
  uint32_t (*callScript)(void* vm, CZorvaneMachineBase* machine, int32_t value, uint32_t function) = nullptr;
};

/// Installs the VM's record (null: no VM). Main thread, with no content running.
void Host_SetScriptStateVm(const SScriptStateVm* vm);

/// Reads the section of a loaded state: raises one load event per entry. Without a VM nothing is
/// read. Any read past the stream ends the reading.
void ScriptState_Read(CZorvaneMachineBase* machine, SMachineStateBuffer* stream);
/// Writes the scripts' entry (when a handler wrote something), filed under the running content's
/// game id, and the terminating 0. Runs under the runner's machine lock, as content changes do.
void ScriptState_Write(CZorvaneMachineBase* machine, SMachineStateBuffer* stream, uint8_t runAhead);

/// A machine accepted content: the script-call callback, "LaunchPaused", the section's reader and
/// writer. Runs under the runner's machine lock.
void Host_OnMachineLoaded(CZorvaneMachineBase* machine);
