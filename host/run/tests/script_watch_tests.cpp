// The developer-mode watch on a temporary script tree: which changes set the scripts-changed
// flag, and sub-folders made after the watch started.
#include "host/run/frame_state.h"
#include "host/run/host_watch_power.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace
{
class ScriptWatchTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    root = std::filesystem::temp_directory_path() / ("zorv-watch-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "lib");
    const std::string folder = root.string() + "/";
    ASSERT_TRUE(Host_OpenScriptFolderWatch(std::u16string(folder.begin(), folder.end())));
    g_FrameStep.scriptsChanged = false;
  }
  void TearDown() override
  {
    Host_CloseScriptFolderWatch();
    g_FrameStep.scriptsChanged = false;
    std::filesystem::remove_all(root);
  }
  // Writes a file, then reads the watch: the notices are queued by the time the write returns.
  bool Changed(const std::string& relative)
  {
    std::ofstream(root / relative) << "int x;\n";
    const bool changed = Host_PollScriptFolderWatch();
    EXPECT_EQ(changed, g_FrameStep.scriptsChanged.exchange(false));
    return changed;
  }
  std::filesystem::path root;
};

TEST_F(ScriptWatchTest, OnlyExactCaseSourcesSetTheFlag)
{
  const struct
  {
    const char* file;
    bool sets;
  } cases[] = {
      {"main.c", true}, {"lib/util.c", true}, {"lib/util.h", true}, {"lib/UTIL.C", false},
      {"notes.txt", false}, {"lib/x.H", false}, {"c", false}, {"lib/a.cc", false},
      {"lib/.h", true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Changed(c.file), c.sets);
  }
}

TEST_F(ScriptWatchTest, NewSubFoldersAreWatched)
{
  std::filesystem::create_directories(root / "new");
  EXPECT_FALSE(Host_PollScriptFolderWatch()); // the folder itself is no source; it is now watched
  EXPECT_TRUE(Changed("new/added.c"));
  std::filesystem::create_directories(root / "new/deeper");
  Host_PollScriptFolderWatch();
  EXPECT_TRUE(Changed("new/deeper/more.h"));
}
} // namespace
