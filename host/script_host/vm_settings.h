// Script settings: switches, integers and floating-point values that modules register, that the
// menu shows and the configuration file stores, and whose hash netplay peers compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZorvaneVM;

enum : int32_t
{
  kVMSetting_Switch = 0,
  kVMSetting_Integer = 1,
  kVMSetting_Float = 2, ///< value words hold f32 bits
  kVMSetting_NoValue = 3,
};

struct SVMSetting
{
  std::string name;
  std::string displayName; ///< the owner's group name, " - ", the name
  int32_t kind;
  uint32_t ownerBase;
  int32_t group;
  int32_t value;
  int32_t defaultValue;
  int32_t minimum, maximum, step;
};

/// Adds a setting to the module at moduleBase (each pointer may be null: the field is 0); its
/// index, or 0xFFFFFFFF for an unknown module or group. Takes the settings lock.
uint32_t VM_AddSetting(CZorvaneVM* vm, uint32_t moduleBase, int32_t group, const std::string& name, int32_t kind,
                       const int32_t* value, const int32_t* minimum, const int32_t* maximum, const int32_t* step);
/// XOR over the settings of FNV-1a 64 of name, kind, value and default; cached until a change.
uint64_t VM_GetSettingsHash(CZorvaneVM* vm);
/// Sets every value to its default. Takes the settings lock.
void VM_ResetSettingsToDefaults(CZorvaneVM* vm);
