// The host audio as the front end sees it. The audio library sits beside the front end, not below
// it, so the layer that links both hands the few calls the About show makes over as a record of
// plain function pointers; with none installed the show runs silent.
#pragma once

#include <cstdint>

struct SFrontEndAudio
{
  /// Makes a MIDI source over a copy of the Standard MIDI File and lists it, which starts it.
  /// Its handle, 0 when nothing plays.
  uint64_t (*playMidi)(const uint8_t* bytes, uint32_t size) = nullptr;
  /// The source's option setter; nothing for an unknown handle.
  void (*setOption)(uint64_t handle, uint32_t option, uint64_t value) = nullptr;
  /// Stops, unlists and deletes the source.
  void (*stop)(uint64_t handle) = nullptr;
  /// True when the source has played to its end or no longer exists.
  bool (*finished)(uint64_t handle) = nullptr;
  /// Has the mixer keep the source's current output level.
  void (*enableLevel)(uint64_t handle) = nullptr;
  /// The level the mixer kept (0 when the source is gone).
  float (*level)(uint64_t handle) = nullptr;
};

/// Installs the audio calls (a copy is kept; null removes them). Main thread.
void FrontEnd_SetAudio(const SFrontEndAudio* audio);
/// The installed calls, or null.
const SFrontEndAudio* FrontEnd_GetAudio();
