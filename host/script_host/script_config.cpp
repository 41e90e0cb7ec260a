// The configuration's view of the script settings, and the program's VM pointer.
#include "host/script_host/script_host.h"

#include "host/config/config.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace
{

std::atomic<CZorvaneVM*> s_vm{nullptr};

std::span<SConfigScriptSetting> ConfigSettings()
{
  static std::vector<SConfigScriptSetting> list;
  list.clear();
  CZorvaneVM* vm = s_vm.load();
  if (vm == nullptr)
    return {};
  std::lock_guard lock(vm->settingsLock);
  // A read from the configuration changes values behind the hash's back: mark them changed now.
  vm->settingsDirty = 1;
  for (SVMSetting& s : vm->settings)
    list.push_back(SConfigScriptSetting{s.name.c_str(), s.kind, &s.value});
  return list;
}

} // namespace

CZorvaneVM* Script_GetVm()
{
  return s_vm.load();
}

void Script_SetVm(CZorvaneVM* vm)
{
  s_vm.store(vm);
}

void Script_FillConfigHooks(SConfigHooks& hooks)
{
  hooks.getScriptSettings = ConfigSettings;
}
