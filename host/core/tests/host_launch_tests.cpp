// The updater hand-off (refused) and the user folder offered in Steam mode.
#include "base/utf.h"
#include "host/core/host_launch.h"
#include "host/plugins/host_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace
{
// The random suffix keeps parallel and repeated runs apart. The caller removes the folder.
std::filesystem::path ScratchFolder(const char* what)
{
  const std::string name = std::string("zorv-") + what + "-" + std::to_string(std::random_device{}());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(HostLaunchTest, UpdaterIsRefusedAndNothingIsWritten)
{
  const std::filesystem::path tmp = ScratchFolder("update");
  const char* oldTmp = std::getenv("TMPDIR");
  // A copy, because setenv may invalidate the text getenv returned. After that, `oldTmp` serves
  // only to tell "was set" from "was unset".
  const std::string keep = oldTmp != nullptr ? oldTmp : "";
  // Points the temporary folder at an empty one, so a file the call put there would show up in the
  // check below.
  setenv("TMPDIR", tmp.c_str(), 1);
  const uint8_t program[] = {0x7F, 'E', 'L', 'F'};
  EXPECT_FALSE(Host_InstallUpdate(program, sizeof program));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  if (oldTmp != nullptr)
    setenv("TMPDIR", keep.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::filesystem::remove_all(tmp);
}

// The folder is computed once per process, so this test has to be the first to ask for it in Steam
// mode.
TEST(HostLaunchTest, UserFolderOnlyInSteamModeAndComputedOnce)
{
  const std::filesystem::path home = ScratchFolder("home");
  std::filesystem::create_directories(home / "Desktop");
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DESKTOP_DIR");
  // With no user-directories configuration to find, the desktop can only come from HOME.
  setenv("XDG_CONFIG_HOME", (home / "no-config").c_str(), 1);
  const bool steam = g_Host.steamMode;
  g_Host.steamMode = false;
  EXPECT_EQ(Host_GetUserFolder(), nullptr) << "outside Steam mode, even with a desktop";
  g_Host.steamMode = true;
  const char16_t* folder = Host_GetUserFolder();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Utf_ToUtf8(folder), (home / "Desktop").string() + "/");
  // With the folder gone, a fresh lookup could not find it, so the same answer must be the stored
  // one.
  std::filesystem::remove_all(home / "Desktop");
  EXPECT_EQ(Utf_ToUtf8(Host_GetUserFolder()), (home / "Desktop").string() + "/") << "kept from the first call";
  g_Host.steamMode = steam;
  std::filesystem::remove_all(home);
}
} // namespace
