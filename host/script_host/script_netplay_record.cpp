// Netplay's VM record: the scripts and settings hashes peers compare, the two netplay events and
// the module names the host announces. The reload entry is the program's (host/core).
#include "host/script_host/script_host.h"

#include "host/netplay/net_script_record.h"
#include "host/script_host/vm_settings.h"

#include <mutex>

namespace
{

CZorvaneVM* Vm(void* vm)
{
  return static_cast<CZorvaneVM*>(vm);
}

// Only the netplay events go through this record: anything else would raise a machine or UI
// event from inside the network pass.
uint32_t RaiseNetEvent(void* vm, uint32_t event)
{
  if (event != kVMEvent_NetUpdate && event != kVMEvent_NetScriptData)
    return 0;
  return VM_DispatchEvent(Vm(vm), event, nullptr, 0, 0);
}

void ModuleNames(void* vm, std::vector<std::u16string>& loaded, std::vector<std::u16string>& failed)
{
  std::lock_guard run(Vm(vm)->runLock);
  loaded = Vm(vm)->loadedNames;
  failed = Vm(vm)->failedNames;
}

} // namespace

void Script_FillNetplayRecord(SNetScriptRecord& record, CZorvaneVM* vm)
{
  record.vm = vm;
  record.scriptsHash = [](void* v) { return VM_GetScriptsHash(Vm(v)); };
  record.settingsHash = [](void* v) { return VM_GetSettingsHash(Vm(v)); };
  record.raiseNetEvent = RaiseNetEvent;
  record.moduleNames = ModuleNames;
}
