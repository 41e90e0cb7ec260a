// What netplay asks of the script VM: the hashes peers compare, the netplay events, the module
// names the host announces and checks, and a reload. The script host installs the record; until
// then (and in programs without scripts) every call answers as "no VM" would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SNetScriptRecord
{
  void* vm = nullptr;
  /// XOR of the content hashes of the modules that take part in it; 0 without a VM.
  uint64_t (*scriptsHash)(void* vm) = nullptr;
  /// The script settings' hash; 0 without a VM.
  uint64_t (*settingsHash)(void* vm) = nullptr;
  /// Raises the netplay update event (7) or the script data event (8) for every handler; the sum
  /// of their results. Main thread, inside the network pass.
  uint32_t (*raiseNetEvent)(void* vm, uint32_t event) = nullptr;
  /// The file names of the modules that loaded, and of those that failed to load.
  void (*moduleNames)(void* vm, std::vector<std::u16string>& loaded, std::vector<std::u16string>& failed) = nullptr;
  /// The loading pass again (the host's scripts differ); main thread.
  void (*reload)() = nullptr;
};

/// Installs the record (copied; null: no VM). Main thread, before any content runs and after the
/// runner stopped: the frame hooks read the hashes on the emulation thread.
void Net_SetScriptRecord(const SNetScriptRecord* record);
/// The installed record (all entries null without a VM).
const SNetScriptRecord& Net_GetScriptRecord();
/// The record's questions, answering as "no VM" while an entry is missing.
uint64_t Net_ScriptsHash();
uint64_t Net_ScriptSettingsHash();
uint32_t Net_RaiseScriptEvent(uint32_t event);
void Net_ScriptModuleNames(std::vector<std::u16string>& loaded, std::vector<std::u16string>& failed);
/// The same questions of a given record (a session may be handed its own).
uint64_t Net_RecordScriptsHash(const SNetScriptRecord& record);
void Net_RecordModuleNames(const SNetScriptRecord& record, std::vector<std::u16string>& loaded,
                           std::vector<std::u16string>& failed);
