// Per-frame binding evaluation: one device with keyboard defaults, two controllers' buttons and
// the menu rows' modifier pairs, against an input record whose every fourth binding is held.
#include <benchmark/benchmark.h>

#include "host/config/bindings.h"

namespace
{
SZorvanePluginRecord s_record{};

int32_t ControllerCount()
{
  // Bind_AddDefaultPairs skips devices at or above this count, so only device 0 gets controller
  // pairs.
  return 1;
}

int32_t DefaultKey(int32_t index)
{
  return index;
}

bool StandardBinding(SInputBinding* out, uint32_t element, uint32_t controller)
{
  *out = Bind_Unset();
  out->instance.bytes[0] = static_cast<uint8_t>(controller + 1);
  // Elements 1..16 become codes 0..15; 17..24 share codes 128..131 in twos, so 17 gives code 128
  // with -1 and 18 the same code with 1.
  out->code = element < 17 ? static_cast<int32_t>(element) - 1 : 128 + static_cast<int32_t>(element - 17) / 2;
  out->value = element < 17 ? 0.0f : (element & 1) ? -1.0f : 1.0f;
  return element != 0 && element < 25;
}

bool Active(const SInputBinding* b)
{
  // Modifier element 14 becomes code 13, and 13 & 3 is 1, so the menu rows' modifiers read as not
  // held.
  return (b->code & 3) == 0;
}

bool Analog(float* out, const SInputBinding* b)
{
  *out = b->value * 0.5f;
  return b->code >= 128;
}

bool InputMap(SMachineInputDesc* out, int32_t)
{
  // Keys start at n + 1 because a default key of 0 means none.
  for (uint32_t n = 0; n < kMachineInputMapRows; n++)
    out[n] = {n, n < 29 ? 1u << n : 0, 0, n < 29 ? n + 1 : 0, n < 9 ? n + 1 : 0, 0};
  return true;
}

const SZorvanePluginRecord* GetInput()
{
  return &s_record;
}

void BM_ReadDeviceInput(benchmark::State& state)
{
  s_record.InputPlugin_GetControllerCount = ControllerCount;
  s_record.InputPlugin_GetDefaultKey = DefaultKey;
  s_record.InputPlugin_GetStandardBinding = StandardBinding;
  s_record.InputPlugin_IsBindingActive = Active;
  s_record.InputPlugin_GetBindingAnalog = Analog;
  SBindEnv env;
  env.getInputPlugin = GetInput;
  env.getInputMap = InputMap;
  // Must precede the build, which fetches the input map through this environment.
  Bind_SetEnv(env);
  Bind_BuildAllDefaultBindings(&s_record);
  for (auto _ : state)
  {
    // Cleared every pass, as Bind_ReadDeviceInput requires; menu masks are ORed in, so that word
    // restarts too.
    SMachineInput in{};
    uint64_t menu = 0;
    Bind_ReadDeviceInput(&in, &s_record, 0, &menu);
    benchmark::DoNotOptimize(in);
    benchmark::DoNotOptimize(menu);
  }
}
BENCHMARK(BM_ReadDeviceInput);
} // namespace

BENCHMARK_MAIN();
