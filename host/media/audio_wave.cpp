// Cubic resampling and WAVE decoding for the built-in UI sounds.
#include "host/media/audio_wave.h"

#include "host/media/zlib_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Turns a compressed built-in sound into 16-bit mono samples at the host rate. The asset is
// inflated, its header fields are read at fixed offsets, the samples are widened or copied, and
// other rates are resampled. Results are built in local buffers and moved out last, so a failure
// leaves the caller's outputs unchanged.
constexpr size_t kWaveHeaderSize = 44;

uint16_t ReadU16(const uint8_t* p)
{
  return uint16_t(p[0] | p[1] << 8);
}

uint32_t ReadU32(const uint8_t* p)
{
  // The top byte is made unsigned before the shift, since shifting an int by 24 could reach its
  // sign bit.
  return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

// The curve runs from in[k] at t = 0 to in[k + 1] at t = 1, shaped by one neighbour on either
// side; at the ends the edge sample stands in. inCount must not be 0.
int16_t CubicAt(const int16_t* in, uint32_t inCount, float p)
{
  uint32_t k = std::min(uint32_t(p), inCount - 1);
  float t = std::min(p - float(k), 1.0f);
  float y0 = in[k > 0 ? k - 1 : 0], y1 = in[k];
  float y2 = in[std::min(k + 1, inCount - 1)], y3 = in[std::min(k + 2, inCount - 1)];
  float value = y1;
  if (t > 0)
  {
    float a0 = y3 - y2 - y0 + y1, a1 = y0 - y1 - a0, a2 = y2 - y0;
    value = a0 * t * t * t + a1 * t * t + a2 * t + y1;
  }
  // The cubic can overshoot its input samples, so it is clamped before the narrowing, which drops
  // the fraction.
  return int16_t(std::clamp(value, -32768.0f, 32767.0f));
}
} // namespace

void Host_ResampleCubic16(int16_t* out, uint32_t outCount, const int16_t* in, uint32_t inCount)
{
  if (outCount == 0 || inCount == 0)
    return;
  out[0] = in[0];
  // Two samples stretched to four are read at positions 0, 0.5, 1 and 1.5.
  for (uint32_t i = 1; i < outCount; ++i)
    out[i] = CubicAt(in, inCount, float(i) / float(outCount) * float(inCount));
}

bool Host_DecodeWave(std::vector<int16_t>& out, uint32_t& byteSize, const void* data, size_t size)
{
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size <= kWaveHeaderSize || std::memcmp(bytes + 36, "data", 4) != 0)
    return false;
  uint16_t channels = ReadU16(bytes + 22), bits = ReadU16(bytes + 34);
  uint32_t rate = ReadU32(bytes + 24);
  uint32_t dataBytes = uint32_t(std::min<uint64_t>(ReadU32(bytes + 40), size - kWaveHeaderSize));
  if (channels != 1 || (bits != 8 && bits != 16) || rate == 0)
    return false;
  const uint8_t* samples = bytes + kWaveHeaderSize;
  uint32_t frames = bits == 8 ? dataBytes : dataBytes / 2;
  std::vector<int16_t> pcm(frames);
  // Eight-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
  // 32512.
  for (uint32_t i = 0; i < frames; ++i)
    pcm[i] = bits == 8 ? int16_t((samples[i] - 128) * 256) : int16_t(ReadU16(samples + 2 * i));
  if (rate != kHostSampleRate && frames != 0)
  {
    double outFrames = std::floor(double(frames) / rate * kHostSampleRate + 0.5);
    // Up to this limit the byte size, twice the sample count, still fits in 32 bits.
    if (outFrames > double(UINT32_MAX / 2))
      return false;
    std::vector<int16_t> resampled(static_cast<size_t>(outFrames));
    Host_ResampleCubic16(resampled.data(), uint32_t(resampled.size()), pcm.data(), frames);
    pcm = std::move(resampled);
  }
  byteSize = uint32_t(pcm.size() * 2);
  out = std::move(pcm);
  return true;
}

bool Host_InflateAsset(std::vector<uint8_t>& out, HostAssetGetter getter)
{
  uint32_t inflatedSize = 0, storedSize = 0;
  const void* stored = getter ? getter(&inflatedSize, &storedSize) : nullptr;
  if (!stored)
    return false;
  std::vector<uint8_t> data(inflatedSize);
  size_t written = 0;
  if (Zlib_Inflate(data.data(), stored, storedSize, data.size(), kZlibWindowBits, written) != 0 ||
      written != inflatedSize)
    return false;
  out = std::move(data);
  return true;
}

bool Host_LoadEmbeddedSound(std::vector<int16_t>& out, uint32_t& byteSize, HostAssetGetter getter)
{
  std::vector<uint8_t> wave;
  return Host_InflateAsset(wave, getter) && Host_DecodeWave(out, byteSize, wave.data(), wave.size());
}
