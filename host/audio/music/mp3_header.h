// Our own reader of MPEG audio frame headers: where the next frame starts (passing an ID3v2 tag
// and other bytes before it), how many bytes it takes and how many samples it holds. The byte
// bookkeeping of MP3 playback and its seeks rest on it, so the decoder only ever sees whole frames
// that this reader found.
#pragma once

#include <cstddef>
#include <cstdint>

struct SMP3Header
{
  uint32_t version;    ///< 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
  uint32_t layer;      ///< 1-3
  uint32_t bitrate;    ///< kbit/s
  uint32_t sampleRate; ///< Hz
  uint32_t channels;   ///< 1 or 2
  uint32_t padding;    ///< 0 or 1
  uint32_t frameBytes; ///< the frame, header included
  uint32_t samples;    ///< per channel
};

/// Reads the four header bytes at `p` (n bytes available). False for anything that is not a
/// complete, supported header (free format and reserved values are refused).
bool MP3_ParseHeader(const uint8_t* p, size_t n, SMP3Header* header);

/// Finds the first frame in `n` bytes that lies wholly inside them; `offset` receives its start
/// (the bytes before it are junk: tags or garbage). A candidate is taken when the bytes after it
/// hold another header of the same stream, an ID3v1 tag, or nothing. False when no frame is found.
bool MP3_FindFrame(const uint8_t* p, size_t n, size_t* offset, SMP3Header* header);
