// Script compiler output speed. Figures to watch: one script's whole build (the runtime object
// through ZorvCC_BuildRuntime, then the module through ZorvCC_CompileModule) in ms; module
// output of a generated source (functions, initialized data with addresses, exports) in lines/s.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/log.h"
#include "host/script_compiler/zorv_cc.h"

namespace
{
// Measures the script compiler on real files in a temporary folder. Each benchmark starts by
// making an SFolder, which copies in the runtime sources, silences the log and installs a host
// whose one callback reads from disk. BuildRuntime runs ahead of CompileModule; one benchmark
// repeats both inside its timed loop, the other builds the runtime once beforehand and times the
// module step alone. The log sink and the host are process-wide, so only one SFolder should be
// alive at a time.
bool Quiet()
{
  return false;
}
void Drop(int32_t, const char*) {}
const SLogSink kQuiet = {Quiet, Quiet, Drop};

bool ReadFile(void*, const char* path, void (*append)(void*, const void*, size_t), void* sink)
{
  // With the error_code overload a file system error gives false, not an exception thrown through
  // the compiler. False also covers folders, and Cc_AddFileIfPresent reads it as an absent file.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return false;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  append(sink, bytes.data(), bytes.size());
  return true;
}

const SZorvCcHost kHost = {nullptr, nullptr, nullptr, ReadFile, nullptr, nullptr, nullptr};

// A Scripts folder with the test runtime's sources and one script.
struct SFolder
{
  // The process id keeps parallel runs apart, but two folders in one process would share this
  // path.
  std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("zorv_cc_bench_" + std::to_string(::getpid()));
  SFolder()
  {
    std::filesystem::create_directories(base / "include");
    // The target name must match the entry in the driver's runtime source list. Overwriting lets a
    // folder left behind under the same process id be reused, where a plain copy would throw.
    std::filesystem::copy_file(ZORV_CC_MODULE_RUNTIME, base / "zorvcrt.c",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(ZORV_CC_RUNTIME_SOURCE, base / "cc_runtime.c",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(ZORV_CC_ASSERT_HEADER, base / "zc_assert.h",
                               std::filesystem::copy_options::overwrite_existing);
    Log_SetSink(&kQuiet);
    Cc_SetHost(&kHost);
  }
  ~SFolder()
  {
    Cc_SetHost(nullptr);
    Log_SetSink(nullptr);
    std::filesystem::remove_all(base);
  }
  void Write(const char* name, const std::string& text) { std::ofstream(base / name, std::ios::binary) << text; }
  std::string Path(const char* name) const { return (base / name).string(); }
};

int BuildRuntime(const SFolder& folder)
{
  char program[] = "zcc";
  char nostdlib[] = "-nostdlib";
  char* argv[] = {program, nostdlib, nullptr};
  // No word count is passed, so the null word ends the options. The object goes into the include
  // folder, which ZorvCC_CompileModule adds to its library paths.
  return ZorvCC_BuildRuntime(folder.base.c_str(), folder.Path("include/zorvcrt.a").c_str(), argv, nullptr, nullptr, 0);
}

int CompileModule(const SFolder& folder, const char* source, const char* output)
{
  char program[] = "zcc";
  char* argv[] = {program, nullptr};
  return ZorvCC_CompileModule(folder.Path(source).c_str(), folder.base.c_str(), folder.Path(output).c_str(), argv, 1,
                              nullptr, 0);
}

// Functions with loops and calls, tables of addresses (base relocations) and exported entries.
std::string GeneratedSource(int functions, int* lines)
{
  std::string text = "int zc_sink;\n";
  for (int i = 0; i < functions; ++i)
  {
    const std::string n = std::to_string(i);
    text += "static int data" + n + "[4] = {" + n + ", 1, 2, 3};\n"
            "int *table" + n + "[2] = {&data" + n + "[0], &data" + n + "[2]};\n"
            "__attribute__((dllexport)) int f" + n + "(int x)\n{\n  int s = 0;\n"
            "  for (int k = 0; k < x; ++k)\n    s += *table" + n + "[k & 1] * k;\n"
            "  zc_sink += s;\n  return s;\n}\n";
  }
  text += "int main(void)\n{\n  return 0;\n}\n";
  *lines = 0;
  // Each function adds 10 lines and the fixed text 5, so 2000 functions make 20005 lines.
  for (char c : text)
    *lines += c == '\n';
  return text;
}

void BM_ScriptBuild(benchmark::State& state)
{
  SFolder folder;
  folder.Write("s.c", "void zc_print(char *);\nint main(void) { zc_print(\"hello\\n\"); return 0; }\n");
  for (auto _ : state)
  {
    if (BuildRuntime(folder) != 0 || CompileModule(folder, "s.c", "s.mod") != 0)
    {
      state.SkipWithError("the build failed");
      break;
    }
  }
}
BENCHMARK(BM_ScriptBuild)->Unit(benchmark::kMillisecond);

void BM_ModuleOutput(benchmark::State& state)
{
  SFolder folder;
  // Built outside the loop, so the runtime's cost stays out of the figure.
  if (BuildRuntime(folder) != 0)
  {
    state.SkipWithError("the runtime build failed");
    return;
  }
  int lines = 0;
  folder.Write("g.c", GeneratedSource(int(state.range(0)), &lines));
  for (auto _ : state)
  {
    if (CompileModule(folder, "g.c", "g.mod") != 0)
    {
      state.SkipWithError("the module build failed");
      break;
    }
  }
  // The lines of all iterations together; kIsRate then divides them by the measured time.
  state.counters["lines/s"] = benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModuleOutput)->Arg(2000)->Unit(benchmark::kMillisecond);
} // namespace
