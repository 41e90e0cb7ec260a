// MP3 playback: frames decoded one at a time into a PCM buffer, resampled to the output rate when
// the stream's rate differs, and handed out as the mixer asks; seeks pass frames by their headers.
//
// Kept on purpose: only stereo frames are decoded; at a mono frame decoding stops for the call and
// the stream stays silent there without ending.
// Differences from a plain port of the buffer logic:
// - The buffer has room for the largest resampled frame (576 samples at 8 kHz become 6912 values
//   at 48 kHz), not only for one frame at the stream's own rate.
// - Bytes holding no frame are passed as one decode without samples whatever the channel count
//   of the last frame (the frame information starts at zero), so a stream of garbage ends.
// - A loop restart that yields no value ends the call with silence instead of restarting again.
#pragma once

#include "host/audio/music/mp3_decoder.h"
#include "host/audio/resampler.h"

#include <cstdint>
#include <memory>
#include <vector>

/// Values buffered ahead at most.
inline constexpr uint32_t kMP3BufferValues = 0x9000;
/// Room after the buffer for one frame resampled up to 48 kHz (plus rounding).
inline constexpr uint32_t kMP3FrameRoom = 6912 + 2;

inline constexpr uint32_t kMP3InitPending = 0x80000000u;
inline constexpr uint32_t kMP3Loop = 1;

class CZorvaneMP3Context
{
public:
  /// The bytes are shared, not copied. Flags: kMP3InitPending, plus kMP3Loop when looping.
  CZorvaneMP3Context(std::shared_ptr<const uint8_t[]> bytes, uint64_t size, uint32_t flags);

  /// Fills 2 x frames values.
  void Render(int16_t* out, uint32_t frames);
  /// Asks the next render to start at `position` microseconds.
  void Seek(double position);

  const SMP3FrameInfo& FrameInfo() const { return m_info; }
  uint32_t Buffered() const { return m_write - m_read; }

  uint64_t m_offset = 0; ///< where the next frame is decoded from
  uint64_t m_size;
  double m_seekTarget = 0.0; ///< microseconds
  double m_position = 0.0;   ///< microseconds of stream decoded so far
  uint8_t m_seekPending = 0;
  uint32_t m_outputRate = 48000;
  uint32_t m_flags;

private:
  uint32_t RenderOnce(int16_t* out, uint32_t values);
  void ApplySeek(uint32_t* skip);
  void Fill(uint32_t need, uint32_t* skip);
  void Append(const int16_t* values, uint32_t count, uint32_t rate);

  std::shared_ptr<const uint8_t[]> m_bytes;
  CMP3Decoder m_decoder;
  SMP3FrameInfo m_info;
  std::vector<int16_t> m_pcm;   ///< kMP3BufferValues + kMP3FrameRoom values
  std::vector<int16_t> m_frame; ///< one decoded frame
  uint32_t m_read = 0;
  uint32_t m_write = 0;
  CResampleStream m_resampler;
};
