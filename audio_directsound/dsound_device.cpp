// The audio plug-in's device: open, the staging area, and the feeding thread's passes.
#include "audio_directsound/dsound_device.h"

#include "platform/clock.h"
#include "platform/thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
using DeviceLock = std::unique_lock<std::recursive_mutex>;

constexpr double kStallMs = 1000.0;
constexpr double kWriteGiveUpMs = 2000.0;
constexpr double kPassWaitMs = 4.0;
constexpr double kIdleWaitMs = 25.0;

// Every message is a constant without conversions, so it is its own format.
void Log(const SDSoundDevice& device, int32_t level, const char* text)
{
  if (device.env.host && device.env.host->HostApi_LogPrintf)
    device.env.host->HostApi_LogPrintf(level, text);
}

int32_t BytesPerSecond(int32_t bits, int32_t rate, int32_t channels)
{
  return int32_t(int64_t(bits) * rate * channels / 8);
}

int32_t ClampMs(int32_t ms)
{
  return std::clamp(ms, 1, 1000);
}

int32_t FillOf(const SDSoundRing& ring, uint32_t writeCursor)
{
  int32_t fill = int32_t(ring.writePos) - int32_t(writeCursor);
  if (fill <= -int32_t(ring.size / 2))
    fill += int32_t(ring.size);
  return fill;
}

void Underrun(SDSoundDevice& device, SDSoundRing& ring, uint32_t writeCursor)
{
  if (device.flags & 1)
  {
    ring.buffer->Stop();
    ring.playing = false;
    ring.writePos = 0;
    return;
  }
  ring.writePos = (writeCursor + device.chunkBytes) % ring.size;
}

// One waiting pass of the stall watch; false when the wait should end.
bool WatchStall(SDSoundDevice& device, SDSoundRing& ring, SDSoundStallWatch& watch, uint32_t play)
{
  if (!watch.havePlay || play != watch.lastPlay)
  {
    watch.havePlay = true;
    watch.lastPlay = play;
    watch.timing = false;
    watch.reported = false;
    return true;
  }
  const double now = Plat_GetTimeMs();
  if (!watch.timing)
  {
    watch.timing = true;
    watch.startMs = now;
  }
  if (now - watch.startMs < kStallMs)
    return true;
  bool playing = false;
  if (!ring.buffer->GetPlaying(&playing) || playing)
  {
    if (!watch.reported)
      Log(device, 1, "Audio stall detected, hardware buffer is no longer being consumed.\n");
    watch.reported = true;
    return false;
  }
  Log(device, 1, "Audio stall detected, kicking buffer.\n");
  if (!ring.buffer->Play())
    return false;
  watch.timing = false;
  return true;
}

// Sleeps about as long as the hardware needs to play the bytes above the latency, with the
// device lock released so that Stop is never held up by the wait.
void SleepForRoom(SDSoundDevice& device, int32_t excess, DeviceLock& lock)
{
  const double bytesPerMs = std::max(1.0, double(device.rate) * device.frameBytes / 1000.0);
  const double ms = std::clamp(excess / bytesPerMs, 1.0, 10.0);
  const bool held = lock.owns_lock();
  if (held)
    lock.unlock();
  Plat_SleepMs(ms);
  if (held)
    lock.lock();
}

// Waits until the ring has no more than the latency ahead of the hardware, or it underran, or
// the cursors cannot be read, or a stall ends the wait. `publish` stores the fill for the host.
void WaitForRoom(SDSoundDevice& device, SDSoundRing& ring, SDSoundStallWatch& watch, bool isHostMix, DeviceLock& lock)
{
  while (ring.playing && !device.stop.load())
  {
    uint32_t play = 0, write = 0;
    if (!ring.buffer->GetCursors(&play, &write))
      return;
    const int32_t fill = FillOf(ring, write);
    if (!isHostMix)
      device.publishedFill.store(fill);
    if (fill < 0)
      return Underrun(device, ring, write);
    if (fill <= device.latencyBytes)
    {
      watch.havePlay = false;
      watch.timing = false;
      return;
    }
    bool playing = true;
    if (isHostMix && ring.buffer->GetPlaying(&playing) && !playing)
      ring.buffer->Play();
    if (!WatchStall(device, ring, watch, play))
      return;
    SleepForRoom(device, fill - device.latencyBytes, lock);
  }
}

// Copies `bytes` staged bytes into the ring at its write position. True when the ring took them.
bool CopyIntoRing(SDSoundRing& ring, const uint8_t* data, uint32_t bytes)
{
  if (bytes == 0 || bytes > ring.size || !ring.buffer->Write(ring.writePos, data, bytes))
    return false;
  ring.writePos = (ring.writePos + bytes) % ring.size;
  return true;
}

