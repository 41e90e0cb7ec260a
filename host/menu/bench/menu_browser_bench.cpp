// Browser figures: the time until a folder of 10,000 files is listed (ms, the worker's listing,
// filter and sort included); the stall of probing one plug-in library, per shipped library (ms:
// the plug-in list probes every library on the main thread when the list is first read); and one
// frame of an open list of 10,000 rows (µs per frame: only the ±64/128-row window is laid out,
// so this stays flat as the folder grows).
#include "host/menu/menu.h"
#include "host/menu/bench/menu_bench_support.h"
#include "host/menu/menu_browser_handler.h"
#include "host/menu/menu_file_browser.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/plugins/plugin_loader.h"
#include "host/text/text_system.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

constexpr int kRows = 10000;


// A folder of 10,000 small files with mixed-case names, made once per run and removed at exit.
struct SBigFolder
{
  fs::path path = fs::temp_directory_path() / ("zorv_browser_bench_" + std::to_string(::getpid()));
  SBigFolder()
  {
    fs::create_directories(path);
    for (int i = 0; i < kRows; ++i)
      std::ofstream(path / ((i % 2 ? "Game " : "game ") + std::to_string(i) + (i % 3 ? ".bin" : ".iso")));
  }
  ~SBigFolder()
  {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void BM_ListFolderOf10000FilesUntilReady(benchmark::State& state)
{
  static SBigFolder folder;
  const std::u16string path = folder.path.u16string() + u"/";
  size_t rows = 0;
  for (auto _ : state)
  {
    CZorvaneFileBrowser browser;
    browser.Populate(path.c_str(), u".bin;.iso");
    while (browser.GetState() != kBrowser_Ready)
      std::this_thread::yield();
    rows = browser.GetEntries()->size();
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ListFolderOf10000FilesUntilReady)->Unit(benchmark::kMillisecond);

void BM_ProbePlugin(benchmark::State& state, const std::u16string& path)
{
  bool accepted = false;
  for (auto _ : state)
    accepted = CZorvanePluginLoader::ProbePlugin(path, 0x7F, true);
  state.counters["accepted"] = accepted ? 1.0 : 0.0;
}

// A list source of 10,000 ready file rows.
class CRowsSource : public CZorvaneBrowserInterface
{
public:
  CRowsSource()
  {
    for (int i = 0; i < kRows; ++i)
    {
      SBrowserEntry row;
      row.path = u"/games/Game " + Utf_ToUtf16(std::to_string(i)) + u".bin";
      row.displayStart = 7;
      m_entries.push_back(std::move(row));
    }
  }
  void Populate(const char16_t*, const char16_t*) override {}
  int32_t GetState() override { return kBrowser_Ready; }
  std::vector<SBrowserEntry>* GetEntries() override { return &m_entries; }

private:
  std::vector<SBrowserEntry> m_entries;
};

class CRowsHandler : public CZorvaneMenuBrowserHandler
{
public:
  CRowsHandler() : CZorvaneMenuBrowserHandler(MenuBench_Strings(), "LoadCartROM", nullptr)
  {
    m_pfnGetStartFolder = [](CZorvaneTextSystem*, const char*) { return std::u16string(u"/games"); };
  }
  std::unique_ptr<CZorvaneBrowserInterface> CreateSource() override { return std::make_unique<CRowsSource>(); }
};

void BM_DrawOpenListOf10000Rows(benchmark::State& state)
{
  Config_GetDefaultSettings(g_Settings);
  CZorvaneFrontEnd frontEnd(nullptr);
  SMenuNode node;
  node.index = 3;
  CRowsHandler handler;
  handler.HandleInput(&frontEnd, node, 0, kUIInput_Accept);
  CMenuDrawList rows;
  SMenuDrawContext ctx;
  ctx.node = &node;
  ctx.currentNode = 3;
  ctx.textSystem = MenuBench_Strings();
  ctx.frontEnd = &frontEnd;
  ctx.frameDelta = 16;
  handler.DrawActiveView(rows, ctx);
  handler.m_selected = kRows / 2; // the middle of the list: a full window on both sides
  for (auto _ : state)
  {
    rows.clear();
    handler.DrawActiveView(rows, ctx);
    benchmark::DoNotOptimize(rows.size());
  }
  state.counters["items"] = double(rows.size());
}
BENCHMARK(BM_DrawOpenListOf10000Rows)->Unit(benchmark::kMicrosecond);

// One probe benchmark per library the program ships.
const int kRegistered = [] {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(MenuBench_BuildFolder() / "bin/Plugins", error))
    if (entry.path().extension() == ".so")
      benchmark::RegisterBenchmark(("BM_ProbePlugin/" + entry.path().stem().string()).c_str(), BM_ProbePlugin,
                                   entry.path().u16string())
        ->Unit(benchmark::kMillisecond);
  return 0;
}();
} // namespace
