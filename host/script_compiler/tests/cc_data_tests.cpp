// File-scope initializers against gcc's: the same source compiled by us and by gcc -m32
// -malign-double, and every object compared symbol by symbol (bytes, relocation targets,
// common symbols) by tests/data/compare_static_data.py.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/script_compiler/tests/cc_abi_test_util.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
const std::filesystem::path kData = ZORV_CC_DATA_DIR;

class ScriptCcData : public CcTest
{
protected:
  void Compare(const std::string& name, bool common)
  {
    std::ifstream in(kData / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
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
    const std::string build =
        CcTest_RunTool("cd '" + folder.string() +
                           "' && gcc -m32 -O0 -malign-double -mlong-double-64 -fshort-wchar -fno-builtin"
                           " -fcf-protection=none -fno-pic -malign-data=abi " +
                           (common ? "-fcommon" : "-fno-common") + " -c '" + (kData / name).string() + "' -o theirs.o",
                       &status);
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

TEST_F(ScriptCcData, FileScopeObjectsMatchGcc)
{
  Compare("static_data.c", false);
}

TEST_F(ScriptCcData, UninitializedObjectsAreCommonWithTheOption)
{
  Compare("static_data.c", true);
}
} // namespace
