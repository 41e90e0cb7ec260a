// The menu benchmarks' shared pieces.
#include "host/menu/bench/menu_bench_support.h"

#include "base/utf.h"
#include "host/text/text_system.h"

#include <memory>

namespace fs = std::filesystem;

// Locates the build's files from the running program and gives the benchmarks one text system,
// working on a copy of the strings in a temporary folder.
fs::path MenuBench_BuildFolder()
{
  // Two steps up: build/bench-bin/program gives build.
  return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

CZorvaneTextSystem* MenuBench_Strings()
{
  static std::unique_ptr<CZorvaneTextSystem> text = [] {
    const fs::path folder = fs::temp_directory_path() / "zorv_menu_bench";
    fs::create_directories(folder / "Strings");
    // Without overwriting, a second run would throw on the copy left by the first.
    fs::copy_file(MenuBench_BuildFolder() / "bin/Strings/strings_en.txt", folder / "Strings/strings_en.txt",
                  fs::copy_options::overwrite_existing);
    STextSysEnv env;
    env.userDataFolder = Utf_ToUtf16(folder.string() + "/");
    return std::make_unique<CZorvaneTextSystem>(Utf_ToUtf16(folder.string() + "/"), u"Strings/strings_en.txt", u"",
                                                env);
  }();
  return text.get();
}
