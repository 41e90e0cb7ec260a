// The capture ring and its reader.
#include "capture_mmdev/capture_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Converts captured frames to 16-bit stereo and keeps the ring they pass through.
// CaptureRing_Reset fixes the format and size, CaptureRing_Write appends device-format frames at
// the byte position writePos, and CaptureRing_ReadFrames picks a start from the distance between
// reader and writer and converts from there. Reset and the reader take the ring's lock themselves,
// while the writer relies on its caller holding it.
template<typename T> T Load(const uint8_t* p)
{
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A float sample scaled to 16 bits, truncated; a non-number is silence.
int16_t FromFloat(double v)
{
  if (std::isnan(v))
    return 0;
  // Clamping comes before the cast because converting an out-of-range double to int16_t is
  // undefined; 1.5 gives 32767 and -1.0 gives -32767.
  return int16_t(std::clamp(std::trunc(v * 32767.0), -32768.0, 32767.0));
}

bool ConvertSample(const SCaptureFormat& f, const uint8_t* p, int16_t* out)
{
  if (f.isFloat)
  {
    if (f.bitsPerSample == 32)
      *out = FromFloat(Load<float>(p));
    else if (f.bitsPerSample == 64)
      *out = FromFloat(Load<double>(p));
    else
      return false;
    return true;
  }
  switch (f.bitsPerSample)
  {
  case 64: *out = int16_t(Load<int64_t>(p) >> 48); return true;
  case 32: *out = int16_t(Load<int32_t>(p) >> 16); return true;
  case 16: *out = Load<int16_t>(p); return true;
  // 8-bit samples are unsigned around 128, so 255 becomes 127 * 256 = 32512.
  case 8: *out = int16_t((int32_t(p[0]) - 128) * 256); return true;
  default: return false;
  }
}
} // namespace

bool Capture_ConvertFrame(const SCaptureFormat& format, const uint8_t* frame, int16_t* left, int16_t* right)
{
  if (format.channels == 0 || !ConvertSample(format, frame, left))
    return false;
  if (format.channels == 1)
    *right = *left;
  else
    ConvertSample(format, frame + format.bitsPerSample / 8, right);
  return true;
}

bool CaptureRing_Reset(SCaptureRing& ring, const SCaptureFormat& format)
{
  if (format.FrameBytes() == 0 || format.sampleRate == 0 || format.sampleRate > 1000000)
    return false;
  std::lock_guard lock(ring.lock);
  ring.format = format;
  // A whole number of frames, so writePos wraps exactly on a frame boundary and no frame is split
  // across the end.
  ring.bytes.assign(size_t(format.FrameBytes()) * format.sampleRate, 0);
  ring.writePos = 0;
  ring.readPos = 0;
  return true;
}

void CaptureRing_Write(SCaptureRing& ring, const uint8_t* data, uint32_t frames, bool silent)
{
  const uint32_t frameBytes = ring.format.FrameBytes();
  const uint32_t size = uint32_t(ring.bytes.size());
  if (frameBytes == 0 || size == 0)
    return;
  for (uint32_t i = 0; i < frames; ++i)
  {
    uint8_t* at = ring.bytes.data() + ring.writePos;
    if (silent || !data)
      std::memset(at, 0, frameBytes);
    else
      std::memcpy(at, data + size_t(i) * frameBytes, frameBytes);
    ring.writePos = (ring.writePos + frameBytes) % size;
  }
}

int32_t CaptureRing_ReadFrames(SCaptureRing& ring, int16_t* out, int32_t count, int32_t outFrames, bool lowLatency)
{
  std::lock_guard lock(ring.lock);
  const uint32_t frameBytes = ring.format.FrameBytes();
  if (!out || count < 0 || outFrames < 0 || frameBytes == 0 || ring.bytes.empty())
    return 0;
  // 64-bit arithmetic: the counts come from the host and 16 x count must not overflow.
  const int64_t r = int64_t(ring.bytes.size() / frameBytes);
  const int64_t w = int64_t(ring.writePos / frameBytes);
  const int64_t n = count, m = outFrames;
  int64_t read = ring.readPos;
  if (read > w)
    read -= (read - w + r - 1) / r * r; // the reader follows the writer across the wrap
  const int64_t available = w - read;
  int64_t consumed;
  if (lowLatency)
  {
    consumed = std::min(n, available);
    // Too far behind, so skip to the newest n frames; with w = 3000 and n = 640 reading starts at
    // 2360.
    if (available > 4 * n)
      read = w - n;
  }
  else
  {
    // With n = 640 and m = 648, 1270 frames available consume 640, while 2040 consume 648 to catch
    // up.
    const int64_t limit = available <= 2 * n + 8 ? n : m;
    consumed = std::min(limit, available);
    if (available > 16 * n || available < n - 32)
      read = w - 2 * n; // resynchronise
    else if (available < 2 * n - 16)
      consumed = consumed - m + n;
  }
  if (read < 0)
    read = (read % r + r) % r;
  for (int64_t i = 0; i < m; ++i)
  {
    const uint8_t* frame = ring.bytes.data() + size_t((read + i) % r) * frameBytes;
    if (!Capture_ConvertFrame(ring.format, frame, out + 2 * size_t(i), out + 2 * size_t(i) + 1))
      return 0;
  }
  ring.readPos = int32_t(std::clamp<int64_t>(read + consumed, INT32_MIN, INT32_MAX));
  return int32_t(std::clamp<int64_t>(consumed, INT32_MIN, INT32_MAX));
}
