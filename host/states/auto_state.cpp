// The automatic state file.
#include "host/states/auto_state.h"

#include "host/config/config_settings.h"
#include "host/content/content_load.h"
#include "host/content/content_mount.h"
#include "host/files/file_object.h"
#include "host/plugins/host_state.h"
#include "host/run/host_runner.h"
#include "host/states/state_image.h"

#include <cstring>

namespace
{
// Saves a session to one file and resumes from it. Writing captures a machine image and packs it
// with the content paths; loading parses that file, mounts the content again and then applies the
// image. Both directions do nothing unless PreserveState is on, and a failed step ends the work
// with false.
constexpr char16_t kAutoStateFile[] = u"_zorv_auto_state.zorvauto";

} // namespace

std::u16string State_AutoStatePath()
{
  return UserData_PathJoin(kAutoStateFile);
}

bool State_HasAutoState()
{
  return g_Settings.DevMode.PreserveState != 0 && File_Exists(State_AutoStatePath());
}

bool State_WriteAutoState()
{
  if (g_Settings.DevMode.PreserveState == 0 || Host_GetRunner() == nullptr || !Host_HasContent() ||
      g_Host.contentPath.empty())
    return false;
  const std::u16string discPath = g_Host.discPath;
  // When contentPath equals discPath only the disc path is stored; content "a" with disc "b"
  // stores both.
  const std::u16string cartPath = g_Host.contentPath != discPath ? g_Host.contentPath : std::u16string();
  if (cartPath.empty() && discPath.empty())
    return false;
  std::vector<uint8_t> image;
  if (State_CaptureImage(image) == 0)
    return false;
  const std::vector<uint8_t> bytes = State_BuildAutoState(image, cartPath, discPath);
  return File_WriteAll(bytes.data(), bytes.size(), State_AutoStatePath()) == bytes.size();
}

bool State_LoadAutoState()
{
  if (g_Settings.DevMode.PreserveState == 0)
    return false;
  const std::u16string path = State_AutoStatePath();
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  SAutoStateContents contents;
  // Parsing comes before loading, so a damaged file is refused while the running content is still
  // untouched.
  if (!File_ReadAll(bytes, size, path, kAutoStateMaxBytes) ||
      !State_ParseAutoState(bytes.data(), bytes.size(), contents))
    return false;
  const char16_t* cart = contents.cartPath.empty() ? nullptr : contents.cartPath.c_str();
  const char16_t* disc = contents.discPath.empty() ? nullptr : contents.discPath.c_str();
  // The content must be in place before its image is applied. If the image then fails, this
  // content stays loaded although the result is false.
  if (!Host_LoadContent(cart, disc))
    return false;
  return State_ApplyImage(contents.image.data(), contents.image.size(), nullptr, nullptr);
}
