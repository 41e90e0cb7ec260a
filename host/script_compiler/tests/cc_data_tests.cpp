// File-scope initializers against gcc's: the same source compiled by us and by gcc -m32
// -malign-double, and every object compared symbol by symbol (bytes, relocation targets,
// common symbols) by tests/data/compare_static_data.py.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/script_compiler/tests/cc_abi_test_util.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// Compiles C source in the process, writes the result out as an ELF object and lets external tools
// judge it. One route builds the same source with gcc and hands both objects to a Python script;
// the other reads objdump's section and symbol tables. Temporary names contain the process id, so
// test processes running side by side do not overwrite each other's files. Where the tools are
// missing, a test is skipped.
const std::filesystem::path kData = ZORV_CC_DATA_DIR;

class ScriptCcData : public CcTest
{
protected:
  // ASSERT and GTEST_SKIP leave only this helper, not the test that called it, so the call should
  // be the last statement of a test. common has to reach both compilers, as noCommon here and as a
  // gcc flag below, or the objects would differ by design.
  void Compare(const std::string& name, bool common)
  {
    std::ifstream in(kData / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Our compiler finds the source by name in s_files, while gcc reads the file on disk; both get
    // the same bytes.
    s_files[name] = text.str();
    m_state->noCommon = common ? 0 : 1;
    ASSERT_EQ(Cc_AddFile(m_state, name.c_str()), 0) << TakeLogText();
    std::string object;
    ASSERT_EQ(CcObj_BuildObject(m_state, object), 0) << TakeLogText();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zorv_cc_data_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ours.o", std::ios::binary) << CcTest_ObjectAsElf(object);
    int status = -1;
    // The layout flags bring gcc to the same rules: doubles aligned to 8, 64-bit long double,
    // 16-bit wchar_t, and no extra alignment for large objects.
    const std::string build =
        CcTest_RunTool("cd '" + folder.string() +
                           "' && gcc -m32 -O0 -malign-double -mlong-double-64 -fshort-wchar -fno-builtin"
                           " -fcf-protection=none -fno-pic -malign-data=abi " +
                           (common ? "-fcommon" : "-fno-common") + " -c '" + (kData / name).string() + "' -o theirs.o",
                       &status);
    // Only a failure recognized as a missing toolchain skips the test; any other gcc error fails
    // it below. The folder is removed first because GTEST_SKIP returns at once.
    if (status != 0 && CcTest_ToolchainMissing(build))
    {
      std::filesystem::remove_all(folder);
      GTEST_SKIP() << "no 32-bit toolchain: " << build;
    }
    ASSERT_EQ(status, 0) << build;
    const std::string compared =
        CcTest_RunTool("python3 '" + (kData / "compare_static_data.py").string() + "' '" +
                           (folder / "ours.o").string() + "' '" + (folder / "theirs.o").string() + "'",
                       &status);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(status, 0) << compared;
  }
};

// There is no read-only data section: const objects, string literals and static compound
// literals are placed in .data with the other initialized objects (gcc would use .rodata).
TEST_F(ScriptCcData, ConstDataAndLiteralsGoToData)
{
  // Covers a const scalar, a const array, a pointer to a string literal and a pointer to a
  // compound literal.
  s_files["c.c"] = "const int constant = 42;\n"
                   "const char text[] = \"const text\";\n"
                   "const char *pointer = \"literal\";\n"
                   "const int *literal_array = (const int[]){1, 2};\n";
  ASSERT_EQ(Cc_AddFile(m_state, "c.c"), 0) << TakeLogText();
  std::string object;
  ASSERT_EQ(CcObj_BuildObject(m_state, object), 0) << TakeLogText();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("zorv_cc_const_" + std::to_string(::getpid()) + ".o");
  std::ofstream(path, std::ios::binary) << CcTest_ObjectAsElf(object);
  int status = -1;
  const std::string sections = CcTest_RunTool("objdump -h '" + path.string() + "'", &status);
  const std::string symbols = CcTest_RunTool("objdump -t '" + path.string() + "'", &status);
  std::filesystem::remove(path);
  if (status != 0 && CcTest_ToolchainMissing(symbols))
    GTEST_SKIP() << "no objdump: " << symbols;
  ASSERT_EQ(status, 0) << symbols;
  EXPECT_EQ(sections.find("rodata"), std::string::npos) << sections;
  for (const char* name : {"constant", "text", "pointer", "literal_array"})
  {
    std::istringstream lines(symbols);
    std::string line;
    bool found = false;
    while (std::getline(lines, line))
    {
      // The name must end the line and follow a space. Comparing the ending alone would let the
      // section symbol ".text" pass for "text"; the size check keeps the index of the preceding
      // character valid.
      if (line.size() > std::strlen(name) && line.compare(line.size() - std::strlen(name), std::string::npos, name) == 0 &&
          line[line.size() - std::strlen(name) - 1] == ' ')
      {
        found = true;
        EXPECT_NE(line.find(" .data"), std::string::npos) << line;
      }
    }
    // Without this, a symbol absent from the table would pass, since the section check would never
    // run.
    EXPECT_TRUE(found) << name << " missing:\n" << symbols;
  }
}

TEST_F(ScriptCcData, FileScopeObjectsMatchGcc)
{
  Compare("static_data.c", false);
}

// Same source as the test above, but uninitialized file-scope objects should now come out as
// common symbols on both sides.
TEST_F(ScriptCcData, UninitializedObjectsAreCommonWithTheOption)
{
  Compare("static_data.c", true);
}
} // namespace
