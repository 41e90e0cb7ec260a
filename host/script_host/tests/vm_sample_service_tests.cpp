// Sample, spectrum and array services called as the gate calls them, against the values they are
// defined to give and against the host routines they wrap.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_services.h"

#include "host/audio/fft.h"
#include "host/audio/resampler.h"
#include "host/media/audio_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace
{

// Services are called by number through the opcode table, with arguments laid out in the test
// machine's memory as the VM would hold them. Put, Room and Words place data at a moving address
// and return where it went; most services take the address of a block of such addresses, and Get
// reads the results back. Expected values are worked by hand, computed by a plain loop or direct
// sum, or taken from the host routine. Calls that must do nothing are recognised by a fill pattern
// or an earlier result that stays as it was.
class ScriptHostSampleServices : public ::testing::Test
{
protected:
  ScriptHostSampleServices() { VMHost_InstallServiceTable(); }

  int32_t Call(uint32_t n, uint32_t a, uint32_t b = 0)
  {
    // The guard lives until the service has returned, so the run lock covers the whole call.
    std::lock_guard run(m.vm.runLock);
    return VMCpu_OpcodeTable.services[n](&m.vm.cpu, nullptr, static_cast<int32_t>(a), static_cast<int32_t>(b));
  }
  /// Places values at the next free data address (4-byte steps, plus `skew` bytes to misalign).
  template<typename T> uint32_t Put(const std::vector<T>& values, uint32_t skew = 0)
  {
    const uint32_t at = next + skew;
    if (!values.empty())
      VMView_Write(&m.vm.cpu, at, values.data(), static_cast<uint32_t>(values.size() * sizeof(T)));
    // Rounds up to the next multiple of 16, so a skew affects one array and not those after it: 8
    // bytes at 0x101 end at 0x109 and the next array starts from 0x110.
    next = (at + static_cast<uint32_t>(values.size() * sizeof(T)) + 15) & ~15u;
    return at;
  }
  // The elements are value-initialised, so a number array starts as zeros in VM memory.
  template<typename T> uint32_t Room(size_t count, uint32_t skew = 0) { return Put(std::vector<T>(count), skew); }
  template<typename T> std::vector<T> Get(uint32_t at, size_t count)
  {
    std::vector<T> v(count);
    VMView_Read(&m.vm.cpu, at, v.data(), static_cast<uint32_t>(count * sizeof(T)));
    return v;
  }
  uint32_t Words(std::vector<uint32_t> w) { return Put(w); }

  CVMTestMachine m;
  // Must stay below m: members are initialised in declaration order and this one reads m.data.
  uint32_t next = m.data;
};

TEST_F(ScriptHostSampleServices, SamplesToFloatSplitsOrMixes)
{
  const uint32_t in = Put<int16_t>({32767, -32768, 16384, 1}, 1);
  const uint32_t left = Room<float>(2, 3), right = Room<float>(2, 1);
  // The count is in samples, not frames: 4 samples make two frames, with samples 0 and 2 going
  // left and 1 and 3 right. Each is divided by 32768, so 16384 becomes 0.5.
  Call(215, Words({left, right, in}), 4);
  EXPECT_EQ(Get<float>(left, 2), (std::vector<float>{32767.0f / 32768.0f, 0.5f}));
  EXPECT_EQ(Get<float>(right, 2), (std::vector<float>{-1.0f, 1.0f / 32768.0f}));
  // A right address of 0 selects the mix: (32767 - 32768) / 2 / 32768 is -1/65536.
  Call(215, Words({left, 0, in}), 2);
  EXPECT_EQ(Get<float>(left, 2)[0], -0.0000152587890625f) << "mono: the two halves summed, then halved";
  // This 0.5 is left over from the first call; a second mixed frame would have put about 0.25
  // here.
  EXPECT_EQ(Get<float>(left, 2)[1], 0.5f) << "a count of 2 converts one frame";
}

TEST_F(ScriptHostSampleServices, FloatToSamplesClampsThenTruncates)
{
  struct Case
  {
    float in;
    int16_t out;
  };
  // Values are scaled by 32768, so 1.0 gives 32768 and is clamped to 32767. 0.99999 gives 32767.67
  // and -0.99999 gives -32767.67; both lose the fraction towards zero, where rounding would reach
  // 32768 in size. NaN becomes 0.
  const Case cases[] = {{1.0f, 32767},       {-1.5f, -32768},    {0.99999f, 32767}, {-0.5f, -16384},
                        {-0.99999f, -32767}, {std::nanf(""), 0}, {INFINITY, 32767}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.in);
    const uint32_t l = Put<float>({c.in}), r = Put<float>({0.25f});
    const uint32_t out = Room<int16_t>(2, 1);
    // The count is again in samples: 2 means one left and one right value.
    Call(216, Words({out, l, r}), 2);
    EXPECT_EQ(Get<int16_t>(out, 2), (std::vector<int16_t>{c.out, 8192}));
    Call(216, Words({out, l, 0}), 2);
    EXPECT_EQ(Get<int16_t>(out, 2), (std::vector<int16_t>{c.out, c.out})) << "no right input repeats the left";
  }
}

