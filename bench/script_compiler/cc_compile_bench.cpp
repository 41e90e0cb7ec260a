// Compile speed in lines per second: our compiler in process (source to object in memory), the
// zorvcc process on the same file, and gcc -m32 -fsyntax-only and -O0 -c as the yardsticks;
// then our peak memory for one compile and the ratio to the goal (twice gcc -fsyntax-only).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/script_compiler/output/cc_obj_file.h"
#include "host/script_compiler/zorv_cc.h"

namespace
{
const char* const kSource = ZORV_CC_BENCH_SOURCE;

std::string s_text;
double s_lines = 0;
double s_oursRate = 0;
double s_gccSyntaxRate = 0;

void LoadSource()
{
  if (!s_text.empty())
    return;
  std::ifstream in(kSource, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  s_text = text.str();
  s_lines = 0;
  for (const char c : s_text)
    s_lines += c == '\n';
}

bool ReadFile(void*, const char* path, void (*append)(void*, const void*, size_t), void* sink)
{
  if (std::string(path) != kSource)
    return false;
  append(sink, s_text.data(), s_text.size());
  return true;
}

const SZorvCcHost kHost = {nullptr, nullptr, nullptr, ReadFile, nullptr};

// One whole compile to an object in memory; false on any error.
bool CompileOnce(size_t* objectBytes)
{
  SCcState* state = Cc_NewState();
  if (!state)
    return false;
  bool ok = Cc_AddFile(state, kSource) == 0;
  std::string object;
  ok = ok && CcObj_BuildObject(state, object) == 0;
  *objectBytes = object.size();
  Cc_DeleteState(state);
  return ok;
}

void SetRate(benchmark::State& state, double seconds, double* keep)
{
  const double rate = s_lines * double(state.iterations()) / seconds;
  state.counters["lines_per_s"] = rate;
  state.counters["lines"] = s_lines;
  if (keep)
    *keep = rate;
}

void BM_OursInProcess(benchmark::State& state)
{
  LoadSource();
  Cc_SetHost(&kHost);
  size_t objectBytes = 0;
  double seconds = 0;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    if (!CompileOnce(&objectBytes))
    {
      state.SkipWithError("the benchmark source did not compile");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  SetRate(state, seconds, &s_oursRate);
  state.counters["object_bytes"] = double(objectBytes);
}
BENCHMARK(BM_OursInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A shell command run once per iteration, timed from outside (gcc past any compiler cache).
void RunCommand(benchmark::State& state, const std::string& command, double* keep)
{
  LoadSource();
  double seconds = 0;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
    {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  SetRate(state, seconds, keep);
}

void BM_ZorvccProcess(benchmark::State& state)
{
  RunCommand(state, std::string(ZORV_CC_ZORVCC) + " -c '" + kSource + "'", nullptr);
}
BENCHMARK(BM_ZorvccProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_GccSyntaxOnly(benchmark::State& state)
{
  RunCommand(state, std::string("CCACHE_DISABLE=1 gcc -m32 -std=c99 -fsyntax-only '") + kSource + "'",
             &s_gccSyntaxRate);
}
BENCHMARK(BM_GccSyntaxOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_GccO0Object(benchmark::State& state)
{
  RunCommand(state, std::string("CCACHE_DISABLE=1 gcc -m32 -std=c99 -O0 -c -o /dev/null '") + kSource + "'", nullptr);
}
BENCHMARK(BM_GccO0Object)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

long StatusKilobytes(const char* field)
{
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0)
      return std::atol(line.c_str() + key.size());
  return -1;
}

// Peak resident memory of one compile: the high-water mark is reset to what the process holds
// now, then read after the compile (run first, before the benchmarks grow the heap).
long PeakKilobytes()
{
  LoadSource();
  Cc_SetHost(&kHost);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKilobytes("VmRSS");
  size_t bytes = 0;
  if (!CompileOnce(&bytes) || before < 0)
    return -1;
  return StatusKilobytes("VmHWM") - before;
}
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const long peak = PeakKilobytes();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("source: %.0f lines\n", s_lines);
  std::printf("our peak memory for one compile: %ld KiB (resident, above the process's own)\n", peak);
  if (s_oursRate > 0 && s_gccSyntaxRate > 0)
    std::printf("ours / gcc -fsyntax-only: %.2f (goal 2.00)\n", s_oursRate / s_gccSyntaxRate);
  return 0;
}
