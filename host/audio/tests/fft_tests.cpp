// The FFT service against a direct DFT in doubles.
#include "host/audio/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// Bins 0..m/2 of the m-point DFT of `x` zero-padded to m.
std::vector<TambComplex> DirectDft(const std::vector<float>& x, uint32_t m)
{
  std::vector<TambComplex> bins(m / 2 + 1);
  for (uint32_t k = 0; k <= m / 2; ++k)
    for (uint32_t j = 0; j < x.size(); ++j)
    {
      // The indices become doubles before they are multiplied, so j * k cannot wrap in 32 bits.
      // The inner loop stops at x.size() because the padding up to m is zeros and would add
      // nothing to a bin.
      const double phase = -2.0 * std::numbers::pi * double(j) * double(k) / double(m);
      bins[k].re += x[j] * std::cos(phase);
      bins[k].im += x[j] * std::sin(phase);
    }
  return bins;
}

// The value depends on i alone, so two calls with the same n give equal samples. Two unrelated
// frequencies and a pulse on each seventh sample spread energy over many bins.
std::vector<float> Signal(uint32_t n)
{
  std::vector<float> x(n);
  for (uint32_t i = 0; i < n; ++i)
    x[i] = float(std::sin(0.37 * i) + 0.25 * std::cos(1.9 * i) + (i % 7 == 0 ? 0.5 : -0.1));
  return x;
}

TEST(AudioFft, ForwardMatchesDirectDftWithPadding)
{
  struct Case
  {
    uint32_t n, m;
  };
  // m is n rounded up to a power of two, such as 200 to 256 and 3 to 4. FFT_Forward receives n
  // alone and has to find m itself.
  static constexpr Case kCases[] = {{200, 256}, {256, 256}, {8, 8}, {3, 4}, {2, 2}, {1000, 1024}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.n);
    const std::vector<float> x = Signal(c.n);
    // One element beyond the m/2 + 1 bins serves as a guard. For m = 256 that is 130 elements,
    // with bins 0..128 written and element 129 still 99.
    std::vector<TambComplex> got(c.m / 2 + 2, {99.0, 99.0});
    FFT_Forward(got.data(), x.data(), c.n);
    const std::vector<TambComplex> want = DirectDft(x, c.m);
    for (uint32_t k = 0; k <= c.m / 2; ++k)
    {
      ASSERT_NEAR(got[k].re, want[k].re, 1e-3 * std::sqrt(double(c.m))) << k;
      ASSERT_NEAR(got[k].im, want[k].im, 1e-3 * std::sqrt(double(c.m))) << k;
    }
    // Bins 0 and m/2 of a real signal have no imaginary part. The exact zero also proves that the
    // initial 99 was overwritten.
    EXPECT_EQ(got[0].im, 0.0);
    EXPECT_EQ(got[c.m / 2].im, 0.0);
    EXPECT_EQ(got[c.m / 2 + 1].re, 99.0); // nothing written past bin m/2
  }
}

TEST(AudioFft, ImpulseAndTinySizes)
{
  const float impulse[8] = {1.0f};
  TambComplex bins[5];
  FFT_Forward(bins, impulse, 8);
  for (const TambComplex& b : bins)
  {
    EXPECT_NEAR(b.re, 1.0, 1e-7);
    EXPECT_NEAR(b.im, 0.0, 1e-7);
  }
  const float one = 0.75f;
  TambComplex single{5.0, 5.0};
  FFT_Forward(&single, &one, 1);
  EXPECT_EQ(single.re, 0.75);
  EXPECT_EQ(single.im, 0.0);
  float back = 0.0f;
  FFT_Inverse(&back, &single, 1);
  EXPECT_EQ(back, 0.75f);
  // Length 0 must write nothing in either direction, so both destinations keep the values they had
  // before the calls.
  TambComplex untouched{3.0, 4.0};
  FFT_Forward(&untouched, &one, 0);
  FFT_Inverse(&back, &untouched, 0);
  EXPECT_EQ(untouched.re, 3.0);
  EXPECT_EQ(back, 0.75f);
}

TEST(AudioFft, InverseUndoesForward)
{
  struct Case
  {
    uint32_t n;
  };
  static constexpr Case kCases[] = {{512}, {200}, {2}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.n);
    const std::vector<float> x = Signal(c.n);
    std::vector<TambComplex> bins(c.n + 2);
    FFT_Forward(bins.data(), x.data(), c.n);
    std::vector<float> y(c.n + 1, 42.0f);
    FFT_Inverse(y.data(), bins.data(), c.n); // the first n values of the padded inverse
    for (uint32_t i = 0; i < c.n; ++i)
      ASSERT_NEAR(y[i], x[i], 1e-5) << i;
    EXPECT_EQ(y[c.n], 42.0f);
  }
  // Releasing the prepared transform loses nothing: the next transform prepares again.
  FFT_Release();
  Audio_ClearHelperCaches();
  const std::vector<float> x = Signal(64);
  std::vector<TambComplex> bins(33);
  FFT_Forward(bins.data(), x.data(), 64);
  std::vector<float> y(64);
  FFT_Inverse(y.data(), bins.data(), 64);
  EXPECT_NEAR(y[10], x[10], 1e-5);
}
} // namespace