TEST_F(ScriptHostSampleServices, MixSamplesSaturatesInBothByteOrders)
{
  const std::vector<int16_t> dst = {30000, -30000, 5, -32768, 32767};
  const std::vector<int16_t> src = {10000, -10000, 7, -1, 1};
  const std::vector<int16_t> sum = {32767, -32768, 12, -32768, 32767};
  const uint32_t d = Put(dst, 1), s = Put(src, 3);
  // The first block holds the addresses, the second the count and the flags. The first array is
  // both operand and destination.
  Call(236, Words({d, s}), Words({5, 0}));
  EXPECT_EQ(Get<int16_t>(d, 5), sum);

  auto swapped = [](std::vector<int16_t> v)
  {
    for (int16_t& x : v)
      x = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(x)));
    return v;
  };
  // Adding without the swap would give other sums: 30000 and 10000 are 0x7530 and 0x2710, stored
  // as 0x3075 and 0x1027. Those add to 0x409C, which swaps back to -25536 instead of the limit
  // 32767.
  const uint32_t db = Put(swapped(dst)), sb = Put(swapped(src));
  Call(236, Words({db, sb}), Words({5, 1}));
  EXPECT_EQ(Get<int16_t>(db, 5), swapped(sum)) << "flag bit 0 swaps before the addition and back after";

  // A long run through the vector body and its tail, against a plain loop.
  std::mt19937 rng(7);
  // 1027 is 1024 + 3, so a vector width of 4, 8, 16 or 32 samples leaves three for the tail.
  std::vector<int16_t> a(1027), b(1027), expected(1027);
  for (size_t i = 0; i < a.size(); ++i)
  {
    // The cast keeps the low 16 bits, which covers the full sample range and makes many sums
    // saturate.
    a[i] = static_cast<int16_t>(rng());
    b[i] = static_cast<int16_t>(rng());
    // Both operands are promoted to int, so the sum cannot overflow before the clamp.
    expected[i] = static_cast<int16_t>(std::clamp(a[i] + b[i], -32768, 32767));
  }
  const uint32_t la = Put(a, 1), lb = Put(b);
  Call(236, Words({la, lb}), Words({1027, 0}));
  EXPECT_EQ(Get<int16_t>(la, a.size()), expected);
}

