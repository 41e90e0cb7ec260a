// What the frame step and presentation ask of the script VM. The script host installs the record;
// until then (and in programs without scripts) every call answers as a VM without handlers would.
#pragma once

#include <cstdint>

class CScriptAudioVm;

struct SRunScriptVm
{
  void* vm = nullptr;
  /// Raises an event for every handler; the sum of their results.
  uint32_t (*dispatch)(void* vm, uint32_t event, void* hostObject, int32_t value) = nullptr;
  /// The VM's generation: frame callbacks made before it are skipped.
  uint64_t (*generation)(void* vm) = nullptr;
  /// Calls a frame callback's function with its argument; drawCallback marks the UI-pass kind.
  void (*callFrameCallback)(void* vm, uint32_t function, uint32_t argument, bool drawCallback) = nullptr;
  /// Tells the VM that the UI pass begins or ends.
  void (*setUiPass)(void* vm, bool inside) = nullptr;
  /// The VM as the audio hand-off sees it (event 11), or null.
  CScriptAudioVm* audio = nullptr;
  /// The loading pass again (the configuration switched); main thread.
  void (*reloadModules)() = nullptr;
  /// The rebuild action: build the script sources, then the loading pass; main thread.
  void (*rebuildModules)() = nullptr;
  /// The loading pass with the content's own module at path after the standard ones; main thread.
  void (*loadWithContentModule)(const char16_t* path) = nullptr;
  /// A content's own module is loaded.
  bool (*hasContentModule)(void* vm) = nullptr;
  /// Some handler was registered for the event.
  bool (*hasHandler)(void* vm, uint32_t event) = nullptr;
  /// A block of VM memory under the run lock (0xFFFFFFFF when it cannot be had), and its return.
  uint32_t (*allocBlock)(void* vm, uint32_t size) = nullptr;
  void (*freeBlock)(void* vm, uint32_t address, uint32_t size) = nullptr;
  /// The host's view of VM memory [address, address + size), or null when that leaves the VM.
  uint8_t* (*memory)(void* vm, uint32_t address, uint32_t size) = nullptr;
  /// Gives back the machine-lock levels scripts on the calling thread took and left held; `when`
  /// names the moment for the log. The runner calls it at the end of each step (on the thread
  /// that ran it, still under the machine lock) and before it stops (a left level would keep its
  /// producer from ever finishing).
  void (*releaseScriptHolds)(void* vm, const char* when) = nullptr;
  /// The union of the flags the loaded modules declared (bit 0: a module is not deterministic).
  uint64_t (*declaredFlags)(void* vm) = nullptr;
};

/// The module flags a script VM declared; false without a VM (then `flags` is 0).
bool Run_GetScriptFlags(uint64_t& flags);

/// Installs the record (copied; null: no VM). Main thread, with no frame being run.
void Run_SetScriptVm(const SRunScriptVm* record);
/// Event to the VM, or 0 without one.
uint32_t Run_DispatchScriptEvent(uint32_t event, void* hostObject, int32_t value);
/// The installed record (all entries null without a VM).
const SRunScriptVm& Run_GetScriptVm();
