// Stereo composition: the modes' known values, random pixels against a double-precision reference
// of the colour maths, swaps, bands of a height that is not a multiple of 8, and side by side.
#include "host/config/config_settings.h"
#include "host/run/stereo_compose.h"
#include "host/shell/window_shell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// Composition takes its mode, swaps and eye colours from the global settings, so each test writes
// g_Settings.Video and then calls Host_ComposeAnaglyph. The fixture saves those settings and puts
// them back, which keeps one test's mode or swap out of the next.
class StereoCompose : public testing::Test
{
protected:
  void SetUp() override
  {
    m_saved = g_Settings.Video;
    SVideoSettings& v = g_Settings.Video;
    v.SwapEyes = 0;
    v.SwapEyeColors = 0;
    // Left is red only and right is green plus blue; the expected colours in the tests below rest
    // on this split.
    v.LeftRed = 1, v.LeftGreen = 0, v.LeftBlue = 0;
    v.RightRed = 0, v.RightGreen = 1, v.RightBlue = 1;
  }
  void TearDown() override
  {
    g_Settings.Video = m_saved;
    // Composing in mode 8 sets this flag outside the saved settings, so it needs its own reset.
    g_WindowShell.sideBySide = false;
  }
  SVideoSettings m_saved{};
};

// Repeatable opaque pixels: the fixed seed gives the same colours on each run, and every fourth
// byte is alpha 255.
std::vector<uint8_t> Noise(uint32_t pixels, uint32_t seed)
{
  std::mt19937 random(seed);
  std::vector<uint8_t> p(size_t{pixels} * 4);
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(random());
  return p;
}

double Lin(uint8_t v)
{
  return std::pow(v / 255.0, 2.2);
}

// CIE lightness stretched from 0..100 to 0..255. White has y = 1, so 116 - 16 = 100 becomes 255;
// very dark colours take the linear branch.
double LStar(const uint8_t* p)
{
  const double y = 0.2126 * Lin(p[0]) + 0.7152 * Lin(p[1]) + 0.0722 * Lin(p[2]);
  return (y > 0.008856452 ? 116.0 * std::cbrt(y) - 16.0 : 903.2963 * y) * 255.0 / 100.0;
}

// The cast cuts the fraction off, so 254.9 gives 254.
int Byte(double v)
{
  return static_cast<int>(std::clamp(v, 0.0, 255.0));
}

// The reference of each mode for one pixel pair, in doubles.
int Reference(int mode, const uint8_t* a, const uint8_t* b, int c, const double* lc, const double* rc,
              const double (*lm)[3], const double (*rm)[3])
{
  // Modes 0 and 1 weigh by the eye colours and ignore the matrices; any other mode ignores the eye
  // colours and uses matrix row c for output channel c.
  switch (mode)
  {
  case 0:
    return Byte(std::min(LStar(a) * lc[c] + LStar(b) * rc[c], 255.0));
  case 1:
    return Byte(std::min(a[c] * lc[c] + b[c] * rc[c], 255.0));
  default:
  {
    // Each eye is clamped before the sum, so a negative row in one eye cannot darken the other.
    // The sum can reach 2, hence the second limit at 255.
    const double x = std::clamp(lm[c][0] * Lin(a[0]) + lm[c][1] * Lin(a[1]) + lm[c][2] * Lin(a[2]), 0.0, 1.0);
    const double y = std::clamp(rm[c][0] * Lin(b[0]) + rm[c][1] * Lin(b[1]) + rm[c][2] * Lin(b[2]), 0.0, 1.0);
    return Byte(std::min(std::pow(x + y, 1 / 2.2) * 255.0, 255.0));
  }
  }
}

