// Rendering: ticks fall on the frame where the time to the next tick runs out, and each frame
// mixes every active channel in single precision.
#include "host/audio/music/mod_context.h"

#include <algorithm>
#include <cmath>

namespace
{

// Maps -128 to -1 and 127 to 1. Zero is taken out because the formula would give about 0.004, a
// constant offset during silence.
float SampleValue(int8_t s)
{
  return s == 0 ? 0.0f : float(int32_t(s) + 128) / 255.0f * 2.0f - 1.0f;
}

// Divides by the channel count so that full channels together stay in range: 1 becomes 32767 and
// -1 becomes -32768.
int16_t OutputValue(float sum, uint32_t channels)
{
  const float y = sum / float(channels);
  if (y == 0.0f)
    return 0;
  const float v = std::trunc((y * 0.5f + 0.5f) * 65535.0f - 32768.0f);
  return int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

} // namespace

void CZorvaneMODContext::RunTick()
{
  m_tickCountdown--;
  if (m_tickCountdown <= 0)
  {
    ProcessRow();
    // Added, not assigned, so that extra ticks put in by a pattern delay during ProcessRow are
    // kept. The speed is read after the row, so a change there counts at once.
    m_tickCountdown += int32_t(m_speed);
  }
  ProcessTick();
}

void CZorvaneMODContext::Render(int16_t* out, uint32_t frames)
{
  if ((m_flags & kMODLoop) && SongEnded())
    Reset(0.0);
  if (m_seekTarget != 0.0)
  {
    // Ticks without mixing until the target; an ended song has nothing left to reach.
    const double target = std::min(m_seekTarget, kMODMaxSeek);
    // Goes on in whole ticks, so the play time can end up to one tick past the target. Sample
    // positions do not advance here, as only MixFrame moves them.
    while (m_playTime < target && !SongEnded())
    {
      m_playTime += m_tickLength;
      m_toNextTick -= m_tickLength;
      if (m_toNextTick <= 0.0001)
      {
        RunTick();
        m_toNextTick += m_tickLength;
      }
    }
    m_seekTarget = 0.0;
  }
  const double d = 1000000.0 / double(m_outputRate);
  const double start = m_playTime;
  for (uint32_t i = 0; i < frames; i++)
  {
    m_toNextTick -= d;
    // Computed from the start time on each frame so that rounding errors do not build up.
    m_playTime = start + double(i) * d;
    // The small tolerance keeps rounding in the repeated subtraction from pushing a tick one frame
    // late.
    if (m_toNextTick <= 0.0001)
    {
      RunTick();
      // Adding after RunTick carries the remainder over and uses a tempo the row has just set.
      m_toNextTick += m_tickLength;
    }
    MixFrame(out + 2 * size_t(i));
  }
  m_playTime = start + double(frames) * d;
}

void CZorvaneMODContext::MixFrame(int16_t* out)
{
  float l = 0.0f;
  float r = 0.0f;
  const bool spread = m_flags & kMODSpread;
  const bool interpolate = m_flags & kMODInterpolate;
  for (uint32_t j = 0; j < m_channels.size(); j++)
  {
    SMODChannel& ch = m_channels[j];
    if (!ch.data || !ch.active)
      continue;
    const double p = ch.position;
    const uint32_t e = ch.length - 1;
    // Converting a double too large for the type is undefined, so such positions are pinned to the
    // highest value. The read below then takes the last sample.
    const uint32_t i = p < 4294967295.0 ? uint32_t(p) : 0xFFFFFFFFu;
    const float a = SampleValue(int8_t(ch.data[std::min(i, e)]));
    float x = a;
    if (interpolate)
    {
      // At the last sample the neighbour is that sample itself, and the pinned index is not raised
      // because it would wrap to 0.
      const float c = SampleValue(int8_t(ch.data[std::min(i == 0xFFFFFFFFu ? i : i + 1, e)]));
      x = a + float(p - std::floor(p)) * (c - a);
    }
    if (ch.effects & kMODArpeggio)
    {
      ch.step = ch.arpeggio[ch.arpeggioCounter % 3];
      // Left set so that the first frame after the arpeggio goes back to the step of the plain
      // period.
      ch.stepDirty = 1;
    }
    else if (ch.stepDirty)
    {
      ch.stepDirty = 0;
      ch.step = StepOf(ch.period + ch.vibratoOffset);
    }
    ch.position = double(float(p + ch.step));
    const uint32_t end = ch.repeatLength ? std::min(ch.length, ch.repeatStart + ch.repeatLength) : ch.length;
    if (ch.position >= end)
    {
      if (ch.repeatLength)
        ch.position = std::min(ch.repeatStart, end);
      else
        ch.active = 0;
    }
    const float f = float(ch.volume) * x / 64.0f;
    if (!ch.panSet)
    {
      // Channels 0 and 3 of each four sit left, 1 and 2 right. Spread halves the far side instead
      // of muting it.
      const bool leftSide = (j % 4) == 0 || (j % 4) == 3;
      l += spread && !leftSide ? f / 2 : f;
      r += spread && leftSide ? f / 2 : f;
    }
    else if (ch.surround)
    {
      // Surround puts the same signal on both sides in opposite phase.
      l += f;
      r -= f;
    }
    else if (ch.pan < 64)
    {
      l += f;
      // Below the centre the left stays full and the right fades: pan 32 gives half on the right.
      // The last branch mirrors this, so 96 gives half on the left.
      r += f * float(ch.pan) / 64.0f;
    }
    else if (ch.pan <= 64 || ch.pan > 128)
    {
      l += f;
      r += f;
    }
    else
    {
      l += f * float(128 - ch.pan) / 64.0f;
      r += f;
    }
  }
  out[0] = OutputValue(l, ChannelCount());
  out[1] = OutputValue(r, ChannelCount());
}
