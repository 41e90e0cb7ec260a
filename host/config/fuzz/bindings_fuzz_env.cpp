/*
 * Fakes an input plug-in with small callbacks whose answers depend only on their arguments, so
 * equal fuzz input gives equal results. Preparation fills the static plug-in record, installs it
 * through the binding environment and the configuration hooks, then builds the default tables. The
 * exercise pass hands the same record to the device reader, so preparation has to come first.
 */
#include "host/config/fuzz/bindings_fuzz_env.h"

#include <cstring>
#include <vector>

#include "host/config/bindings.h"
#include "host/config/effect_options.h"
#include "host/config/touch_layout.h"

namespace
{
SZorvanePluginRecord s_record{};
// Options hands out pointers into these bytes, so they need static lifetime. Preparation zeroes
// them to keep one run's values out of the next.
uint8_t s_option[2][8] = {};

int32_t ControllerCount()
{
  return 2;
}

int32_t DefaultKey(int32_t index)
{
  return index < 64 ? index : -1;
}

bool StandardBinding(SInputBinding* out, uint32_t element, uint32_t controller)
{
  *out = Bind_Unset();
  out->instance.bytes[0] = static_cast<uint8_t>(controller + 1);
  out->code = static_cast<int32_t>(element);
  // The binding is filled in even when refused; elements 1 to 24 are accepted.
  return element != 0 && element < 25;
}

bool Active(const SInputBinding* b)
{
  return b->code % 2 == 0;
}

bool Analog(float* out, const SInputBinding* b)
{
  *out = b->value * 3.0f;
  return !b->isKey;
}

// Like the real plug-in it refuses unset bindings; some names fill the whole buffer.
bool Name(char16_t out[4096], const SInputBinding* b)
{
  if (b->code < 0)
    return false;
  // Code 127 gives 4095 characters, which with the terminator fill all 4096 units; code 64 gives
  // an empty name.
  const int32_t length = b->code % 64 == 63 ? 4095 : b->code % 64;
  std::fill(out, out + length, u'n');
  out[length] = 0;
  // Multiples of three report failure although the text has been written.
  return b->code % 3 != 0;
}

const SZorvanePluginRecord* GetInput()
{
  return &s_record;
}

bool Options(std::vector<SEffectOptionView>& out)
{
  out.push_back({"A", "float", s_option[0]});
  out.push_back({"B", "bool", s_option[1]});
  return true;
}
} // namespace

void FuzzBindings_Prepare()
{
  s_record.InputPlugin_GetControllerCount = ControllerCount;
  s_record.InputPlugin_GetDefaultKey = DefaultKey;
  s_record.InputPlugin_GetStandardBinding = StandardBinding;
  s_record.InputPlugin_IsBindingActive = Active;
  s_record.InputPlugin_GetBindingAnalog = Analog;
  s_record.InputPlugin_GetBindingName = Name;
  SBindEnv env;
  env.getInputPlugin = GetInput;
  Bind_SetEnv(env);
  SConfigHooks hooks;
  Bind_FillConfigHooks(hooks);
  Config_SetHooks(hooks);
  Config_SetEffectOptionsGetter(Options);
  std::memset(s_option, 0, sizeof(s_option));
  Pref_InitTouchDefaults(g_TouchLayouts);
  Bind_BuildAllDefaultBindings(&s_record);
}

void FuzzBindings_Exercise()
{
  for (int32_t d = 0; d < kBindDeviceCount; d++)
  {
    SMachineInput in{};
    uint64_t menu = 0;
    Bind_ReadDeviceInput(&in, &s_record, d, &menu);
  }
  std::u16string text;
  for (int32_t row = 0; row < kBindRowCount; row++)
    Bind_GetInputBindingText(text, row, 4);
  if (CZorvaneConfig* config = Config_GetCurrent())
    Config_ReadScreenEffectOptions(*config);
}
