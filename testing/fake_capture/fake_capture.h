// The fake capture plug-in, built twice: as Zorvane_Other_MMDev_Multi (type 0x10, the name the
// host binds for capture) in the tests' CapturePlugins/ folder, and as Zorvane_Audio_CaptureFake
// (type 0x02, an audio plug-in that offers capture) in the tests' AudioCapturePlugins/ folder.
//
// How a test drives it:
//   - Point a loader at the folder and bind the plug-in; slots 0-2, 97 and 98 are filled (and, as
//     an audio plug-in, nothing else: the host only asks slot 97 of it).
//   - Ask slot 97 for kFakeCaptureControlName; it returns a `SFakeCaptureControl` table. Slot 97
//     answers "MMDev_GetMMDevAPI" with its table unless SetOfferTable(false) is in force.
//   - MMDevApi_Init answers what SetInitResult set (default true) and counts its calls; the other
//     entries answer as one silent device.
#pragma once

#include <cstdint>

inline constexpr char kFakeCaptureFolder[] = "CapturePlugins/";
inline constexpr char kFakeAudioCaptureFolder[] = "AudioCapturePlugins/";
inline constexpr char16_t kFakeAudioCaptureName[] = u"Zorvane_Audio_CaptureFake";
inline constexpr char kFakeCaptureControlName[] = "FakeCapture_GetControl";

struct SFakeCaptureControl
{
  void (*SetOfferTable)(bool offer);
  void (*SetInitResult)(bool ok);
  uint32_t (*GetInitCalls)();
};