TEST_F(ScriptHostSampleServices, ResampleCallsTheNamedResampler)
{
  const std::vector<int16_t> mono = {0, 1000, -2000, 3000, 32767, -32768, 5};
  const std::vector<int16_t> stereo = {0, 10, 1000, -10, 2000, 300, -4000, 32767};
  std::vector<int16_t> monoRef(11), stereoRef(12);
  // The host routines give the reference. Counts are array lengths in 16-bit values, for stereo
  // too: 8 in and 12 out.
  Host_ResampleCubic16(monoRef.data(), 11, mono.data(), 7);
  Audio_ResampleStereoCubic(stereoRef.data(), 12, stereo.data(), 8);

  const uint32_t monoIn = Put(mono, 1), monoOut = Room<int16_t>(11, 3);
  // The third word picks the resampler: 1 for mono, 2 for stereo.
  Call(214, Words({monoOut, monoIn}), Words({11, 7, 1}));
  EXPECT_EQ(Get<int16_t>(monoOut, 11), monoRef);
  const uint32_t stereoIn = Put(stereo), stereoOut = Room<int16_t>(12);
  Call(214, Words({stereoOut, stereoIn}), Words({12, 8, 2}));
  EXPECT_EQ(Get<int16_t>(stereoOut, 12), stereoRef);

  struct Case
  {
    const char* what;
    uint32_t out, in;
    int32_t outCount, inCount, mode;
  };
  // An address of memSize - 4 leaves room for two samples only. In the last case 0x7FFFFFFF
  // samples take 0xFFFFFFFE bytes, and a 32-bit end address would wrap to two bytes below the
  // start.
  const Case refused[] = {
      {"mode 3", stereoOut, stereoIn, 12, 8, 3},
      {"mode 0", stereoOut, stereoIn, 12, 8, 0},
      {"negative output count", stereoOut, stereoIn, -12, 8, 2},
      {"output past the end", m.vm.memSize - 4, stereoIn, 12, 8, 2},
      {"input past the end", stereoOut, m.vm.memSize - 4, 12, 8, 1},
      {"counts that wrap in 32 bits", stereoOut, stereoIn, 0x7FFFFFFF, 0x7FFFFFFF, 1},
  };
  for (const Case& c : refused)
  {
    SCOPED_TRACE(c.what);
    // Refilled for each case, so a write by one cannot be hidden or blamed on another.
    VMView_Fill(&m.vm.cpu, stereoOut, 0xAB, 24);
    Call(214, Words({c.out, c.in}), Words({uint32_t(c.outCount), uint32_t(c.inCount), uint32_t(c.mode)}));
    EXPECT_EQ(Get<uint16_t>(stereoOut, 12), std::vector<uint16_t>(12, 0xABAB));
  }
}

// The DFT of real x at bin k, directly.
std::complex<double> DirectBin(const std::vector<float>& x, size_t k)
{
  std::complex<double> sum = 0.0;
  const double w = -2.0 * std::numbers::pi / double(x.size());
  // j * k is reduced modulo the size before it becomes an angle. That changes nothing in the
  // result but keeps the angle within one turn, where it loses no precision for large products.
  for (size_t j = 0; j < x.size(); ++j)
    sum += double(x[j]) * std::polar(1.0, w * double((j * k) % x.size()));
  return sum;
}