// Bytes the stream ring can take without overwriting sound the hardware has not played yet.
uint32_t StreamRoom(const SDSoundDevice& device)
{
  const SDSoundRing& ring = device.stream;
  const int32_t ahead = ring.playing ? std::max(device.publishedFill.load(), 0) : int32_t(ring.writePos);
  const int64_t room = int64_t(ring.size) - ahead - device.frameBytes;
  return room > 0 ? uint32_t(room) / device.frameBytes * device.frameBytes : 0;
}

void WriteStream(SDSoundDevice& device)
{
  std::lock_guard staging(device.stagingLock);
  if (device.staged == 0)
    return;
  const uint32_t before = device.stream.writePos;
  // What does not fit stays staged for the next pass, so a burst of writes never overwrites
  // unplayed sound; the writer waits for room instead.
  const uint32_t bytes = std::min(device.staged, StreamRoom(device));
  const bool copied = bytes != 0 && CopyIntoRing(device.stream, device.staging.data(), bytes);
  // A full ring that has not started yet starts now, or it would never make room.
  if ((copied || bytes == 0) && !device.stream.playing && before >= device.chunkBytes)
  {
    device.stream.buffer->SetPosition(0);
    device.stream.buffer->Play();
    device.stream.playing = true;
  }
  // Data that cannot be copied (a refused write) is dropped with the rest of this pass's bytes.
  const uint32_t kept = bytes != 0 && !copied ? 0 : device.staged - bytes;
  std::memmove(device.staging.data(), device.staging.data() + device.staged - kept, kept);
  device.staged = kept;
  device.drained.Set();
}

void RenderHostMix(SDSoundDevice& device)
{
  const uint32_t frames = device.chunkBytes / device.frameBytes;
  auto* out = reinterpret_cast<int16_t*>(device.hostMixStaging.data() + device.hostMixStaged);
  device.env.host->HostApi_RenderHostAudio(out, frames, uint32_t(device.rate));
  device.hostMixStaged += device.chunkBytes;
}

void StartHostMix(SDSoundDevice& device)
{
  SDSoundRing& ring = device.hostMix;
  std::vector<uint8_t> zero(ring.size, 0);
  ring.buffer->Write(0, zero.data(), ring.size);
  ring.playing = true;
  ring.buffer->SetPosition(0);
  ring.writePos = 0;
  device.hostMixStaged = 0;
  RenderHostMix(device);
  CopyIntoRing(ring, device.hostMixStaging.data(), device.hostMixStaged);
  device.hostMixStaged = 0;
  ring.buffer->Play();
}

void FeedHostMix(SDSoundDevice& device, DeviceLock& lock)
{
  SDSoundRing& ring = device.hostMix;
  const SZorvaneHostApi* host = device.env.host;
  if (!ring.buffer || !host || !host->HostApi_HasHostAudio || !host->HostApi_RenderHostAudio)
    return;
  if (!host->HostApi_HasHostAudio())
  {
    if (ring.playing)
      ring.buffer->Stop();
    ring.playing = false;
    return;
  }
  if (!ring.playing)
    return StartHostMix(device);
  WaitForRoom(device, ring, device.mixStall, true, lock);
  if (!ring.playing)
    return;
  uint32_t play = 0, write = 0;
  if (ring.buffer->GetCursors(&play, &write) && FillOf(ring, write) < int32_t(device.chunkBytes) &&
      device.hostMixStaged < device.chunkBytes && device.hostMixStaged + device.chunkBytes <= kDSoundMixBytes)
    RenderHostMix(device);
  if (device.hostMixStaged != 0)
    CopyIntoRing(ring, device.hostMixStaging.data(), device.hostMixStaged);
  device.hostMixStaged = 0;
}

void ApplyVolume(SDSoundDevice& device)
{
  const int32_t wanted = device.requestedVolume.load();
  if (wanted == device.appliedVolume)
    return;
  device.appliedVolume = wanted;
  if (device.hostMix.buffer)
    device.hostMix.buffer->SetVolume(wanted);
  device.stream.buffer->SetVolume(wanted);
}

void FeedingThread(SDSoundDevice* device)
{
  Plat_SetThreadName("zorv-audio-feed");
  Plat_RaiseThreadPriority();
  while (!device->stop.load())
  {
    // Nothing playing and nothing staged: every write wakes the thread at once, and a host mix
    // that starts waits at most this long, so an idle output costs next to nothing.
    bool idle;
    {
      std::lock_guard lock(device->deviceLock); // the stream's flag changes under it (Stop)
      idle = !device->stream.playing && !device->hostMix.playing && DSound_GetQueuedSamples(*device) == 0;
    }
    device->wake.Wait(idle ? kIdleWaitMs : kPassWaitMs);
    if (device->stop.load())
      break;
    DSound_FeedPass(*device);
  }
}

bool MakeRing(CSoundOutput& output, SDSoundRing& ring, uint32_t bytes)
{
  ring.buffer = output.CreateBuffer(bytes);
  ring.size = ring.buffer ? bytes : 0;
  return ring.buffer != nullptr;
}
} // namespace

