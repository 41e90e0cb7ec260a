// The FFT service over the float build of the real-input transform library; spectra cross as
// doubles.
#include "host/audio/fft.h"

#include "base/lock_rank.h"

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
// Runs forward and inverse real transforms through one shared pair of library plans. FFT_Forward
// and FFT_Inverse check their arguments, then pass their work to WithTransform, which takes the
// lock, pads the size and has EnsureSize rebuild the plans if the size changed. The plans, scratch
// and bins are shared by all callers, so they may be touched only under the lock.
struct SFftState
{
  CRankedRecursiveMutex lock{ELockRank::AudioFft};
  kiss_fftr_cfg forward = nullptr;
  kiss_fftr_cfg inverse = nullptr;
  uint32_t size = 0;
  std::vector<float> scratch; ///< the padded input or output, `size` values
  std::vector<kiss_fft_cpx> bins;

  ~SFftState() { Free(); }
  // The pointers are nulled so that a second call, or the destructor after it, frees nothing
  // twice.
  void Free()
  {
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
    forward = inverse = nullptr;
    size = 0;
  }
};

SFftState& State()
{
  static SFftState s_state;
  return s_state;
}

uint32_t PaddedSize(uint32_t n)
{
  // Starts at 2 because the library needs an even size: 735 becomes 1024, 1024 stays. Callers
  // bound n first, as past 2^31 m would wrap to 0 and the loop would not end.
  uint32_t m = 2;
  while (m < n)
    m <<= 1;
  return m;
}

// Prepares the transforms for `size` (a power of two, at least 2); false when they cannot be made.
bool EnsureSize(SFftState& s, uint32_t size)
{
  if (s.size == size && s.forward && s.inverse)
    return true;
  s.Free();
  s.scratch.assign(size, 0.0f);
  s.bins.resize(size / 2 + 1);
  s.forward = kiss_fftr_alloc(int(size), 0, nullptr, nullptr);
  s.inverse = kiss_fftr_alloc(int(size), 1, nullptr, nullptr);
  if (!s.forward || !s.inverse)
  {
    s.Free();
    return false;
  }
  // Set last, so a failed preparation leaves 0 and the next call tries again.
  s.size = size;
  return true;
}
// Runs `body(state, m)` under the FFT lock with the transforms prepared for m, the padded size.
template<typename TBody> void WithTransform(uint32_t n, TBody body)
{
  SFftState& s = State();
  std::lock_guard lock(s.lock);
  const uint32_t m = PaddedSize(n);
  // On failure the body is skipped and the caller's output stays as it was.
  if (EnsureSize(s, m))
    body(s, m);
}
} // namespace

void FFT_Forward(TambComplex* out, const float* in, uint32_t n)
{
  if (!out || !in || n == 0 || n > kFftMaxSize)
    return;
  if (n == 1)
  {
    out[0] = {in[0], 0.0};
    return;
  }
  WithTransform(n,
                [&](SFftState& s, uint32_t m)
                {
                  const float* input = in;
                  if (n != m)
                  {
                    std::copy(in, in + n, s.scratch.begin());
                    std::fill(s.scratch.begin() + n, s.scratch.end(), 0.0f);
                    input = s.scratch.data();
                  }
                  kiss_fftr(s.forward, input, s.bins.data());
                  for (uint32_t k = 0; k <= m / 2; ++k)
                    out[k] = {s.bins[k].r, s.bins[k].i};
                  // Real input makes the first and last bins purely real.
                  out[0].im = 0.0;
                  out[m / 2].im = 0.0;
                });
}

void FFT_Inverse(float* out, const TambComplex* in, uint32_t n)
{
  if (!out || !in || n == 0 || n > kFftMaxSize)
    return;
  if (n == 1)
  {
    out[0] = float(in[0].re);
    return;
  }
  WithTransform(n,
                [&](SFftState& s, uint32_t m)
                {
                  for (uint32_t k = 0; k <= m / 2; ++k)
                    s.bins[k] = {float(in[k].re), float(in[k].im)};
                  kiss_fftri(s.inverse, s.bins.data(), s.scratch.data());
                  // The library's round trip multiplies by m, so 1/m restores the level.
                  const float scale = 1.0f / float(m);
                  for (uint32_t i = 0; i < n; ++i)
                    out[i] = s.scratch[i] * scale;
                });
}

void Audio_ClearHelperCaches()
{
  std::lock_guard lock(State().lock);
}

void FFT_Release()
{
  SFftState& s = State();
  std::lock_guard lock(s.lock);
  s.Free();
}
