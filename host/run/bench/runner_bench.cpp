// Runner figures: the save and load cost of run-ahead for a large machine state, the pacing
// jitter of sleeping to 60 Hz deadlines, the CPU an idle or paused runner uses, and how late the
// frame step presents while the producer runs slow machine frames.
#include "host/run/emu_runner.h"
#include "host/run/frame_step.h"
#include "host/run/frame_step_private.h"

#include "platform/clock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
constexpr uint32_t kBigStateBytes = 20u << 20;

/// A machine whose whole state is one 20 MiB block, copied in and out like a real machine's RAM.
class CBigStateMachine : public CZorvaneMachineBase
{
public:
  bool LoadContent(const uint8_t*, uint64_t, const std::shared_ptr<CZorvaneCDImageBase>&, const char16_t*) override
  {
    m_loaded = true;
    return true;
  }
  uint32_t GetFrameWidth() override { return 4; }
  uint32_t GetFrameHeight() override { return 4; }
  uint32_t GetAudioSampleRate() override { return 48000; }
  uint8_t* GetMemoryBase() override { return m_ram.data(); }
  void Reset() override {}
  bool IsContentLoaded() override { return m_loaded; }
  void SaveState(SMachineStateBuffer* writer, bool) override
  {
    if (writer->position <= writer->capacity && writer->capacity - writer->position >= m_ram.size())
      std::memcpy(writer->data + writer->position, m_ram.data(), m_ram.size());
    writer->position += uint32_t(m_ram.size());
  }
  bool LoadState(SMachineStateBuffer* reader) override
  {
    if (reader->position > reader->capacity || reader->capacity - reader->position < m_ram.size())
      return false;
    std::memcpy(m_ram.data(), reader->data + reader->position, m_ram.size());
    reader->position += uint32_t(m_ram.size());
    return true;
  }
  uint64_t GetFrameNumber() override { return m_frame; }
  void RunFrame() override
  {
    m_ram[m_frame % m_ram.size()]++;
    m_frame++;
    if (m_pfnFrameKind(this) == kMachineFrameShown)
      m_pfnFrameOut(this, m_picture, 2, 2, 0, nullptr, nullptr, false);
  }
  void SetInput(const SMachineInput*, uint32_t) override {}

private:
  std::vector<uint8_t> m_ram = std::vector<uint8_t>(kBigStateBytes, 0x11);
  uint8_t m_picture[16] = {};
  uint64_t m_frame = 0;
  bool m_loaded = false;
};

SMachineApi MakeApi()
{
  SMachineApi api{};
  api.MachineApi_CreateMachine = []() -> CZorvaneMachineBase* { return new CBigStateMachine; };
  api.MachineApi_DestroyMachine = [](CZorvaneMachineBase* machine) { delete machine; };
  api.MachineApi_GetMaxStateSize = []() { return kBigStateBytes + 4096; };
  return api;
}
const SMachineApi g_api = MakeApi();

void BM_RunAheadStep20MiB(benchmark::State& state)
{
  CZorvaneEmuRunner runner(&g_api, 2, 0.0);
  runner.SetMainThreadMode(true);
  runner.LoadContent(nullptr, 0, nullptr, u"big");
  runner.SetRunForwardFrames(int32_t(state.range(0)));
  for (auto _ : state)
  {
    runner.RunFrame();
    runner.PopFrame();
  }
  // One save and one load of the whole state per shown frame.
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kBigStateBytes);
}
BENCHMARK(BM_RunAheadStep20MiB)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

/// Sleeps to 600 deadlines 1000/60 ms apart, as a running frame step paces (a sleep to just
/// before the deadline, then a short yield); reports how late it woke and the processor share the
/// waiting took.
void BM_PacingJitter60Hz(benchmark::State& state)
{
  constexpr int kFrames = 600;
  const double period = Host_GetPacingPeriodMs(nullptr);
  std::vector<double> late;
  double cpuShare = 0;
  for (auto _ : state)
  {
    late.clear();
    const std::clock_t cpuStart = std::clock();
    const double wallStart = Plat_GetTimeMs();
    double deadline = wallStart + period;
    for (int i = 0; i < kFrames; i++, deadline += period)
    {
      Host_SleepUntilDeadline(deadline);
      late.push_back(Plat_GetTimeMs() - deadline);
    }
    cpuShare = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC / (Plat_GetTimeMs() - wallStart);
  }
  state.counters["cpu_share_of_one_core"] = cpuShare;
  std::sort(late.begin(), late.end());
  double sum = 0;
  for (double value : late)
    sum += value;
  state.counters["mean_late_ms"] = sum / double(late.size());
  state.counters["p99_late_ms"] = late[size_t(std::ceil(0.99 * double(late.size()))) - 1];
}
BENCHMARK(BM_PacingJitter60Hz)->Iterations(1)->Unit(benchmark::kMillisecond);

