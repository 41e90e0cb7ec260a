// A deterministic sound device for the audio plug-in's tests: cursors move only when the test
// moves them (or, in consuming mode, the write cursor follows every write at once).
#pragma once

#include "audio_directsound/sound_output.h"

#include <memory>
#include <mutex>
#include <vector>

struct SFakeRing
{
  std::mutex lock;
  std::vector<uint8_t> bytes;
  uint32_t play = 0;
  uint32_t write = 0;
  bool playing = false;
  bool consuming = false; // write cursor jumps to the end of every write
  uint32_t playCalls = 0;
  uint32_t setPositionCalls = 0;
  uint64_t bytesWritten = 0;
  int32_t volume = 0;
  uint32_t volumeCalls = 0;
};

/// The rings the fake made, in order (stream first, host mix second); cleared by FakeSound_Reset.
std::vector<std::shared_ptr<SFakeRing>>& FakeSound_Rings();
void FakeSound_Reset(bool consuming);
/// The factory to hand the plug-in.
std::unique_ptr<CSoundOutput> FakeSound_Create(int32_t bits, int32_t rate, int32_t channels);
