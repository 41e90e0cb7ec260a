// Struct layouts against mingw-w64's: the generated case files (layout/gen_layout_cases.py
// measures them with i686-w64-mingw32-gcc) assert size, alignment and member offsets with
// _Static_assert, so compiling them without a message is the check, in each bit-field mode.
#include <fstream>
#include <sstream>
#include <string>

#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
class ScriptCcLayout : public CcTest
{
protected:
  std::string Compile(const std::string& name, int32_t msBitfields, int32_t* result)
  {
    std::ifstream in(std::string(ZORV_CC_LAYOUT_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    m_state->msBitfields = msBitfields;
    s_files[name] = text.str();
    *result = Cc_AddFile(m_state, name.c_str());
    return TakeLogText();
  }
};

TEST_F(ScriptCcLayout, GccBitFieldModeMatchesMingw)
{
  int32_t result = -1;
  EXPECT_EQ(Compile("layout_gcc.c", 0, &result), "");
  EXPECT_EQ(result, 0);
}

TEST_F(ScriptCcLayout, MsBitFieldModeMatchesMingw)
{
  int32_t result = -1;
  EXPECT_EQ(Compile("layout_ms.c", 1, &result), "");
  EXPECT_EQ(result, 0);
}

// The files fail as they should when the mode is the other one: they do test the mode.
TEST_F(ScriptCcLayout, EachFileHoldsToItsOwnMode)
{
  int32_t result = 0;
  EXPECT_NE(Compile("layout_ms.c", 0, &result), "");
  EXPECT_NE(result, 0);
  TearDown();
  SetUp();
  EXPECT_NE(Compile("layout_gcc.c", 1, &result), "");
  EXPECT_NE(result, 0);
}
} // namespace
