// The audio plug-in's device: the machine-audio stream ring, the host-mix ring, the staging area
// the host writes into and the feeding thread that moves staged sound into the stream ring while
// watching the hardware cursors.
//
// Deliberate deviations from the mixing-device design this follows:
// - A write larger than the staging area is split, and a write that finds no room waits on the
//   feeding thread with short sleeps and gives up (dropping the rest) after two seconds, instead
//   of spinning forever.
// - The feeding thread copies only as much staged sound as the stream ring has room for (the
//   rest stays staged), so a burst of writes never overwrites sound not yet played.
// - The feeding thread sleeps while the stream is full enough (about until the hardware has
//   played the excess), instead of polling the cursor, and releases the device lock while asleep.
// - "hardware buffer is no longer being consumed" is reported once per stall, not every pass.
// - While nothing plays and nothing is staged the thread waits up to 25 ms between passes
//   instead of 4 ms (a write still wakes it at once).
// - A latency or chunk of 0 ms (or less) counts as 1 ms.
#pragma once

#include "audio_directsound/sound_output.h"

#include "platform/event.h"
#include "plugin_api/plugin_api.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// Quietest volume of a sound buffer, in hundredths of a decibel (0 is full volume).
inline constexpr int32_t kDSoundVolumeSilent = -10000;

/// The host-mix ring and each staging area: one second of 48 kHz 16-bit stereo.
inline constexpr uint32_t kDSoundMixBytes = 192000;

/// State of one ring being fed (the stream or the host mix).
struct SDSoundRing
{
  std::unique_ptr<CSoundBuffer> buffer;
  uint32_t size = 0;
  uint32_t writePos = 0;
  bool playing = false;
};

/// Stall watch of one waiting loop.
struct SDSoundStallWatch
{
  bool havePlay = false;
  uint32_t lastPlay = 0;
  bool timing = false;
  double startMs = 0.0;
  bool reported = false; // "no longer being consumed" already said for this stall
};

/// What the device needs of the world; the plug-in fills it from the host table, tests directly.
struct SDSoundEnv
{
  const SZorvaneHostApi* host = nullptr; ///< log, entries 53 and 54; may be null
  SoundOutputFactory makeOutput = SoundOutput_CreatePlatform;
  bool startThread = true; ///< tests that step the feeding thread by hand pass false
};

struct SDSoundDevice
{
  SDSoundEnv env;
  std::unique_ptr<CSoundOutput> output;
  std::recursive_mutex deviceLock; // stream ring and its write position
  SDSoundRing stream;
  SDSoundRing hostMix;
  std::vector<uint8_t> hostMixStaging;
  uint32_t hostMixStaged = 0;
  int32_t rate = 0;
  uint32_t flags = 0;
  int32_t latencyBytes = 0;
  uint32_t chunkBytes = 0;
  uint32_t frameBytes = 4;

  std::thread thread;
  bool threadRunning = false;
  std::atomic<bool> stop{false};
  CPlatEvent wake;
  CPlatEvent drained; // set by the feeding thread whenever it empties the staging area

  std::mutex stagingLock; // taken inside the device lock, never the other way round
  std::vector<uint8_t> staging;
  uint32_t staged = 0;

  std::atomic<int32_t> publishedFill{0};
  std::atomic<int32_t> requestedVolume{0};
  int32_t appliedVolume = 0;

  SDSoundStallWatch streamStall;
  SDSoundStallWatch mixStall;
};

/// Latency in bytes: bytes per second / (1000 / min(ms, 1000)) in integers.
int32_t DSound_LatencyBytes(int32_t bits, int32_t rate, int32_t channels, int32_t latencyMs);
/// Chunk in bytes: the latency formula plus 3, rounded down to a multiple of 4.
uint32_t DSound_ChunkBytes(int32_t bits, int32_t rate, int32_t channels, int32_t chunkMs);

/// Builds a device; null (logged) when the stream ring cannot be made.
std::unique_ptr<SDSoundDevice> DSound_Open(const SDSoundEnv& env, int32_t bits, int32_t rate, int32_t channels,
                                           int32_t latencyMs, int32_t chunkMs, uint32_t flags);
/// Stops the thread and releases the rings.
void DSound_Close(std::unique_ptr<SDSoundDevice> device);
/// Appends `count` int16 values to the staging area (waits for room, bounded).
void DSound_Write(SDSoundDevice& device, const int16_t* samples, int32_t count);
/// Stops the stream; its next start is from the ring's beginning.
void DSound_Stop(SDSoundDevice& device);
/// Stereo frames wanted to keep one chunk queued.
uint32_t DSound_GetWantedFrames(const SDSoundDevice& device);
/// Staged bytes / 2.
uint32_t DSound_GetQueuedSamples(SDSoundDevice& device);
/// One pass of the feeding thread (volume, host mix, stream wait, stream write).
void DSound_FeedPass(SDSoundDevice& device);
