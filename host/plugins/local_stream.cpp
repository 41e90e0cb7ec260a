// "LocalStream": the host mix offered as a capture device. The mixer's tap fills a ring of
// 16,384 stereo frames and the capture reader empties it from the front.
#include "host/plugins/extension_tables.h"

#include "host/audio/audio_mixer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
CLocalStreamRing s_ring;

void Tap(const int16_t* frames, uint32_t count)
{
  s_ring.Append(frames, count);
}

bool Init(void*)
{
  return true;
}
int32_t DeviceCount()
{
  return 1;
}
const char16_t* DeviceName(int32_t index)
{
  return index == 0 ? u"LocalStream" : u"";
}
int32_t DefaultDevice()
{
  return 0;
}

bool StartCapture(int32_t)
{
  s_ring.Start();
  // The tap runs under the mixer's mix lock and takes the ring's lock, so it is added with the
  // ring's lock released.
  Audio_RefreshSpatialSwitch();
  AudioMixer_StartThread();
  AudioMixer_AddTap(Tap);
  return true;
}

void StopCapture()
{
  AudioMixer_RemoveTap(Tap);
  s_ring.Stop();
}

bool IsLoopback()
{
  return true;
}
int32_t SampleRate()
{
  return 48000;
}

int32_t ReadFrames(int16_t* out, int32_t count, int32_t, bool)
{
  return count > 0 ? int32_t(s_ring.Read(out, uint32_t(count))) : 0;
}

const SMMDevApi kLocalStreamApi = {Init,        DeviceCount, DeviceName, DefaultDevice, StartCapture,
                                   StopCapture, IsLoopback,  SampleRate, ReadFrames};
} // namespace

const SMMDevApi* Host_GetLocalStreamApi()
{
  return &kLocalStreamApi;
}

void CLocalStreamRing::Start()
{
  std::lock_guard<CRankedMutex> guard(m_lock);
  m_frames = std::make_unique<int16_t[]>(kLocalStreamRingFrames * 2);
  std::memset(m_frames.get(), 0xFF, kLocalStreamRingFrames * 4);
  m_fill = 0;
}

void CLocalStreamRing::Stop()
{
  std::lock_guard<CRankedMutex> guard(m_lock);
  m_frames.reset();
  m_fill = 0;
}

void CLocalStreamRing::Append(const int16_t* frames, uint32_t count)
{
  std::lock_guard<CRankedMutex> guard(m_lock);
  if (!m_frames || frames == nullptr || count > kLocalStreamRingFrames - m_fill)
    return;
  std::memcpy(m_frames.get() + size_t(m_fill) * 2, frames, size_t(count) * 4);
  m_fill += count;
}

uint32_t CLocalStreamRing::Read(int16_t* out, uint32_t count)
{
  std::lock_guard<CRankedMutex> guard(m_lock);
  if (!m_frames || out == nullptr)
    return 0;
  const uint32_t n = std::min(count, m_fill);
  std::memcpy(out, m_frames.get(), size_t(n) * 4);
  std::memmove(m_frames.get(), m_frames.get() + size_t(n) * 2, size_t(m_fill - n) * 4);
  m_fill -= n;
  return n;
}
