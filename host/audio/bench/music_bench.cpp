// Host music: FM synthesiser steps with nine sounding channels, a 28-channel module and MP3
// decoding of a 10 s stream made by sox and lame. Each reports the seconds of audio made per
// second ("x_realtime"); 100 / x_realtime is the share of one core.
#include "host/audio/music/music_sources.h"
#include "host/audio/tests/mod_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// The benchmarks prepare their input before the timed loop, then run a synthesiser or a source
// from memory. Share copies a byte vector into the shared buffer that the module and MP3 sources
// take. Each benchmark ends by telling SetRealTime how many seconds of audio one iteration made.
std::shared_ptr<const uint8_t[]> Share(const std::vector<uint8_t>& bytes)
{
  std::shared_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return copy;
}

void SetRealTime(benchmark::State& state, double secondsPerIteration)
{
  // kIsRate divides the total by the measured time: 50 iterations of 0.02 s that take 0.1 s report
  // 10.
  state.counters["x_realtime"] =
    benchmark::Counter(secondsPerIteration * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FMStep48000(benchmark::State& state)
{
  CZorYM3812 chip;
  for (uint8_t c = 0; c < 9; c++)
  {
    const uint8_t m = uint8_t(YM3812_ModulatorOffset(c));
    for (auto [a, v] : {std::pair{0x20 + m, 0xE1}, {0x23 + m, 0x41}, {0x40 + m, 0x10}, {0x43 + m, 0x00},
                        {0x60 + m, 0xF2}, {0x63 + m, 0xF2}, {0x80 + m, 0x15}, {0x83 + m, 0x15}})
      chip.WriteRegister(uint8_t(a), uint8_t(v));
    chip.WriteRegister(uint8_t(0xC0 + c), 0x0C);
    // The low pitch byte runs from 64 to 200 over the nine channels, so it fits a byte and each
    // channel gets its own pitch.
    chip.WriteRegister(uint8_t(0xA0 + c), uint8_t(0x40 + 17 * c));
    // Written last because it carries the key-on bit: the note starts with its envelope and pitch
    // already set.
    chip.WriteRegister(uint8_t(0xB0 + c), 0x31);
  }
  int32_t sum = 0;
  for (auto _ : state)
  {
    for (int i = 0; i < 48000; i++)
    {
      chip.Step();
      sum += chip.Left();
    }
  }
  benchmark::DoNotOptimize(sum);
  SetRealTime(state, 1.0);
}
BENCHMARK(BM_FMStep48000)->Unit(benchmark::kMillisecond);

void BM_MOD28Channels960(benchmark::State& state)
{
  SModLayout layout;
  layout.signature = "28CH";
  layout.channels = 28;
  SModSampleSpec s;
  // The values stay within -100 to 99, so the cast to int8_t loses nothing.
  for (int i = 0; i < 2000; i++)
    s.data.push_back(int8_t((i * 37) % 200 - 100));
  s.repeatStart = 0;
  s.repeatLength = 2000;
  layout.samples = {s};
  const uint32_t effects[4] = {0x000, 0x448, 0x037, 0xA01};
  // Notes fall on rows 0, 8 and so on to 56, in all 28 channels: 224 cells, with the effects
  // repeating every four channels.
  for (uint32_t row = 0; row < 64; row += 8)
    for (uint32_t ch = 0; ch < 28; ch++)
      layout.cells.push_back({0, row, ch, 214u + 10 * ch, 1, effects[ch % 4]});
  const std::vector<uint8_t> bytes = WriteMod(layout);
  CZorvaneMODSource source(Share(bytes), uint32_t(bytes.size()), true, 0);
  std::vector<int16_t> out(2 * 960);
  for (auto _ : state)
    source.Render(out.data(), 960);
  benchmark::DoNotOptimize(out.data());
  SetRealTime(state, 960.0 / 48000.0);
}
BENCHMARK(BM_MOD28Channels960);

void BM_MP3Decode10s(benchmark::State& state)
{
  const std::string base = "/tmp/zorv_music_bench_" + std::to_string(reinterpret_cast<uintptr_t>(&state));
  const std::string make = "sox -n -r 44100 -c 2 -b 16 " + base + ".wav synth 10 sine 440 sine 1000 vol 0.5 " +
                           "2>/dev/null && lame --quiet -b 192 " + base + ".wav " + base + ".mp3";
  // The commands are joined by &&, so a failure of either one gives a non-zero status and skips
  // the benchmark.
  if (std::system(make.c_str()) != 0)
  {
    state.SkipWithError("sox or lame missing");
    return;
  }
  std::ifstream in(base + ".mp3", std::ios::binary);
  const std::vector<uint8_t> mp3((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream is in memory by now, so both files can go before timing starts.
  std::remove((base + ".wav").c_str());
  std::remove((base + ".mp3").c_str());
  const auto bytes = Share(mp3);
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state)
  {
    // Each iteration decodes from the beginning with a new source, so its construction is part of
    // the measured time.
    CZorvaneMP3Source source(bytes, mp3.size(), false, 0);
    while (!source.IsFinished())
      source.Render(out.data(), 1024);
  }
  SetRealTime(state, 10.0);
}
BENCHMARK(BM_MP3Decode10s)->Unit(benchmark::kMillisecond);

} // namespace
