// WAVE decoding, cubic resampling, matrices and the float-map reduction.
#include "host/media/audio_wave.h"
#include "host/media/math_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Tests Host_DecodeWave, Host_ResampleCubic16, the 4x4 matrix functions and
// Host_ShrinkFloatImage64 against results worked out by hand. The wave tests build a 44-byte RIFF
// header plus samples in memory and pass the whole buffer to the decoder. The size written into
// the data chunk is a separate argument from the samples, so a header can claim more or less than
// the buffer holds.
std::vector<uint8_t> MakeWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& samples,
                              uint32_t statedBytes)
{
  // memcpy stores each value in host byte order, which gives WAVE's little-endian fields on a
  // little-endian host.
  std::vector<uint8_t> w(44);
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&w[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&w[at], &v, 4); };
  std::memcpy(&w[0], "RIFF", 4);
  // The RIFF size counts everything after the first 8 bytes: 44 - 8 = 36 header bytes plus the
  // real samples, even when statedBytes differs.
  put32(4, uint32_t(36 + samples.size()));
  std::memcpy(&w[8], "WAVEfmt ", 8);
  // A fmt chunk of 16 bytes fills offsets 20 to 35, which is what puts the data chunk at 36.
  // Format tag 1 is integer PCM.
  put32(16, 16);
  put16(20, 1);
  put16(22, channels);
  put32(24, rate);
  put32(28, rate * channels * bits / 8);
  put16(32, uint16_t(channels * bits / 8));
  put16(34, bits);
  std::memcpy(&w[36], "data", 4);
  put32(40, statedBytes);
  for (uint8_t b : samples)
    w.push_back(b);
  return w;
}

TEST(Wave, SixteenBitAt48kIsCopied)
{
  // Three little-endian samples that include both ends of the 16-bit range, so a sign or byte
  // order mistake shows.
  std::vector<uint8_t> samples = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80};
  std::vector<uint8_t> wave = MakeWave(1, 48000, 16, samples, 6);
  std::vector<int16_t> out;
  uint32_t bytes = 0;
  ASSERT_TRUE(Host_DecodeWave(out, bytes, wave.data(), wave.size()));
  EXPECT_EQ(out, (std::vector<int16_t>{1, 32767, -32768}));
  EXPECT_EQ(bytes, 6u);
}

TEST(Wave, EightBitAt24kDoublesTheSampleCount)
{
  std::vector<uint8_t> samples = {128, 255, 0, 128, 200, 100};
  std::vector<uint8_t> wave = MakeWave(1, 24000, 8, samples, 6);
  std::vector<int16_t> out;
  uint32_t bytes = 0;
  // Six samples at 24 kHz become twelve at the 48 kHz output rate, and 12 x 2 bytes gives the 24
  // checked below.
  ASSERT_TRUE(Host_DecodeWave(out, bytes, wave.data(), wave.size()));
  EXPECT_EQ(out.size(), 12u);
  EXPECT_EQ(out[0], 0); // (128 - 128) * 256
  EXPECT_EQ(bytes, 24u);
}

TEST(Wave, RefusesWhatItCannotDecode)
{
  std::vector<uint8_t> two = {1, 0, 2, 0};
  struct SCase
  {
    const char* name;
    std::vector<uint8_t> wave;
  };
  std::vector<uint8_t> notData = MakeWave(1, 48000, 16, two, 4);
  // The header stays valid except for the chunk name at 36, so only the missing data chunk can
  // cause the refusal.
  std::memcpy(&notData[36], "LIST", 4);
  const SCase kCases[] = {
      {"stereo", MakeWave(2, 48000, 16, two, 4)}, {"24-bit", MakeWave(1, 48000, 24, two, 4)},
      {"rate 0", MakeWave(1, 0, 16, two, 4)},     {"header only", MakeWave(1, 48000, 16, {}, 0)},
      {"no data chunk at 36", notData},
  };
  for (const SCase& c : kCases)
  {
    // The 5 is a marker: a refused wave must leave the caller's samples as they were.
    std::vector<int16_t> out = {5};
    uint32_t bytes = 99;
    EXPECT_FALSE(Host_DecodeWave(out, bytes, c.wave.data(), c.wave.size())) << c.name;
    EXPECT_EQ(out, std::vector<int16_t>{5}) << c.name;
  }
}

