// The mono wave source: 16-bit samples at 48 kHz, the same value on both channels.
#include "host/audio/audio_sources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
int16_t SampleAt(const uint8_t* bytes, uint64_t offset)
{
  int16_t v;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}
} // namespace

// An odd last byte is dropped (7 becomes 6), and null samples give size 0, so Render reads
// nothing. The size tests the member, not the moved-from argument, so m_samples must be declared
// before m_size.
CZorvaneMonoWaveSource::CZorvaneMonoWaveSource(TAudioBytes samples, uint64_t size, bool loop, uint32_t flags)
    : CZorvaneAudioSource(flags), m_samples(std::move(samples)), m_size(m_samples ? size & ~uint64_t(1) : 0),
      m_loop(loop)
{
}

uint32_t CZorvaneMonoWaveSource::Render(int16_t* out, uint32_t frames)
{
  uint32_t done = 0;
  while (done < frames)
  {
    // m_position is an even byte offset never above m_size, so the subtraction cannot wrap.
    const uint64_t left = (m_size - m_position) / 2;
    const uint32_t n = uint32_t(std::min<uint64_t>(frames - done, left));
    for (uint32_t i = 0; i < n; ++i)
    {
      const int16_t v = SampleAt(m_samples.get(), m_position + 2ull * i);
      out[2 * (done + i)] = v;
      out[2 * (done + i) + 1] = v;
    }
    m_position += 2ull * n;
    done += n;
    // A loop restarts as often as the block needs; an empty loop has nothing to repeat.
    if (done < frames && (!m_loop || m_size == 0))
      break;
    // Three looped samples fill 8 frames in passes of 3, 3 and 2.
    if (done < frames)
      m_position = 0;
  }
  std::fill(out + 2 * size_t(done), out + 2 * size_t(frames), int16_t(0));
  return frames;
}

bool CZorvaneMonoWaveSource::IsFinished()
{
  return m_loop ? m_size == 0 : m_position >= m_size;
}

bool CZorvaneMonoWaveSource::IsSeekable()
{
  return true;
}

void CZorvaneMonoWaveSource::Seek(double position)
{
  const double samples = position * 0.048;
  // Written negated so that a non-number also goes to the start. For 9600 bytes, 50000 us is
  // sample 2400, byte 4800; 150000 us gives byte 14400, cut to 9600.
  if (!(samples > 0.0))
    m_position = 0;
  else if (samples >= double(m_size))
    m_position = m_size;
  else
    m_position = std::min(m_size, uint64_t(samples) * 2);
}

double CZorvaneMonoWaveSource::GetPosition()
{
  return double(m_position / 2) * 20.833333333333332;
}