TEST_F(ScriptHostSampleServices, FftRoundTripsForEveryPowerOfTwo)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (uint32_t n = 2; n <= 65536; n *= 2)
  {
    SCOPED_TRACE(n);
    std::vector<float> x(n);
    for (float& v : x)
      v = value(rng);
    // Each round starts again at m.data and overwrites the one before. From n = 8192 on, n * 16
    // exceeds 0x10000 and the arrays go to an allocated block instead.
    next = m.data;
    if (n * 4 * 4 > 0x10000)
      next = VM_AllocBlock(&m.vm, n * 16);
    const uint32_t in = Put(x), spectrum = Room<TambComplex>(n / 2 + 1), out = Room<float>(n);
    ASSERT_NE(VMView_ArraySpan(&m.vm.cpu, out, uint64_t(n) * 4), nullptr);
    // 218 takes the real input first and the spectrum second. It stores bins 0 to n / 2; for real
    // input the others are their complex conjugates.
    Call(218, Words({in, spectrum}), n);
    const auto bins = Get<TambComplex>(spectrum, n / 2 + 1);
    // Every bin for small sizes; a spread of bins for large ones, where the direct sum is slow.
    const size_t stride = n <= 1024 ? 1 : n / 64;
    // Above 1024 the stride of n / 64 gives 33 bins at every size, with bin 0 and bin n / 2 among
    // them.
    for (size_t k = 0; k <= n / 2; k += stride)
    {
      const std::complex<double> d = DirectBin(x, k);
      // The tolerance grows with the square root of n, as the size of the bins does for random
      // input: about 0.0013 at n = 1024.
      ASSERT_NEAR(bins[k].re, d.real(), 1e-5 * std::sqrt(double(n)) * 4) << "bin " << k;
      ASSERT_NEAR(bins[k].im, d.imag(), 1e-5 * std::sqrt(double(n)) * 4) << "bin " << k;
    }
    // 217 takes the output first. The forward bins are unscaled sums, so matching x needs the
    // division by n to happen in here.
    Call(217, Words({out, spectrum}), n);
    const auto back = Get<float>(out, n);
    for (size_t i = 0; i < n; ++i)
      ASSERT_NEAR(back[i], x[i], 1e-5) << "value " << i;
  }
}

TEST_F(ScriptHostSampleServices, FftSizesAndRefusals)
{
  // 200 values pad to 256: 129 bins are stored and the next cell is untouched.
  std::vector<float> x(200);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = std::sin(float(i) * 0.3f);
  const uint32_t in = Put(x), spectrum = Room<TambComplex>(130), out = Room<float>(200);
  VMView_Fill(&m.vm.cpu, spectrum + 129 * 16, 0xCD, 16);
  Call(218, Words({in, spectrum}), 200);
  const auto bins = Get<TambComplex>(spectrum, 130);
  // The reference is padded with the same zeros, so its bin 128 is the last stored bin, n / 2 for
  // a size of 256.
  x.resize(256, 0.0f);
  EXPECT_NEAR(bins[128].re, DirectBin(x, 128).real(), 1e-3);
  EXPECT_EQ(Get<uint8_t>(spectrum + 129 * 16, 16), std::vector<uint8_t>(16, 0xCD));
  // The inverse is given 200 as well and must also work at 256 for the last value to come back.
  Call(217, Words({out, spectrum}), 200);
  const auto back = Get<float>(out, 200);
  EXPECT_NEAR(back[199], x[199], 1e-5);

  VMView_Fill(&m.vm.cpu, spectrum, 0xCD, 16);
  // Zero, a count that is negative as int32_t, and one more than 2^20 are all refused.
  for (uint32_t n : {0u, 0x80000000u, (1u << 20) + 1})
  {
    SCOPED_TRACE(n);
    Call(218, Words({in, spectrum}), n);
    Call(217, Words({in, spectrum}), n);
    EXPECT_EQ(Get<uint8_t>(spectrum, 16), std::vector<uint8_t>(16, 0xCD));
  }
  // memSize - 16 has room for a single 16-byte bin, where 200 values need 129.
  Call(218, Words({in, m.vm.memSize - 16}), 200);
  Call(217, Words({m.vm.memSize - 16, spectrum}), 200);
  EXPECT_EQ(Get<uint8_t>(spectrum, 16), std::vector<uint8_t>(16, 0xCD)) << "arrays that leave memory do nothing";
}

