// CPU use of the audio plug-in's feeding thread while nothing is written: the device open over a
// silent output whose cursors never move, the process's CPU time over half a second of idling.
// Counter "cpu_percent": CPU time / wall time x 100.
#include "audio_directsound/dsound_device.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <time.h>

namespace
{
class CIdleBuffer final : public CSoundBuffer
{
public:
  bool Play() override { return true; }
  bool Stop() override { return true; }
  bool GetPlaying(bool* playing) override { return *playing = false, true; }
  bool GetCursors(uint32_t* play, uint32_t* write) override { return *play = *write = 0, true; }
  bool SetPosition(uint32_t) override { return true; }
  bool Write(uint32_t, const void*, uint32_t) override { return true; }
  bool SetVolume(int32_t) override { return true; }
};

class CIdleOutput final : public CSoundOutput
{
public:
  std::unique_ptr<CSoundBuffer> CreateBuffer(uint32_t) override { return std::make_unique<CIdleBuffer>(); }
};

double ProcessCpuSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_FeedingThreadIdle(benchmark::State& state)
{
  SDSoundEnv env;
  env.makeOutput = [](int32_t, int32_t, int32_t) -> std::unique_ptr<CSoundOutput>
  { return std::make_unique<CIdleOutput>(); };
  auto device = DSound_Open(env, 16, 48000, 2, 100, 20, 0);
  double cpu = 0, wall = 0;
  for (auto _ : state)
  {
    const double cpuStart = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cpu += ProcessCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  }
  DSound_Close(std::move(device));
  state.counters["cpu_percent"] = wall > 0 ? cpu / wall * 100.0 : 0.0;
}
BENCHMARK(BM_FeedingThreadIdle)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
