// The compiler's entry points end to end in a scratch Scripts folder: the runtime object through
// ZorvCC_BuildRuntime, scripts through ZorvCC_CompileScript with a fake machine's predefines,
// and the images run by the qemu-i386 test loader against gcc -m32's build of each program.
#include <sys/wait.h>

#include <string>
#include <vector>

#include "host/script_compiler/output/cc_pe.h"
#include "host/script_compiler/tests/cc_module_test_util.h"
#include "host/script_host/vm_module_image.h"
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_view.h"

namespace
{
// Both folders come from the build as macros. The programs and the module sources are read from
// there and copied or compiled into a scratch folder, so the tests write nothing into the source
// tree.
const std::filesystem::path kPrograms = ZORV_CC_PROGRAMS_DIR;
const std::filesystem::path kModuleFiles = ZORV_CC_MODULE_DIR;

// The fake machine's predefines, as the host's hooks hand them out.
std::vector<std::pair<std::string, std::string>> s_defines;

// The count sets the range of indexes DefineAt may be asked for. Both hooks read s_defines, so a
// test changes a script's predefines by assigning that list before it compiles.
int32_t DefineCount(void*)
{
  return int32_t(s_defines.size());
}

// The index is used unchecked and must be below DefineCount's result. snprintf cuts a name or
// value to 255 characters and always ends it with a zero.
void DefineAt(void*, uint32_t index, char name[256], char value[256])
{
  std::snprintf(name, 256, "%s", s_defines[index].first.c_str());
  std::snprintf(value, 256, "%s", s_defines[index].second.c_str());
}

// Widens one byte to one UTF-16 unit with no decoding, so the text must be ASCII. Tests that need
// other characters append them as char16_t literals.
std::u16string Wide(const std::string& text)
{
  return std::u16string(text.begin(), text.end());
}

// Fixture for tests that call the compiler's entry points as a host would. It prepares a Scripts
// folder with the runtime's sources, but a test must call BuildRuntime itself before CompileScript
// can succeed, because a script links against include/zorvcrt.a.
class ScriptCcDriver : public CcTest
{
protected:
  // The base class runs first because its state and its host are both used here: the state is
  // deleted, and the host table is copied so that only the two predefine hooks differ. s_defines
  // is a global that tests overwrite, so it is set again for each test.
  void SetUp() override
  {
    CcTest::SetUp();
    // Every entry call makes its own state.
    Cc_DeleteState(m_state);
    m_state = nullptr;
    s_readDisk = true;
    m_host = *Cc_GetHost();
    m_host.scriptDefineCount = DefineCount;
    m_host.scriptDefine = DefineAt;
    Cc_SetHost(&m_host);
    s_defines = {{"_ZORV_MACH_KI_", "1"}};
    // As the script host sets them before each compile.
    gScriptHeaderWord64 = 0;
    // The value 1 is recognisable in the output: the first test expects it at offset 0x30 of the
    // image, and the zero 64-bit word in the two halves at 0x28 and 0x2C.
    gScriptHeaderWord32 = 1;
    std::filesystem::create_directories(Base() / "include");
    // copy_file without options throws when the target exists, so this relies on the scratch
    // folder starting without these files.
    for (const std::filesystem::path& file :
         {kModuleFiles / "zorvcrt.c", kPrograms / "zc_assert.h", std::filesystem::path(ZORV_CC_RUNTIME_SOURCE)})
      std::filesystem::copy_file(file, Base() / file.filename());
  }

  void TearDown() override
  {
    // Checked before the base class tears down, so a state left behind by an entry call that
    // failed or succeeded shows up in the test that caused it.
    EXPECT_EQ(Cc_LiveStateCount(), 0);
    gScriptHeaderWord32 = 0;
    CcTest::TearDown();
  }

  std::filesystem::path Base() { return m_scratch.path / "Scripts"; }

