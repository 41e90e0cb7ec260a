// Texture data arithmetic of slot 38: sizes, skipped levels, coverage pixels, resampling.
#include "video_gl/gl_texture_data.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace
{
TEST(GlTextureData, NextPowerOfTwo)
{
  struct Case
  {
    uint32_t in, out;
  };
  // Zero stays 0 and a power of two maps to itself. Above 0x80000000 no larger power fits in 32
  // bits, so the expected result is 0 and a caller has to treat that as no size.
  static constexpr Case kCases[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 4}, {240, 256}, {320, 512}, {512, 512}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
  for (const Case& c : kCases)
    EXPECT_EQ(GfxTex_NextPowerOfTwo(c.in), c.out) << c.in;
}

TEST(GlTextureData, LevelBytesByType)
{
  struct Case
  {
    std::string_view name;
    int32_t type;
    uint32_t w, h;
    size_t bytes;
  };
  // Block formats round each side up to whole 4 x 4 blocks: BC1 at 5 x 8 is 2 x 2 blocks of 8
  // bytes, 32 in total, and BC3 at 12 x 3 is 3 x 1 blocks of 16 bytes, 48. An unknown type counts
  // as 0 bytes.
  static constexpr Case kCases[] = {
      {"coverage odd width", kTextureTypeR8, 3, 5, 15},
      {"rgba", kTextureTypeRGBA8, 3, 5, 60},
      {"bc1 one partial block", kTextureTypeBC1, 2, 2, 8},
      {"bc1 2x2 blocks", kTextureTypeBC1, 5, 8, 32},
      {"bc3 one partial block", kTextureTypeBC3, 1, 1, 16},
      {"bc3 3x1 blocks", kTextureTypeBC3, 12, 3, 48},
      {"unknown type", 7, 16, 16, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GfxTex_LevelBytes(c.type, c.w, c.h), c.bytes);
  }
}

// Halving stops at 1: 4096 shifted by 12 is 1, and shifted by 13 it would be 0 but is raised to 1.
// A zero extent would make a level of no bytes and break the walk through a mip chain.
TEST(GlTextureData, LevelExtentNeverZeroNorUndefined)
{
  EXPECT_EQ(GfxTex_LevelExtent(4096, 12), 1u);
  EXPECT_EQ(GfxTex_LevelExtent(4096, 13), 1u);
  EXPECT_EQ(GfxTex_LevelExtent(300, 1), 150u);
  EXPECT_EQ(GfxTex_LevelExtent(0xFFFFFFFFu, 40), 1u); // shift counts past 31 must not be used
}

TEST(GlTextureData, SkippedLevels)
{
  struct Case
  {
    std::string_view name;
    uint32_t w, h, levels, max, skipped;
  };
  // Levels are dropped from the top until both sides fit, but one has to remain. 256 x 8192 drops
  // two (8192, 4096, then 2048 fits). 16384 with 2 levels would need three dropped and stops after
  // one, so the caller must still check that the result fits.
  static constexpr Case kCases[] = {
      {"fits", 2048, 2048, 12, 2048, 0},
      {"one level too large is not skipped", 4096, 4096, 1, 2048, 0},
      {"4096 with 13 levels on a 2048 driver", 4096, 4096, 13, 2048, 1},
      {"height alone too large", 256, 8192, 14, 2048, 2},
      {"never the last level", 16384, 16384, 2, 2048, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GfxTex_SkippedLevels(c.w, c.h, c.levels, c.max), c.skipped);
  }
}

TEST(GlTextureData, FullChainLength)
{
  EXPECT_EQ(GfxTex_FullChainLength(1, 1), 1u);
  EXPECT_EQ(GfxTex_FullChainLength(4096, 4096), 13u);
  // The longer side decides: 300, 150, 75, 37, 18, 9, 4, 2, 1 makes nine levels, while the side of
  // 2 stays at 1 after the first halving.
  EXPECT_EQ(GfxTex_FullChainLength(300, 2), 9u);
}

TEST(GlTextureData, CoverageBytesBecomeGlyphPixels)
{
  struct Case
  {
    uint8_t coverage;
    uint8_t rgba[4];
  };
  // The rows fit two ramps with a clamp at 255. Alpha gains 13 for each step above 235 (240 gives
  // 5 * 13 = 65), and the grey gains 26 for each step above 245 (250 gives 5 * 26 = 130). At 255
  // both would reach 260 and are held at 255.
  static constexpr Case kCases[] = {
      {255, {255, 255, 255, 255}}, {240, {0, 0, 0, 65}}, {250, {130, 130, 130, 195}},
      {235, {0, 0, 0, 0}},         {0, {0, 0, 0, 0}},    {245, {0, 0, 0, 130}},
  };
  for (const Case& c : kCases)
  {
    uint8_t out[4];
    GfxTex_CoverageToRgba(c.coverage, out);
    // Comparing vectors makes a failure print the four bytes, and the int cast prints the coverage
    // as a number instead of a character.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.rgba, c.rgba + 4)) << int(c.coverage);
  }
}

// Each source pixel holds its own column and row, so the destination says where it sampled.
std::vector<uint8_t> CoordinateImage(uint32_t w, uint32_t h)
{
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
  {
    for (uint32_t x = 0; x < w; ++x)
    {
      uint8_t* p = &image[(static_cast<size_t>(y) * w + x) * 4];
      // The column takes two bytes because the images are wider than 256 pixels. The row has one
      // byte, so the height must not exceed 256 or rows would look alike.
      p[0] = static_cast<uint8_t>(x & 0xFF);
      p[1] = static_cast<uint8_t>(x >> 8);
      p[2] = static_cast<uint8_t>(y);
      p[3] = 0xFF;
    }
  }
  return image;
}

TEST(GlTextureData, ResizeStretchesByNearestSampling)
{
  constexpr uint32_t kSrcW = 300, kSrcH = 200, kDstW = 512, kDstH = 256;
  const std::vector<uint8_t> src = CoordinateImage(kSrcW, kSrcH);
  std::vector<uint8_t> dst(kDstW * kDstH * 4, 0);
  GfxVideo_ResizeImage(dst.data(), kDstW, kDstH, src.data(), kSrcW, kSrcH);
  uint32_t lastX = 0, lastY = 0;
  // Only the first row is checked for columns, and the loop further down checks only the first
  // column for rows.
  for (uint32_t j = 0; j < kDstW; ++j)
  {
    const uint8_t* p = &dst[j * 4];
    const uint32_t x = p[0] | (p[1] << 8);
    // The position is summed in floats: within one texel of the exact j * srcW / dstW, never backwards.
    EXPECT_LE(x, j * kSrcW / kDstW + 1) << j;
    // The 1 is added to the left side because the values are unsigned and a subtraction could wrap
    // at 0. For j = 511 the exact column is 299, so 298 to 300 pass here and the check after the
    // loop narrows the last one to 299.
    EXPECT_GE(x + 1, j * kSrcW / kDstW) << j;
    EXPECT_GE(x, lastX);
    lastX = x;
  }
  for (uint32_t i = 0; i < kDstH; ++i)
  {
    const uint32_t y = dst[(static_cast<size_t>(i) * kDstW) * 4 + 2];
    EXPECT_GE(y, lastY);
    lastY = y;
  }
  // The last destination pixel has to reach the last source column and row, 299 and 199, without
  // stepping past them.
  EXPECT_EQ(lastX, kSrcW - 1);
  EXPECT_EQ(lastY, kSrcH - 1);
  // The destination began as zeros, so 0xFF in the final alpha byte proves that the very last
  // pixel was written.
  EXPECT_EQ(dst[(kDstW * kDstH - 1) * 4 + 3], 0xFF);
}

TEST(GlTextureData, ResizeSameSizeCopies)
{
  const std::vector<uint8_t> src = CoordinateImage(16, 8);
  std::vector<uint8_t> dst(src.size(), 0);
  GfxVideo_ResizeImage(dst.data(), 16, 8, src.data(), 16, 8);
  EXPECT_EQ(dst, src);
}
} // namespace