int32_t DSound_LatencyBytes(int32_t bits, int32_t rate, int32_t channels, int32_t latencyMs)
{
  return BytesPerSecond(bits, rate, channels) / (1000 / ClampMs(latencyMs));
}

uint32_t DSound_ChunkBytes(int32_t bits, int32_t rate, int32_t channels, int32_t chunkMs)
{
  return (uint32_t(BytesPerSecond(bits, rate, channels) / (1000 / ClampMs(chunkMs))) + 3) & ~3u;
}

std::unique_ptr<SDSoundDevice> DSound_Open(const SDSoundEnv& env, int32_t bits, int32_t rate, int32_t channels,
                                           int32_t latencyMs, int32_t chunkMs, uint32_t flags)
{
  auto device = std::make_unique<SDSoundDevice>();
  device->env = env;
  if (bits != 16 || rate <= 0 || rate > 384000 || channels < 1 || channels > 8)
  {
    Log(*device, 2, "DS create failed: unsupported format.\n");
    return nullptr;
  }
  device->output = env.makeOutput ? env.makeOutput(bits, rate, channels) : nullptr;
  if (!device->output)
  {
    Log(*device, 2, "DS create failed: no sound output.\n");
    return nullptr;
  }
  device->rate = rate;
  device->flags = flags;
  device->frameBytes = uint32_t(bits / 8 * channels);
  const uint32_t streamBytes = uint32_t((int64_t(bits) * rate * channels + 7) / 8);
  if (!MakeRing(*device->output, device->stream, streamBytes / device->frameBytes * device->frameBytes))
  {
    Log(*device, 2, "CreateSoundBuffer aux failed.\n");
    return nullptr;
  }
  device->latencyBytes = DSound_LatencyBytes(bits, rate, channels, latencyMs);
  device->chunkBytes = DSound_ChunkBytes(bits, rate, channels, chunkMs);
  // The staging area never holds more than the stream ring can take in one copy.
  device->staging.assign(std::min(kDSoundMixBytes, device->stream.size), 0);
  if (MakeRing(*device->output, device->hostMix, kDSoundMixBytes - kDSoundMixBytes % device->frameBytes))
    device->hostMixStaging.assign(kDSoundMixBytes, 0);
  else
    Log(*device, 2, "CreateSoundBuffer aux failed.\n");
  if (env.startThread)
  {
    device->thread = std::thread(FeedingThread, device.get());
    device->threadRunning = true;
  }
  return device;
}

void DSound_Close(std::unique_ptr<SDSoundDevice> device)
{
  if (!device)
    return;
  device->stop.store(true);
  device->wake.Set();
  if (device->thread.joinable())
    device->thread.join();
  if (device->stream.playing)
    device->stream.buffer->Stop();
  if (device->hostMix.playing)
    device->hostMix.buffer->Stop();
  device->stream.buffer.reset();
  device->hostMix.buffer.reset();
  device->output.reset();
}

void DSound_Write(SDSoundDevice& device, const int16_t* samples, int32_t count)
{
  if (!samples || count <= 0)
    return;
  const auto* data = reinterpret_cast<const uint8_t*>(samples);
  uint32_t left = uint32_t(count) * 2;
  const uint32_t capacity = uint32_t(device.staging.size());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(kWriteGiveUpMs);
  while (left > 0)
  {
    const uint32_t piece = std::min(left, capacity);
    {
      std::lock_guard staging(device.stagingLock);
      if (device.staged + piece <= capacity)
      {
        std::memcpy(device.staging.data() + device.staged, data, piece);
        device.staged += piece;
        data += piece;
        left -= piece;
        device.wake.Set();
        continue;
      }
    }
    if (std::chrono::steady_clock::now() >= giveUp)
      return; // the feeder is stuck: the rest of this write is dropped
    device.wake.Set();
    device.drained.Wait(2.0);
  }
}

void DSound_Stop(SDSoundDevice& device)
{
  std::lock_guard lock(device.deviceLock);
  if (!device.stream.playing)
    return;
  device.stream.buffer->Stop();
  device.stream.playing = false;
  device.stream.writePos = 0;
}

uint32_t DSound_GetWantedFrames(const SDSoundDevice& device)
{
  const int64_t lack = int64_t(device.chunkBytes) - device.publishedFill.load();
  return lack > 0 ? uint32_t((lack + 3) / 4) : 0;
}

uint32_t DSound_GetQueuedSamples(SDSoundDevice& device)
{
  std::lock_guard staging(device.stagingLock);
  return device.staged / 2;
}

void DSound_FeedPass(SDSoundDevice& device)
{
  ApplyVolume(device);
  // The host mix belongs to this thread alone; the host's renderer is never called under our lock.
  DeviceLock unlocked(device.deviceLock, std::defer_lock);
  FeedHostMix(device, unlocked);
  DeviceLock lock(device.deviceLock);
  WaitForRoom(device, device.stream, device.streamStall, false, lock);
  WriteStream(device);
}