  // Joins the logged lines and drops their levels. As the message of an assertion it runs only
  // when that assertion fails, so after a success the lines are still there for a later TakeLog.
  std::string Log()
  {
    std::string text;
    for (const SCcLogLine& line : TakeLog())
      text += line.text;
    return text;
  }

  // Compiles zorvcrt.c from Scripts into include/zorvcrt.a and returns the entry point's result, 0
  // or -1. A null option leaves the program name as the only word.
  int BuildRuntime(const char* option = "-nostdlib")
  {
    char program[] = "zcc";
    std::string word = option ? option : "";
    // No count is passed with this list, so the null entry ends it. With a null option the second
    // entry is already the end.
    char* argv[] = {program, option ? word.data() : nullptr, nullptr};
    // The runtime gets its machine define as an argument and not from s_defines, so a test can
    // change the scripts' predefines without changing the runtime.
    const SZorvCcDefine machine[] = {{"_ZORV_MACH_KI_", "1"}};
    return ZorvCC_BuildRuntime(Base().c_str(), (Base() / "include" / "zorvcrt.a").c_str(), argv, nullptr, machine, 1);
  }

  // Writes the script and compiles it to Scripts/name.mod with the given options.
  int CompileScript(const std::string& source, const std::string& name = "s",
                    const std::vector<std::string>& options = {})
  {
    CcTest_WriteBytes(Base() / (name + ".c"), source);
    // The first word stands for the program name, as in a normal argv, and the options follow it.
    std::vector<std::string> words = {"zcc"};
    words.insert(words.end(), options.begin(), options.end());
    // The pointers lead into the strings of words, so they are collected after the last insertion;
    // growing the vector later would leave them dangling. This list has no null at its end, and
    // its length goes along as the count.
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    return ZorvCC_CompileScript(Wide((Base() / (name + ".c")).string()).c_str(), Wide(Base().string()).c_str(),
                                Wide((Base() / (name + ".mod")).string()).c_str(), argv.data(), int(argv.size()));
  }

  // What gcc -m32's build of the program prints, with the start stub the programs' tests use;
  // false (the test skipped or failed) when it cannot be had.
  bool GccOutput(const std::string& name, std::string& output)
  {
    // The options bring gcc's data layout and calls in line with the programs' expectations:
    // 8-byte alignment for double and long long, a 64-bit long double, a 16-bit wchar_t and small
    // structs returned in registers. -ffloat-store keeps excess x87 precision out of stored
    // variables.
    const std::string gcc = "gcc -m32 -march=i486 -O0 -malign-double -mlong-double-64 -fshort-wchar"
                            " -freg-struct-return -fno-builtin -ffloat-store -fcf-protection=none -fno-pic"
                            " -ffreestanding -fno-stack-protector -nostdlib";
    const std::string folder = m_scratch.path.string();
    int status = -1;
    // The steps are joined with &&, so the first failure decides the status. libgcc is named
    // explicitly because -nostdlib leaves it out, and 32-bit code needs its helpers for operations
    // such as 64-bit division.
    const std::string build =
        CcTest_RunTool("cd '" + folder + "' && " + gcc + " -c '" + (kPrograms / "start_stub.c").string() +
                           "' -o stub.o && " + gcc + " -c '" + (kPrograms / (name + ".c")).string() +
                           "' -o theirs.o && ld -m elf_i386 -z noexecstack -e _start -o theirs stub.o theirs.o"
                           " \"$(gcc -m32 -print-libgcc-file-name)\"",
                       &status);
    if (status != 0 && CcTest_ToolchainMissing(build))
    {
      // GTEST_SKIP returns from the function without a value, which a function returning bool
      // cannot do. The skip is therefore recorded by hand and false tells the caller to stop.
      GTEST_MESSAGE_("no 32-bit toolchain", ::testing::TestPartResult::kSkip);
      return false;
    }
    EXPECT_EQ(status, 0) << build;
    output = CcTest_RunTool("qemu-i386 '" + folder + "/theirs'", &status);
    // 127 is the shell's exit status for a command it cannot find, so it means a missing tool and
    // not a failing program.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    {
      GTEST_MESSAGE_("qemu-i386 is missing", ::testing::TestPartResult::kSkip);
      return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "gcc's build fails its own checks:\n" << output;
    // A raw wait status of 0 means a normal exit with code 0, so death by a signal gives false as
    // well.
    return status == 0;
  }