/// CPU time an idle runner takes over one second of wall time: paused with content, and with no
/// content at all. A figure near 0 means the producer sleeps.
void BM_IdleRunnerCpu(benchmark::State& state)
{
  CZorvaneEmuRunner runner(&g_api, 2, 8.0);
  if (state.range(0) == 1)
  {
    runner.SetStartPaused(true);
    runner.LoadContent(nullptr, 0, nullptr, u"big");
  }
  double cpuShare = 0;
  for (auto _ : state)
  {
    const std::clock_t cpuStart = std::clock();
    const double wallStart = Plat_GetTimeMs();
    Plat_SleepMs(1000.0);
    const double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    cpuShare = cpuMs / (Plat_GetTimeMs() - wallStart);
  }
  state.counters["cpu_share_of_one_core"] = cpuShare;
}
BENCHMARK(BM_IdleRunnerCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
/// A machine whose every frame takes 15 ms, as a heavy scene does; it holds the runner's machine
/// lock for all of it when frames run on the producer.
class CSlowFrameMachine : public CZorvaneMachineBase
{
public:
  bool LoadContent(const uint8_t*, uint64_t, const std::shared_ptr<CZorvaneCDImageBase>&, const char16_t*) override
  {
    m_loaded = true;
    return true;
  }
  uint32_t GetFrameWidth() override { return 2; }
  uint32_t GetFrameHeight() override { return 2; }
  uint32_t GetAudioSampleRate() override { return 48000; }
  uint8_t* GetMemoryBase() override { return m_picture; }
  void Reset() override {}
  bool IsContentLoaded() override { return m_loaded; }
  void SaveState(SMachineStateBuffer*, bool) override {}
  bool LoadState(SMachineStateBuffer*) override { return false; }
  uint64_t GetFrameNumber() override { return m_frame; }
  void RunFrame() override
  {
    Plat_SleepMs(15.0);
    m_frame++;
    m_pfnFrameOut(this, m_picture, 2, 2, 0, nullptr, nullptr, false);
  }
  void SetInput(const SMachineInput*, uint32_t) override {}

private:
  uint8_t m_picture[16] = {};
  uint64_t m_frame = 0;
  bool m_loaded = false;
};

SMachineApi MakeSlowApi()
{
  SMachineApi api{};
  api.MachineApi_CreateMachine = []() -> CZorvaneMachineBase* { return new CSlowFrameMachine; };
  api.MachineApi_DestroyMachine = [](CZorvaneMachineBase* machine) { delete machine; };
  return api;
}
const SMachineApi g_slowApi = MakeSlowApi();

/// 120 frame steps paced to 60 Hz while the producer runs 15 ms machine frames: how long each step
/// takes from its start to the present (its runner stages: menu pause, the paused-audio check, the
/// main-thread frame, the machine's settings, taking and showing the frame). Every wait for the
/// machine lock that a running frame holds shows up here.
void BM_PresentLatenessSlowProducerFrame(benchmark::State& state)
{
  constexpr int kSteps = 120;
  CZorvaneEmuRunner runner(&g_slowApi, 2, 8.0);
  runner.LoadContent(nullptr, 0, nullptr, u"slow");
  const double period = Host_GetPacingPeriodMs(nullptr);
  std::vector<double> late;
  for (auto _ : state)
  {
    late.clear();
    double deadline = Plat_GetTimeMs() + period;
    for (int i = 0; i < kSteps; i++, deadline += period)
    {
      Host_SleepUntilDeadline(deadline);
      const double start = Plat_GetTimeMs();
      SFrameStepContext ctx;
      ctx.runner = &runner;
      FrameStep_ApplyMenuPause(ctx);
      FrameStep_StopAudioWhilePaused(&runner);
      FrameStep_RunMainThreadFrame(&runner);
      FrameStep_ApplyMachineSettings(&runner);
      FrameStep_TakeAndShowFrame(&runner);
      late.push_back(Plat_GetTimeMs() - start);
    }
  }
  std::sort(late.begin(), late.end());
  double sum = 0;
  for (double value : late)
    sum += value;
  state.counters["mean_late_ms"] = sum / double(late.size());
  state.counters["p90_late_ms"] = late[size_t(std::ceil(0.90 * double(late.size()))) - 1];
  state.counters["max_late_ms"] = late.back();
}
BENCHMARK(BM_PresentLatenessSlowProducerFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