TEST(Wave, StatedSizeIsBoundedByTheBuffer)
{
  // The header claims almost 2 GiB while 4 bytes follow it, so the decoder has to stop after two
  // samples.
  std::vector<uint8_t> wave = MakeWave(1, 48000, 16, {1, 0, 2, 0}, 0x7FFFFFF0);
  std::vector<int16_t> out;
  uint32_t bytes = 0;
  ASSERT_TRUE(Host_DecodeWave(out, bytes, wave.data(), wave.size()));
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2}));
  // Zero samples at another rate: nothing to read or write.
  std::vector<uint8_t> empty = MakeWave(1, 11025, 8, {7}, 0);
  // The one spare byte makes this buffer 45 bytes long; a bare 44-byte header is refused in the
  // test above. `out` still holds {1, 2} here, so the empty result also shows that a success
  // replaces old contents.
  ASSERT_TRUE(Host_DecodeWave(out, bytes, empty.data(), empty.size()));
  EXPECT_TRUE(out.empty());
}

TEST(Resample, KeepsTheFirstSampleAndStaysInsideTheInput)
{
  // The input sits inside a larger buffer whose guard values would show in the output if the
  // resampler read past in[3].
  const int16_t guarded[6] = {30000, 100, 200, 300, 400, 30000};
  int16_t out[8];
  // Going from 4 samples to 8 steps the input by 0.5, so output 2 falls exactly on input 1.
  Host_ResampleCubic16(out, 8, guarded + 1, 4);
  EXPECT_EQ(out[0], 100);
  for (int16_t v : out)
  {
    // The limits lie 50 beyond the inputs' 100 to 400, leaving room for the cubic curve to
    // overshoot.
    EXPECT_GE(v, 50);
    EXPECT_LE(v, 450);
  }
  EXPECT_EQ(out[2], 200); // p = 1 exactly: y1
}

TEST(Matrix, MultiplyAndRotate)
{
  float a[16], b[16], out[16];
  for (int i = 0; i < 16; ++i)
    a[i] = float(i), b[i] = float(i % 5);
  // Row 0 of a is 0, 1, 2, 3 and column 0 of b is 0, 4, 3, 2, which gives 16. With the operands
  // swapped out[0] would be 56, so the order is checked too.
  Mat4_Multiply(a, b, out);
  EXPECT_EQ(out[0], 0 * 0 + 1 * 4 + 2 * 3 + 3 * 2);
  EXPECT_EQ(out[1 * 4 + 2], 4 * 2 + 5 * 1 + 6 * 0 + 7 * 4);
  Mat4_FromEulerDegrees(out, 90, 0, 0, 1); // about Z
  EXPECT_NEAR(out[0], 0, 1e-6);
  EXPECT_NEAR(out[1], 1, 1e-6);
  // The sine is positive at [0][1] and negative at [1][0], which fixes the direction of rotation.
  EXPECT_NEAR(out[4], -1, 1e-6);
  EXPECT_EQ(out[10], 1);
  float rx[16], ry[16], both[16];
  Mat4_FromEulerDegrees(rx, 30, 1, 0, 0);
  Mat4_FromEulerDegrees(ry, 30, 0, 1, 0);
  // Rotations about different axes do not commute, so this holds for Rx * Ry and would fail for Ry
  // * Rx.
  Mat4_Multiply(rx, ry, out);
  Mat4_FromEulerDegrees(both, 30, 1, 1, 0);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(both[i], out[i], 1e-6) << i;
}

TEST(FloatMap, ShrinkHalvesThenSamples)
{
  // A map whose value is its column: halving averages neighbouring columns, sampling picks one.
  // `value` is what output column 5 (row 0) holds.
  struct SCase
  {
    uint32_t width, height;
    float value;
  };
  // In the second case halving ends once the height is 64; output column 5 then samples column 40
  // of 512, the average of source columns 80 and 81, or 80.5.
  static constexpr SCase kCases[] = {
      {512, 512, 5 * 8 + 3.5f},   // three halvings to 64 x 64: average of columns 40..47
      {1024, 128, 16 * 5 + 0.5f}, // one halving to 512 x 64, then every 8th column
      {100, 300, 7},              // only sampling: floor(100 * 5 / 64)
      {64, 64, 5},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<float> map(size_t(c.width) * c.height);
    for (size_t i = 0; i < map.size(); ++i)
      map[i] = float(i % c.width);
    // No column has the value -1, so an output texel that was never written cannot match.
    std::vector<float> out(64 * 64, -1);
    Host_ShrinkFloatImage64(out.data(), map.data(), c.width, c.height);
    EXPECT_FLOAT_EQ(out[5], c.value);
    EXPECT_FLOAT_EQ(out[64 * 63 + 5], c.value); // every row alike
  }
}
} // namespace