  SCcScratch m_scratch{"driver"};
  // Cc_SetHost receives this member's address, so the table has to live as long as the test and
  // cannot be a local of SetUp.
  SZorvCcHost m_host{};
};

// Follows the two header words and the library base from the host's globals into the image. The
// runtime file starts with "ZORE" in spite of its .a name, while the script's image starts with
// the 16-bit value 0x8193.
TEST_F(ScriptCcDriver, RuntimeAndScriptBuildWithTheHostsHeaderWords)
{
  ASSERT_EQ(BuildRuntime(), 0) << Log();
  const std::string runtime = CcTest_ReadBytes(Base() / "include" / "zorvcrt.a");
  ASSERT_GE(runtime.size(), 4u);
  EXPECT_EQ(runtime.substr(0, 4), "ZORE");
  ASSERT_EQ(CompileScript("int main(void) { return 0; }\n", "s", {"-v"}), 0) << Log();
  const std::string image = CcTest_ReadBytes(Base() / "s.mod");
  EXPECT_EQ(CcTest_Get16(image, 0), 0x8193);
  EXPECT_EQ(CcTest_Get32(image, 0x28), 0u);
  EXPECT_EQ(CcTest_Get32(image, 0x2C), 0u);
  EXPECT_EQ(CcTest_Get32(image, 0x30), 1u);
  EXPECT_EQ(CcTest_Get32(image, 0xB4), kCcPeLibraryBase);
  // The runtime's exports: the definition file beside the module lists them.
  EXPECT_EQ(CcTest_ReadBytes(Base() / "s.def"), "LIBRARY s.mod\n\nEXPORTS\ntest_main\nzc_output\n");
  const std::vector<SCcLogLine> lines = TakeLog();
  // Stays false if the line is absent, so one check covers the exact text, the byte count of the
  // file on disk and the level 0.
  bool sized = false;
  for (const SCcLogLine& line : lines)
    if (line.text == "(ZorvCC) <- " + (Base() / "s.mod").string() + " (" + std::to_string(image.size()) + " bytes)\n")
      sized = line.level == 0;
  EXPECT_TRUE(sized);
}

// The checks are made by the preprocessor: a wrong macro reaches #error and the compile no longer
// returns 0. An undefined name counts as 0 in #if, so a comparison with 1 also catches a missing
// macro.
TEST_F(ScriptCcDriver, PredefinesOfTheMachineAndOfTheRuntime)
{
  ASSERT_EQ(BuildRuntime(), 0) << Log();
  struct SCase
  {
    std::vector<std::pair<std::string, std::string>> defines;
    const char* checks;
  };
  // An empty list defines neither platform macro, while _ZORV_MACH_KI_ brings _ZORV_PLATFORM_NEW_
  // with it. A define with an empty value reads as 1, and "2 + 3" is taken as an expression and
  // gives 5.
  const SCase cases[] = {
      {{}, "#if defined(_ZORV_PLATFORM_NEW_) || defined(_ZORV_MACH_KI_)\n#error\n#endif\n"},
      {{{"_ZORV_MACH_KI_", "1"}}, "#if _ZORV_PLATFORM_NEW_ != 1 || _ZORV_MACH_KI_ != 1\n#error\n#endif\n"},
      {{{"EMPTY", ""}, {"TWO", "2 + 3"}}, "#if EMPTY != 1 || TWO != 5\n#error\n#endif\n"},
      // The runtime's own three macros stay out of scripts.
      {{}, "#if defined(_WIN64) || defined(_AMD64_) || defined(_M_AMD64)\n#error\n#endif\n"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.checks);
    s_defines = c.defines;
    EXPECT_EQ(CompileScript(std::string(c.checks) + "int main(void) { return 0; }\n"), 0) << Log();
  }
  // A name that starts with a digit is no identifier, so the predefine itself has to fail the
  // compile although the script is valid.
  s_defines = {{"1bad", ""}};
  EXPECT_EQ(CompileScript("int main(void) { return 0; }\n"), -1);
  EXPECT_NE(Log().find("error"), std::string::npos);
}

// With -c a compiler normally stops at an object file. Here the result must still start with
// 0x8193, the same first word as a script built without the option.
TEST_F(ScriptCcDriver, AnOutputTypeOptionDoesNotChangeAScript)
{
  ASSERT_EQ(BuildRuntime(), 0) << Log();
  ASSERT_EQ(CompileScript("int main(void) { return 0; }\n", "s", {"-c"}), 0) << Log();
  EXPECT_EQ(CcTest_Get16(CcTest_ReadBytes(Base() / "s.mod"), 0), 0x8193);
}

TEST_F(ScriptCcDriver, ASurrogateWithoutItsPartnerEndsThePath)
{
  ASSERT_EQ(BuildRuntime(), 0) << Log();
  CcTest_WriteBytes(Base() / "s.c", "int main(void) { return 0; }\n");
  char program[] = "zcc";
  char* argv[] = {program, nullptr};
  const std::u16string source = Wide((Base() / "s.c").string());
  // The first tail has a high surrogate followed by a plain letter, the second starts with a low
  // surrogate. Both must be cut at their first unit, which leaves s.c to read and out.mod to
  // write.
  for (const std::u16string& tail : {std::u16string(u"\xD800x.c"), std::u16string(u"\xDC00\xD800x")})
  {
    // Without the removal, the file from the first round would satisfy the second round's check.
    std::filesystem::remove(Base() / "out.mod");
    const std::u16string output = Wide((Base() / "out.mod").string()) + tail;
    EXPECT_EQ(ZorvCC_CompileScript((source + tail).c_str(), Wide(Base().string()).c_str(), output.c_str(), argv, 1),
              0)
        << Log();
    EXPECT_TRUE(std::filesystem::exists(Base() / "out.mod"));
  }
  // A pair is one code point: the file name keeps it.
  const std::u16string pair = u"\xD83D\xDE00";
  // The pair D83D DE00 stands for 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is F0 9F 98 80
  // in UTF-8, the bytes expected in the file name.
  const std::u16string output = Wide((Base() / "p").string()) + pair + u".mod";
  EXPECT_EQ(ZorvCC_CompileScript(source.c_str(), Wide(Base().string()).c_str(), output.c_str(), argv, 1), 0);
  EXPECT_TRUE(std::filesystem::exists(Base() / "p\xF0\x9F\x98\x80.mod"));
}

// The steps depend on their order. The first compile fails because no runtime has been built yet,
// and the runtime must build before the table, or its cases could fail for the missing library
// instead of their own reason.
TEST_F(ScriptCcDriver, FailuresReturnMinusOneAndLeaveNoState)
{
  EXPECT_EQ(CompileScript("int main(void) { return 0; }\n"), -1);
  EXPECT_NE(Log().find("library 'zorvcrt.a' not found"), std::string::npos);
  std::filesystem::remove(Base() / "zorvcrt.c");
  EXPECT_EQ(BuildRuntime(), -1);
  EXPECT_NE(Log().find("file '" + (Base() / "zorvcrt.c").string() + "' not found"), std::string::npos);
  std::filesystem::copy_file(kModuleFiles / "zorvcrt.c", Base() / "zorvcrt.c");
  EXPECT_EQ(BuildRuntime("-no-such-option"), -1);
  EXPECT_NE(Log().find("error"), std::string::npos);
  ASSERT_EQ(BuildRuntime(nullptr), 0) << Log();
  struct SCase
  {
    const char* source;
    std::vector<std::string> options;
    const char* message;
  };
  const SCase cases[] = {
      {"int main(void) { return x; }\n", {}, "'x' undeclared"},
      {"int main(void) { return 0; }\n", {"-no-such-option"}, "error"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(CompileScript(c.source, "s", c.options), -1);
    EXPECT_NE(Log().find(c.message), std::string::npos);
    // Counted after each failing compile, so a leak is tied to its case and not just noticed in
    // TearDown.
    EXPECT_EQ(Cc_LiveStateCount(), 0);
  }
  char program[] = "zcc";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(ZorvCC_CompileScript(Wide((Base() / "missing.c").string()).c_str(), nullptr,
                                 Wide((Base() / "m.mod").string()).c_str(), argv, 1),
            -1);
  EXPECT_NE(Log().find("not found"), std::string::npos);
}

// Each program of tests/c as a script module, run by the test loader, against gcc -m32's build.
class ScriptCcModulePrograms : public ScriptCcDriver, public ::testing::WithParamInterface<const char*>
{
protected:
  // The runtime, the program as Scripts/name.mod, and gcc's output; false when the test ends.
  bool BuildProgram(const std::string& name, std::string& theirs)
  {
    // This function returns a value, so the ASSERT macros cannot be used in it. A failure here is
    // recorded and picked up by HasFailure below.
    EXPECT_EQ(BuildRuntime(), 0) << Log();
    for (const char* header : {"test.h", "stdarg.h"})
      std::filesystem::copy_file(kPrograms / header, Base() / header);
    const int compiled = CompileScript(CcTest_ReadBytes(kPrograms / (name + ".c")), name);
    EXPECT_EQ(compiled, 0) << Log();
    // gcc's build is started only after the runtime and the program have both compiled. HasFailure
    // covers the runtime, whose result is not kept.
    return compiled == 0 && !HasFailure() && GccOutput(name, theirs);
  }
};

TEST_P(ScriptCcModulePrograms, PrintWhatGccsBuildPrints)
{
  const std::string name = GetParam();
  std::string why;
  const std::string loader = CcTest_BuildLoader(m_scratch.path, &why);
  // An empty path has two meanings: without a 32-bit toolchain the test is skipped, with one the
  // loader failed to build and the test must fail.
  if (loader.empty() && CcTest_ToolchainMissing(why))
    GTEST_SKIP() << "no 32-bit toolchain: " << why;
  ASSERT_FALSE(loader.empty()) << why;
  std::string theirs;
  if (!BuildProgram(name, theirs))
    return;
  int status = -1;
  const std::string ours = CcTest_RunTool("qemu-i386 '" + loader + "' '" + (Base() / (name + ".mod")).string() + "'",
                                          &status);
  // WEXITSTATUS has a meaning only after a normal exit, so a crash of the loader ends the test
  // here.
  ASSERT_TRUE(WIFEXITED(status)) << ours;
  EXPECT_EQ(WEXITSTATUS(status), 0) << ours;
  EXPECT_EQ(ours, theirs);
  // Two empty outputs would compare equal, so at least one result line is required.
  EXPECT_NE(ours.find(" => "), std::string::npos) << "the program printed nothing";
}

// The parameter becomes part of the test's name, so each entry must be unique and contain only
// letters, digits and underscores. The VM suite below repeats the list; a new program goes into
// both.
INSTANTIATE_TEST_SUITE_P(Programs, ScriptCcModulePrograms,
                         ::testing::Values("arith", "control", "pointers", "switch", "structs", "init", "funcptr",
                                           "struct_calls", "varargs", "gnu", "strings", "vla", "bitfields", "packing",
                                           "floats", "longlong"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The same images in the script VM: loaded (and their entry called) by the module loader, then
// test_main run there and the buffer read from VM memory.
class ScriptCcModuleVm : public ScriptCcModulePrograms
{
};

// Needs no test loader, but still skips without the 32-bit toolchain or qemu-i386, because the
// expected text comes from running gcc's build.
TEST_P(ScriptCcModuleVm, PrintWhatGccsBuildPrints)
{
  const std::string name = GetParam();
  std::string theirs;
  if (!BuildProgram(name, theirs))
    return;
  const std::string image = CcTest_ReadBytes(Base() / (name + ".mod"));
  std::string why;
  // The image is parsed on its own first because this call gives a reason in words, while the load
  // reports only true or false.
  ASSERT_TRUE(VMImage_Parse(reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()), &why)) << why;
  CZorvaneVM vm;
  SVMModule* module = nullptr;
  ASSERT_TRUE(VMModule_Load(&vm, &module, reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()),
                            u"Scripts/" + Wide(name) + u".mod", false));
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(module->exports.count("test_main"), 1u);
  ASSERT_EQ(module->exports.count("zc_output"), 1u);
  // The program fills zc_output as it runs, so the buffer can be read only after this call.
  EXPECT_EQ(VM_CallFunction(&vm, module->exports.at("test_main"), nullptr, 0, nullptr), 0u);
  const auto ours = VMView_String(&vm.cpu, module->exports.at("zc_output"), 16384);
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(std::string(*ours), theirs);
}

INSTANTIATE_TEST_SUITE_P(Programs, ScriptCcModuleVm,
                         ::testing::Values("arith", "control", "pointers", "switch", "structs", "init", "funcptr",
                                           "struct_calls", "varargs", "gnu", "strings", "vla", "bitfields", "packing",
                                           "floats", "longlong"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// BuildRuntime is not called here, so there is no zorvcrt.a to link; -nostdlib and the
// hand-written _dllstart make the module stand alone.
TEST_F(ScriptCcDriver, AModuleWithNothingToRelocateLoadsInTheTestLoader)
{
  std::string why;
  const std::string loader = CcTest_BuildLoader(m_scratch.path, &why);
  if (loader.empty() && CcTest_ToolchainMissing(why))
    GTEST_SKIP() << "no 32-bit toolchain: " << why;
  ASSERT_FALSE(loader.empty()) << why;
  // No runtime routines and no address anywhere: nothing for ".reloc" to hold.
  CcTest_WriteBytes(Base() / "bare.c", "__attribute__((dllexport)) char zc_output[4];\n"
                                       "__attribute__((dllexport)) int test_main(void) { return 0; }\n"
                                       "int _dllstart(unsigned b, unsigned r, void *p) { return r == 1 ? 2 : 1; }\n");
  char program[] = "zcc";
  char nostdlib[] = "-nostdlib";
  char* argv[] = {program, nostdlib, nullptr};
  ASSERT_EQ(ZorvCC_CompileModule((Base() / "bare.c").c_str(), Base().c_str(), (Base() / "bare.mod").c_str(), argv, 2,
                                 nullptr, 0),
            0)
      << Log();
  const std::string image = CcTest_ReadBytes(Base() / "bare.mod");
  const SCcTestSection reloc = CcTest_FindSection(image, ".reloc");
  ASSERT_TRUE(reloc.found);
  // A PE base relocation block starts with an 8-byte header, the page address and the block size.
  // A size of 8 is thus one block with no entries.
  EXPECT_EQ(reloc.virtualSize, 8u);
  // The script VM's loader takes it too.
  CZorvaneVM vm;
  // The VM load comes before the qemu run, so it is checked even where qemu-i386 is missing and
  // the test ends as skipped.
  SVMModule* module = nullptr;
  EXPECT_TRUE(VMModule_Load(&vm, &module, reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()),
                            u"Scripts/bare.mod", false));
  int status = -1;
  const std::string output = CcTest_RunTool("qemu-i386 '" + loader + "' '" + (Base() / "bare.mod").string() + "'",
                                            &status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    GTEST_SKIP() << "qemu-i386 is missing";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}
} // namespace
