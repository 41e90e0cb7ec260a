// Disc mounting.
//
// Differences from what a caller might expect, kept on purpose:
// - No runner here can change the disc of running content, so the menu's disc choice never opens
//   a device or powers the content off while it runs, and the ids under which per-game files are
//   kept stay with the disc the machine actually holds.
// - "*VirtualDisc_SystemPath" lists the drives before it powers the running content off, so a
//   computer without a drive keeps its content running.
#include "host/discs/disc_mount.h"

#include "base/log.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/discs/disc_cache.h"
#include "host/discs/disc_generic.h"
#include "host/discs/disc_id.h"
#include "host/discs/disc_null.h"
#include "host/discs/disc_parse.h"
#include "host/discs/disc_physical.h"
#include "host/discs/disc_sysaudio.h"
#include "host/discs/disc_zorvimg.h"
#include "plugin_api/extension_api.h"

#include <string>
#include <string_view>

SDiscMountHooks g_DiscMountHooks;

namespace
{

bool ContentRunning()
{
  return g_DiscMountHooks.contentRunning != nullptr && g_DiscMountHooks.contentRunning();
}

void UnloadRunningContent()
{
  if (ContentRunning() && g_DiscMountHooks.unloadContent != nullptr)
    g_DiscMountHooks.unloadContent();
}

bool OpenAudioDisc(std::shared_ptr<CZorvaneCDImageBase>& out, uint64_t* id, bool localStream)
{
  const SMMDevApi* table = g_DiscMountHooks.captureTable != nullptr ? g_DiscMountHooks.captureTable(localStream) : nullptr;
  if (table == nullptr)
  {
    Log_Printf(2, "GetMMDevAPI failed, can't create a SystemAudio image.\n");
    return false;
  }
  UnloadRunningContent();
  const uint32_t device = g_DiscMountHooks.captureDeviceIndex != nullptr ? *g_DiscMountHooks.captureDeviceIndex : 0;
  auto disc = std::make_shared<CZorvaneCDImageSysAudio>(table, static_cast<int32_t>(device));
  if (!disc->CaptureStarted())
  {
    const char16_t* name = table->MMDevApi_GetDeviceName != nullptr ? table->MMDevApi_GetDeviceName(static_cast<int32_t>(device)) : nullptr;
    Log_Printf(2, "Failed to start audio capture for device %i, '%ls'.\n", static_cast<int>(device),
               name != nullptr ? name : u"");
    return false;
  }
  out = std::move(disc);
  *id = 0;
  return true;
}

uint64_t s_pendingPhysicalDisc = 0;
bool s_hasPendingPhysicalDisc = false;

// The selected drive (index corrected to 0 when out of range) behind the cache with seek-ahead.
bool OpenSystemPath(std::shared_ptr<CZorvaneCDImageBase>& out, uint64_t* id)
{
  const std::vector<SDriveEntry>& drives = Disc_EnumerateDrives();
  if (drives.empty())
  {
    Log_Printf(2, "No eligible physical drives.\n");
    return false;
  }
  UnloadRunningContent();
  uint32_t index = g_DiscMountHooks.physicalDriveIndex != nullptr ? *g_DiscMountHooks.physicalDriveIndex : 0;
  if (index >= drives.size())
    index = 0;
  if (g_DiscMountHooks.physicalDriveIndex != nullptr)
    *g_DiscMountHooks.physicalDriveIndex = index;
  auto drive = std::make_shared<CZorvaneCDImagePhysical>(drives[index].devicePath);
  if (!drive->IsGood())
  {
    Log_Printf(2, "Failed to mount device path: %ls\n", drives[index].devicePath.c_str());
    return false;
  }
  uint64_t discId = 0;
  int64_t total = 0;
  if (!Disc_ComputeId(discId, total, Disc_ReadTrackFromDrive, drive.get(), drive->Sessions(), drive->Tracks(),
                      kDiscIdLimitDrive))
    discId = 0;
  std::shared_ptr<CZorvaneCDImageBase> image = drive;
  Disc_WrapInCache(image, true);
  out = std::move(image);
  *id = discId;
  s_pendingPhysicalDisc = discId;
  s_hasPendingPhysicalDisc = true;
  return true;
}

// The system's own image format, taken only under its own extension.
bool OpenZorvImg(std::shared_ptr<CZorvaneCDImageBase>& out, uint64_t* id, std::u16string_view path)
{
  uint64_t storedId = 0;
  uint64_t size = 0;
  if (!Disc_ProbeZorvImg(storedId, size, path))
    return false;
  std::shared_ptr<CZorvaneCDImageBase> image = Disc_OpenZorvImg(path);
  if (!image)
    return false;
  Disc_WrapInCache(image, false);
  out = std::move(image);
  *id = storedId;
  return true;
}

bool OpenDescription(std::shared_ptr<CZorvaneCDImageBase>& out, uint64_t* id, std::u16string_view path)
{
  SCdImageDesc desc;
  if (!Disc_ParseDescription(desc, path))
  {
    Disc_FreeImageDesc(desc);
    return OpenZorvImg(out, id, path);
  }
  uint64_t discId = 0;
  if (!desc.sessions.empty() && !desc.tracks.empty() && !desc.dataFiles.empty())
  {
    int64_t total = 0;
    if (!Disc_ComputeId(discId, total, Disc_ReadTrackFromDesc, &desc, desc.sessions, desc.tracks, kDiscIdLimitImage))
      discId = 0;
  }
  std::shared_ptr<CZorvaneCDImageBase> image = std::make_shared<CZorvaneCDImageGeneric>(desc);
  Disc_WrapInCache(image, false);
  Disc_FreeImageDesc(desc);
  out = std::move(image);
  *id = discId;
  return true;
}

} // namespace

