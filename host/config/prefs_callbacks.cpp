// The preference callbacks: stepping with wrap-around and value text, for the built-in
// preferences and for the settings a machine plug-in supplies.
//
// Deliberate changes from the original behaviour:
// - A per-device preference with a contextual index above 15 changes nothing and shows no text
//   (it would address memory past the 16 device records).
// - A label is shown only for a value inside the descriptor's range; any other value shows as
//   "%i" rather than reading past the label table.
#include <string_view>

#include "base/format.h"
#include "host/config/config_private.h"
#include "host/config/prefs_private.h"

namespace
{
// The value a step or text callback works on; null when the contextual index is refused.
void* ValueFor(const SSettingDesc* desc, int contextIndex)
{
  // A zero stride marks one shared value, so the index is ignored and even one above 15 is
  // accepted.
  if (desc->slotStride == 0)
    return desc->value;
  if (contextIndex >= kConfigDeviceCount)
    return nullptr;
  const int device = contextIndex > 0 ? contextIndex : 0;
  // The offset is counted in bytes from the field of device 0. With a stride of 24, index 2 lands
  // 48 bytes further on, at the same field of the third record; a negative index has already
  // become device 0.
  return static_cast<unsigned char*>(desc->value) + device * desc->slotStride;
}

void WriteText(char16_t* out, std::u16string_view text)
{
  Config_CopyFixed(out, kPrefTextSize, text);
}

void WriteAscii(char16_t* out, const char* text)
{
  std::u16string wide;
  // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9, where
  // char is signed.
  for (const char* p = text; *p; ++p)
    wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
  WriteText(out, wide);
}

void WriteInt(char16_t* out, int32_t value)
{
  // The longest value, -2147483648, takes 11 characters and a terminator.
  char text[16];
  Fmt_Format(text, sizeof(text), "%i", value);
  WriteAscii(out, text);
}

void WriteDecimal(char16_t* out, double value)
{
  // Callers pass widened floats. The largest finite one has 39 digits before the point, so sign,
  // point, decimals and terminator still fit.
  char text[64];
  Fmt_Format(text, sizeof(text), "%.02f", value);
  WriteAscii(out, text);
}

// A label key shown through the strings file, or as itself when it has no entry.
void WriteLocalised(char16_t* out, const char16_t* key, const SPrefStrings* strings)
{
  // A null table, a null callback and a null answer all end in the key itself being shown.
  const char16_t* text = strings && strings->getString ? strings->getString(strings->user, key) : nullptr;
  WriteText(out, text ? text : key);
}

void IntNext(const SSettingDesc* desc, int contextIndex)
{
  if (auto* v = static_cast<int32_t*>(ValueFor(desc, contextIndex)))
    *v = Pref_StepInt(*v, desc->intStep, desc->intMin, desc->intMax);
}

void IntPrevious(const SSettingDesc* desc, int contextIndex)
{
  // The step is widened before it is negated, because the negative of the smallest 32-bit integer
  // does not fit in 32 bits.
  if (auto* v = static_cast<int32_t*>(ValueFor(desc, contextIndex)))
    *v = Pref_StepInt(*v, -static_cast<int64_t>(desc->intStep), desc->intMin, desc->intMax);
}

void FloatNext(const SSettingDesc* desc, int contextIndex)
{
  if (auto* v = static_cast<float*>(ValueFor(desc, contextIndex)))
    *v = Pref_StepFloat(*v, desc->floatStep, desc->floatMin, desc->floatMax);
}

void FloatPrevious(const SSettingDesc* desc, int contextIndex)
{
  if (auto* v = static_cast<float*>(ValueFor(desc, contextIndex)))
    *v = Pref_StepFloat(*v, -desc->floatStep, desc->floatMin, desc->floatMax);
}

void TextFloat(char16_t* out, const SSettingDesc* desc, int contextIndex, const SPrefStrings*)
{
  const auto* v = static_cast<const float*>(ValueFor(desc, contextIndex));
  if (v)
    WriteDecimal(out, *v);
  else
    WriteText(out, u"");
}
} // namespace

