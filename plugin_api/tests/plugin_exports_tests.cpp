// Every plug-in library in the build exports exactly the two entry points: hidden visibility
// alone would still export standard-library template instances, which the version script hides.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// `fallback` is the folder relative to tests-bin, where a test run by hand (without the
// variables CTest sets) starts.
std::vector<fs::path> PluginFiles(const char* envVar, const char* fallback)
{
  std::vector<fs::path> files;
  const char* set = std::getenv(envVar);
  const fs::path dir = set ? set : fallback;
  std::error_code ec;
  if (!fs::is_directory(dir / "Plugins", ec))
    return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir / "Plugins", ec))
  {
    if (entry.path().extension() == ".so")
      files.push_back(entry.path());
  }
  return files;
}

// The names `nm -D --defined-only` lists for a library; false when nm could not run.
bool DefinedDynamicSymbols(const fs::path& library, std::set<std::string>* names)
{
  const std::string path = library.string();
  if (path.find('\'') != std::string::npos)
    return false; // the path goes into a quoted shell word below
  FILE* pipe = popen(("nm -D --defined-only '" + path + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr)
    return false;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr)
  {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    const size_t space = text.find_last_of(' ');
    names->insert(space == std::string::npos ? text : text.substr(space + 1));
  }
  return pclose(pipe) == 0;
}

TEST(PluginExports, EveryPluginExportsExactlyTheTwoEntryPoints)
{
  const std::vector<fs::path> files = PluginFiles("ZORV_BIN_DIR", "../bin");
  const std::vector<fs::path> testFiles = PluginFiles("ZORV_TEST_BIN_DIR", ".");
  // The four test plug-ins are always built before this test, so an empty list means a wrong folder.
  ASSERT_GE(testFiles.size(), 4u);

  const std::set<std::string> expected = {"ZorvanePlugin_GetAPIVersion", "ZorvanePlugin_Init"};
  for (const fs::path& file : files)
  {
    SCOPED_TRACE(file.string());
    std::set<std::string> names;
    ASSERT_TRUE(DefinedDynamicSymbols(file, &names));
    EXPECT_EQ(names, expected);
  }
  // Some test plug-ins leave an entry point out on purpose (the loader's refusal tests), so for
  // them the rule is only that nothing else leaks out.
  for (const fs::path& file : testFiles)
  {
    SCOPED_TRACE(file.string());
    std::set<std::string> names;
    ASSERT_TRUE(DefinedDynamicSymbols(file, &names));
    for (const std::string& name : names)
      EXPECT_TRUE(expected.count(name) != 0) << name;
  }
}

} // namespace
