// Text system figures: building the font cache for the shipped strings and for 2,000 glyphs of
// DejaVu Sans (ms), loading a built cache (ms), and laying out a 100-glyph line with markup and
// wrapping (ns), with the allocations per steady-state layout counted (the "allocs" counter should
// read 0; the benchmark library's own few allocations around the loop show as a tiny fraction).
#include "host/text/font_cache.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"

#include "base/utf.h"
#include "bench/support/counting_new.h"
#include "host/core/log.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace
{

namespace fs = std::filesystem;

// A program folder with one strings file, removed at exit.
struct STempStrings
{
  fs::path dir;
  explicit STempStrings(const std::u16string& text)
  {
    static int s_next = 0;
    dir = fs::temp_directory_path() / ("zorv_text_bench_" + std::to_string(getpid()) + "_" + std::to_string(s_next++));
    fs::create_directories(dir / "Strings");
    std::ofstream(dir / "Strings" / "strings_en.txt", std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
  }
  ~STempStrings() { fs::remove_all(dir); }
  std::unique_ptr<CZorvaneTextSystem> Make() const
  {
    return std::make_unique<CZorvaneTextSystem>(Utf_ToUtf16(dir.string() + "/"), u"Strings/strings_en.txt", u"",
                                                STextSysEnv{});
  }
};

std::u16string ShippedStrings()
{
  const char* bin = std::getenv("ZORV_BIN_DIR");
  std::string path = std::string(bin != nullptr ? bin : "bin") + "/Strings/strings_en.txt";
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
}

// A strings file whose one value holds 2,000 characters DejaVu Sans covers (Latin, Greek, Cyrillic,
// punctuation and symbols), each once.
std::u16string TwoThousandGlyphs()
{
  std::u16string value;
  // With the 162 units every cache holds, 1,838 more make 2,000.
  for (char16_t c = 0x100; value.size() < 1838 && c < 0x2800; ++c)
    if (c < 0x370 || (c >= 0x391 && c < 0x530) || c >= 0x1E00)
      value.push_back(c);
  return u"\uFEFFLOC_SETTING_FONT \"DejaVu Sans\"\nSTR_ALL \"" + value + u"\"\n";
}

void BuildCache(benchmark::State& state, const std::u16string& text)
{
  Log_SetConsoleSink([](int32_t, const char*, const char*) {});
  STempStrings strings(text);
  auto textSys = strings.Make();
  std::vector<uint8_t> file;
  for (auto _ : state)
  {
    FontCache_Build(*textSys, file);
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["glyphs"] = double(FontCache_GlyphSet(*textSys).size());
}

void BM_BuildShippedStrings(benchmark::State& state)
{
  BuildCache(state, ShippedStrings());
}
BENCHMARK(BM_BuildShippedStrings)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildTwoThousandGlyphs(benchmark::State& state)
{
  BuildCache(state, TwoThousandGlyphs());
}
BENCHMARK(BM_BuildTwoThousandGlyphs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadBuiltCache(benchmark::State& state)
{
  Log_SetConsoleSink([](int32_t, const char*, const char*) {});
  STempStrings strings(ShippedStrings());
  strings.Make(); // builds and writes the cache
  for (auto _ : state)
    benchmark::DoNotOptimize(strings.Make());
}
BENCHMARK(BM_LoadBuiltCache)->Unit(benchmark::kMillisecond);

void BM_LayoutLineWithMarkup(benchmark::State& state)
{
  Log_SetConsoleSink([](int32_t, const char*, const char*) {});
  STempStrings strings(ShippedStrings());
  auto textSys = strings.Make();
  std::u16string line = u"***(color=[1.0,0.8,0.2])*The quick brown fox***(color=default)* jumps over the lazy "
                        u"dog ***(scale=0.8)*while 0123456789 glyphs wrap";
  uint32_t count = 0;
  TextSys_LayoutText(*textSys, &count, line.c_str(), nullptr, 0, 0, 0, 0, 1, 1, 0, 300); // grows the buffers
  uint64_t before = Bench_AllocationCount();
  for (auto _ : state)
    benchmark::DoNotOptimize(TextSys_LayoutText(*textSys, &count, line.c_str(), nullptr, 0, 2, 0, 0, 1, 1, 0, 300));
  state.counters["allocs"] = double(Bench_AllocationCount() - before) / double(state.iterations());
  state.counters["records"] = double(count);
}
BENCHMARK(BM_LayoutLineWithMarkup);

} // namespace

BENCHMARK_MAIN();
