// Sample services: resampling, 16-bit <-> float conversion, saturating mixing and the real FFT,
// done natively over arrays in VM memory. Every array is checked whole against VM memory before a
// value is touched; a range that leaves memory does nothing.
//
// Deliberate deviations:
// - 216 writes 0 for a NaN sample: clamping does not tame NaN, and converting it is undefined.
// - The FFT services take n up to 2^20 and copy through host buffers kept per thread, so the
//   transform never sees a misaligned VM address.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "host/audio/fft.h"
#include "host/audio/resampler.h"
#include "host/media/audio_wave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr float kSampleStep = 1.0f / 32768.0f;
constexpr uint32_t kFftLimit = 1u << 20;

// 214: the counts are of 16-bit values; the resamplers get host copies (VM addresses need not be
// aligned for int16_t).
int32_t ResampleSamples(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  uint32_t addr[2];
  int32_t arg[3];
  if (!VMView_Read(s, static_cast<uint32_t>(a), addr, sizeof(addr)) ||
      !VMView_Read(s, static_cast<uint32_t>(b), arg, sizeof(arg)))
    return 0;
  const int32_t outCount = arg[0], inCount = arg[1], mode = arg[2];
  if ((mode != 1 && mode != 2) || outCount <= 0 || inCount <= 0)
    return 0;
  const uint8_t* in = VMView_ArraySpan(s, addr[1], uint64_t(inCount) * 2);
  if (in == nullptr || VMView_ArraySpan(s, addr[0], uint64_t(outCount) * 2) == nullptr)
    return 0;
  thread_local std::vector<int16_t> input, output;
  input.resize(size_t(inCount));
  output.assign(size_t(outCount), 0);
  std::memcpy(input.data(), in, input.size() * 2);
  if (mode == 1)
    Host_ResampleCubic16(output.data(), uint32_t(outCount), input.data(), uint32_t(inCount));
  else
    Audio_ResampleStereoCubic(output.data(), outCount, input.data(), inCount);
  VMView_Write(s, addr[0], output.data(), uint32_t(outCount) * 2);
  return 0;
}

// 215: stereo 16-bit to two float arrays, or to one mono array when the right output is 0.
int32_t SamplesToFloat(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  uint32_t addr[3];
  if (b <= 0 || !VMView_Read(s, static_cast<uint32_t>(a), addr, sizeof(addr)))
    return 0;
  const size_t frames = size_t(b) / 2;
  const uint8_t* in = VMView_ArraySpan(s, addr[2], uint64_t(frames) * 4);
  uint8_t* left = VMView_WritableArraySpan(s, addr[0], uint64_t(frames) * 4);
  uint8_t* right = addr[1] != 0 ? VMView_WritableArraySpan(s, addr[1], uint64_t(frames) * 4) : nullptr;
  if (in == nullptr || left == nullptr || (addr[1] != 0 && right == nullptr))
    return 0;
  for (size_t k = 0; k < frames; ++k)
  {
    const float l = float(VMView_Element<int16_t>(in, 2 * k)) * kSampleStep;
    if (right != nullptr)
    {
      const float r = float(VMView_Element<int16_t>(in, 2 * k + 1)) * kSampleStep;
      std::memcpy(left + 4 * k, &l, 4);
      std::memcpy(right + 4 * k, &r, 4);
    }
    else
    {
      const float mono = std::fma(float(VMView_Element<int16_t>(in, 2 * k)), kSampleStep,
                                  float(VMView_Element<int16_t>(in, 2 * k + 1)) * kSampleStep) *
                         0.5f;
      std::memcpy(left + 4 * k, &mono, 4);
    }
  }
  return 0;
}

int16_t FloatToSample(float x)
{
  float v = x * 32768.0f;
  if (std::isnan(v))
    return 0;
  v = std::min(v, 32767.0f);
  v = std::max(v, -32768.0f);
  return static_cast<int16_t>(v);
}

// 216: two float arrays (or one, repeated) to interleaved 16-bit with clamping.
int32_t FloatToSamples(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  uint32_t addr[3];
  if (b <= 0 || !VMView_Read(s, static_cast<uint32_t>(a), addr, sizeof(addr)))
    return 0;
  const size_t frames = size_t(b) / 2;
  const uint8_t* left = VMView_ArraySpan(s, addr[1], uint64_t(frames) * 4);
  const uint8_t* right = addr[2] != 0 ? VMView_ArraySpan(s, addr[2], uint64_t(frames) * 4) : left;
  uint8_t* out = VMView_WritableArraySpan(s, addr[0], uint64_t(frames) * 4);
  if (left == nullptr || right == nullptr || out == nullptr)
    return 0;
  for (size_t k = 0; k < frames; ++k)
  {
    float l, r;
    std::memcpy(&l, left + 4 * k, 4);
    std::memcpy(&r, right + 4 * k, 4);
    VMView_SetElement<int16_t>(out, 2 * k, FloatToSample(l));
    VMView_SetElement<int16_t>(out, 2 * k + 1, FloatToSample(r));
  }
  return 0;
}

int16_t SaturatingAdd(int16_t x, int16_t y)
{
  const int32_t sum = int32_t(x) + int32_t(y);
  return static_cast<int16_t>(std::clamp(sum, -32768, 32767));
}

