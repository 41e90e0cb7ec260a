// Mounting discs: a disc path (a ".cue", ".cdi" or ".zorvimg" file, or a virtual disc by name) turned into an
// opened image and its disc id, the optional full-image cache in front of it, and the disc chosen
// in the menu for running content. Main thread.
#pragma once

#include "plugin_api/disc_image.h"

#include <cstdint>
#include <memory>

struct SMMDevApi;

/// Virtual disc names, matched whole and in this letter case.
inline constexpr char16_t kVirtualDiscEmptyTray[] = u"*VirtualDisc_EmptyTray";
inline constexpr char16_t kVirtualDiscSystemAudio[] = u"*VirtualDisc_SystemAudio";
inline constexpr char16_t kVirtualDiscLocalAudio[] = u"*VirtualDisc_LocalAudio";
inline constexpr char16_t kVirtualDiscSystemPath[] = u"*VirtualDisc_SystemPath";

/// What mounting needs from the layers above it; any hook may be null (then: no capture table,
/// no content running, nothing to unload or hand over).
struct SDiscMountHooks
{
  /// The capture table: the capture plug-in's, or with `localStream` the host's own mix.
  const SMMDevApi* (*captureTable)(bool localStream) = nullptr;
  /// True while the runner's machine holds content.
  bool (*contentRunning)() = nullptr;
  /// Powers the running content off, so a capture stream or drive is never taken under it.
  void (*unloadContent)() = nullptr;
  /// The selected capture device and drive (process-wide; the drive index may be corrected).
  uint32_t* captureDeviceIndex = nullptr;
  uint32_t* physicalDriveIndex = nullptr;
};
extern SDiscMountHooks g_DiscMountHooks;

/// Opens `path`. On success `out` holds the new image (a previous one released) and `*id` the disc
/// id (0 for virtual discs and descriptions without a data track); on failure both are untouched
/// and the reason is logged.
bool Disc_OpenImage(std::shared_ptr<CZorvaneCDImageBase>& out, uint64_t* id, const char16_t* path);

/// Puts the full-image cache in front of `image` when the setting FullImageCache is 1 or `force`
/// is set (then with seek-ahead). When the cache's memory cannot be had the image stays as it is.
void Disc_WrapInCache(std::shared_ptr<CZorvaneCDImageBase>& image, bool force);

/// Checks the current configuration's SetDisc while content runs. Running content keeps its disc
/// and the per-game ids stay: a file path is only opened to see that it reads, a virtual disc is
/// not touched, and the log says the disc applies when the content next starts.
void Disc_RemountFromConfig();

/// The id of a physical disc mounted since the last call, once: the frame's notice shows it.
bool Disc_TakePendingPhysicalDiscNotice(uint64_t& id);
