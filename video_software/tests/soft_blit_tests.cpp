// The blitter family: 16.16 stepping, clipping at every edge, and the pixel operations of each
// member, checked pixel by pixel against values worked out by hand.
#include "video_software/soft_blit.h"
#include "video_software/tests/soft_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace
{
constexpr uint32_t kFill = Bgra(9, 9, 9, 9);

TEST(SoftBlitStepping, ScaledCopyRepeatsOrDropsSourceTexels)
{
  struct Case
  {
    std::string_view name;
    uint32_t dstW, dstH;
    uint32_t expectCol[8]; ///< source column of each destination column
  };
  static constexpr Case kCases[] = {
      {"4 to 8 doubles", 8, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
      {"4 to 3 takes 0, 1, 2", 3, 3, {0, 1, 2}},
      {"4 to 4 is one to one", 4, 4, {0, 1, 2, 3}},
      {"4 to 1 takes the first", 1, 1, {0}},
  };
  const STexels src(4, 4);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SBuffer buf(10, 10, kFill);
    SoftBlit(ESoftBlit::Copy, buf.Target(), {1, 1, c.dstW, c.dstH}, src.Source());
    for (uint32_t y = 0; y < c.dstH; ++y)
      for (uint32_t x = 0; x < c.dstW; ++x)
        EXPECT_EQ(buf.Pixel(1 + x, 1 + y), Bgra(c.expectCol[x], c.expectCol[y], 7, 255)) << x << "," << y;
    // Nothing outside the rectangle is touched.
    EXPECT_EQ(buf.Pixel(0, 0), kFill);
    EXPECT_EQ(buf.Pixel(1 + c.dstW, 1), kFill);
    EXPECT_EQ(buf.Pixel(1, 1 + c.dstH), kFill);
  }
}

TEST(SoftBlitStepping, ClipsAtEveryEdgeWithoutShiftingTheSource)
{
  struct Case
  {
    std::string_view name;
    SSoftRect rect;
    uint32_t x, y;       ///< a screen pixel inside the drawn part
    uint32_t srcX, srcY; ///< the texel it must show
  };
  // 4 x 4 source drawn 1:1, so screen (x, y) shows texel (x - rect.x, y - rect.y).
  static constexpr Case kCases[] = {
      {"left edge cut, not shifted", {-2, 0, 4, 4}, 0, 0, 2, 0},
      {"top edge cut, not shifted", {0, -3, 4, 4}, 1, 0, 1, 3},
      {"right edge cut", {4, 1, 4, 4}, 5, 1, 1, 0},
      {"bottom edge cut", {1, 4, 4, 4}, 1, 5, 0, 1},
  };
  const STexels src(4, 4);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SBuffer buf(6, 6, kFill);
    SoftBlit(ESoftBlit::ClippedCopy, buf.Target(), c.rect, src.Source());
    EXPECT_EQ(buf.Pixel(c.x, c.y), Bgra(c.srcX, c.srcY, 7, 255));
  }
}