// The mix runs over host copies of 1,024-value chunks: aligned and free of aliasing, the plain
// loop becomes vector code (VM arrays may overlap and need not be aligned).
constexpr size_t kMixChunk = 1024;

int16_t Swapped(int16_t v)
{
  const uint16_t u = static_cast<uint16_t>(v);
  return static_cast<int16_t>(static_cast<uint16_t>((u << 8) | (u >> 8)));
}

template<bool kBigEndian> void MixChunk(int16_t* __restrict d, const int16_t* __restrict s, size_t n)
{
  for (size_t i = 0; i < n; ++i)
  {
    if constexpr (kBigEndian)
      d[i] = Swapped(SaturatingAdd(Swapped(d[i]), Swapped(s[i])));
    else
      d[i] = SaturatingAdd(d[i], s[i]);
  }
}

template<bool kBigEndian> void Mix(uint8_t* dst, const uint8_t* src, size_t count)
{
  alignas(64) int16_t d[kMixChunk], s[kMixChunk];
  for (size_t at = 0; at < count; at += kMixChunk)
  {
    const size_t n = std::min(kMixChunk, count - at);
    std::memcpy(d, dst + 2 * at, 2 * n);
    std::memcpy(s, src + 2 * at, 2 * n);
    MixChunk<kBigEndian>(d, s, n);
    std::memcpy(dst + 2 * at, d, 2 * n);
  }
}

// 236: destination += source with saturation; flag bit 0 keeps both arrays big-endian.
int32_t MixSamples(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  uint32_t addr[2], arg[2];
  if (!VMView_Read(s, static_cast<uint32_t>(a), addr, sizeof(addr)) ||
      !VMView_Read(s, static_cast<uint32_t>(b), arg, sizeof(arg)))
    return 0;
  const size_t count = arg[0];
  const uint8_t* src = VMView_ArraySpan(s, addr[1], uint64_t(count) * 2);
  uint8_t* dst = VMView_WritableArraySpan(s, addr[0], uint64_t(count) * 2);
  if (src == nullptr || dst == nullptr)
    return 0;
  if ((arg[1] & 1) != 0)
    Mix<true>(dst, src, count);
  else
    Mix<false>(dst, src, count);
  return 0;
}

// The bins of the transform of n values: M/2 + 1 for the padded size M (n itself below 2).
uint32_t TransformBins(uint32_t n)
{
  if (n < 2)
    return n;
  uint32_t m = 2;
  while (m < n)
    m <<= 1;
  return m / 2 + 1;
}

// The bins a script's spectrum array holds: the first n of the transform's (all of them for n >= 2,
// since M/2 + 1 <= n there).
uint32_t SpectrumBins(uint32_t n)
{
  return std::min(n, TransformBins(n));
}

// 218: n real values in, the bins the host transform gives out (pairs of f64).

int32_t ForwardFFT(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  uint32_t addr[2];
  const uint32_t n = static_cast<uint32_t>(b);
  if (b <= 0 || n > kFftLimit || !VMView_Read(s, static_cast<uint32_t>(a), addr, sizeof(addr)))
    return 0;
  const uint32_t bins = SpectrumBins(n);
  const uint8_t* in = VMView_ArraySpan(s, addr[0], uint64_t(n) * 4);
  if (in == nullptr || VMView_ArraySpan(s, addr[1], uint64_t(bins) * sizeof(TambComplex)) == nullptr)
    return 0;
  thread_local std::vector<float> input;
  thread_local std::vector<TambComplex> spectrum;
  input.resize(n);
  spectrum.assign(TransformBins(n), TambComplex{});
  std::memcpy(input.data(), in, size_t(n) * 4);
  FFT_Forward(spectrum.data(), input.data(), n);
  VMView_Write(s, addr[1], spectrum.data(), bins * uint32_t(sizeof(TambComplex)));
  return 0;
}

// 217: the first min(n, M/2 + 1) bins in (the rest are zeros), n real values out.
int32_t InverseFFT(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  uint32_t addr[2];
  const uint32_t n = static_cast<uint32_t>(b);
  if (b <= 0 || n > kFftLimit || !VMView_Read(s, static_cast<uint32_t>(a), addr, sizeof(addr)))
    return 0;
  const uint32_t bins = SpectrumBins(n);
  const uint8_t* in = VMView_ArraySpan(s, addr[1], uint64_t(bins) * sizeof(TambComplex));
  if (in == nullptr || VMView_ArraySpan(s, addr[0], uint64_t(n) * 4) == nullptr)
    return 0;
  thread_local std::vector<float> output;
  thread_local std::vector<TambComplex> spectrum;
  output.assign(n, 0.0f);
  spectrum.assign(TransformBins(n), TambComplex{});
  std::memcpy(spectrum.data(), in, size_t(bins) * sizeof(TambComplex));
  FFT_Inverse(output.data(), spectrum.data(), n);
  VMView_Write(s, addr[0], output.data(), n * 4);
  return 0;
}

} // namespace

void VMHost_FillSampleServices(VMHostServiceFn* table)
{
  table[214] = ResampleSamples;
  table[215] = SamplesToFloat;
  table[216] = FloatToSamples;
  table[217] = InverseFFT;
  table[218] = ForwardFFT;
  table[236] = MixSamples;
}
