// User-preference descriptors: the menu's view of the settings. Each PrefName has a descriptor
// with step callbacks (which wrap to the opposite end of the range) and a value-text callback.
// The 158 built-in preferences are one table here; the menu builds its descriptors from it and
// adds one generated descriptor per machine setting.
#pragma once

#include <cstdint>
#include <span>

#include "host/config/config.h"

struct SSettingDesc;

/// Localised text lookup. getString returns null for a key without an entry (the key is shown).
struct SPrefStrings
{
  void* user = nullptr;
  const char16_t* (*getString)(void* user, const char16_t* key) = nullptr;
};

/// Size of the text buffer handed to a value-text callback, in UTF-16 units.
inline constexpr int kPrefTextSize = 4096;

/// Steps the value. `contextIndex` is the menu item's inherited contextual index: per-device
/// preferences act on device max(0, index); an index above 15 is refused (nothing changes).
using PrefStepFn = void (*)(const SSettingDesc* desc, int contextIndex);
/// Writes the value as terminated text into `out` (kPrefTextSize units). `strings` may be null.
using PrefTextFn = void (*)(char16_t* out, const SSettingDesc* desc, int contextIndex, const SPrefStrings* strings);

/// One preference as the menu sees it.
struct SSettingDesc
{
  PrefStepFn next = nullptr;     ///< Right input.
  PrefStepFn previous = nullptr; ///< Left input.
  PrefTextFn text = nullptr;
  const char16_t* const* labels = nullptr; ///< Label keys of values intMin..intMax, or null.
  float floatStep = 0, floatMin = 0, floatMax = 0;
  int32_t intStep = 0, intMin = 0, intMax = 0;
  void* value = nullptr;  ///< The live setting; for per-device preferences the field of device 0.
  int32_t size = 0;       ///< Bytes of the value: 4, or 1 for machine toggles.
  int32_t slotStride = 0; ///< 24 for per-device preferences, else 0.
  const SMachineSetting* machineSetting = nullptr;
  /// For a value that is not plain memory (a script setting, kept by the script VM under its own
  /// lock): the touch slider reads and writes it through these instead of `value`. Null: `value`
  /// is the live setting.
  double (*load)(const SSettingDesc* desc) = nullptr;
  void (*store)(const SSettingDesc* desc, double value) = nullptr;
};

enum class EPrefKind : uint8_t
{
  Integer, ///< "%i"
  Choice,  ///< label of the value
  Toggle,  ///< "STR_DISABLED" / "STR_ENABLED"
  Decimal, ///< "%.02f"
};

/// One row of the built-in table. `key` names the stored setting in the key table (it also
/// gives the value's place and, for per-device keys, the stride).
struct SPrefDef
{
  const char* prefName = nullptr;
  const char* key = nullptr;
  EPrefKind kind = EPrefKind::Integer;
  std::span<const char16_t* const> labels = {}; ///< Choice only; range 0..size-1.
  int32_t intStep = 1, intMin = 0, intMax = 0;
  float floatStep = 0, floatMin = 0, floatMax = 0;
};

/// The 158 built-in preferences, in registration order.
std::span<const SPrefDef> Pref_GetBuiltinPrefs();

/// Fills `desc` for a built-in row, pointing into `settings` (g_Settings for the menu).
/// False when the row names no key of the key table.
bool Pref_InitBuiltinDesc(SSettingDesc& desc, const SPrefDef& def, SZorvaneSettings& settings);

/// Fills `desc` for a machine setting: types 3, 4 and 5 get the generic callbacks, any other
/// type an empty descriptor (no callbacks: nothing to show or step).
void Pref_InitMachineDesc(SSettingDesc& desc, const SMachineSetting& setting);

/// The step rules, exposed for the machine callbacks and tests. Integers are computed in
/// 64 bits; a result below lo becomes hi and above hi becomes lo.
int32_t Pref_StepInt(int32_t value, int64_t step, int32_t lo, int32_t hi);
float Pref_StepFloat(float value, float step, float lo, float hi);
