// MPEG audio frame headers (ISO/IEC 11172-3 and 13818-3): 11 sync bits, version, layer, bitrate
// and sample-rate indexes, padding and channel mode.
#include "host/audio/music/mp3_header.h"

#include <cstring>

namespace
{

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index]; index 0 (free format) and 15 are refused.
constexpr uint16_t kBitrates[2][3][16] = {
  {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
   {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
   {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
  {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
   {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
   {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr uint32_t kRates[3] = {44100, 48000, 32000};

// An ID3v2 tag: "ID3", version, flags, then a 28-bit size in four 7-bit bytes (plus a footer).
size_t Id3v2Size(const uint8_t* p, size_t n)
{
  // A version byte of 0xFF does not occur in a real tag, so such bytes are not taken for one.
  if (n < 10 || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF)
    return 0;
  if ((p[6] | p[7] | p[8] | p[9]) & 0x80)
    return 0;
  // Each byte carries 7 bits: 0, 0, 2, 1 means 2 * 128 + 1 = 257, or 267 bytes with the tag's
  // header.
  const size_t size = (size_t(p[6]) << 21) | (size_t(p[7]) << 14) | (size_t(p[8]) << 7) | p[9];
  return 10 + size + ((p[5] & 0x10) ? 10 : 0);
}

// Bitrate, padding and channel mode are left out because they may change from frame to frame
// within one stream.
bool SameStream(const SMP3Header& a, const SMP3Header& b)
{
  return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

} // namespace

// Writes `header` only on success, so a refused candidate leaves the caller's copy as it was.
bool MP3_ParseHeader(const uint8_t* p, size_t n, SMP3Header* header)
{
  if (n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
    return false;
  const uint32_t versionBits = (p[1] >> 3) & 3; // 0 = 2.5, 1 reserved, 2 = 2, 3 = 1
  const uint32_t layerBits = (p[1] >> 1) & 3;   // 0 reserved, 1 = III, 2 = II, 3 = I
  const uint32_t bitrateIndex = p[2] >> 4;
  const uint32_t rateIndex = (p[2] >> 2) & 3;
  // Free format gives no bitrate to work a frame size from. The last test refuses the reserved
  // emphasis value.
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
      (p[3] & 3) == 2)
    return false;
  SMP3Header h{};
  h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  h.layer = 4 - layerBits;
  h.bitrate = kBitrates[h.version == 1 ? 0 : 1][h.layer - 1][bitrateIndex];
  // The table holds the MPEG-1 rates; version 2 halves them and 2.5 quarters them, so 44100
  // becomes 22050 or 11025.
  h.sampleRate = kRates[rateIndex] >> (h.version == 1 ? 0 : h.version == 2 ? 1 : 2);
  h.padding = (p[2] >> 1) & 1;
  // Mode 3 is mono; plain stereo, joint stereo and dual channel all count as two.
  h.channels = (p[3] >> 6) == 3 ? 1 : 2;
  if (h.layer == 1)
  {
    h.samples = 384;
    h.frameBytes = (12 * h.bitrate * 1000 / h.sampleRate + h.padding) * 4;
  }
  else
  {
    const bool half = h.layer == 3 && h.version != 1; // MPEG-2 and 2.5 Layer III: one granule
    h.samples = half ? 576 : 1152;
    // 128 kbit/s at 44.1 kHz gives 417 bytes, or 418 with padding.
    h.frameBytes = (half ? 72 : 144) * h.bitrate * 1000 / h.sampleRate + h.padding;
  }
  *header = h;
  return true;
}

bool MP3_FindFrame(const uint8_t* p, size_t n, size_t* offset, SMP3Header* header)
{
  size_t i = 0;
  // Passes several tags in a row. A tag claiming more bytes than remain is not passed; the search
  // below goes through it byte by byte.
  for (;;)
  {
    const size_t tag = Id3v2Size(p + i, n - i);
    if (tag == 0 || tag > n - i)
      break;
    i += tag;
  }
  for (; i + 4 <= n; i++)
  {
    SMP3Header h;
    // A frame cut off by the end of the data is refused, so the decoder is never handed a partial
    // one.
    if (p[i] != 0xFF || !MP3_ParseHeader(p + i, n - i, &h) || h.frameBytes > n - i)
      continue;
    const size_t next = i + h.frameBytes;
    SMP3Header following;
    // Sync bits also turn up by chance inside other data, so the bytes after the frame must agree.
    // With fewer than 4 bytes left there is nothing to compare, and the frame is taken as the
    // last.
    const bool accepted = next + 4 > n || std::memcmp(p + next, "TAG", 3) == 0 ||
                          (MP3_ParseHeader(p + next, n - next, &following) && SameStream(h, following));
    if (accepted)
    {
      *offset = i;
      *header = h;
      return true;
    }
  }
  return false;
}
