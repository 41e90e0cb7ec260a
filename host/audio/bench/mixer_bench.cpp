// The host mixer: one 960-frame pull at 48 kHz with 16 looping waves and 4 of them placed in
// space with the built-in impulse-response set; and one 256-point forward plus inverse FFT.
#include "host/audio/audio_sources.h"
#include "host/audio/spatial.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
TAudioBytes Tone(uint32_t samples, double step)
{
  std::shared_ptr<uint8_t[]> bytes(new uint8_t[size_t(samples) * 2]);
  for (uint32_t i = 0; i < samples; ++i)
  {
    const auto v = int16_t(6000 * std::sin(step * i));
    std::memcpy(bytes.get() + 2 * i, &v, 2);
  }
  return bytes;
}

void BM_MixPull960(benchmark::State& state)
{
  Audio_Shutdown();
  Audio_LoadHRIRSet(nullptr, 0, 0);
  for (int i = 0; i < 16; ++i)
  {
    SAudioSpatialParam p;
    p.setIndex = 0;
    p.position[0] = float(std::cos(i));
    p.position[1] = float(std::sin(i));
    Audio_PlayWave(Tone(48000, 0.01 * (i + 1)), 96000, true, i < 4 ? &p : nullptr, 0);
  }
  std::vector<int16_t> out(960 * 2);
  for (auto _ : state)
  {
    AudioMixer_MixSources(out.data(), 960, 48000);
    benchmark::DoNotOptimize(out.data());
  }
  Audio_Shutdown();
}
BENCHMARK(BM_MixPull960)->Unit(benchmark::kMicrosecond);

void BM_Fft256ForwardInverse(benchmark::State& state)
{
  std::vector<float> x(256), y(256);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = float(std::sin(0.3 * double(i)));
  std::vector<TambComplex> bins(129);
  for (auto _ : state)
  {
    FFT_Forward(bins.data(), x.data(), 256);
    FFT_Inverse(y.data(), bins.data(), 256);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_Fft256ForwardInverse)->Unit(benchmark::kMicrosecond);
} // namespace