TEST_F(ScriptHostSampleServices, ArrayOperations)
{
  struct Case
  {
    uint32_t service;
    std::vector<float> args;
    std::vector<float> out;
  };
  const std::vector<float> in = {-2.0f, 0.5f, 1.0f, 3.0f};
  // 219 multiplies, 220 adds and 221 limits to a range; with the bounds crossed, as in 2 and 1,
  // the lower bound wins. 222 replaces values in a range, both ends included, by the third
  // argument: 0.5 and 1 become 9.
  const Case cases[] = {
      {219, {2.0f}, {-4.0f, 1.0f, 2.0f, 6.0f}},
      {220, {0.25f}, {-1.75f, 0.75f, 1.25f, 3.25f}},
      {221, {0.0f, 1.0f}, {0.0f, 0.5f, 1.0f, 1.0f}},
      {221, {2.0f, 1.0f}, {2.0f, 2.0f, 2.0f, 2.0f}},
      {222, {0.5f, 1.0f, 9.0f}, {-2.0f, 9.0f, 9.0f, 3.0f}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.service);
    // The count and the scalar arguments are passed by address too, so every word of the block is
    // an address.
    const uint32_t array = Put(in, 2), count = Put<int32_t>({4});
    std::vector<uint32_t> d = {array, count};
    for (float v : c.args)
      d.push_back(Put<float>({v}));
    Call(c.service, Words(d));
    EXPECT_EQ(Get<float>(array, 4), c.out);
    // 0x40000000 floats take 2^32 bytes, which is 0 in 32-bit arithmetic; the size has to be
    // checked in a wider type.
    for (int32_t bad : {0, -1, 0x40000000})
    {
      VMView_Put<int32_t>(&m.vm.cpu, count, bad);
      Call(c.service, Words(d));
      EXPECT_EQ(Get<float>(array, 4), c.out) << "count " << bad << " does nothing";
    }
  }
}

TEST_F(ScriptHostSampleServices, RotateMovesEachElementByTheShift)
{
  struct Case
  {
    uint32_t shift;
    std::vector<uint32_t> out;
  };
  // Element i moves to (i + shift) mod 4. The shift is unsigned: 5 acts as 1, and 0xFFFFFFFF as 3,
  // which is the same as one step back.
  const Case cases[] = {
      {0, {1, 2, 3, 4}}, {1, {4, 1, 2, 3}}, {5, {4, 1, 2, 3}}, {3, {2, 3, 4, 1}}, {0xFFFFFFFF, {2, 3, 4, 1}}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.shift);
    const uint32_t array = Put<uint32_t>({1, 2, 3, 4}, 1);
    Call(223, Words({array, Put<int32_t>({4}), Put<uint32_t>({c.shift})}));
    EXPECT_EQ(Get<uint32_t>(array, 4), c.out);
  }
  // 2^32 - 1 is 3 mod 7: a shift of (i + shift) in 32 bits would send elements 0 and 4 to one place.
  const uint32_t seven = Put<uint32_t>({1, 2, 3, 4, 5, 6, 7});
  // Value 1 moves from place 0 to 3, and value 5 from place 4 round to 0.
  Call(223, Words({seven, Put<int32_t>({7}), Put<uint32_t>({0xFFFFFFFF})}));
  EXPECT_EQ(Get<uint32_t>(seven, 7), (std::vector<uint32_t>{5, 6, 7, 1, 2, 3, 4})) << "every element survives";
}

TEST_F(ScriptHostSampleServices, ArrayStatistics)
{
  struct Case
  {
    uint32_t service;
    std::vector<float> in;
    float result;
  };
  // 224 is the mean, 225 the minimum and 226 the maximum. An infinite element does not get
  // through: the minimum of {INFINITY} is the largest finite float, and the maximum of {-INFINITY}
  // its negative.
  const Case cases[] = {
      {224, {1.0f, 2.0f, 4.0f}, 7.0f / 3.0f},
      {224, {}, 0.0f},
      {225, {3.0f, -1.0f, 2.0f}, -1.0f},
      {225, {INFINITY}, 3.4028235e38f},
      {226, {3.0f, -1.0f, 7.5f}, 7.5f},
      {226, {-INFINITY}, -3.4028235e38f},
      {226, {}, 0.0f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.service << " of " << c.in.size());
    // An empty case still has 5.0 at the array address, so a service that read it despite the
    // count of 0 would not return 0.
    const uint32_t array = Put(c.in.empty() ? std::vector<float>{5.0f} : c.in, 1);
    const uint32_t result = Put<float>({123.0f});
    Call(c.service, Words({array, Put<int32_t>({int32_t(c.in.size())}), result}));
    EXPECT_EQ(Get<float>(result, 1)[0], c.result);
  }
  const uint32_t result = Put<float>({123.0f});
  // Only one float fits at memSize - 4, so a count of 2 leaves memory.
  Call(224, Words({m.vm.memSize - 4, Put<int32_t>({2}), result}));
  EXPECT_EQ(Get<float>(result, 1)[0], 0.0f) << "the result is cleared before the array is checked";
}

