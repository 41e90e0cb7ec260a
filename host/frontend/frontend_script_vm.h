// The script VM as the front end and the menu see it. The script host sits above both, so it
// hands the VM over as a record of plain function pointers; with none installed, script menus
// close without calling back.
#pragma once

#include <cstdint>

struct SFrontEndScriptVM
{
  void* vm = nullptr; ///< passed back to every entry point
  /// Calls the VM function at `function` with an argument block of `argBytes` bytes and returns
  /// its result. Takes the VM's own locks in its own order, so callers hold none of them.
  uint32_t (*call)(void* vm, uint32_t function, const void* args, uint32_t argBytes) = nullptr;
  /// The VM's generation, which a reset of the scripts advances: a function address stored in an
  /// older generation names no script function any more and is not called. Null: never stale.
  uint64_t (*generation)(void* vm) = nullptr;
};

/// Installs the VM entry points (a copy is kept); null removes them. Main thread.
void FrontEnd_SetScriptVM(const SFrontEndScriptVM* vm);
/// The installed VM entry points (all null when none were installed).
const SFrontEndScriptVM& FrontEnd_GetScriptVM();
