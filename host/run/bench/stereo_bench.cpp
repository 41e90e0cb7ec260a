// Stereo composition per mode at the machine's 320x240 and at 1280x960, bands on the job pool.
#include "host/config/config_settings.h"
#include "host/run/stereo_compose.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// Times Host_ComposeAnaglyph on two buffers of random bytes, four per pixel, once for each pairing
// of a filter mode and a picture width. The mode and the colour weights travel through g_Settings,
// so they are set before the timed loop starts.
void BM_ComposeStereo(benchmark::State& state)
{
  const auto width = static_cast<uint32_t>(state.range(1));
  const uint32_t height = width * 3 / 4;
  // The fixed seed gives each run the same bytes, so timings are compared on equal input.
  std::mt19937 random(7);
  std::vector<uint8_t> left(size_t{width} * height * 4), right(left.size());
  for (size_t i = 0; i < left.size(); ++i)
  {
    left[i] = static_cast<uint8_t>(random());
    right[i] = static_cast<uint8_t>(random());
  }
  g_Settings.Video.AnaFilter = static_cast<int32_t>(state.range(0));
  g_Settings.Video.LeftRed = 1.0f;
  g_Settings.Video.RightGreen = g_Settings.Video.RightBlue = 1.0f;
  for (auto _ : state)
  {
    uint32_t w = width;
    benchmark::DoNotOptimize(Host_ComposeAnaglyph(w, height, left.data(), right.data()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}
BENCHMARK(BM_ComposeStereo)
    ->ArgsProduct({{0, 1, 3, 8, 9}, {320, 1280}})
    ->ArgNames({"mode", "width"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