bool Disc_OpenImage(std::shared_ptr<CZorvaneCDImageBase>& out, uint64_t* id, const char16_t* path)
{
  if (path == nullptr)
    return false;
  const std::u16string_view p(path);
  if (p == kVirtualDiscEmptyTray)
  {
    out = std::make_shared<CZorvaneCDImageNull>();
    *id = 0;
    return true;
  }
  if (p == kVirtualDiscSystemAudio || p == kVirtualDiscLocalAudio)
    return OpenAudioDisc(out, id, p == kVirtualDiscLocalAudio);
  if (p == kVirtualDiscSystemPath)
    return OpenSystemPath(out, id);
  // Any other name, '*' or not, is a file.
  return OpenDescription(out, id, p);
}

void Disc_WrapInCache(std::shared_ptr<CZorvaneCDImageBase>& image, bool force)
{
  if (!image || !(force || g_Settings.System.FullImageCache == 1))
    return;
  std::shared_ptr<CZorvaneCDImageBase> cached = Disc_CreateCache(image);
  if (cached == image)
    return; // the memory could not be had; Disc_CreateCache said so
  if (force)
    static_cast<CZorvaneCDImageCache*>(cached.get())->SetSeekAhead(true);
  image = std::move(cached);
}

void Disc_RemountFromConfig()
{
  if (!ContentRunning())
    return;
  CZorvaneConfig* config = Config_GetCurrent();
  const char16_t* chosen = nullptr;
  // A missing key, and one that is not valid UTF-8 (the reader logs that), choose no disc.
  if (config == nullptr || !Config_GetString(&chosen, config->document.get(), "SetDisc", nullptr) ||
      chosen[0] == u'\0')
    return;
  const std::u16string path(chosen);
  if (path[0] != u'*')
  {
    std::shared_ptr<CZorvaneCDImageBase> probe;
    uint64_t id = 0;
    if (!Disc_OpenImage(probe, &id, path.c_str()))
    {
      Log_Printf(2, "The chosen disc does not open: %ls\n", path.c_str());
      return;
    }
  }
  Log_Printf(1, "The running content keeps its disc; %ls applies when the content next starts.\n", path.c_str());
}

bool Disc_TakePendingPhysicalDiscNotice(uint64_t& id)
{
  if (!s_hasPendingPhysicalDisc)
    return false;
  s_hasPendingPhysicalDisc = false;
  id = s_pendingPhysicalDisc;
  return true;
}
