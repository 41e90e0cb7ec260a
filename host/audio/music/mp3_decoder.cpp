// libmpg123 behind the one-frame decoder interface.
#include "host/audio/music/mp3_decoder.h"

#include "host/audio/music/mp3_header.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

CMP3Decoder::~CMP3Decoder()
{
  if (m_handle)
    mpg123_delete(m_handle);
}

bool CMP3Decoder::Init()
{
  if (m_handle)
    return true;
  int error = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  if (!h)
    return false;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  // Whole frames are fed one at a time, so the library need not wait for the next frame's header
  // before giving out the one it has (no read-ahead).
  const long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD;
  bool ok = mpg123_param(h, MPG123_ADD_FLAGS, flags, 0.0) == MPG123_OK &&
            mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) == MPG123_OK &&
            mpg123_format_none(h) == MPG123_OK;
  for (size_t i = 0; ok && i < count; i++)
    ok = mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
  if (!ok || mpg123_open_feed(h) != MPG123_OK)
  {
    mpg123_delete(h);
    return false;
  }
  m_handle = h;
  return true;
}

int32_t CMP3Decoder::DecodeFrame(const uint8_t* in, size_t n, int16_t* pcm, SMP3FrameInfo* info)
{
  size_t offset = 0;
  SMP3Header h;
  if (!in || !MP3_FindFrame(in, n, &offset, &h))
  {
    info->frameBytes = int32_t(std::min<size_t>(n, INT32_MAX));
    info->frameOffset = 0;
    return 0;
  }
  info->frameBytes = int32_t(offset + h.frameBytes);
  info->frameOffset = int32_t(offset);
  info->channels = int32_t(h.channels);
  info->sampleRate = int32_t(h.sampleRate);
  info->layer = int32_t(h.layer);
  info->bitrate = int32_t(h.bitrate);
  // Only stereo frames are decoded; the caller stops at any other.
  if (!pcm || h.channels != 2)
    return int32_t(h.samples);
  // A frame the library gives no audio for (its bit reservoir not yet filled after a seek, or
  // damaged data) still takes its time, as silence.
  const uint32_t values = 2 * h.samples;
  std::fill(pcm, pcm + values, int16_t(0));
  if (!m_handle || mpg123_feed(m_handle, in + offset, h.frameBytes) != MPG123_OK)
    return int32_t(h.samples);
  for (int guard = 0; guard < 4; guard++)
  {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int r = mpg123_decode_frame(m_handle, &frameNumber, &audio, &bytes);
    if (r == MPG123_NEW_FORMAT)
      continue;
    if (r == MPG123_OK && audio)
      std::memcpy(pcm, audio, std::min<size_t>(bytes, values * sizeof(int16_t)));
    break;
  }
  return int32_t(h.samples);
}