TEST(SoftBlitStepping, DrawsNothingForEmptyOrOutsideRectangles)
{
  const STexels src(4, 4);
  const SSoftRect rects[] = {{0, 0, 0, 4}, {0, 0, 4, 0}, {6, 0, 4, 4}, {0, 6, 4, 4}, {-4, 0, 4, 4}, {0, -4, 4, 4}};
  for (const SSoftRect& r : rects)
  {
    SBuffer buf(6, 6, kFill);
    SoftBlit(ESoftBlit::ClippedCopy, buf.Target(), r, src.Source());
    EXPECT_EQ(buf.bytes, SBuffer(6, 6, kFill).bytes) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
  SBuffer buf(6, 6, kFill);
  SoftBlit(ESoftBlit::ClippedCopy, buf.Target(), {0, 0, 4, 4}, {src.bytes.data(), 0, 4, 16});
  EXPECT_EQ(buf.bytes, SBuffer(6, 6, kFill).bytes);
}

TEST(SoftBlitStepping, HugeScalesAndWideSourcesStayInsideTheSource)
{
  // A 1-texel source over a destination wider than 65,536 pixels overflowed 16.16 stepping; and a
  // source wider than 65,535 texels made the step itself overflow. Both must read only real texels.
  const STexels one(1, 1);
  SBuffer buf(8, 2, kFill);
  SoftBlit(ESoftBlit::ClippedCopy, buf.Target(), {-70000, 0, 70008, 1}, one.Source());
  for (uint32_t x = 0; x < 8; ++x)
    EXPECT_EQ(buf.Pixel(x, 0), Bgra(0, 0, 7, 255)) << x;
  const STexels wide(70000, 1);
  SoftBlit(ESoftBlit::ClippedCopy, buf.Target(), {0, 1, 2, 1}, wide.Source());
  // Step = 70000 * 65536 / 2 + 1: column 1 reads source column 35000 (red byte 35000 & 0xFF).
  EXPECT_EQ(buf.Pixel(0, 1), Bgra(0, 0, 7, 255));
  EXPECT_EQ(buf.Pixel(1, 1), Bgra(35000 & 0xFF, 0, 7, 255));
}

TEST(SoftBlitPixels, EachMemberWritesWhatItShould)
{
  // One texel (red 200, green 100, blue 50, alpha a) over a pixel (red 20, green 40, blue 80).
  const uint32_t under = Bgra(20, 40, 80, 33);
  struct Case
  {
    std::string_view name;
    ESoftBlit member;
    uint8_t alpha;
    uint32_t colour;
    uint32_t expect;
  };
  static constexpr Case kCases[] = {
      {"copy writes the texel with its alpha", ESoftBlit::ClippedCopy, 10, 0, Bgra(200, 100, 50, 10)},
      {"blend of alpha 0 keeps colour, takes alpha", ESoftBlit::AlphaBlend, 0, 0, Bgra(20, 40, 80, 0)},
      {"blend of alpha 255 writes the texel", ESoftBlit::AlphaBlend, 255, 0, Bgra(200, 100, 50, 255)},
      {"blend of alpha 128 mixes", ESoftBlit::AlphaBlend, 128, 0,
       Bgra((20 * 127 + 200 * 128) >> 8, (40 * 127 + 100 * 128) >> 8, (80 * 127 + 50 * 128) >> 8, 128)},
      // 255 tinted by 255 is 254, so even an opaque texel is then mixed, not written.
      {"tint by white loses one step", ESoftBlit::TintBlend, 255, 0xFFFFFFFFu,
       Bgra((20 * 1 + 199 * 254) >> 8, (40 * 1 + 99 * 254) >> 8, (80 * 1 + 49 * 254) >> 8, 254)},
      {"tint alpha by half", ESoftBlit::TintBlend, 255, 0x7FFFFFFFu,
       Bgra((20 * (255 - 126) + ((200 * 255) >> 8) * 126) >> 8, (40 * (255 - 126) + ((100 * 255) >> 8) * 126) >> 8,
            (80 * (255 - 126) + ((50 * 255) >> 8) * 126) >> 8, 126)},
      {"solid fill ignores the texel", ESoftBlit::SolidFill, 0, 0xFF0080FFu, Bgra(254, 127, 0, 254)},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const uint8_t texel[4] = {200, 100, 50, c.alpha};
    SBuffer buf(1, 1, under);
    SSoftPaint paint;
    paint.colour = c.colour;
    SoftBlit(c.member, buf.Target(), {0, 0, 1, 1}, {texel, 1, 1, 4}, paint);
    EXPECT_EQ(buf.Pixel(0, 0), c.expect);
  }
}

TEST(SoftBlitPixels, GradientRowsFollowTheirIndex)
{
  // Red to blue over 100 rows: row 0 is the first colour, row 99 the colour at t = 0.99.
  const uint8_t white[4] = {255, 255, 255, 255};
  SBuffer buf(1, 100, 0);
  SSoftPaint paint;
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  std::memcpy(paint.first, red, sizeof(red));
  std::memcpy(paint.second, blue, sizeof(blue));
  SoftBlit(ESoftBlit::GradientCopy, buf.Target(), {0, 0, 1, 100}, {white, 1, 1, 4}, paint);
  EXPECT_EQ(buf.Pixel(0, 0), Bgra(254, 0, 0, 254));
  const float t = 99.0f / 100.0f;
  const uint32_t r = static_cast<uint32_t>((1.0f - t) * 255.0f), b = static_cast<uint32_t>(t * 255.0f);
  EXPECT_EQ(buf.Pixel(0, 99), Bgra((255 * r) >> 8, 0, (255 * b) >> 8, 254));
  // Rows cut off above the surface still count: the first visible row is row 50's colour.
  SBuffer cut(1, 50, 0);
  SoftBlit(ESoftBlit::GradientCopy, cut.Target(), {0, -50, 1, 100}, {white, 1, 1, 4}, paint);
  const float t50 = 50.0f / 100.0f;
  EXPECT_EQ(cut.Pixel(0, 0), Bgra((255 * static_cast<uint32_t>((1.0f - t50) * 255.0f)) >> 8, 0,
                                  (255 * static_cast<uint32_t>(t50 * 255.0f)) >> 8, 254));
}

TEST(SoftBlitPixels, PackingClampsAndTintingShifts)
{
  struct Case
  {
    float rgba[4];
    uint32_t packed;
  };
  static constexpr Case kCases[] = {
      {{1, 1, 1, 1}, 0xFFFFFFFFu},
      {{2, -1, 0.5f, 0}, 0x007F00FFu},
      {{0, 0, 0, 1}, 0xFF000000u},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(SoftPackColour(c.rgba), c.packed);
  const float nan[4] = {std::nanf(""), 1, 1, 1};
  EXPECT_EQ(SoftPackColour(nan), 0xFFFFFF00u);
  EXPECT_EQ(SoftTint(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFEFEFEFEu);
  EXPECT_EQ(SoftTint(0x80402010u, 0xFF00FF80u),
            ((0x80u * 0xFF) >> 8) << 24 | ((0x20u * 0xFF) >> 8) << 8 | ((0x10u * 0x80) >> 8));
}
} // namespace
