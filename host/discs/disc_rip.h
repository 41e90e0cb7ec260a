// Ripping a disc to a .zorvimg file on the rip thread while a progress dialog runs: from a drive
// or from a CUE/CDI image, one rip at a time. The front end is reached through a hook record the
// host fills at start-up. Main thread, except the rip thread itself.
#pragma once

#include "plugin_api/disc_image.h"

#include <cstdint>
#include <memory>
#include <string>

/// What ripping needs from the layers above it; a null hook means the front end is not there
/// (notices are dropped, no dialog opens, every extension is the machine's).
struct SDiscRipHooks
{
  /// Posts a notice (markup allowed).
  void (*notify)(const std::u16string& text) = nullptr;
  /// The localised text of a key; the key itself when the strings lack it.
  std::u16string (*text)(const char16_t* key) = nullptr;
  /// Opens the progress dialog: its text is DiscRip_FormatProgress, its per-frame call
  /// DiscRip_PollDialog with the frame's pressed UI input bits.
  void (*openDialog)() = nullptr;
  /// Closes it the way every dialog closes.
  void (*closeDialog)() = nullptr;
  /// True when the machine takes this extension (with its dot) as a disc.
  bool (*isDiscExtension)(const char16_t* extension) = nullptr;
  /// A file name placed in the user data folder.
  std::u16string (*userDataPath)(const std::u16string& name) = nullptr;
};
extern SDiscRipHooks g_DiscRipHooks;

/// UI input bits that cancel a rip (back, escape).
inline constexpr uint32_t kDiscRipCancelBits = 0x20 | 0x40;

/// Rips drive `index` of Disc_EnumerateDrives to "phys_disc_<id>.zorvimg" in the user data folder.
/// An index out of range does nothing. Returns 1 (handled).
int DiscRip_FromDrive(int32_t index);
/// Rips a .cue or .cdi image to the same path with the extension .zorvimg. Returns 1.
int DiscRip_FromImage(const std::u16string& path);
/// Starts ripping `image` to `outputPath` (an existing file is never touched) and opens the dialog.
void DiscRip_Start(std::shared_ptr<CZorvaneCDImageBase> image, uint64_t id, const std::u16string& outputPath);
/// The dialog's text: status, the output's file name, the percentage done.
void DiscRip_FormatProgress(char16_t out[4096]);
/// The dialog's per-frame call: 1 when the rip ended (done or cancelled by `inputBits`), after the
/// thread stopped, the notice went out and the dialog closed; 0 while it runs.
int DiscRip_PollDialog(uint32_t inputBits);
/// True while a rip is under way (its dialog open).
bool DiscRip_IsRunning();
/// Drops the rip's source image and output (after the thread stopped).
void Disc_ReleaseRipState();
