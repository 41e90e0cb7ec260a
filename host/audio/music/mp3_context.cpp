// The MP3 context's render, seek and loop.
#include "host/audio/music/mp3_context.h"

#include <algorithm>
#include <cstring>

CZorvaneMP3Context::CZorvaneMP3Context(std::shared_ptr<const uint8_t[]> bytes, uint64_t size, uint32_t flags)
    : m_size(bytes ? size : 0), m_flags(flags), m_bytes(std::move(bytes)),
      m_pcm(kMP3BufferValues + kMP3FrameRoom), m_frame(kMP3MaxFrameValues)
{
}

// Only notes the request. The position reads as the target at once, but the buffer and offset
// change when the next RenderOnce applies it.
void CZorvaneMP3Context::Seek(double position)
{
  m_seekTarget = m_position = position;
  m_seekPending = 1;
}

// Frames differ in size, so the target is found by walking from the first byte with header-only
// decodes. `skip` receives the samples to drop from the frame that holds the target.
void CZorvaneMP3Context::ApplySeek(uint32_t* skip)
{
  // Whatever is still buffered belongs to the old position.
  m_read = m_write = 0;
  m_offset = 0;
  if (m_seekTarget != 0.0)
  {
    double g = 0.0; // end time of the frames passed
    while (m_seekTarget > 0.0 && m_offset < m_size)
    {
      const int32_t samples = m_decoder.DecodeFrame(m_bytes.get() + m_offset, m_size - m_offset, nullptr, &m_info);
      if (m_info.frameBytes <= 0 || samples <= 0)
        break;
      const double rate = double(m_info.sampleRate);
      const double t = g + (samples / rate * 1000.0) * 1000.0;
      if (t > m_seekTarget)
      {
        // Frames of 1152 samples at 48 kHz last 24000 microseconds. For a target of 30000 the
        // first is passed, and 6000 into the second gives a skip of 288 samples.
        const int32_t s = int32_t((m_seekTarget - g) * rate / 1000000.0 + 0.5);
        // Rounding can reach the whole frame; it is then passed like any earlier one.
        if (s < samples)
        {
          *skip = uint32_t(std::max(s, 0));
          break;
        }
      }
      m_offset += uint64_t(m_info.frameBytes);
      g = t;
      if (g >= m_seekTarget)
        break;
    }
    // This is the start of the target's frame. Fill adds the time of the skipped samples, which
    // brings it to the target.
    m_position = m_seekTarget < 0.0 ? 0.0 : g;
  }
  m_seekPending = 0;
}

// Relies on Fill having moved the unread values to the front, with fewer than kMP3BufferValues of
// them, so that one more frame fits.
void CZorvaneMP3Context::Append(const int16_t* values, uint32_t count, uint32_t rate)
{
  if (rate == m_outputRate)
  {
    std::memcpy(m_pcm.data() + m_write, values, count * sizeof(int16_t));
    m_write += count;
    return;
  }
  uint32_t m = uint32_t(double(m_outputRate) / double(rate) * double(count) + 0.5);
  // An even count keeps left and right paired. A frame of 2304 values at 44.1 kHz becomes 2508 at
  // 48 kHz.
  m = std::min<uint32_t>(m & ~1u, uint32_t(m_pcm.size()) - m_write);
  Audio_Resample(m_resampler, kDefaultAudioInterpolation, false, m_pcm.data() + m_write, m, values, count);
  m_write += m;
}

void CZorvaneMP3Context::Fill(uint32_t need, uint32_t* skip)
{
  while (m_write - m_read < need && m_offset < m_size)
  {
    if (m_read != 0)
    {
      // The ranges may overlap, hence memmove. Without this step the room behind m_write would run
      // out.
      std::memmove(m_pcm.data(), m_pcm.data() + m_read, (m_write - m_read) * sizeof(int16_t));
      m_write -= m_read;
      m_read = 0;
    }
    int32_t samples = m_decoder.DecodeFrame(m_bytes.get() + m_offset, m_size - m_offset, m_frame.data(), &m_info);
    // A frame that is not stereo ends decoding for this call; the offset stays on it.
    if (samples > 0 && m_info.channels != 2)
      break;
    m_offset += uint64_t(std::max(m_info.frameBytes, 0));
    if (samples <= 0)
    {
      // Stops at the end of the bytes, or when the decoder consumed nothing, since another try at
      // the same offset would not end.
      if (m_offset >= m_size || m_info.frameBytes <= 0)
        break;
      continue;
    }
    const uint32_t rate = uint32_t(m_info.sampleRate);
    const int16_t* values = m_frame.data();
    if (*skip > 0)
    {
      // A skip longer than this frame carries on into the next one.
      const uint32_t k = std::min<uint32_t>(*skip, uint32_t(samples));
      m_position += double(k) / rate * 1000000.0;
      values += 2 * k;
      samples -= int32_t(k);
      *skip -= k;
    }
    m_position += double(samples) / rate * 1000000.0;
    Append(values, 2 * uint32_t(samples), rate);
  }
}

// Gives at most n values and returns how many. The decoder is set up on the first call, before a
// waiting seek or any decoding uses it.
uint32_t CZorvaneMP3Context::RenderOnce(int16_t* out, uint32_t n)
{
  if (m_flags & kMP3InitPending)
  {
    m_decoder.Init();
    m_flags &= ~kMP3InitPending;
  }
  uint32_t skip = 0;
  if (m_seekPending)
    ApplySeek(&skip);
  if (m_offset < m_size)
    Fill(std::min(n, kMP3BufferValues), &skip);
  const uint32_t c = std::min(m_write - m_read, n);
  std::memcpy(out, m_pcm.data() + m_read, c * sizeof(int16_t));
  m_read += c;
  return c;
}

void CZorvaneMP3Context::Render(int16_t* out, uint32_t frames)
{
  uint32_t n = 2 * frames;
  for (;;)
  {
    const uint32_t c = RenderOnce(out, n);
    out += c;
    n -= c;
    if ((m_flags & kMP3Loop) && m_offset >= m_size)
    {
      m_seekTarget = 0.0;
      m_position = 0.0;
      // With a target of 0, ApplySeek just empties the buffer and rewinds, without reading
      // headers.
      m_seekPending = 1;
      m_offset = 0;
      // Carry on from the start, unless this pass gave nothing: a stream without a decodable
      // frame would otherwise restart for ever.
      if (n > 0 && c > 0)
        continue;
    }
    // What the stream could not supply becomes silence, so the caller gets a full block.
    std::fill(out, out + n, int16_t(0));
    return;
  }
}
