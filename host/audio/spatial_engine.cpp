// The spatial engine: distance gain and direction, the impulse-response pair for the direction,
// its spectra, FFT convolution with overlap-add, the crossfade when the pair changed, and the
// panning of sounds without a set. Everything here runs under the audio lock.
#include "host/audio/spatial_private.h"

#include "host/audio/mix_saturate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
// Truncates toward zero and saturates; a non-number gives silence rather than reaching an
// integer conversion.
int16_t Saturate(double v)
{
  if (std::isnan(v))
    return 0;
  return int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

float Dot(const float* a, const float* b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

struct SGain
{
  float gain = 0.0f;     ///< this block's
  float previous = 0.0f; ///< the last block's
  float d[3] = {};       ///< unit vector from the sound to the listener (0 at zero distance)
  bool finite = false;
};

SGain GainAndDirection(SAudioSpatialParam& p)
{
  const SSpatialState& s = Spatial_State();
  SGain g;
  for (int i = 0; i < 3; ++i)
    g.d[i] = s.position[i] - p.position[i];
  const float dist = std::sqrt(Dot(g.d, g.d));
  if (dist != 0.0f)
    for (float& v : g.d)
      v /= dist;
  g.gain = p.gain * Spatial_DistanceGain(p, dist);
  g.previous = p.prevGain;
  p.prevGain = g.gain;
  g.finite = std::isfinite(g.gain) && std::isfinite(g.previous);
  for (const float* axis : s.axes)
    g.finite = g.finite && std::isfinite(Dot(g.d, axis));
  return g;
}

void Pan(int16_t* block, uint32_t frames, const SGain& g)
{
  const float s = Dot(g.d, Spatial_State().axes[1]);
  const float left = (1.0f + s) * 0.5f * g.gain;
  const float right = (1.0f - s) * 0.5f * g.gain;
  for (uint32_t i = 0; i < frames; ++i)
  {
    block[2 * i] = Saturate(double(block[2 * i]) * left);
    block[2 * i + 1] = Saturate(double(block[2 * i + 1]) * right);
  }
}

struct SGridPoint
{
  uint32_t a, e, a1, e1;
  float fh, fr;
};

// Where a direction falls on the set's grid. Azimuths do not wrap: beyond the last grid column
// the pair stays at the edge.
SGridPoint Locate(const SAudioIRSetHeader& h, float azimuth, float elevation)
{
  const float ac = std::clamp(azimuth, h.azimuthMin, h.azimuthMax);
  const float hh = (ac - h.azimuthMin) / ((h.azimuthMax - h.azimuthMin) / float(h.azimuthCount));
  const float ec = std::clamp(elevation, h.elevationMin, h.elevationMax);
  const float r = (ec - h.elevationMin) / ((h.elevationMax - h.elevationMin) / float(h.elevationCount));
  SGridPoint p;
  p.a = uint32_t(std::clamp(int64_t(hh), int64_t(0), int64_t(h.azimuthCount) - 1));
  p.e = uint32_t(std::clamp(int64_t(r), int64_t(0), int64_t(h.elevationCount) - 1));
  p.a1 = std::min(p.a + 1, h.azimuthCount - 1);
  p.e1 = std::min(p.e + 1, h.elevationCount - 1);
  p.fh = hh - std::floor(hh);
  p.fr = r - std::floor(r);
  return p;
}

// The pair (2L values) for a direction: the table's own at a grid point, else the planar
// interpolation over the triangle of three grid points written into the set's pair (its first
// weight goes negative when fh + fr > 1).
const float* SelectPair(SAudioIRData& set, float azimuth, float elevation)
{
  const SGridPoint p = Locate(set.header, azimuth, elevation);
  if (p.fh == 0.0f && p.fr == 0.0f)
    return set.Pair(p.e, p.a);
  const float* t0 = set.Pair(p.e, p.a);
  const float* th = set.Pair(p.e, p.a1);
  const float* tr = set.Pair(p.e1, p.a);
  const float w0 = 1.0f - p.fh - p.fr;
  for (size_t i = 0; i < set.pair.size(); ++i)
    set.pair[i] = w0 * t0[i] + p.fh * th[i] + p.fr * tr[i];
  return set.pair.data();
}

const float* BlendedPair(SAudioIRData& set, const SAudioSpatialParam& p, float azimuth, float elevation)
{
  const float* first = SelectPair(set, azimuth, elevation);
  SAudioIRData* second = Spatial_Set(p.secondSetIndex);
  if (!second || !(p.blend > 0.0f) || second->header.azimuthCount != set.header.azimuthCount ||
      second->header.length != set.header.length)
    return first;
  const float* other = SelectPair(*second, azimuth, elevation);
  if (first != set.pair.data())
    std::copy(first, first + set.pair.size(), set.pair.begin());
  for (size_t i = 0; i < set.pair.size(); ++i)
    set.pair[i] += (other[i] - set.pair[i]) * p.blend;
  return set.pair.data();
}

void Spectrum(SAudioIRData& set, const float* response, std::vector<TambComplex>& out)
{
  const uint32_t l = set.header.length;
  std::copy(response, response + l, set.irBlock.begin());
  std::fill(set.irBlock.begin() + l, set.irBlock.end(), 0.0f);
  FFT_Forward(out.data(), set.irBlock.data(), set.fftSize);
}

std::shared_ptr<TambComplex[]> CopySpectrum(const std::vector<TambComplex>& from)
{
  std::shared_ptr<TambComplex[]> copy(new TambComplex[from.size()]);
  std::copy(from.begin(), from.end(), copy.get());
  return copy;
}

bool SameSpectrum(const TambComplex* a, const std::vector<TambComplex>& b, uint32_t bins)
{
  return std::memcmp(a, b.data(), bins * sizeof(TambComplex)) == 0;
}

void Multiply(std::vector<TambComplex>& x, const TambComplex* h, uint32_t bins)
{
  for (uint32_t k = 0; k < bins; ++k)
    x[k] = {x[k].re * h[k].re - x[k].im * h[k].im, x[k].re * h[k].im + x[k].im * h[k].re};
}

struct SConvolution
{
  const int16_t* mono;
  uint32_t stride; ///< values between two mono inputs
  uint32_t count;
  float previous, gain;
};

// Overlap-add convolution of the mono input with the pair whose spectra are given, into Y of
// count + N - L stereo frames (zeroed first); output past that span is dropped.
void Convolve(SAudioIRData& set, const SConvolution& c, const TambComplex* left, const TambComplex* right, int16_t* y)
{
  const uint32_t l = set.header.length, n = set.fftSize, bins = n / 2 + 1;
  const uint32_t span = c.count + n - l;
  std::fill_n(y, size_t(span) * 2, int16_t(0));
  const bool ramp = std::fabs(c.previous - c.gain) >= 0.01f;
  for (uint32_t w = 0; w < c.count; w += l)
  {
    const uint32_t frames = std::min(l, c.count - w);
    for (uint32_t k = 0; k < frames; ++k)
    {
      const uint32_t j = w + k;
      const float g = ramp ? c.previous + float(j) / float(c.count) * (c.gain - c.previous) : c.gain;
      set.x[k] = float(c.mono[size_t(j) * c.stride]) / 32768.0f * g;
    }
    std::fill(set.x.begin() + frames, set.x.end(), 0.0f);
    FFT_Forward(set.work.data(), set.x.data(), n);
    std::copy_n(set.work.begin(), bins, set.work2.begin());
    Multiply(set.work, left, bins);
    FFT_Inverse(set.yl.data(), set.work.data(), n);
    Multiply(set.work2, right, bins);
    FFT_Inverse(set.yr.data(), set.work2.data(), n);
    const uint32_t end = std::min(n, span - w);
    for (uint32_t k = 0; k < end; ++k)
    {
      int16_t* frame = y + 2 * size_t(w + k);
      frame[0] = Saturate((double(frame[0]) / 32768.0 + set.yl[k]) * 32768.0);
      frame[1] = Saturate((double(frame[1]) / 32768.0 + set.yr[k]) * 32768.0);
    }
  }
}

// Y from the current pair; when the sound's previous pair differs, also Y' from it and a
// crossfade from Y' to Y over the span. `other` holds 2 x span values of room.
void ConvolveWithCrossfade(SAudioIRData& set, SAudioSpatialParam& p, const SConvolution& c, int16_t* y, int16_t* other)
{
  const uint32_t n = set.fftSize, bins = n / 2 + 1;
  if (!p.prevLeft || !p.prevRight || p.spectrumSize != n)
  {
    p.prevLeft = CopySpectrum(set.left);
    p.prevRight = CopySpectrum(set.right);
    p.spectrumSize = n;
  }
  Convolve(set, c, set.left.data(), set.right.data(), y);
  if (SameSpectrum(p.prevLeft.get(), set.left, bins) && SameSpectrum(p.prevRight.get(), set.right, bins))
    return;
  Convolve(set, c, p.prevLeft.get(), p.prevRight.get(), other);
  const uint32_t span = c.count + n - set.header.length;
  for (uint32_t k = 0; k < span; ++k)
    for (int ch = 0; ch < 2; ++ch)
    {
      const double from = other[2 * k + ch], to = y[2 * k + ch];
      y[2 * k + ch] = Saturate(from + (to - from) * double(k) / double(span));
    }
  p.prevLeft = CopySpectrum(set.left);
  p.prevRight = CopySpectrum(set.right);
}

// The pair for this block's direction and its two spectra, into the set's work storage.
void PrepareSpectra(SAudioIRData& set, const SAudioSpatialParam& p, const SGain& g)
{
  float azimuth, elevation;
  Spatial_Angles(g.d, &azimuth, &elevation);
  const float* pair = BlendedPair(set, p, azimuth, elevation);
  Spectrum(set, pair, set.left);
  Spectrum(set, pair + set.header.length, set.right);
}

void GrowConvolutionBlocks(SAudioMixState& mix, uint32_t span)
{
  const size_t need = size_t(span) * 2;
  if (mix.convolution[0].size() < need)
    for (std::vector<int16_t>& block : mix.convolution)
      block.assign(std::max(need, mix.renderBlock.size()), 0);
}
} // namespace

SSpatialState& Spatial_State()
{
  static SSpatialState s_state;
  return s_state;
}

float Spatial_DistanceGain(const SAudioSpatialParam& params, float distance)
{
  const float t = params.radius == 0.0f ? 0.0f : std::max(std::min(distance / params.radius, 1.0f), 0.0f);
  const float g = 1.0f - t;
  return params.quadraticFalloff ? g * g : g;
}

void Spatial_Angles(const float d[3], float* azimuth, float* elevation)
{
  std::lock_guard lock(AudioMixer_Mix().lock);
  const SSpatialState& s = Spatial_State();
  float a = std::acos(std::clamp(-Dot(d, s.axes[0]), -1.0f, 1.0f));
  if (Dot(d, s.axes[1]) < 0.0f)
    a = -a;
  if (a < 0.0f)
    a += 6.2831855f;
  const float e = std::asin(std::clamp(-Dot(d, s.axes[2]), -1.0f, 1.0f));
  *azimuth = a * 57.29578f;
  *elevation = e * 57.29578f;
}

void Spatial_ProcessBlock(SAudioMixState& mix, SAudioSpatialParam& params, int16_t* block, uint32_t frames)
{
  const SGain g = GainAndDirection(params);
  if (!g.finite)
  {
    std::fill_n(block, size_t(frames) * 2, int16_t(0));
    return;
  }
  SAudioIRData* set = Spatial_Set(params.setIndex);
  if (!set && mix.spatialOn.load())
    set = Spatial_Set(0);
  if (!set)
    return Pan(block, frames, g);
  const uint32_t tail = set->fftSize - set->header.length;
  const uint32_t span = frames + tail;
  GrowConvolutionBlocks(mix, span);
  if (mix.spatialTail.empty())
    mix.spatialTail.assign(kSpatialTailCapacity, 0);
  PrepareSpectra(*set, params, g);
  const SConvolution c{block, 2, frames, g.previous, g.gain};
  ConvolveWithCrossfade(*set, params, c, mix.convolution[0].data(), mix.convolution[1].data());
  std::copy_n(mix.convolution[0].data(), size_t(frames) * 2, block);
  HostApi_MixSaturate16(mix.spatialTail.data(), mix.convolution[0].data() + size_t(frames) * 2, tail * 2);
  mix.tailPending = std::max(mix.tailPending, tail * 2);
}

void Audio_SpatializeMono(int16_t* stereoOut, int32_t* tailValues, SAudioSpatialParam* params, const int16_t* mono,
                          uint32_t count)
{
  if (tailValues)
    *tailValues = 0;
  if (!stereoOut || !params || !mono || count > kMaxSpatialFrames)
    return;
  SAudioMixState& mix = AudioMixer_Mix();
  std::lock_guard lock(mix.lock);
  SAudioIRData* set = Spatial_Set(params->setIndex);
  if (!set)
    return;
  const uint32_t tail = set->fftSize - set->header.length;
  const uint32_t span = count + tail;
  if (tailValues)
    *tailValues = int32_t(tail * 2);
  const SGain g = GainAndDirection(*params);
  if (!g.finite)
  {
    std::fill_n(stereoOut, size_t(span) * 2, int16_t(0));
    return;
  }
  GrowConvolutionBlocks(mix, span);
  PrepareSpectra(*set, *params, g);
  const SConvolution c{mono, 1, count, g.previous, g.gain};
  ConvolveWithCrossfade(*set, *params, c, stereoOut, mix.convolution[1].data());
}
