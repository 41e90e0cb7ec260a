// The minimal fake audio plug-in Zorvane_Audio_Fake (tests' Plugins/ folder).
//
// How a test drives it:
//   - Load "Zorvane_Audio_Fake" as an audio plug-in (slot 0 returns kPluginTypeAudio); slots 3 and
//     42-48, 97 and 98 are filled, 49 is null (optional), everything else null.
//   - Ask slot 97 for kFakeAudioControlName; it returns a `SFakeAudioControl` table.
//   - AudioPlugin_Open fails while SetOpenResult(false) is in force; it records the arguments.
//   - AudioPlugin_Write never blocks: it counts the int16 values and keeps a copy of the last block.
//   - AudioPlugin_GetWantedFrames answers the value set with SetWantedFrames (default 800) while
//     open, 0 while closed; AudioPlugin_GetQueuedSamples answers 0.
//   - The table may be read from the test's thread while another thread writes.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr char kFakeAudioPluginName[] = "Zorvane_Audio_Fake";
inline constexpr char kFakeAudioControlName[] = "FakeAudio_GetControl";

struct SFakeAudioControl
{
  bool (*IsOpen)();
  /// Arguments of the last successful open: bits, rate, channels, latency ms, chunk ms.
  void (*GetOpenArgs)(int32_t out[5]);
  uint64_t (*GetWrittenValues)(); ///< int16 values written since the plug-in was loaded.
  std::vector<int16_t> (*GetLastWrite)();
  int32_t (*GetVolume)();
  uint32_t (*GetStopCount)();
  void (*SetOpenResult)(bool ok);
  void (*SetWantedFrames)(uint32_t frames);
};
