/*
 * Converts UTF-16 program names and arguments to UTF-8 for the platform layer, and looks up the
 * user folder in Steam mode.
 */
#include "host/core/host_launch.h"

#include "base/utf.h"
#include "host/plugins/host_state.h"
#include "platform/process.h"

bool Host_LaunchProgram(const std::u16string& program, const std::vector<std::u16string>& arguments)
{
  std::vector<std::string> argv;
  for (const std::u16string& a : arguments)
    argv.push_back(Utf_ToUtf8(a));
  return Plat_LaunchProgram(Utf_ToUtf8(program), argv);
}

bool Host_InstallUpdate(const uint8_t*, uint32_t)
{
  return false;
}

const char16_t* Host_GetUserFolder()
{
  static bool s_computed = false;
  static std::u16string s_folder;
  if (!g_Host.steamMode)
    return nullptr;
  // A separate flag lets an empty result be remembered too, so the lookup runs once.
  if (!s_computed)
  {
    s_computed = true;
    s_folder = Utf_ToUtf16(Plat_GetUserDesktopOrHome());
  }
  return s_folder.empty() ? nullptr : s_folder.c_str();
}
