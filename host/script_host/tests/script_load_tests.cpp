// The loading pass over a temporary Scripts folder of writer-made modules: the order (machine
// module, content module, sorted names), the loaded and failed lists, refused names and a module
// reached through a link out of the folder.
#include "host/script_host/script_load.h"

#include "base/utf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

std::string ModuleFile(const char* file)
{
  return std::string(ZORV_SCRIPT_MODULE_DIR) + "/" + file;
}

// A file that can't be opened gives an empty vector rather than an error; the KI test's callback
// turns that into a false return.
std::vector<uint8_t> Slurp(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Shared by the whole process, so SetUp zeroes it before each test.
int s_machineCalls = 0;

// Counts its calls so a test can tell whether the pass asked for a machine module at all, and
// returns true without checking that the read gave any bytes.
bool MachineModule(std::vector<uint8_t>& image, std::u16string& name)
{
  ++s_machineCalls;
  image = Slurp(ModuleFile("shmod_events.zorvmod"));
  name = u"KI";
  return true;
}

class ScriptHostLoad : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The process id keeps test processes running at once apart. Leftovers are removed first
    // because copy_file and create_symlink fail when the target already exists.
    base = fs::temp_directory_path() / ("zorv_vmload_" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "Scripts" / "sub");
    fs::create_directories(base / "outside");
    const fs::path container = ModuleFile("shmod_events.zorvcvm");
    // One container under four names, so only the name can decide the order.
    for (const char* name : {"a", "ab", "b", "sub/c"})
      fs::copy_file(container, base / "Scripts" / (std::string(name) + ".zorvcvm"));
    fs::copy_file(container, base / "outside" / "out.zorvcvm");
    // The target is relative to the link's own folder, so it resolves to the real copy in outside;
    // the name is not refused for a dangling link.
    fs::create_symlink("../outside/out.zorvcvm", base / "Scripts" / "out.zorvcvm");
    std::ofstream(base / "Scripts" / "bad.zorvcvm") << "not a module at all";
    vm.scriptsFolder = Utf_ToUtf16((base / "Scripts").string() + "/");
    s_machineCalls = 0;
  }
  void TearDown() override
  {
    VM_UnloadAll(&vm);
    fs::remove_all(base);
  }

  fs::path base;
  CZorvaneVM vm;
};

TEST_F(ScriptHostLoad, OrderListsAndRefusedNames)
{
  SScriptLoadSources sources;
  // Unsorted on purpose: four of the ten names load and six fail. sub\c and sub/./c lead to the
  // same file, yet only the first spelling is accepted.
  sources.enabled = {u"b", u"missing", u"ab", u"sub\\c", u"../outside/out", u"/abs", u"bad", u"a", u"out", u"sub/./c"};
  sources.getMachineModule = MachineModule;
  Script_LoadModules(&vm, sources, nullptr);
  EXPECT_EQ(vm.loadedNames, (std::vector<std::u16string>{u"a", u"ab", u"b", u"sub\\c"}))
      << "sorted by code units: a prefix first";
  // Failures come out sorted too: '.' (0x2E) before '/' (0x2F) before the letters.
  EXPECT_EQ(vm.failedNames,
            (std::vector<std::u16string>{u"../outside/out", u"/abs", u"bad", u"missing", u"out", u"sub/./c"}));
  EXPECT_EQ(s_machineCalls, 1);
  // The machine's module counts here but is absent from loadedNames. ASSERT stops the test before
  // begin() is dereferenced on an empty container.
  ASSERT_EQ(vm.modules.size(), 5u) << "the machine's module and four enabled ones";
  EXPECT_EQ(vm.modules.begin()->second->name, u"KI") << "the machine's module loads first";
  EXPECT_EQ(vm.perContentModule, 0);
}

// The module zorvcc built into the KI plug-in at build time loads as the machine's module and
// tells the scripts after it which machine runs.
TEST_F(ScriptHostLoad, KIMachinesBuiltInModuleLoadsFirstAndMarksTheMachine)
{
  SScriptLoadSources sources;
  sources.enabled = {u"a"};
  sources.getMachineModule = [](std::vector<uint8_t>& image, std::u16string& name)
  {
    image = Slurp(ZORV_KI_SCRIPT_MODULE);
    name = u"machine_ki";
    return !image.empty();
  };
  Script_LoadModules(&vm, sources, nullptr);
  ASSERT_EQ(vm.modules.size(), 2u);
  EXPECT_EQ(vm.modules.begin()->second->name, u"machine_ki");
  EXPECT_EQ(vm.loadedNames, std::vector<std::u16string>{u"a"});
  // The value is set by the module's own code, so finding it proves the module ran and was not
  // merely registered.
  const auto marked = vm.namedValues.find("machine_ki");
  ASSERT_NE(marked, vm.namedValues.end()) << "the module's start-up ran";
  EXPECT_EQ(marked->second, 1);
}

TEST_F(ScriptHostLoad, NothingEnabledLoadsNothingNotEvenTheMachineModule)
{
  SScriptLoadSources sources;
  sources.getMachineModule = MachineModule;
  Script_LoadModules(&vm, sources, nullptr);
  EXPECT_EQ(s_machineCalls, 0);
  EXPECT_TRUE(vm.modules.empty());
  EXPECT_TRUE(vm.loadedNames.empty());
}

TEST_F(ScriptHostLoad, ContentModuleByPathSetsThePerContentFlag)
{
  SScriptLoadSources sources;
  // These are full paths, not names under Scripts, so a file in outside is accepted here. The
  // lists then report just the file name with its extension.
  const std::vector<std::u16string> extra = {Utf_ToUtf16((base / "outside" / "out.zorvcvm").string()),
                                             Utf_ToUtf16((base / "outside" / "none.zorvcvm").string())};
  Script_LoadModules(&vm, sources, &extra);
  EXPECT_EQ(vm.loadedNames, (std::vector<std::u16string>{u"out.zorvcvm"}));
  EXPECT_EQ(vm.failedNames, (std::vector<std::u16string>{u"none.zorvcvm"}));
  // One content module loaded is enough to set the flag, even though the other failed.
  EXPECT_EQ(vm.perContentModule, 1);
  // The next pass starts from an empty VM.
  Script_LoadModules(&vm, SScriptLoadSources{}, nullptr);
  EXPECT_TRUE(vm.modules.empty());
  EXPECT_TRUE(vm.loadedNames.empty());
  EXPECT_EQ(vm.perContentModule, 0);
}

} // namespace
