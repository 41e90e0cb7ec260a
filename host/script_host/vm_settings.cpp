// Script settings and services 54-56 and 240. The list lives in the VM in registration order and
// is shared by all modules; every change sets the dirty flag, so the hash is recomputed only when
// something changed.
#include "host/script_host/vm_settings.h"
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "host/media/host_util.h"

#include <mutex>

// Settings are appended to one vector per VM, and a setting's index there is the number scripts
// use to read or write it. A script first adds a group, whose index belongs to its module, then
// registers settings under that group; an unknown module or group is refused. The script-facing
// registration gathers its arguments from VM memory and hands them to the same function host code
// can call. Changes raise the dirty flag under the settings lock, and the hash function clears it
// after recomputing.
uint32_t VM_AddSetting(CZorvaneVM* vm, uint32_t moduleBase, int32_t group, const std::string& name, int32_t kind,
                       const int32_t* value, const int32_t* minimum, const int32_t* maximum, const int32_t* step)
{
  const SVMModule* m = VM_FindModule(vm, moduleBase);
  if (m == nullptr || group < 0 || static_cast<size_t>(group) >= m->settingGroups.size())
    return 0xFFFFFFFFu;
  std::lock_guard lock(vm->settingsLock);
  vm->settingsDirty = 1;
  const int32_t v = value != nullptr ? *value : 0;
  // The initial value is also stored as the default, which a later reset restores. Group "Video"
  // and name "VSync" give the display name "Video - VSync".
  vm->settings.push_back(SVMSetting{name, m->settingGroups[static_cast<size_t>(group)] + " - " + name, kind,
                                    moduleBase, group, v, v, minimum != nullptr ? *minimum : 0,
                                    maximum != nullptr ? *maximum : 0, step != nullptr ? *step : 0});
  return static_cast<uint32_t>(vm->settings.size() - 1);
}

uint64_t VM_GetSettingsHash(CZorvaneVM* vm)
{
  std::lock_guard lock(vm->settingsLock);
  if (vm->settingsDirty == 0)
    return vm->settingsHash;
  uint64_t hash = 0;
  // XOR makes the result independent of registration order, so modules may register in a different
  // sequence and still match. An empty list hashes to 0. Group, range and step do not take part.
  for (const SVMSetting& s : vm->settings)
  {
    uint64_t h = Host_HashFNV1a64(s.name.data(), s.name.size());
    h = Host_HashFNV1a64Continue(&s.kind, 4, h);
    // Widened with sign before hashing: -1 goes in as eight 0xFF bytes.
    const int64_t value = s.value, defaultValue = s.defaultValue;
    h = Host_HashFNV1a64Continue(&value, 8, h);
    h = Host_HashFNV1a64Continue(&defaultValue, 8, h);
    hash ^= h;
  }
  vm->settingsHash = hash;
  vm->settingsDirty = 0;
  return hash;
}

void VM_ResetSettingsToDefaults(CZorvaneVM* vm)
{
  std::lock_guard lock(vm->settingsLock);
  for (SVMSetting& s : vm->settings)
    s.value = s.defaultValue;
  vm->settingsDirty = 1;
}

namespace
{

int32_t AddSettingGroup(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto name = VMHost_PString(s, p);
  SVMModule* m = VM_FindModule(VMHost_Vm(s), static_cast<uint32_t>(a));
  if (m == nullptr || !name)
    return -1;
  m->settingGroups.emplace_back(*name);
  return static_cast<int32_t>(m->settingGroups.size() - 1);
}

/// The i32 at a descriptor slot's address; null when the slot is 0, nullopt when it lies outside.
std::optional<const int32_t*> SlotValue(SVMCpuState* s, uint32_t address, int32_t& storage)
{
  if (address == 0)
    return nullptr;
  const auto v = VMView_Get<int32_t>(s, address);
  if (!v)
    return std::nullopt;
  storage = *v;
  return &storage;
}

int32_t AddSetting(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  // Words: group, kind, module base, name address, then the addresses of value, minimum, maximum
  // and step.
  uint32_t d[8];
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), d, sizeof(d)))
    return -1;
  const auto name = VMHost_String(s, d[3]);
  int32_t values[4];
  std::optional<const int32_t*> slots[4];
  for (int i = 0; i < 4; ++i)
    slots[i] = SlotValue(s, d[4 + i], values[i]);
  // This tests the optionals, not the pointers inside: address 0 passes and becomes 0 in the
  // setting, while an unreadable address rejects the whole call.
  if (!name || !slots[0] || !slots[1] || !slots[2] || !slots[3])
    return -1;
  // The failure value 0xFFFFFFFF becomes -1 in the cast, matching the other error returns.
  return static_cast<int32_t>(VM_AddSetting(VMHost_Vm(s), d[2], static_cast<int32_t>(d[0]), std::string(*name),
                                            static_cast<int32_t>(d[1]), *slots[0], *slots[1], *slots[2], *slots[3]));
}

int32_t GetSettingValue(SVMCpuState* s, uint8_t* p, int32_t, int32_t b)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  if (b < 0 || static_cast<size_t>(b) >= vm->settings.size())
    return -1;
  const SVMSetting& setting = vm->settings[static_cast<size_t>(b)];
  // A setting without a value leaves the script's cell untouched, yet the call still returns 0.
  if (p != nullptr && setting.kind != kVMSetting_NoValue)
    VMView_Put<int32_t>(s, VMView_AddressOf(s, p), setting.value);
  return 0;
}

int32_t SetSettingValue(SVMCpuState* s, uint8_t* p, int32_t, int32_t b)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  // Taken before the bounds check, since a concurrent registration may grow the vector and move
  // its elements.
  std::lock_guard lock(vm->settingsLock);
  if (b < 0 || static_cast<size_t>(b) >= vm->settings.size())
    return -1;
  vm->settingsDirty = 1;
  SVMSetting& setting = vm->settings[static_cast<size_t>(b)];
  const auto v = p != nullptr ? VMView_Get<int32_t>(s, VMView_AddressOf(s, p)) : std::nullopt;
  // A null or unreadable cell keeps the old value and still returns 0; only a bad index gives -1.
  if (v && setting.kind != kVMSetting_NoValue)
    setting.value = *v;
  return 0;
}

} // namespace

void VMHost_FillSettingServices(VMHostServiceFn* table)
{
  table[54] = AddSettingGroup;
  table[55] = AddSetting;
  table[56] = GetSettingValue;
  table[240] = SetSettingValue;
}