TEST_F(ScriptHostSampleServices, BinSpectrumFlags)
{
  // Four complex values into two bins: values 0-1 go to bin 0, 2-3 to bin 1.
  auto run = [&](std::vector<double> complexValues, uint32_t bins, uint32_t flags)
  {
    // The doubles are pairs of real and imaginary parts. The output has one extra cell holding 77
    // to show a write past the bins.
    const uint32_t in = Put(complexValues), out = Put(std::vector<float>(bins + 1, 77.0f));
    Call(227, Words({out, in}), Words({bins, uint32_t(complexValues.size() / 2), flags}));
    return Get<float>(out, bins + 1);
  };
  struct Case
  {
    const char* what;
    std::vector<double> values;
    uint32_t flags;
    std::vector<float> bins;
  };
  // A bin sums magnitudes: (0.3, 0.4) gives 0.5 and (0, 0.2) gives 0.2, together 0.7. Flag 1 turns
  // scaling off, 2 lifts the limit of 1, 4 divides by the values per bin, and 8 scales by
  // 1/sqrt(n) instead of 1/n. 0x10 divides by the largest bin, but only when that exceeds 1. With
  // n = 4 and no flags, 8 / 4 = 2 is limited to 1.
  const Case cases[] = {
      {"unscaled, sums limited to 1", {0.3, 0.4, 0.0, 0.2, 3.0, 0.0, 0.0, 0.0}, 1, {0.7f, 1.0f}},
      {"unscaled, no limit", {0.3, 0.4, 0.0, 0.2, 3.0, 0.0, 0.0, 0.0}, 1 | 2, {0.7f, 3.0f}},
      {"scaled by 1/n", {4.0, 0.0, 0.0, 0.0, 0.0, 0.0, 8.0, 0.0}, 0, {1.0f, 1.0f}},
      {"scaled by 1/sqrt(n)", {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.0}, 8, {0.5f, 0.25f}},
      {"averaged", {1.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0}, 1 | 2 | 4, {0.5f, 1.0f}},
      {"normalised, largest 2", {1.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0}, 1 | 0x10, {0.5f, 1.0f}},
      {"normalised, all at most 1", {0.25, 0.0, 0.0, 0.0, 0.75, 0.0, 0.0, 0.0}, 1 | 0x10, {0.25f, 0.75f}},
      {"a bin of 3 limited to 1", {12.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, 0, {1.0f, 0.0f}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto out = run(c.values, 2, c.flags);
    EXPECT_FLOAT_EQ(out[0], c.bins[0]);
    EXPECT_FLOAT_EQ(out[1], c.bins[1]);
    EXPECT_EQ(out[2], 77.0f) << "nothing past the bins";
  }
  // With no bins, the only output cell is the extra one.
  EXPECT_EQ(run({1.0, 0.0}, 0, 1)[0], 77.0f) << "no bins: nothing written";
  EXPECT_EQ(run({}, 2, 1), (std::vector<float>{0.0f, 0.0f, 77.0f})) << "no values: zeroed bins";
}

TEST_F(ScriptHostSampleServices, SpectrumBars)
{
  const std::vector<float> bottom = {1.0f, 0.0f, 0.0f, 1.0f}, top = {0.0f, 0.0f, 1.0f, 1.0f};
  auto draw = [&](std::vector<float> values, int32_t w, int32_t h)
  {
    // The image starts as 0x55 bytes, so the zeros expected around the bars must be written by the
    // service.
    const uint32_t image = Put(std::vector<uint8_t>(size_t(std::max(w * h, 1)) * 4, 0x55));
    Call(228, Words({image, Put(values), Put(bottom), Put(top)}),
         Words({uint32_t(w), uint32_t(h), uint32_t(values.size())}));
    return Get<uint32_t>(image, size_t(std::max(w * h, 1)));
  };
  // Pixels are stored as red, green, blue, alpha bytes, so red is the low byte of the
  // little-endian word. Row 0 is the top of the image.
  const uint32_t kRed = 0xFF0000FF;
  EXPECT_EQ(draw({0.0f, 0.0f}, 2, 3), (std::vector<uint32_t>{0, 0, 0, 0, kRed, kRed}))
      << "t = 0: one row of the bottom colour";
  EXPECT_EQ(draw({std::nanf(""), INFINITY}, 2, 3), (std::vector<uint32_t>{0, 0, 0, 0, kRed, kRed}))
      << "non-finite values count as 0";
  // t = 1 in a 1 x 4 image: 3 rows, the top colour is B, steps of 1/3 from A towards it.
  const auto full = draw({1.0f}, 1, 4);
  EXPECT_EQ(full[0], 0u);
  EXPECT_EQ(full[3], kRed);
  // Blue is 255 * 2/3 = 170 (0xAA) and red the remaining 85 (0x55).
  EXPECT_EQ(full[1], 0xFFAA0055u) << "row 2: two thirds of the way";
  // Column 1 of 4 over two values: o = 0.5, t = 0.5 between them; h = 4 of 8 rows, w = 0.5^0.25.
  const auto between = draw({0.0f, 1.0f}, 4, 8);
  EXPECT_EQ(between[7 * 4 + 1], kRed);
  // T lies w = 0.841 of the way from the bottom colour to the top one. Three quarters of that give
  // blue 255 * 0.841 * 0.75 = 160.8, cut to 0xA0, and red 94.2, cut to 0x5E.
  EXPECT_EQ(between[4 * 4 + 1], 0xFFA0005Eu) << "top row of the bar: three quarters of the way to T";
  EXPECT_EQ(between[3 * 4 + 1], 0u) << "above the bar";
  // Column 3 maps to 3 * 2 / 4 = 1.5, past the last value at 1. Blue is 255 * 6/7 = 218.6, cut to
  // 0xDA.
  EXPECT_EQ(between[1 * 4 + 3], 0xFFDA0024u) << "column 3 clamps to the last value: t = 1, 7 rows, top at 6/7";
  EXPECT_EQ(between[3], 0u) << "a bar stops one row below the top";
  // Width, height and value count are each 0 once, and the width is negative once. The 40 bytes
  // are the canary plus the 24 bytes of a 2 x 3 image.
  for (auto [w, h, e] : {std::tuple{0, 3, 1}, {2, 0, 1}, {2, 3, 0}, {-1, 3, 1}})
  {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " e " << e);
    // 16 canary bytes right before the image: an empty image must not draw a row above it.
    const uint32_t image = Put(std::vector<uint8_t>(40, 0x55)) + 16;
    Call(228, Words({image, Put<float>({1.0f}), Put(bottom), Put(top)}),
         Words({uint32_t(w), uint32_t(h), uint32_t(e)}));
    EXPECT_EQ(Get<uint8_t>(image - 16, 40), std::vector<uint8_t>(40, 0x55)) << "does nothing";
  }
  const uint32_t image = Put(std::vector<uint8_t>(8, 0x55));
  // 0x10000 * 0x10000 is 2^32 pixels, which is 0 in 32 bits, so the size must be worked out in 64.
  Call(228, Words({image, Put<float>({1.0f}), Put(bottom), Put(top)}), Words({0x10000, 0x10000, 1}));
  EXPECT_EQ(Get<uint8_t>(image, 8), std::vector<uint8_t>(8, 0x55)) << "an image larger than memory";
}

} // namespace
