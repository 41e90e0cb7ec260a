// The capture ring: one second of captured frames in the device's own format, written by the
// capture thread and read by the host as 16-bit stereo with a read position that follows the
// writer at a steady distance.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

/// The captured stream's sample format.
struct SCaptureFormat
{
  bool isFloat = false;       ///< IEEE float samples (32 or 64 bits)
  uint32_t bitsPerSample = 0; ///< 8, 16, 32 or 64; others cannot be converted
  uint32_t channels = 0;
  uint32_t sampleRate = 0;

  uint32_t FrameBytes() const { return bitsPerSample * channels / 8; }
};

/// Ring, write position and read position, guarded by `lock`.
struct SCaptureRing
{
  std::mutex lock;
  SCaptureFormat format;
  std::vector<uint8_t> bytes; ///< one second of frames
  uint32_t writePos = 0;      ///< bytes, advanced by the capture thread
  int32_t readPos = 0;        ///< frames, advanced by the reader
};

/// Sizes the ring for one second of `format` and zeroes it; false for a format without frames.
bool CaptureRing_Reset(SCaptureRing& ring, const SCaptureFormat& format);
/// Appends `frames` frames (zeros when `silent` or `data` is null), wrapping (caller holds lock).
void CaptureRing_Write(SCaptureRing& ring, const uint8_t* data, uint32_t frames, bool silent);
/// Writes outFrames stereo frames into `out` from the ring and returns the frames consumed (which
/// may differ from outFrames: the reader keeps about count or 2 x count frames behind the writer).
/// 0 for an empty ring, negative counts or a format that cannot be converted. Takes the lock.
int32_t CaptureRing_ReadFrames(SCaptureRing& ring, int16_t* out, int32_t count, int32_t outFrames, bool lowLatency);
/// One frame of the format as left and right int16 (mono repeats the left); false when the
/// format cannot be converted.
bool Capture_ConvertFrame(const SCaptureFormat& format, const uint8_t* frame, int16_t* left, int16_t* right);
