// The block resamplers: output frame k reads input position k x (N - 1) / (K - 1), so the first
// and last frames of the block land on the first and last input frames.
#include "host/audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
struct SPosition
{
  int c;   // input frame at or before the position
  float t; // fraction towards the next frame, 0 to 1
  float p; // the position itself
};

SPosition PositionOf(int k, int outCount, int frames)
{
  // One output frame has no span to spread over: it takes the first input frame.
  const float p = outCount > 2 ? (float(2 * k) / float(outCount - 2)) * float(frames - 1) : 0.0f;
  const int c = std::min(int(p), frames - 1);
  return {c, std::min(p - float(c), 1.0f), p};
}

int16_t Saturate(float y)
{
  return int16_t(std::clamp(std::trunc(y), -32768.0f, 32767.0f));
}

float Frame(const int16_t* in, int frames, int index, int channel)
{
  return float(in[2 * std::clamp(index, 0, frames - 1) + channel]);
}

// Runs `sample(position, channel)` for every output frame; an input without a whole frame gives
// silence, and an odd output count ends in a zero.
template<typename Fn> void ForEachFrame(int16_t* out, int outCount, const int16_t* in, int inCount, Fn sample)
{
  if (!out || outCount <= 0)
    return;
  const int frames = in ? inCount / 2 : 0;
  if (frames < 1)
  {
    std::memset(out, 0, size_t(outCount) * sizeof(int16_t));
    return;
  }
  const int outFrames = outCount / 2;
  for (int k = 0; k < outFrames; ++k)
  {
    const SPosition pos = PositionOf(k, outCount, frames);
    out[2 * k] = sample(pos, frames, 0);
    out[2 * k + 1] = sample(pos, frames, 1);
  }
  if (outCount % 2)
    out[outCount - 1] = 0;
}
} // namespace

void Audio_ResampleStereoNearest(int16_t* out, int outCount, const int16_t* in, int inCount)
{
  ForEachFrame(out, outCount, in, inCount,
               [in](const SPosition& pos, int frames, int ch)
               { return int16_t(Frame(in, frames, std::min(int(pos.p + 0.5f), frames - 1), ch)); });
}

void Audio_ResampleStereoLinear(int16_t* out, int outCount, const int16_t* in, int inCount)
{
  ForEachFrame(out, outCount, in, inCount,
               [in](const SPosition& pos, int frames, int ch)
               {
                 const float y1 = Frame(in, frames, pos.c, ch);
                 if (pos.t <= 0.0f)
                   return Saturate(y1);
                 const float y2 = Frame(in, frames, pos.c + 1, ch);
                 return Saturate(y1 + (y2 - y1) * pos.t);
               });
}

void Audio_ResampleStereoCubic(int16_t* out, int outCount, const int16_t* in, int inCount)
{
  ForEachFrame(out, outCount, in, inCount,
               [in](const SPosition& pos, int frames, int ch)
               {
                 const float y1 = Frame(in, frames, pos.c, ch);
                 if (pos.t <= 0.0f)
                   return Saturate(y1);
                 const float y0 = Frame(in, frames, pos.c - 1, ch);
                 const float y2 = Frame(in, frames, pos.c + 1, ch);
                 const float y3 = Frame(in, frames, pos.c + 2, ch);
                 const float a0 = y3 - y2 - y0 + y1;
                 const float a1 = y0 - y1 - a0;
                 const float a2 = y2 - y0;
                 const float t = pos.t, t2 = t * t;
                 return Saturate(a2 * t + (a0 * t * t2 + a1 * t2) + y1);
               });
}

void Audio_ResampleFloatLinear(float* out, int outCount, const float* in, int inCount)
{
  if (!out || outCount <= 0)
    return;
  if (!in || inCount <= 0)
  {
    std::fill(out, out + outCount, 0.0f);
    return;
  }
  out[0] = in[0];
  for (int i = 1; i < outCount; ++i)
  {
    const float p = float(i) / float(outCount) * float(inCount);
    const int c = std::min(int(p), inCount - 1);
    const float t = std::min(p - float(c), 1.0f);
    const float v = t > 0.0f ? in[c] + (in[std::min(c + 1, inCount - 1)] - in[c]) * t : in[c];
    out[i] = std::clamp(v, -1.0f, 1.0f);
  }
}
