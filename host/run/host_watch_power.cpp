/*
 * Keeps one folder watch and one display-awake state in file-level variables. Opening a watch
 * closes the earlier one first. Polling goes through the names the watch reports and stops at the
 * first script source, which raises the frame step's flag.
 */
#include "host/run/host_watch_power.h"

#include "base/utf.h"
#include "host/run/frame_state.h"
#include "platform/folder_watch.h"
#include "platform/process.h"

#include <vector>

namespace
{
SPlatFolderWatch* s_watch = nullptr;
bool s_powerOn = false;

bool IsScriptSource(const std::string& name)
{
  // The size test keeps the index valid: "a.h" passes, "a.cpp" does not.
  return name.size() >= 2 && name[name.size() - 2] == '.' && (name.back() == 'c' || name.back() == 'h');
}
} // namespace

bool Host_OpenScriptFolderWatch(const std::u16string& folder)
{
  Host_CloseScriptFolderWatch();
  s_watch = Plat_OpenFolderWatch(Utf_ToUtf8(folder));
  return s_watch != nullptr;
}

void Host_CloseScriptFolderWatch()
{
  Plat_CloseFolderWatch(s_watch);
  s_watch = nullptr;
}

bool Host_PollScriptFolderWatch()
{
  if (s_watch == nullptr)
    return false;
  std::vector<std::string> names;
  Plat_PollFolderWatch(s_watch, names);
  for (const std::string& name : names)
    if (IsScriptSource(name))
    {
      g_FrameStep.scriptsChanged = true;
      return true;
    }
  return false;
}

void Host_SetPowerRequest(bool on)
{
  if (on == s_powerOn)
    return;
  s_powerOn = on;
  Plat_InhibitScreensaver(on);
}
