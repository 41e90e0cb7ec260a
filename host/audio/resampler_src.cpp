// Sinc conversion through libsamplerate, one converter state per stream, and the dispatch.
#include "host/audio/resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
constexpr size_t kHeadroom = 512;
// Values the FIFO may hold beyond one block before the oldest are dropped: rounding of the
// per-call ratio can only make it creep, never grow without bound.
constexpr size_t kFifoSlack = 8192;
constexpr float kToFloat = 3.0518509e-05f; // 1 / 32767
// Zero values put in front beyond the converter's delay, so that a call that comes out a frame
// short by rounding still finds values in the FIFO.
constexpr size_t kPrimeMargin = 32;

bool EnsureConverter(CResampleStream& s, int kind)
{
  if (s.converter && s.kind == kind)
    return true;
  if (s.converter)
    src_delete(s.converter);
  int error = 0;
  s.converter = src_new(kind, 2, &error);
  s.kind = s.converter ? kind : -1;
  return s.converter != nullptr;
}

void Grow(std::vector<float>& buffer, size_t count)
{
  if (count > buffer.size())
    buffer.assign(count + kHeadroom, 0.0f);
}

// Feeds the whole input block, collecting everything the converter gives into the FIFO.
bool Convert(CResampleStream& s, long inFrames, double ratio)
{
  long used = 0;
  while (used < inFrames)
  {
    SRC_DATA data{};
    data.data_in = s.input.data() + 2 * used;
    data.input_frames = inFrames - used;
    data.data_out = s.output.data();
    data.output_frames = long(s.output.size() / 2);
    data.src_ratio = ratio;
    data.end_of_input = 0;
    if (src_process(s.converter, &data) != 0)
      return false;
    s.fifo.insert(s.fifo.end(), s.output.begin(), s.output.begin() + 2 * data.output_frames_gen);
    if (data.input_frames_used == 0 && data.output_frames_gen == 0)
      break;
    used += data.input_frames_used;
  }
  return true;
}

// The first block after a (re)start finds the FIFO short by the converter's delay: that many
// zero values (and a margin) go in front, once. Later shortfalls repeat the last frame.
void FillFifo(CResampleStream& s, size_t needed)
{
  if (!s.primed)
  {
    const size_t delay = s.fifo.size() < needed ? needed - s.fifo.size() : 0;
    s.fifo.insert(s.fifo.begin(), delay + kPrimeMargin, 0.0f);
    return;
  }
  if (s.fifo.size() >= needed)
    return;
  const float left = s.fifo.size() >= 2 ? s.fifo[s.fifo.size() - 2] : 0.0f;
  const float right = s.fifo.empty() ? 0.0f : s.fifo.back();
  while (s.fifo.size() < needed)
  {
    s.fifo.push_back(s.fifo.size() % 2 ? right : left);
  }
}

void TakeFromFifo(CResampleStream& s, int16_t* out, int outCount)
{
  for (int i = 0; i < outCount; ++i)
    out[i] = int16_t(std::clamp(s.fifo[size_t(i)], -1.0f, 1.0f) * 32767.0f);
  s.fifo.erase(s.fifo.begin(), s.fifo.begin() + outCount);
  if (s.fifo.size() > kFifoSlack)
    s.fifo.erase(s.fifo.begin(), s.fifo.begin() + long(s.fifo.size() - kFifoSlack) / 2 * 2);
}
} // namespace

CResampleStream::~CResampleStream()
{
  if (converter)
    src_delete(converter);
}

int Audio_ResampleStereoSrc(CResampleStream& s, int16_t* out, int outCount, const int16_t* in, int inCount, bool best)
{
  if (!out || !in || outCount < 2 || inCount < 2)
    return -1;
  outCount &= ~1;
  inCount &= ~1;
  if (!EnsureConverter(s, best ? SRC_SINC_BEST_QUALITY : SRC_SINC_MEDIUM_QUALITY))
    return -1;
  Grow(s.input, size_t(inCount));
  Grow(s.output, size_t(outCount));
  for (int i = 0; i < inCount; ++i)
    s.input[size_t(i)] = std::max(float(in[i]) * kToFloat, -1.0f);
  const size_t before = s.fifo.size();
  if (!Convert(s, inCount / 2, double(outCount) / double(inCount)))
  {
    s.fifo.resize(before);
    return -1;
  }
  FillFifo(s, size_t(outCount));
  s.primed = true;
  TakeFromFifo(s, out, outCount);
  return 0;
}

void Audio_ResetSrcState(CResampleStream& s)
{
  if (s.converter)
    src_delete(s.converter);
  s.converter = nullptr;
  s.kind = -1;
  s.input = {};
  s.output = {};
  s.fifo.clear();
  s.primed = false;
}

void Audio_Resample(CResampleStream& stream, int32_t mode, bool framesOnMainThread, int16_t* out, uint32_t outCount,
                    const int16_t* in, uint32_t inCount)
{
  mode = std::clamp(mode, 0, 5);
  const int outN = int(std::min<uint32_t>(outCount, 1u << 30));
  const int inN = int(std::min<uint32_t>(inCount, 1u << 30));
  if (mode >= 3 && outCount > inCount && !(mode == 5 && framesOnMainThread))
  {
    std::lock_guard guard(stream.lock);
    if (Audio_ResampleStereoSrc(stream, out, outN, in, inN, mode >= 4) == 0)
    {
      if (outN % 2)
        out[outN - 1] = 0;
      return;
    }
  }
  else if (mode >= 3)
    return Audio_ResampleStereoCubic(out, outN, in, inN);
  switch (mode)
  {
  case 0:
  case 3:
  case 4: return Audio_ResampleStereoNearest(out, outN, in, inN);
  case 1: return Audio_ResampleStereoLinear(out, outN, in, inN);
  default: return Audio_ResampleStereoCubic(out, outN, in, inN);
  }
}