// Wraps rather than clamps. In 0..99, 99 plus 1 gives 0 and 0 minus 1 gives 99. An overshoot is
// not carried over: in 0..48000 with step 100, 47950 goes to 0. A value that starts outside the
// range is brought back to one of its ends unless the step itself lands inside.
int32_t Pref_StepInt(int32_t value, int64_t step, int32_t lo, int32_t hi)
{
  const int64_t next = value + step;
  if (next < lo)
    return hi;
  if (next > hi)
    return lo;
  return static_cast<int32_t>(next);
}

// Both bounds can be reached. In 0.5..4.0 with step 0.25, 3.75 goes to 4.0 and the next step wraps
// to 0.5.
float Pref_StepFloat(float value, float step, float lo, float hi)
{
  const float next = value + step;
  if (next < lo)
    return hi;
  if (next > hi)
    return lo;
  return next;
}

// Sets the callbacks alone. The caller must also fill in the value pointer, step and range, which
// the callbacks read at the time of each call.
void Pref_SetIntCallbacks(SSettingDesc& desc, PrefTextFn text)
{
  desc.next = IntNext;
  desc.previous = IntPrevious;
  desc.text = text;
}

void Pref_SetFloatCallbacks(SSettingDesc& desc)
{
  desc.next = FloatNext;
  desc.previous = FloatPrevious;
  desc.text = TextFloat;
}

void Pref_TextInt(char16_t* out, const SSettingDesc* desc, int contextIndex, const SPrefStrings*)
{
  const auto* v = static_cast<const int32_t*>(ValueFor(desc, contextIndex));
  if (v)
    WriteInt(out, *v);
  else
    WriteText(out, u"");
}

void Pref_TextLabel(char16_t* out, const SSettingDesc* desc, int contextIndex, const SPrefStrings* strings)
{
  // The value itself is the index into the labels, so the check starts at 0 and does not consult
  // intMin. In a two-label table 1 shows its label and 2 shows as the number.
  const auto* v = static_cast<const int32_t*>(ValueFor(desc, contextIndex));
  if (!v)
    WriteText(out, u"");
  else if (desc->labels && *v >= 0 && *v <= desc->intMax)
    WriteLocalised(out, desc->labels[*v], strings);
  else
    WriteInt(out, *v);
}

