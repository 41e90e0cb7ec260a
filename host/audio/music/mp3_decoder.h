// The small decoder interface MP3 playback uses: initialise, decode one frame (or only read its
// header), with libmpg123 doing the audio decoding. Frames are found by our own header reader and
// fed to the library whole, one at a time, so the byte bookkeeping is ours.
#pragma once

#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

/// What the last decode call found. Starts all zero.
struct SMP3FrameInfo
{
  int32_t frameBytes = 0;  ///< bytes consumed, junk before the frame included
  int32_t frameOffset = 0; ///< where the frame started within those bytes
  int32_t channels = 0;
  int32_t sampleRate = 0;
  int32_t layer = 0;
  int32_t bitrate = 0; ///< kbit/s
};

/// The most values (two per stereo sample) one frame decodes to.
inline constexpr uint32_t kMP3MaxFrameValues = 2304;

class CMP3Decoder
{
public:
  CMP3Decoder() = default;
  CMP3Decoder(const CMP3Decoder&) = delete;
  CMP3Decoder& operator=(const CMP3Decoder&) = delete;
  ~CMP3Decoder();

  /// Prepares the library in feed mode: gapless off, the Info/Xing frame decoded as plain data,
  /// 16-bit output, quiet. False when the library cannot be set up (decodes then give nothing).
  bool Init();
  /// Decodes the first frame in `n` bytes into `pcm` (kMP3MaxFrameValues values, interleaved
  /// stereo) or, with `pcm` null, reads only its header. Returns the samples per channel, 0 when
  /// no frame was found (all `n` bytes then count as consumed). A frame that is not stereo is
  /// reported in `info` but not decoded.
  int32_t DecodeFrame(const uint8_t* in, size_t n, int16_t* pcm, SMP3FrameInfo* info);

private:
  mpg123_handle_struct* m_handle = nullptr;
};
