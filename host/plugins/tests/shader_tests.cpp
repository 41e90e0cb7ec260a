// The shader preprocessor: comment removal, includes relative to the including file, and the
// limits that keep includes inside the effects root.
#include "host/files/archive_format.h"
#include "host/files/file_object.h"
#include "host/plugins/host_api.h"
#include "host/media/shader_preprocess.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

namespace
{
// Feeds shader text to the preprocessor with a scratch folder standing in for the program folder,
// and checks the output. Files written below the scratch effects root act as includes, and a file
// outside it must stay unreachable. Includes that fail are collected by name in this list, which
// sits at namespace scope because the reporting callback captures nothing; SetUp empties it for
// each test.
std::vector<std::string> s_missing;

class ShaderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Set before the effects root is asked for, so that the root lies in the scratch folder.
    File_SetProgramDir(m_dir.Folder());
    m_limits.root = Shader_GetEffectsRoot();
    m_limits.reportMissing = [](const char* name) { s_missing.push_back(name); };
    s_missing.clear();
    std::filesystem::create_directories(m_dir.Path() / "Data/ScreenEffects");
  }
  void TearDown() override
  {
    // Archives are unmounted while the scratch folder holding them still exists; m_dir is
    // destroyed only after TearDown.
    Host_UnmountArchives();
    File_SetProgramDir(u"");
  }
  std::string Run(std::string_view source, const std::string& folder = "Data/ScreenEffects/crt/")
  {
    std::string out;
    Shader_ReadWithIncludes(out, source, m_dir.Folder() + U16(folder), m_limits);
    return out;
  }

  CScratchDir m_dir;
  SShaderIncludeLimits m_limits;
};

TEST_F(ShaderTest, Comments)
{
  struct SCase
  {
    std::string_view in, out;
  };
  // A line comment leaves its newline in place, so the line structure survives, while an unclosed
  // block comment swallows the rest of the text.
  static constexpr SCase kCases[] = {
      {"x //y\nz", "x \nz"},
      {"x/*c*/z", "xz"},
      {"a/*never closed\nb", "a"},
      {"a/b*c", "a/b*c"},
      {"#define X 1\n#includeX\n", "#define X 1\n#includeX\n"},
      {"end/", "end/"}, // the last byte is kept
      {"", ""},
      {"x//", "x"},
  };
  for (const SCase& c : kCases)
    EXPECT_EQ(Run(c.in), c.out) << c.in;
}

TEST_F(ShaderTest, IncludesResolveAgainstTheIncludingFile)
{
  m_dir.Write("Data/ScreenEffects/crt/common.glsl", "C1 #include lib/noise.glsl\nC2");
  m_dir.Write("Data/ScreenEffects/crt/lib/noise.glsl", "N/*x*/N");
  m_dir.Write("Data/ScreenEffects/shared.glsl", "S");
  // The directive is replaced together with its newline: common.glsl gives "C1 ", "NN" and "C2",
  // and the b follows directly.
  EXPECT_EQ(Run("a #include common.glsl\nb"), "a C1 NNC2b");
  EXPECT_EQ(Run("#include \"../shared.glsl\"x"), "Sx");
}

TEST_F(ShaderTest, MissingAndRefusedIncludesDisappear)
{
  m_dir.Write("outside.glsl", "SECRET");
  std::filesystem::create_directories(m_dir.Path() / "Data/ScreenEffects/crt");
  // The link's own path lies inside the root, so a check of the path text alone would let it
  // through.
  std::filesystem::create_symlink(m_dir.Path() / "outside.glsl", m_dir.Path() / "Data/ScreenEffects/crt/link.glsl");
  EXPECT_EQ(Run("a\n#include missing.glsl\nb"), "a\nb");
  EXPECT_EQ(Run("a #include ../../../outside.glsl\nb"), "a b");
  EXPECT_EQ(Run("a #include link.glsl\nb"), "a b"); // a link leading out of the root
  EXPECT_EQ(Run("a #include /etc/passwd\nb"), "a b");
  EXPECT_EQ(Run("a #include " + std::string(5000, 'n') + "\nb"), "a b");
  ASSERT_EQ(s_missing.size(), 5u);
  EXPECT_EQ(s_missing[0], "missing.glsl");
  EXPECT_EQ(s_missing[2], "link.glsl");
}

TEST_F(ShaderTest, CyclesAndDoublingStopAtTheLimits)
{
  m_dir.Write("Data/ScreenEffects/crt/self.glsl", "s#include self.glsl\n");
  // Every nesting level adds one s before it includes itself, so the length of the output counts
  // the levels allowed.
  EXPECT_EQ(Run("#include self.glsl\n"), std::string(size_t(m_limits.maxDepth), 's'));
  // Each level includes the next twice: the output would double per level without the cap.
  for (int i = 0; i < 40; ++i)
    m_dir.Write("Data/ScreenEffects/crt/d" + std::to_string(i) + ".glsl",
                "xxxxxxxx #include d" + std::to_string(i + 1) + ".glsl\n#include d" + std::to_string(i + 1) +
                    ".glsl\n");
  // The depth matches the length of the chain, so the size cap has to stop it. Level n alone would
  // add 9 * 2^n bytes, and the sum passes 100000 at d13 with 147447.
  m_limits.maxDepth = 40;
  m_limits.maxOutputBytes = 100000;
  EXPECT_LE(Run("#include d0.glsl\n").size(), m_limits.maxOutputBytes);
}

TEST_F(ShaderTest, HostEntryReturnsTheTextWithItsTerminator)
{
  Host_InitExeDir(); // computed once; the scratch folder then stands in for the program folder
  File_SetProgramDir(m_dir.Folder());
  m_dir.Write("Data/ScreenEffects/crt/common.glsl", "C1");
  SHostBuffer out{};
  Host_GetHostApi()->HostApi_PreprocessShader(&out, "a #include common.glsl\nb//x",
                                              m_dir.Folder() + u"Data/ScreenEffects/crt/");
  ASSERT_NE(out.data, nullptr);
  // Five characters of text plus the terminating zero.
  EXPECT_EQ(out.size, 6u);
  EXPECT_STREQ(static_cast<const char*>(out.data), "a C1b");
  out.release(out.data);
}

TEST_F(ShaderTest, IncludesFromMountedArchives)
{
  // The entry's name is checked lexically; no disk file exists for it.
  m_dir.Write("fx.zarc", ZorvArc_Build({{"Data/ScreenEffects/crt/arc.glsl", Bytes("ARC")}}));
  ASSERT_TRUE(Host_MountArchive(m_dir.Folder() + u"fx.zarc"));
  EXPECT_EQ(Run("#include arc.glsl\n"), "ARC");
}
} // namespace
