/*
 * Holds one process-wide copy of the script VM's callbacks and forwards netplay's questions to it,
 * testing each entry before its call so that a missing one gives 0 or empty lists.
 */
#include "host/netplay/net_script_record.h"

namespace
{
SNetScriptRecord s_record;
} // namespace

void Net_SetScriptRecord(const SNetScriptRecord* record)
{
  s_record = record != nullptr ? *record : SNetScriptRecord{};
}

const SNetScriptRecord& Net_GetScriptRecord()
{
  return s_record;
}

uint64_t Net_ScriptsHash()
{
  return Net_RecordScriptsHash(s_record);
}

uint64_t Net_RecordScriptsHash(const SNetScriptRecord& record)
{
  return record.scriptsHash != nullptr ? record.scriptsHash(record.vm) : 0;
}

uint64_t Net_ScriptSettingsHash()
{
  return s_record.settingsHash != nullptr ? s_record.settingsHash(s_record.vm) : 0;
}

uint32_t Net_RaiseScriptEvent(uint32_t event)
{
  return s_record.raiseNetEvent != nullptr ? s_record.raiseNetEvent(s_record.vm, event) : 0;
}

void Net_ScriptModuleNames(std::vector<std::u16string>& loaded, std::vector<std::u16string>& failed)
{
  Net_RecordModuleNames(s_record, loaded, failed);
}

void Net_RecordModuleNames(const SNetScriptRecord& record, std::vector<std::u16string>& loaded,
                           std::vector<std::u16string>& failed)
{
  // Cleared before the entry is tested, so without one the caller gets empty lists and not the
  // names from an earlier call.
  loaded.clear();
  failed.clear();
  if (record.moduleNames != nullptr)
    record.moduleNames(record.vm, loaded, failed);
}
