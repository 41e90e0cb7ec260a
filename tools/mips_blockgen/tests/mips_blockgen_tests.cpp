// The generator's readers and refusals: run lists and images come from outside.
#include "tools/mips_blockgen/mips_blockgen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct SRunListCase
{
  const char* name;
  const char* text;
  bool ok;
  size_t runs;
};

constexpr SRunListCase kRunListCases[] = {
    {"two runs, comments and blank lines", "# runs\n1000 4\n\n  1010 2 # tail\n", true, 2},
    {"CR line ends", "1000 4\r\n", true, 1},
    {"empty list", "", true, 0},
    {"misaligned offset", "1002 4\n", false, 0},
    {"zero words", "1000 0\n", false, 0},
    {"too many words", "1000 100000\n", false, 0},
    {"offset past 32 bits", "100000000 2\n", false, 0},
    {"trailing junk", "1000 4 x\n", false, 0},
    {"missing length", "1000\n", false, 0},
    {"not a number", "zz 4\n", false, 0},
};

TEST(MipsBlockGen, RunListsAreChecked)
{
  for (const SRunListCase& c : kRunListCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<SBlockRun> runs;
    std::string error;
    EXPECT_EQ(BlockGen_ParseRuns(c.text, runs, error), c.ok);
    if (c.ok)
      EXPECT_EQ(runs.size(), c.runs);
    else
      EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
}

SBlockImage ImageOf(std::initializer_list<uint32_t> words, uint32_t base)
{
  SBlockImage image;
  image.base = base;
  image.bytes.resize(words.size() * 4);
  std::memcpy(image.bytes.data(), words.begin(), image.bytes.size());
  return image;
}

TEST(MipsBlockGen, RunsOutsideTheImageOrWithExceptionsAreRefused)
{
  SBlockImage image = ImageOf({0x24080001, 0x24090002, 0x0000000C, 0x03E00008, 0}, 0x1000);
  struct SCase
  {
    const char* name;
    SBlockRun run;
    bool ok;
  } const cases[] = {
      {"inside", {0x1000, 2}, true},           {"before the image", {0xFFC, 2}, false},
      {"past the end", {0x1008, 4}, false},    {"far past the end", {0xFFFFFFFC, 2}, false},
      {"holds a syscall", {0x1004, 2}, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string source, error;
    EXPECT_EQ(BlockGen_Emit(image, {c.run}, "kBlocks", source, error), c.ok) << error;
  }
}

// The table lists each block with its code, length and offset, and ends with a null entry.
TEST(MipsBlockGen, EmitsOneFunctionPerRunAndTheTable)
{
  SBlockImage image = ImageOf({0x3C088000, 0x35080010, 0x03E00008, 0}, 0x2000);
  std::string source, error;
  ASSERT_TRUE(BlockGen_Emit(image, {{0x2000, 4}, {0x2008, 2}}, "kB", source, error)) << error;
  EXPECT_NE(source.find("void kB_0(CMIPSCpu& cpu, uint32_t)"), std::string::npos);
  EXPECT_NE(source.find("void kB_1(CMIPSCpu& cpu, uint32_t)"), std::string::npos);
  EXPECT_NE(source.find("{kB_1, kB_1_code, 2u, 0x2008u}"), std::string::npos);
  EXPECT_NE(source.find("{nullptr, nullptr, 0, 0}"), std::string::npos);
  // lui is folded into a constant.
  EXPECT_NE(source.find("s.gpr[8] = 0xFFFFFFFF80000000ull;"), std::string::npos);
}
} // namespace