TEST(GlTextureData, PackRowsCutsBlockAlignedRowsToTheWidth)
{
  struct Case
  {
    uint32_t pitch, width, height;
  };
  // The cases cover a pitch wider than the row, a width below one block, a pitch equal to the
  // width where nothing has to move, and a single row.
  for (const Case c : {Case{8, 6, 6}, Case{4, 1, 3}, Case{4, 4, 4}, Case{8, 5, 1}})
  {
    SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    // Each pixel's 4 bytes name its place: row, column, then two marks.
    std::vector<uint8_t> pixels(size_t{c.pitch} * c.height * 4);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.pitch; ++x)
      {
        uint8_t* p = &pixels[(size_t{y} * c.pitch + x) * 4];
        p[0] = static_cast<uint8_t>(y);
        p[1] = static_cast<uint8_t>(x);
        p[2] = 0xA5;
        p[3] = 0x5A;
      }
    // Packing happens in place. With pitch 8 and width 6, row 1 moves from byte 32 to byte 24, and
    // its old and new ranges overlap, so rows must be handled from the first to the last and
    // copied in a way that allows overlap.
    GfxTex_PackRows(pixels.data(), c.pitch, c.width, c.height, 4);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
      {
        // The stride is now the width, not the pitch, because the rows are expected to follow each
        // other without a gap.
        const uint8_t* p = &pixels[(size_t{y} * c.width + x) * 4];
        ASSERT_EQ(p[0], y) << x;
        ASSERT_EQ(p[1], x) << y;
        ASSERT_EQ(p[2], 0xA5);
        ASSERT_EQ(p[3], 0x5A);
      }
  }
}
