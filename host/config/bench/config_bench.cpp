// Configuration costs that the user can feel: saving when the menu closes, loading and applying
// at start and on content changes, and the value text the menu draws every frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/prefs.h"
#include "host/media/host_util.h"

namespace
{
// A configuration in a private temporary folder, written once with every default.
class CBenchConfig
{
public:
  CBenchConfig()
  {
    m_dir = std::filesystem::temp_directory_path() / ("zorv_config_bench_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(m_dir);
    SConfigEnv env = Config_StandardEnv();
    env.log = nullptr;
    const std::string dir = m_dir.string();
    env.userDataDir = std::u16string(dir.begin(), dir.end());
    Config_SetEnv(env);
    Config_GetDefaultSettings(g_Settings);
    Config_LoadMainFile();
    Config_Save(*Config_GetCurrent());
  }
  ~CBenchConfig()
  {
    Config_Release();
    std::filesystem::remove_all(m_dir);
  }

private:
  std::filesystem::path m_dir;
};

void BM_SaveEverySetting(benchmark::State& state)
{
  CBenchConfig config;
  for (auto _ : state)
    benchmark::DoNotOptimize(Config_Save(*Config_GetCurrent()));
}
BENCHMARK(BM_SaveEverySetting);

void BM_LoadAndApplyFully(benchmark::State& state)
{
  CBenchConfig config;
  for (auto _ : state)
  {
    Config_LoadMainFile();
    Config_LoadApply(*Config_GetCurrent(), true);
  }
}
BENCHMARK(BM_LoadAndApplyFully);

// One frame of the menu showing every built-in preference's value.
void BM_ValueTextOfAllPreferences(benchmark::State& state)
{
  Config_GetDefaultSettings(g_Settings);
  std::vector<SSettingDesc> descs(Pref_GetBuiltinPrefs().size());
  for (size_t i = 0; i < descs.size(); ++i)
    Pref_InitBuiltinDesc(descs[i], Pref_GetBuiltinPrefs()[i], g_Settings);
  static char16_t text[kPrefTextSize];
  for (auto _ : state)
  {
    for (const SSettingDesc& d : descs)
      d.text(text, &d, 0, nullptr);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ValueTextOfAllPreferences);

// A content load adds to the recent files; a list longer than its limit (one kept from before
// the read limit existed) is trimmed to the newest 50 in that one call.
void BM_RecentFilesAddTrimsAnOverlongList(benchmark::State& state)
{
  std::vector<std::u16string> stored;
  for (int64_t i = 0; i < state.range(0); ++i)
    stored.push_back(u"/games/title" + std::u16string(1, char16_t(u'A' + i % 26)));
  for (auto _ : state)
  {
    state.PauseTiming();
    std::vector<std::u16string> list = stored;
    state.ResumeTiming();
    RecentFiles_Add(list, u"/games/new");
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_RecentFilesAddTrimsAnOverlongList)->Arg(1000)->Arg(100000);
} // namespace
