// The front end's VM record: how a script menu's close callback reaches the VM, the generation
// that tells a callback stored before a reset from a live one, and what the menu's generated rows
// read and step (VM memory, the script settings) under the VM's own locks.
#include "host/script_host/script_host.h"

#include "host/frontend/frontend_script_vm.h"
#include "host/script_host/vm_settings.h"

#include <mutex>

namespace
{

uint32_t Call(void* vm, uint32_t function, const void* args, uint32_t argBytes)
{
  return VM_CallFunction(static_cast<CZorvaneVM*>(vm), function, args, argBytes, nullptr);
}

uint64_t Generation(void* vm)
{
  return static_cast<CZorvaneVM*>(vm)->generation.load();
}

CZorvaneVM* Of(void* vm)
{
  return static_cast<CZorvaneVM*>(vm);
}

uint8_t* Memory(void* vm, uint32_t* size)
{
  CZorvaneVM* v = Of(vm);
  const bool present = v->memory.base != nullptr && v->memSize <= v->memory.size;
  *size = present ? v->memSize : 0;
  return present ? v->memory.base : nullptr;
}

uint32_t SettingCount(void* vm)
{
  std::lock_guard lock(Of(vm)->settingsLock);
  return uint32_t(Of(vm)->settings.size());
}

bool GetSetting(void* vm, uint32_t index, SFrontEndVMSetting* out)
{
  std::lock_guard lock(Of(vm)->settingsLock);
  const std::vector<SVMSetting>& settings = Of(vm)->settings;
  if (index >= settings.size())
    return false;
  const SVMSetting& s = settings[index];
  out->name = s.name;
  out->displayName = s.displayName;
  out->kind = s.kind;
  out->value = s.value;
  out->defaultValue = s.defaultValue;
  out->minimum = s.minimum;
  out->maximum = s.maximum;
  out->step = s.step;
  return true;
}

bool SetSettingValue(void* vm, uint32_t index, int32_t value)
{
  std::lock_guard lock(Of(vm)->settingsLock);
  std::vector<SVMSetting>& settings = Of(vm)->settings;
  if (index >= settings.size())
    return false;
  settings[index].value = value;
  // The digest peers compare covers the values: it is computed again on the next ask.
  Of(vm)->settingsDirty = 1;
  return true;
}

void ResetSettings(void* vm)
{
  VM_ResetSettingsToDefaults(Of(vm));
}

void SettingsLock(void* vm, bool enter)
{
  if (enter)
    Of(vm)->settingsLock.lock();
  else
    Of(vm)->settingsLock.unlock();
}

void RunLock(void* vm, bool enter)
{
  if (enter)
    Of(vm)->runLock.lock();
  else
    Of(vm)->runLock.unlock();
}

} // namespace

void Script_FillFrontEndRecord(SFrontEndScriptVM& record, CZorvaneVM* vm)
{
  record.vm = vm;
  record.call = Call;
  record.generation = Generation;
  record.memory = Memory;
  record.settingCount = SettingCount;
  record.getSetting = GetSetting;
  record.setSettingValue = SetSettingValue;
  record.resetSettings = ResetSettings;
  record.settingsLock = SettingsLock;
  record.runLock = RunLock;
}
