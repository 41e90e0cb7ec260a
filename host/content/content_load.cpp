// Content loading and reloading: what each path is, reading or mounting it, the content's ids,
// its per-content configuration and its start on the runner. Calls into neighbours that do not
// exist yet (netplay) are marked "Not yet:".
//
// Deliberate deviations:
//   - When the start of new content fails, the configuration that was current before the load
//     comes back along with the paths and ids; the failed content's own file is not rewritten.
//   - Content without a disc has disc id 0 rather than the id of a disc loaded before.
//   - The front end is taken to exist when the load error of a refused disc is chosen: it is the
//     only reader of that error.
//   - Disc images are opened only through an installed opener; with none installed, a disc path
//     that is not a machine image is dropped.
//   - The paths handed in are copied first: a reload hands over the current paths, which the load
//     empties and rewrites before it has read them.
#include "host/content/content_load.h"
#include "host/content/content_private.h"

#include "host/config/config.h"
#include "host/content/content_mount.h"
#include "host/files/file_path.h"
#include "host/media/host_util.h"
#include "host/plugins/plugin_choice.h"
#include "host/plugins/host_state.h"
#include "host/files/file_object.h"
#include "base/log.h"

#include <string>
#include <vector>

void (*g_ContentAnnounceHook)() = nullptr;

namespace
{
int32_t s_loadError = 1;
HostDiscOpenFn s_discOpener = nullptr;
// The companion of the content loaded last, for the menu's information panel.
std::vector<uint8_t> s_mrqCompanion;

/// What was read for one load: cart bytes, a mounted disc, the path a machine image hands over.
struct SReadContent
{
  bool cartRead = false;
  std::vector<uint8_t> cart;
  std::vector<uint8_t> mrqCompanion;
  bool discAccepted = false;
  std::shared_ptr<CZorvaneCDImageBase> disc;
  const char16_t* machinePath = nullptr;
};

struct SCurrentContent
{
  std::u16string contentPath;
  std::u16string discPath;
  uint64_t ids[2] = {0, 0};
};

SCurrentContent Remember()
{
  return {g_Host.contentPath, g_Host.discPath, {g_Host.contentIds[0], g_Host.contentIds[1]}};
}

void PutBack(const SCurrentContent& previous)
{
  g_Host.contentPath = previous.contentPath;
  g_Host.discPath = previous.discPath;
  g_Host.contentIds[0] = previous.ids[0];
  g_Host.contentIds[1] = previous.ids[1];
}

// Every failed load leaves one line in the log: the load error, the path and why.
void LogLoadFailure(int32_t loadError, const std::u16string& path, const char* reason)
{
  if (path.empty())
    Log_Printf(2, "Content load failed (load error %i): %s\n", loadError, reason);
  else
    Log_Printf(2, "Content load failed (load error %i): %ls: %s\n", loadError, path.c_str(), reason);
}

bool IsMachineImage(const SMachineApi* api, const std::u16string& extension)
{
  return api != nullptr && api->MachineApi_IsImageExtension != nullptr && api->MachineApi_IdentifyImage != nullptr &&
         api->MachineApi_IsImageExtension(extension.c_str());
}

// A machine image goes to the machine as its path; any other disc is mounted as a disc image.
// Returns why the disc was dropped, or null when it was accepted.
const char* ReadDisc(const char16_t* discPath, SReadContent& read)
{
  const std::u16string_view path(discPath);
  const std::u16string extension(path.substr(File_FindExtension(path)));
  const SMachineApi* api = Host_GetMachineApi();
  uint64_t id = 0;
  uint64_t size = 0;
  if (IsMachineImage(api, extension))
  {
    if (!api->MachineApi_IdentifyImage(&id, &size, discPath))
      return File_Exists(path) ? "the machine does not recognise the image"
                               : "the file does not exist or cannot be read";
    read.machinePath = discPath;
  }
  // The opener (Disc_OpenImage) is installed at start-up; content tests install a fake one.
  else if (s_discOpener == nullptr)
    return "not an image of this machine, and disc images cannot be opened";
  else if (!s_discOpener(read.disc, id, discPath))
    return "not a disc image that opens";
  read.discAccepted = true;
  g_Host.contentIds[0] = g_Host.contentIds[1] = id;
  g_Host.discPath = g_Host.contentPath = path;
  return nullptr;
}

const char* ReadCart(const char16_t* cartPath, SReadContent& read)
{
  const char* reason = nullptr;
  if (!Cart_LoadImage(read.cart, cartPath, &reason))
    return reason != nullptr ? reason : "the cartridge does not read";
  read.cartRead = true;
  Cart_LoadMrqCompanion(read.mrqCompanion, cartPath);
  g_Host.contentIds[0] = Host_HashFNV1a64(read.cart.data(), read.cart.size());
  g_Host.contentPath = cartPath;
  return nullptr;
}

bool StartContent(const char16_t* contentPath, SReadContent& read)
{
  Host_ApplyContentConfig(contentPath);
  const uint8_t* cart = read.cartRead ? read.cart.data() : nullptr;
  const uint64_t cartSize = read.cartRead ? read.cart.size() : 0;
  if (!Host_BootContent(cart, cartSize, read.disc, read.machinePath))
    return false;
  RecentFiles_Add(g_Settings.RecentFiles, contentPath);
  s_mrqCompanion = std::move(read.mrqCompanion);
  return true;
}

} // namespace