// Machine settings: everything is read through the setting's own record.
namespace
{
// Reads step and limits through the plug-in's pointers on each call, so a changed range takes
// effect without rebuilding the descriptor. If a pointer is null it returns false, leaves the
// outputs alone and no step is made.
bool MachineIntRange(const SMachineSetting* s, int32_t& step, int32_t& lo, int32_t& hi)
{
  if (!s->current || !s->step || !s->minimum || !s->maximum)
    return false;
  step = *static_cast<const int32_t*>(s->step);
  lo = *static_cast<const int32_t*>(s->minimum);
  hi = *static_cast<const int32_t*>(s->maximum);
  return true;
}

// The sign is 1 or -1; the product is formed in 64 bits so that negating any 32-bit step stays in
// range.
void MachineIntStep(const SSettingDesc* desc, int sign)
{
  const SMachineSetting* s = desc->machineSetting;
  int32_t step = 0, lo = 0, hi = 0;
  if (!MachineIntRange(s, step, lo, hi))
    return;
  auto* v = static_cast<int32_t*>(s->current);
  *v = Pref_StepInt(*v, sign * static_cast<int64_t>(step), lo, hi);
}

void MachineIntNext(const SSettingDesc* desc, int)
{
  MachineIntStep(desc, 1);
}

void MachineIntPrevious(const SSettingDesc* desc, int)
{
  MachineIntStep(desc, -1);
}

// Floats of machine settings step in double precision and are stored back as float.
void MachineFloatStep(const SSettingDesc* desc, int sign)
{
  const SMachineSetting* s = desc->machineSetting;
  if (!s->current || !s->step || !s->minimum || !s->maximum)
    return;
  auto* v = static_cast<float*>(s->current);
  // The sum is compared with the limits before it is rounded to float, and wraps like the integer
  // rule.
  const double next = static_cast<double>(*v) + sign * static_cast<double>(*static_cast<const float*>(s->step));
  const double lo = *static_cast<const float*>(s->minimum);
  const double hi = *static_cast<const float*>(s->maximum);
  *v = static_cast<float>(next < lo ? hi : next > hi ? lo : next);
}

void MachineFloatNext(const SSettingDesc* desc, int)
{
  MachineFloatStep(desc, 1);
}

void MachineFloatPrevious(const SSettingDesc* desc, int)
{
  MachineFloatStep(desc, -1);
}

void MachineToggle(const SSettingDesc* desc, int)
{
  // Serves both directions. Any nonzero byte counts as on and becomes 0.
  if (auto* v = static_cast<uint8_t*>(desc->machineSetting->current))
    *v = *v == 0 ? 1 : 0;
}

void MachineIntText(char16_t* out, const SSettingDesc* desc, int, const SPrefStrings* strings)
{
  const SMachineSetting* s = desc->machineSetting;
  if (!s->current)
    return WriteText(out, u"");
  const int32_t v = *static_cast<const int32_t*>(s->current);
  // The nearest label stands for a value outside the options.
  const int32_t index = v < 0 ? 0 : v >= s->labelCount ? s->labelCount - 1 : v;
  // With three labels, 7 uses index 2 and -4 uses index 0. With no labels the index can be -1, so
  // the count has to be tested before the array is read. The numeric fallback shows the real
  // value, not the nearest index.
  if (s->labels && s->labelCount > 0 && s->labels[index])
    WriteLocalised(out, s->labels[index], strings);
  else
    WriteInt(out, v);
}

void MachineFloatText(char16_t* out, const SSettingDesc* desc, int, const SPrefStrings*)
{
  const SMachineSetting* s = desc->machineSetting;
  if (s->current)
    WriteDecimal(out, *static_cast<const float*>(s->current));
  else
    WriteText(out, u"");
}

void MachineToggleText(char16_t* out, const SSettingDesc* desc, int, const SPrefStrings* strings)
{
  // A missing value reads as disabled here, whereas the integer and float texts are left empty.
  const auto* v = static_cast<const uint8_t*>(desc->machineSetting->current);
  WriteLocalised(out, v && *v ? u"STR_ENABLED" : u"STR_DISABLED", strings);
}

// Null gives 0 in the descriptor's copy of the limits; stepping does its own null check and
// refuses instead.
int32_t ReadInt(const void* p)
{
  return p ? *static_cast<const int32_t*>(p) : 0;
}

float ReadFloat(const void* p)
{
  return p ? *static_cast<const float*>(p) : 0.0f;
}
} // namespace

// The descriptor keeps the address of the setting, so the setting must outlive it and stay in
// place.
void Pref_InitMachineDesc(SSettingDesc& desc, const SMachineSetting& setting)
{
  // Types without a case below keep just the setting and value pointers, with null callbacks and
  // size 0.
  desc = SSettingDesc{};
  desc.machineSetting = &setting;
  desc.value = setting.current;
  switch (setting.type)
  {
  case 3:
    desc = {.next = MachineIntNext,
            .previous = MachineIntPrevious,
            .text = MachineIntText,
            .intStep = ReadInt(setting.step),
            .intMin = ReadInt(setting.minimum),
            .intMax = ReadInt(setting.maximum),
            .value = setting.current,
            .size = 4,
            .machineSetting = &setting};
    break;
  case 4:
    desc = {.next = MachineFloatNext,
            .previous = MachineFloatPrevious,
            .text = MachineFloatText,
            .floatStep = ReadFloat(setting.step),
            .floatMin = ReadFloat(setting.minimum),
            .floatMax = ReadFloat(setting.maximum),
            .value = setting.current,
            .size = 4,
            .machineSetting = &setting};
    break;
  case 5:
    // The value is a single byte, hence size 1; reading four would take in its neighbours. Two
    // states need no step, so one callback fills both slots.
    desc = {.next = MachineToggle,
            .previous = MachineToggle,
            .text = MachineToggleText,
            .intStep = 0,
            .intMin = 0,
            .intMax = 1,
            .value = setting.current,
            .size = 1,
            .machineSetting = &setting};
    break;
  default: break;
  }
}
