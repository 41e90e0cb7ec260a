// Filling the script settings directory: 300 settings in the VM (through a plain VM record), of
// which the default 256 reserved rows take 254, then the spacer and the reset row (µs per fill,
// with the rows emptied again before the next).
#include "host/menu/menu.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/menu/menu_dyn_dir.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
std::vector<SFrontEndVMSetting> s_settings;

uint32_t Count(void*)
{
  return uint32_t(s_settings.size());
}

bool Get(void*, uint32_t index, SFrontEndVMSetting* out)
{
  if (index >= s_settings.size())
    return false;
  *out = s_settings[index];
  return true;
}

void BM_FillScriptSettings(benchmark::State& state)
{
  Config_GetDefaultSettings(g_Settings);
  s_settings.clear();
  for (int i = 0; i < 300; ++i)
  {
    SFrontEndVMSetting& s = s_settings.emplace_back();
    s.name = "Module setting number " + std::to_string(i);
    s.kind = i % 3;
    s.maximum = 100;
    s.step = 1;
  }
  SFrontEndScriptVM vm;
  vm.settingCount = Count;
  vm.getSetting = Get;
  FrontEnd_SetScriptVM(&vm);
  SMenuSource source;
  source.useHostMachine = false;
  CZorvaneMenu menu(nullptr, source);
  CZorvaneMenuDynDirHandler* dir = nullptr;
  int32_t index = -1;
  for (const SMenuNode& node : menu.nodes)
    if (auto* d = dynamic_cast<CZorvaneMenuDynDirHandler*>(node.handler.get());
        d && d->m_provider == kMenuProvider_ScriptSettings)
      dir = d, index = node.index;
  if (dir == nullptr)
  {
    state.SkipWithError("no script settings directory");
    return;
  }
  int32_t rows = 0;
  for (auto _ : state)
  {
    rows = dir->Populate(nullptr, menu.nodes[size_t(index)]);
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = double(rows);
  FrontEnd_SetScriptVM(nullptr);
}
BENCHMARK(BM_FillScriptSettings)->Unit(benchmark::kMicrosecond);
} // namespace