const std::vector<uint8_t>& Cart_GetLoadedMrqCompanion()
{
  return s_mrqCompanion;
}

void Host_SetDiscImageOpener(HostDiscOpenFn opener)
{
  s_discOpener = opener;
}

int32_t Host_GetLoadError()
{
  return s_loadError;
}

bool Host_LoadContent(const char16_t* cartPath, const char16_t* discPath)
{
  s_loadError = 1;
  if (cartPath == nullptr && discPath == nullptr)
  {
    s_loadError = 2;
    LogLoadFailure(s_loadError, u"", "no content named");
    return false;
  }
  // A caller may hand over the current paths themselves, which this load rewrites: use copies.
  const std::u16string cart = cartPath != nullptr ? cartPath : u"";
  const std::u16string disc = discPath != nullptr ? discPath : u"";
  const SCurrentContent previous = Remember();
  const CZorvaneConfig* config = Config_GetCurrent();
  const std::u16string previousConfig = config != nullptr && config->perContent ? config->path : u"";
  g_Host.discPath.clear();
  g_Host.contentIds[1] = 0;
  SReadContent read;
  const char* discRefusal = discPath != nullptr ? ReadDisc(disc.c_str(), read) : nullptr;
  const char* cartRefusal = cartPath != nullptr ? ReadCart(cart.c_str(), read) : nullptr;
  if (!read.cartRead && !read.discAccepted)
  {
    if (discRefusal != nullptr)
      LogLoadFailure(s_loadError, disc, discRefusal);
    if (cartRefusal != nullptr)
      LogLoadFailure(s_loadError, cart, cartRefusal);
    PutBack(previous);
    return false;
  }
  const std::u16string& started = read.cartRead ? cart : disc;
  if (StartContent(started.c_str(), read))
  {
    s_loadError = 0;
    if (g_ContentAnnounceHook != nullptr)
      g_ContentAnnounceHook();
    return true;
  }
  if (read.disc != nullptr && !Host_HasCdBiosImage())
    s_loadError = 3;
  LogLoadFailure(s_loadError, started,
                 s_loadError == 3 ? "the machine refused the disc and no CD BIOS image is loaded"
                                  : "the machine refused it (its own reason, when it gives one, comes before)");
  PutBack(previous);
  // The runner now holds a machine without content; the configuration goes back with the paths.
  Host_RestoreContentConfig(previousConfig);
  return false;
}

bool Host_ReloadContent()
{
  const std::u16string& content = g_Host.contentPath;
  const std::u16string& disc = g_Host.discPath;
  if (content.empty())
  {
    s_loadError = 2;
    LogLoadFailure(s_loadError, u"", "no content to reload");
    return false;
  }
  if (disc.empty())
    return Host_LoadContent(content.c_str(), nullptr);
  if (disc == content)
    return Host_LoadContent(nullptr, content.c_str());
  return Host_LoadContent(content.c_str(), disc.c_str());
}