TEST_F(StereoCompose, RandomPixelsMatchTheReferenceInEveryMode)
{
  const uint32_t width = 37, height = 21; // bands of 8, 8 and 5 rows
  const std::vector<uint8_t> left = Noise(width * height, 1), right = Noise(width * height, 2);
  // These must equal the eye colours from SetUp, because the composer reads the settings while the
  // reference reads these arrays.
  const double lc[3] = {1, 0, 0}, rc[3] = {0, 1, 1};
  // Mode 3's matrices, written again from the glasses' table.
  const double l3[3][3] = {{0.437, 0.449, 0.164}, {-0.062, -0.062, -0.024}, {-0.048, -0.050, -0.017}};
  const double r3[3][3] = {{-0.011, -0.032, -0.007}, {0.377, 0.761, 0.009}, {-0.026, -0.093, 1.234}};
  const double l2[3][3] = {{0.299, 0.587, 0.114}, {0, 0, 0}, {0, 0, 0}};
  const double r2[3][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct SCase
  {
    int mode;
    const double (*lm)[3];
    const double (*rm)[3];
  };
  // 42 and -1 stand for unknown modes, which must come out like mode 2.
  for (const SCase c : {SCase{0, l2, r2}, SCase{1, l2, r2}, SCase{2, l2, r2}, SCase{3, l3, r3}, SCase{42, l2, r2},
                        SCase{-1, l2, r2}})
  {
    SCOPED_TRACE(c.mode);
    g_Settings.Video.AnaFilter = c.mode;
    // The width is passed by reference and may be changed, so each case starts from a fresh copy.
    uint32_t w = width;
    const uint8_t* out = Host_ComposeAnaglyph(w, height, left.data(), right.data());
    ASSERT_EQ(w, width);
    // Keeping only the largest difference gives one failure per mode instead of one per channel. A
    // difference of 1 is allowed because truncation can fall on either side of a whole number.
    int worst = 0;
    for (uint32_t i = 0; i < width * height; ++i)
    {
      for (int ch = 0; ch < 3; ++ch)
        worst = std::max(worst, std::abs(out[i * 4 + ch] - Reference(c.mode, &left[i * 4], &right[i * 4], ch, lc, rc,
                                                                     c.lm, c.rm)));
      ASSERT_EQ(out[i * 4 + 3], 255);
    }
    EXPECT_LE(worst, 1) << "largest difference per channel";
  }
}

TEST_F(StereoCompose, KnownValuesSwapsAndTheTableMode)
{
  const std::vector<uint8_t> white(16 * 4, 255);
  std::vector<uint8_t> black(16 * 4, 0);
  for (size_t i = 3; i < black.size(); i += 4)
    black[i] = 255;
  uint32_t w = 4;
  g_Settings.Video.AnaFilter = 3;
  const uint8_t* out = Host_ComposeAnaglyph(w, 4, white.data(), white.data());
  EXPECT_EQ(out[0], 255) << "red: min(0.437 + 0.449 + 0.164, 1) + 0";
  // The left eye's colour on a white left view over a black right one, and the eyes swapped.
  g_Settings.Video.AnaFilter = 1;
  out = Host_ComposeAnaglyph(w, 4, white.data(), black.data());
  EXPECT_EQ((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{255, 0, 0}));
  g_Settings.Video.SwapEyeColors = 1;
  out = Host_ComposeAnaglyph(w, 4, white.data(), black.data());
  EXPECT_EQ((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{0, 255, 255})) << "colours swapped";
  // Cleared first, so that the next result comes from swapping the views alone.
  g_Settings.Video.SwapEyeColors = 0;
  g_Settings.Video.SwapEyes = 1;
  out = Host_ComposeAnaglyph(w, 4, white.data(), black.data());
  EXPECT_EQ((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{0, 255, 255})) << "views swapped";
  g_Settings.Video.SwapEyes = 0;
  // Mode 3 with swapped matrices: the right matrix on the white left view.
  g_Settings.Video.AnaFilter = 3;
  g_Settings.Video.SwapEyeColors = 1;
  out = Host_ComposeAnaglyph(w, 4, white.data(), black.data());
  EXPECT_EQ(out[2], 255) << "blue: -0.026 - 0.093 + 1.234 clamps to 1";
  EXPECT_EQ(out[0], 0) << "red: -0.011 - 0.032 - 0.007 clamps to 0";
  g_Settings.Video.SwapEyeColors = 0;
  // The table mode is mode 0 on 5-6-5 colours: close to it everywhere.
  const std::vector<uint8_t> left = Noise(64 * 16, 3), right = Noise(64 * 16, 4);
  uint32_t w0 = 64, w9 = 64;
  g_Settings.Video.AnaFilter = 0;
  // Copied so that mode 0's picture outlasts the next call. Both ends of the range come from
  // separate calls, which must return the same buffer.
  const std::vector<uint8_t> lstar(Host_ComposeAnaglyph(w0, 16, left.data(), right.data()),
                                   Host_ComposeAnaglyph(w0, 16, left.data(), right.data()) + 64 * 16 * 4);
  g_Settings.Video.AnaFilter = 9;
  out = Host_ComposeAnaglyph(w9, 16, left.data(), right.data());
  int worst = 0;
  for (size_t i = 0; i < lstar.size(); ++i)
    worst = std::max(worst, std::abs(lstar[i] - out[i]));
  // Five bits leave steps of about 8 in 255 and six bits about 4, so exact equality cannot be
  // expected.
  EXPECT_LE(worst, 12) << "5-6-5 rounding only";
}

TEST_F(StereoCompose, SideBySideDoublesTheWidth)
{
  const uint32_t width = 320, height = 13;
  const std::vector<uint8_t> left = Noise(width * height, 5), right = Noise(width * height, 6);
  g_Settings.Video.AnaFilter = 8;
  uint32_t w = width;
  const uint8_t* out = Host_ComposeAnaglyph(w, height, left.data(), right.data());
  ASSERT_EQ(w, 640u);
  EXPECT_TRUE(g_WindowShell.sideBySide);
  for (uint32_t y = 0; y < height; ++y)
  {
    // An output row is 2560 bytes: 1280 from the left view, then 1280 from the right.
    EXPECT_EQ(std::memcmp(out + y * 640 * 4, left.data() + y * width * 4, width * 4), 0) << y;
    EXPECT_EQ(std::memcmp(out + y * 640 * 4 + width * 4, right.data() + y * width * 4, width * 4), 0) << y;
  }
  g_Settings.Video.AnaFilter = 2;
  // The call above left w at 640, twice the width of the input rows, so it is set back before
  // composing again.
  w = width;
  Host_ComposeAnaglyph(w, height, left.data(), right.data());
  EXPECT_FALSE(g_WindowShell.sideBySide);
}

} // namespace
