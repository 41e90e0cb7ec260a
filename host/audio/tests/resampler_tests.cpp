// The block resamplers, the float curve, the dispatch and the per-stream sinc converter.
#include "host/audio/resampler.h"

#include <gtest/gtest.h>

#include <samplerate.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace
{
using Resampler = void (*)(int16_t*, int, const int16_t*, int);

// Makes right the negation of left, so swapped or mixed channels show up. The exception is -32768:
// its negation does not fit and converts back to -32768, so both channels carry the same value in
// the saturation case.
std::vector<int16_t> Stereo(std::initializer_list<int16_t> mono)
{
  std::vector<int16_t> v;
  for (int16_t s : mono)
  {
    v.push_back(s);
    v.push_back(int16_t(-s));
  }
  return v;
}

TEST(BlockResamplers, Tables)
{
  struct Case
  {
    const char* name;
    Resampler fn;
    std::vector<int16_t> in;
    // Counts samples of both channels, not frames: 6 asks for 3 stereo frames.
    int outCount;
    std::vector<int16_t> expected;
  };
  // The first and last input frames land on the first and last output frames. Five frames into
  // three therefore read positions 0, 2 and 4, and two into three read 0, 0.5 and 1. In the odd
  // case the second frame sits at (4 - 2) / (5 - 2) = 2/3, giving 666 after truncation, and the
  // unpaired fifth sample becomes 0. A lone input sample is no frame, so the output is silence.
  const Case kCases[] = {
      {"linear up", Audio_ResampleStereoLinear, Stereo({0, 1000}), 6, Stereo({0, 500, 1000})},
      {"cubic up", Audio_ResampleStereoCubic, Stereo({0, 1000}), 6, Stereo({0, 500, 1000})},
      {"nearest up", Audio_ResampleStereoNearest, Stereo({0, 1000}), 8, Stereo({0, 0, 1000, 1000})},
      {"linear down", Audio_ResampleStereoLinear, Stereo({0, 100, 200, 300, 400}), 6, Stereo({0, 200, 400})},
      {"one output frame", Audio_ResampleStereoCubic, Stereo({7, 9, 11}), 2, Stereo({7})},
      {"one input frame", Audio_ResampleStereoLinear, Stereo({5}), 6, Stereo({5, 5, 5})},
      {"no input frame", Audio_ResampleStereoNearest, {3}, 4, {0, 0, 0, 0}},
      {"odd output", Audio_ResampleStereoLinear, Stereo({0, 1000}), 5, {0, 0, 666, -666, 0}},
      {"cubic saturates", Audio_ResampleStereoCubic, Stereo({-32768, 32767, 32767, -32768}), 8,
       Stereo({-32768, 32767, 32767, -32768})},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // The filler makes a sample that the resampler leaves unwritten fail the comparison.
    std::vector<int16_t> out(size_t(c.outCount), 12345);
    c.fn(out.data(), c.outCount, c.in.data(), int(c.in.size()));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(BlockResamplers, SameLengthReproducesWithinOneUnit)
{
  std::vector<int16_t> in(1600);
  // The sine runs over interleaved samples, so left and right differ by up to about 200, far more
  // than the tolerance of 1.
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = int16_t(std::lrint(20000 * std::sin(double(i) * 0.01)));
  for (Resampler fn : {Audio_ResampleStereoNearest, Audio_ResampleStereoLinear, Audio_ResampleStereoCubic})
  {
    std::vector<int16_t> out(1600);
    fn(out.data(), 1600, in.data(), 1600);
    for (size_t i = 0; i < in.size(); ++i)
      ASSERT_NEAR(out[i], in[i], 1) << i;
  }
}

TEST(BlockResamplers, FloatCurve)
{
  const float in[4] = {0.0f, 1.0f, 0.5f, -2.0f};
  float out[8];
  Audio_ResampleFloatLinear(out, 8, in, 4);
  // Here the step is 4 / 8 = 0.5 input values, without stretching to the end points. Output 5
  // reads position 2.5: (0.5 - 2) / 2 = -0.75, so clamping to -1 comes after interpolation. Output
  // 7 reads past the last value and holds it, clamped.
  const float expected[8] = {0.0f, 0.5f, 1.0f, 0.75f, 0.5f, -0.75f, -1.0f, -1.0f};
  for (int i = 0; i < 8; ++i)
    EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

// `step` and `phase` are in radians, `step` per frame; `phase` lets a later block continue an
// earlier one. Both channels are equal.
std::vector<int16_t> Sine(size_t frames, double step, double amplitude = 16000.0, double phase = 0.0)
{
  std::vector<int16_t> v(2 * frames);
  for (size_t i = 0; i < frames; ++i)
  {
    v[2 * i] = int16_t(std::lrint(amplitude * std::sin(phase + step * double(i))));
    v[2 * i + 1] = v[2 * i];
  }
  return v;
}

TEST(ResampleDispatch, WhichResamplerRuns)
{
  // 1700 samples must shrink to 1600, while the 1470 of `stretch` must grow; mode 3 picks a
  // different resampler for each direction.
  const std::vector<int16_t> squeeze = Sine(850, 0.05);
  const std::vector<int16_t> stretch = Sine(735, 0.05);
  struct Case
  {
    const char* name;
    int32_t mode;
    bool mainThread;
    const std::vector<int16_t>* in;
    uint32_t outCount;
    Resampler block; // the block resampler expected, or null for the sinc converter
  };
  const Case kCases[] = {
      {"mode 3 squeezing", 3, false, &squeeze, 1600, Audio_ResampleStereoCubic},
      {"mode 5 on the main thread", 5, true, &stretch, 1600, Audio_ResampleStereoCubic},
      {"mode 0", 0, false, &stretch, 1600, Audio_ResampleStereoNearest},
      {"mode 1", 1, false, &stretch, 1600, Audio_ResampleStereoLinear},
      {"mode 9 clamps to 5", 9, true, &stretch, 1600, Audio_ResampleStereoCubic},
      {"mode 3 stretching", 3, false, &stretch, 1600, nullptr},
      {"mode 5 stretching", 5, false, &stretch, 1600, nullptr},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // A new stream per case, because the converter stays in the stream and would spoil the null
    // check of a later case.
    CResampleStream stream;
    std::vector<int16_t> out(c.outCount), block(c.outCount);
    Audio_Resample(stream, c.mode, c.mainThread, out.data(), c.outCount, c.in->data(), uint32_t(c.in->size()));
    if (c.block)
    {
      c.block(block.data(), int(c.outCount), c.in->data(), int(c.in->size()));
      EXPECT_EQ(out, block);
      // Matching output alone would not show that the sinc path stayed idle; a converter that was
      // never created does.
      EXPECT_EQ(stream.converter, nullptr);
    }
    else
    {
      EXPECT_NE(stream.converter, nullptr);
    }
  }
}

TEST(ResampleSrc, FullScaleMapsToFullScale)
{
  for (int16_t level : {int16_t(32767), int16_t(-32767)})
  {
    CResampleStream stream;
    std::vector<int16_t> in(1470, level), out(1600);
    // The sinc function is called directly here, so the test holds the stream's lock itself,
    // unlike the tests that go through Audio_Resample.
    std::lock_guard guard(stream.lock);
    // Each pass overwrites `out`, so only the tenth block is checked, after the leading zeros and
    // the filter's rise to a constant level have passed.
    for (int block = 0; block < 10; ++block)
      ASSERT_EQ(Audio_ResampleStereoSrc(stream, out.data(), 1600, in.data(), 1470, false), 0);
    for (int16_t v : out)
      ASSERT_NEAR(v, level, 2);
  }
}

// Two streams never share filter history: silence through one stays silence while the other
// carries a loud sine.
TEST(ResampleSrc, StreamsDoNotBleed)
{
  CResampleStream loud, quiet;
  const std::vector<int16_t> sine = Sine(735, 0.3, 30000);
  const std::vector<int16_t> silence(1470, 0);
  std::vector<int16_t> out(1600);
  for (int block = 0; block < 4; ++block)
  {
    Audio_Resample(loud, 3, false, out.data(), 1600, sine.data(), 1470);
    // Reuses the buffer that the loud stream has just filled, so the zeros checked below must have
    // been written by this call.
    Audio_Resample(quiet, 3, false, out.data(), 1600, silence.data(), 1470);
    for (int16_t v : out)
      ASSERT_EQ(v, 0) << block;
  }
}

// Block after block, the stream hands out exactly what libsamplerate makes of the whole input,
// behind the zeros that stand for the converter's delay: every block is full length and fresh.
TEST(ResampleSrc, EqualsLibsamplerateBehindItsDelay)
{
  constexpr int kBlocks = 12, kIn = 1470, kOut = 1600;
  std::vector<int16_t> ours;
  std::vector<float> direct;
  CResampleStream stream;
  int error = 0;
  // Needs the same converter type and channel count as the stream, since the outputs are compared
  // almost sample for sample.
  SRC_STATE* reference = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
  ASSERT_NE(reference, nullptr);
  for (int block = 0; block < kBlocks; ++block)
  {
    // The phase advances by 0.02 x 735 = 14.7 radians per block, so the blocks join into one
    // unbroken sine.
    const std::vector<int16_t> in = Sine(kIn / 2, 0.02, 12000, 0.02 * kIn / 2 * block);
    std::vector<int16_t> out(kOut, 12345);
    Audio_Resample(stream, 3, false, out.data(), kOut, in.data(), kIn);
    ours.insert(ours.end(), out.begin(), out.end());
    // The 512 spare samples leave room for blocks in which the reference yields more than 800
    // frames.
    std::vector<float> fin(kIn), fout(kOut + 512);
    for (int i = 0; i < kIn; ++i)
      fin[size_t(i)] = float(in[size_t(i)]) * 3.0518509e-05f;
    // The end-of-input flag stays 0, so the converter keeps its history for the next block. The
    // ratio is 1600 / 1470, about 1.088 output frames per input frame.
    SRC_DATA data{fin.data(), fout.data(), kIn / 2, (kOut + 512) / 2, 0, 0, 0, double(kOut) / kIn};
    ASSERT_EQ(src_process(reference, &data), 0);
    // Input left over would be lost, as the next pass brings a new block.
    ASSERT_EQ(data.input_frames_used, kIn / 2);
    direct.insert(direct.end(), fout.begin(), fout.begin() + 2 * data.output_frames_gen);
  }
  src_delete(reference);
  ASSERT_EQ(ours.size(), size_t(kBlocks * kOut));
  // The zeros in front, less what still waits in the stream's FIFO, make up the difference.
  const size_t offset = ours.size() + stream.fifo.size() - direct.size();
  // Also catches a reference longer than the stream's output plus its FIFO: the unsigned
  // subtraction would wrap to a huge value.
  ASSERT_LT(offset, size_t(kOut));
  for (size_t i = 0; i < offset; ++i)
    ASSERT_EQ(ours[i], 0) << i;
  // Stops where the handed-out samples end; the reference's remaining samples correspond to those
  // still in the FIFO. The tolerance of 1 absorbs rounding differences against the truncating
  // cast.
  for (size_t i = 0; i + offset < ours.size(); ++i)
    ASSERT_NEAR(ours[i + offset], int(std::clamp(direct[i], -1.0f, 1.0f) * 32767.0f), 1) << i;
}
} // namespace
