// Programs started without a shell: arguments arrive as they were given, spaces and shell
// characters included.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace
{
TEST(PlatLaunchProgram, ArgumentsArriveIntactAndNoShellRuns)
{
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zorv-launch-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "args out.txt").string();
  const std::string marker = (dir / "marker").string();
  const std::vector<std::string> args = {out, "two words", "  padded  ", "; touch " + marker, "$(touch " + marker + ")",
                                         "", "\"quoted\""};
  int exitCode = 0;
  ASSERT_TRUE(Plat_LaunchProgram(ZORV_ARGV_ECHO, args, &exitCode));
  EXPECT_EQ(exitCode, 7);
  std::ifstream in(out, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string expected;
  for (size_t i = 1; i < args.size(); ++i)
    expected += args[i] + "\n";
  EXPECT_EQ(text.str(), expected);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(Plat_LaunchProgram((dir / "missing program").string(), {}, &exitCode));
  EXPECT_FALSE(Plat_LaunchProgram("", {}));
  std::filesystem::remove_all(dir);
}
} // namespace
