// Programs started without a shell: arguments arrive as they were given, spaces and shell
// characters included.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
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
// The folder offered in Steam mode: the desktop from the environment, then from the user's XDG
// folder list, then ~/Desktop, then the home folder; folders that do not exist are passed over.
TEST(PlatUserFolder, DesktopThenHome)
{
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zorv-userdir-" + std::to_string(std::random_device{}()));
  const std::string home = (dir / "home").string();
  const std::string config = (dir / "config").string();
  std::filesystem::create_directories(dir / "home");
  std::filesystem::create_directories(dir / "config");
  std::filesystem::create_directories(dir / "elsewhere");
  struct SCase
  {
    const char* label;
    const char* desktopVar;   // XDG_DESKTOP_DIR, relative to dir; null: unset
    const char* userDirsLine; // the line in user-dirs.dirs; null: no file
    const char* makeFolder;   // made below dir before the call; null: none
    const char* expected;     // relative to dir, with the trailing '/'; "" for empty
  };
  const SCase cases[] = {
      {"environment", "elsewhere", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"", "home/Schreibtisch", "elsewhere/"},
      {"environment folder missing, listed one", "missing", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"",
       "home/Schreibtisch", "home/Schreibtisch/"},
      {"listed absolute", nullptr, "XDG_DESKTOP_DIR=\"@/elsewhere\"", nullptr, "elsewhere/"},
      {"listed folder missing, Desktop", nullptr, "XDG_DESKTOP_DIR=\"$HOME/Nowhere\"", "home/Desktop",
       "home/Desktop/"},
      {"listed relative path is not taken", nullptr, "XDG_DESKTOP_DIR=\"home\"", nullptr, "home/"},
      {"nothing listed, no Desktop", nullptr, nullptr, nullptr, "home/"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir / "home");
    std::filesystem::create_directories(dir / "home");
    std::filesystem::remove(dir / "config/user-dirs.dirs");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (c.desktopVar != nullptr)
      setenv("XDG_DESKTOP_DIR", (dir / c.desktopVar).string().c_str(), 1);
    else
      unsetenv("XDG_DESKTOP_DIR");
    if (c.userDirsLine != nullptr)
    {
      std::string line = c.userDirsLine;
      if (const size_t at = line.find('@'); at != std::string::npos)
        line.replace(at, 1, dir.string());
      std::ofstream(dir / "config/user-dirs.dirs") << "# written by the test\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                                   << line << "\n";
    }
    if (c.makeFolder != nullptr)
      std::filesystem::create_directories(dir / c.makeFolder);
    EXPECT_EQ(Plat_GetUserDesktopOrHome(), dir.string() + "/" + c.expected);
  }
  setenv("HOME", (dir / "gone").string().c_str(), 1);
  unsetenv("XDG_DESKTOP_DIR");
  EXPECT_EQ(Plat_GetUserDesktopOrHome(), "") << "no folder at all";
  std::filesystem::remove_all(dir);
}
} // namespace
