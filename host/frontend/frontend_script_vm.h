// The script VM as the front end and the menu see it. The script host sits above both, so it
// hands the VM over as a record of plain function pointers; with none installed, script menus
// close without calling back.
#pragma once

#include <cstdint>
#include <string>

/// One script setting as the menu shows it (a copy, taken under the settings lock).
struct SFrontEndVMSetting
{
  std::string name;
  std::string displayName; ///< what the menu shows: the module's group, " - ", the name
  int32_t kind = 0; ///< 0 switch, 1 integer, 2 float (value words hold f32 bits), 3 action
  int32_t value = 0;
  /// For an action: the VM address of its function in place of the default, its argument in
  /// place of the minimum.
  int32_t defaultValue = 0;
  int32_t minimum = 0, maximum = 0, step = 0;
};

struct SFrontEndScriptVM
{
  void* vm = nullptr; ///< passed back to every entry point
  /// Calls the VM function at `function` with an argument block of `argBytes` bytes and returns
  /// its result. Takes the VM's own locks in its own order, so callers hold none of them.
  uint32_t (*call)(void* vm, uint32_t function, const void* args, uint32_t argBytes) = nullptr;
  /// The VM's generation, which a reset of the scripts advances: a function address stored in an
  /// older generation names no script function any more and is not called. Null: never stale.
  uint64_t (*generation)(void* vm) = nullptr;
  /// The VM's memory: VM address a is the returned base[a] for a < *size. Only read or written
  /// while the run lock is held.
  uint8_t* (*memory)(void* vm, uint32_t* size) = nullptr;
  /// The script settings, by index (all under the settings lock): how many, one as a copy
  /// (false past the end), a new value for one (marks the settings digest stale; false past the
  /// end), and every value back to its default.
  uint32_t (*settingCount)(void* vm) = nullptr;
  bool (*getSetting)(void* vm, uint32_t index, SFrontEndVMSetting* out) = nullptr;
  bool (*setSettingValue)(void* vm, uint32_t index, int32_t value) = nullptr;
  void (*resetSettings)(void* vm) = nullptr;
  /// The VM's settings lock and run lock (both recursive); `enter` false leaves one level.
  void (*settingsLock)(void* vm, bool enter) = nullptr;
  void (*runLock)(void* vm, bool enter) = nullptr;
  /// The touch controls scripts added (the layout's slots from 19 on): how many, and one's name
  /// as its script gave it (false past the end). Both only under the run lock.
  uint32_t (*touchControlCount)(void* vm) = nullptr;
  bool (*touchControlName)(void* vm, uint32_t index, std::u16string* out) = nullptr;
  /// The same count read without any VM lock, so the overlay may ask while drawing each frame.
  /// Null: no script controls (the overlay leaves slots 19 on out).
  uint32_t (*touchControlsShown)(void* vm) = nullptr;
  /// One control's name as `touchControlName` gives it, also without any VM lock, for the
  /// overlay's labels (false past the end or after a reset of the scripts).
  bool (*touchControlLabel)(void* vm, uint32_t index, std::u16string* out) = nullptr;
};

/// Holds one of the VM's locks (`&SFrontEndScriptVM::settingsLock` or `::runLock`) for a scope;
/// does nothing when the record has no such entry.
class CFrontEndVMLock
{
public:
  using LockEntry = void (*SFrontEndScriptVM::*)(void* vm, bool enter);
  CFrontEndVMLock(const SFrontEndScriptVM& vm, LockEntry entry) : m_vm(vm), m_lock(vm.*entry)
  {
    if (m_lock)
      m_lock(m_vm.vm, true);
  }
  ~CFrontEndVMLock()
  {
    if (m_lock)
      m_lock(m_vm.vm, false);
  }
  CFrontEndVMLock(const CFrontEndVMLock&) = delete;
  CFrontEndVMLock& operator=(const CFrontEndVMLock&) = delete;

private:
  const SFrontEndScriptVM& m_vm;
  void (*const m_lock)(void* vm, bool enter);
};

/// Installs the VM entry points (a copy is kept); null removes them. Main thread.
void FrontEnd_SetScriptVM(const SFrontEndScriptVM* vm);
/// The installed VM entry points (all null when none were installed).
const SFrontEndScriptVM& FrontEnd_GetScriptVM();
