// Resampler throughput per converter kind: one 60 Hz frame of 44.1 kHz stereo (735 frames)
// stretched to 48 kHz (800 frames), per iteration.
#include "host/audio/resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<int16_t> MakeFrame()
{
  std::vector<int16_t> v(1470);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = int16_t(12000 * std::sin(double(i / 2) * 0.06));
  return v;
}

// Modes 0-2 run a block resampler; 3 (sinc medium) and 4 (sinc best) the libsamplerate stream.
void BM_ResampleFrame(benchmark::State& state)
{
  const int32_t mode = int32_t(state.range(0));
  const std::vector<int16_t> in = MakeFrame();
  std::vector<int16_t> out(1600);
  CResampleStream stream;
  for (auto _ : state)
  {
    Audio_Resample(stream, mode, false, out.data(), 1600, in.data(), 1470);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 800);
  static const char* const kNames[] = {"nearest", "linear", "cubic", "sinc medium", "sinc best"};
  state.SetLabel(kNames[mode]);
}
BENCHMARK(BM_ResampleFrame)->DenseRange(0, 4);
} // namespace
