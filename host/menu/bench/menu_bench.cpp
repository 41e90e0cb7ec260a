// Menu figures: building the menu from the embedded definition with the real strings (ms, and
// the bytes allocated while building), and one frame of the menu with the Video directory open
// (µs per frame), with the allocations per steady-state frame counted (the "allocs" counter
// should read 0) and the sprite-list calls per frame (1: one batch); and one frame of the binding
// editor's panel with 51 input rows of 4 pairs each (µs per frame, allocations, glyphs).
#include "host/menu/menu.h"
#include "host/menu/bench/menu_bench_support.h"

#include "host/config/bindings.h"
#include "host/menu/menu_binds_editor.h"
#include "host/plugins/host_state.h"

#include "base/utf.h"
#include "bench/support/counting_new.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_menu.h"
#include "host/text/text_system.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <filesystem>

namespace
{
// Times the menu through its ordinary entry points, with stub plug-in records in place of real
// ones. The build benchmark makes and destroys a menu in each pass; the two frame benchmarks keep
// one menu, attach it to a front end and drive it with a made-up clock, refreshing the visible
// nodes and then drawing. They all reset g_Settings first and share one text system, and the
// binding benchmark also fills global binding state that it must put back.
std::unique_ptr<CZorvaneMenu> MakeMenu()
{
  SMenuSource source;
  // With `machine` left null this means no machine, so a loaded plug-in cannot change the tree
  // being measured.
  source.useHostMachine = false;
  return std::make_unique<CZorvaneMenu>(MenuBench_Strings(), source);
}

void BM_BuildMenu(benchmark::State& state)
{
  Config_GetDefaultSettings(g_Settings);
  // The first call loads the strings and keeps them; making it here leaves that work out of the
  // timed loop and the byte count.
  MenuBench_Strings();
  size_t bytes = 0;
  for (auto _ : state)
  {
    const size_t before = mallinfo2().uordblks;
    auto menu = MakeMenu();
    // Read while the menu is still alive, so this is what the finished menu holds; memory freed
    // again during the build is not in it. The last pass's figure is reported.
    bytes = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(menu.get());
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_BuildMenu)->Unit(benchmark::kMillisecond);

void BM_FrameWithVideoOpen(benchmark::State& state)
{
  Config_GetDefaultSettings(g_Settings);
  // A video record that takes the draw calls and counts the sprite lists.
  static uint64_t s_spriteLists = 0;
  SZorvanePluginRecord video{};
  video.VideoPlugin_GetUISize = [](float* w, float* h) {
    *w = 640.0f;
    *h = 480.0f;
  };
  video.VideoPlugin_DrawSpriteList = [](const SDrawChar*, uint32_t) { ++s_spriteLists; };
  FrontEnd_SetMenuOps(nullptr);
  CZorvaneFrontEnd frontEnd(nullptr);
  auto menu = MakeMenu();
  frontEnd.m_menu = menu.get();
  // The first row of the Video directory is selected.
  const SMenuNode& root = menu->nodes[size_t(menu->rootNode)];
  // Taken by position, so the definition's root must keep Video as its second child.
  const SMenuNode& videoDir = menu->nodes[root.children[1]];
  menu->currentNode = int32_t(videoDir.children[0]);
  double now = 1000.0;
  auto frame = [&] {
    // The clock moves by the same 16 that is passed as the frame delta, so both agree.
    now += 16.0;
    frontEnd.m_uiClock.store(now);
    // Must come before the draw, since it collects the visible nodes and open path for this frame
    // time.
    Menu_RefreshVisibleNodes(*menu, now);
    Menu_UpdateDraw(*menu, &video, MenuBench_Strings(), frontEnd, kUIFlag_MenuShown, 0, 0, 1.0f, now, 16.0, 1.0f);
  };
  // Unmeasured frames let fades settle and reused buffers reach their size; the clock then stands
  // at 1000 + 200 * 16 = 4200.
  for (int i = 0; i < 200; ++i)
    frame();
  // Drops the warm-up's calls, and those of an earlier run, as the counter is static.
  s_spriteLists = 0;
  const uint64_t before = Bench_AllocationCount();
  for (auto _ : state)
    frame();
  state.counters["allocs"] = double(Bench_AllocationCount() - before) / double(state.iterations());
  state.counters["items"] = double(menu->drawList.size());
  state.counters["sprite_lists"] = double(s_spriteLists) / double(state.iterations());
  // The menu is destroyed before the front end, which must not be left pointing at it.
  frontEnd.m_menu = nullptr;
}
BENCHMARK(BM_FrameWithVideoOpen)->Unit(benchmark::kMicrosecond);

void BM_BindingPanelFrame(benchmark::State& state)
{
  Config_GetDefaultSettings(g_Settings);
  g_CmdLine.devMode = true;
  static SZorvanePluginRecord input{};
  input.InputPlugin_GetBindingName = [](char16_t out[4096], const SInputBinding* b) {
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "Key %d", b->code);
    // The + 1 copies the terminator too: "Key 204" has n = 7, so 8 characters are widened.
    std::copy(text, text + n + 1, out);
    return true;
  };
  SBindEnv env;
  env.getInputPlugin = [] { return static_cast<const SZorvanePluginRecord*>(&input); };
  Bind_SetEnv(env);
  g_BindTables[0].inputs.assign(kBindRowCount, SEmuInputBinds{});
  int32_t code = 1;
  for (SEmuInputBinds& row : g_BindTables[0].inputs)
  {
    for (int k = 0; k < 4; ++k)
    {
      SBindingPair& pair = row.pairs.emplace_back();
      // Both halves start unset and only the base becomes a key, so no pair has a modifier.
      pair.base = pair.modifier = Bind_Unset();
      pair.base.isKey = 1;
      // Codes run on across rows, giving each pair its own label: the third row gets 9 to 12, and
      // 51 rows end at 204.
      pair.base.code = code++;
    }
  }
  static uint64_t s_glyphs = 0;
  SZorvanePluginRecord video{};
  video.VideoPlugin_GetUISize = [](float* w, float* h) {
    *w = 640.0f;
    *h = 480.0f;
  };
  // Adds up glyphs, not calls, unlike the Video benchmark.
  video.VideoPlugin_DrawSpriteList = [](const SDrawChar*, uint32_t count) { s_glyphs += count; };
  video.VideoPlugin_DrawPolyline = [](const float (*)[3], uint32_t, const float*, const float*, float, float, float,
                                      float) {};
  FrontEnd_SetMenuOps(nullptr);
  CZorvaneFrontEnd frontEnd(MenuBench_Strings());
  frontEnd.m_uiWidth = 640.0f;
  frontEnd.m_uiHeight = 480.0f;
  // A minimal tree, one directory holding the editor's row, so the panel makes up nearly all of
  // the frame.
  const std::string definition = R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[
    {"Text":"STR_INPUTDEVICE","ItemType":"Directory","ContextualIndex":0,"Children":[
      {"Text":"STR_INPUT_DEFINEBUTTONS","ItemType":"BindsMenu"}]}]}}})";
  SMenuSource source;
  source.definition = &definition;
  source.useHostMachine = false;
  CZorvaneMenu menu(MenuBench_Strings(), source);
  frontEnd.m_menu = &menu;
  const SMenuNode& dir = menu.nodes[menu.nodes[size_t(menu.rootNode)].children[0]];
  menu.currentNode = int32_t(dir.children[0]);
  auto* editor = dynamic_cast<CZorvaneMenuBindsMenuHandler*>(menu.nodes[size_t(menu.currentNode)].handler.get());
  // Opens the panel by setting its state directly, without an input step.
  editor->m_open = true;
  editor->m_openFactor = 1.0f;
  double now = 1000.0;
  auto frame = [&] {
    now += 16.0;
    frontEnd.m_uiClock.store(now);
    Menu_RefreshVisibleNodes(menu, now);
    Menu_UpdateDraw(menu, &video, MenuBench_Strings(), frontEnd, kUIFlag_MenuShown, 0, 0, 1.0f, now, 16.0, 1.0f);
  };
  for (int i = 0; i < 200; ++i)
    frame();
  s_glyphs = 0;
  const uint64_t before = Bench_AllocationCount();
  for (auto _ : state)
    frame();
  state.counters["allocs"] = double(Bench_AllocationCount() - before) / double(state.iterations());
  state.counters["glyphs"] = double(s_glyphs) / double(state.iterations());
  state.counters["rows"] = double(editor->RowCount());
  frontEnd.m_menu = nullptr;
  // The table, environment and developer mode are global; left as they are, they would carry over
  // into benchmarks run later.
  g_BindTables[0] = {};
  Bind_SetEnv(SBindEnv{});
  g_CmdLine.devMode = false;
}
BENCHMARK(BM_BindingPanelFrame)->Unit(benchmark::kMicrosecond);
} // namespace
