// The built-in button atlas as packed into the program: a whole texture image of the expected
// shape, a picture in every cell a glyph token names and nothing elsewhere, and mips that are box
// sums of the level above (so small text keeps the same pictures).
#include "host/text/glyph_pages.h"

#include "host/media/image_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr uint32_t kSize = 1024;
constexpr uint32_t kCell = 128;

std::vector<uint8_t> InflateAtlas()
{
  const SEmbeddedFile* file = TextSys_BuiltInButtonAtlas();
  std::vector<uint8_t> out;
  if (file == nullptr)
    return out;
  out.resize(file->inflatedSize);
  uLongf size = uLongf(out.size());
  if (uncompress(out.data(), &size, file->data, uLong(file->storedSize)) != Z_OK)
    out.clear();
  out.resize(size);
  return out;
}

// Opaque texels (alpha above half) in one cell of level 0.
uint32_t OpaqueTexels(const uint8_t* level0, uint32_t cell)
{
  const uint32_t x0 = cell % 8 * kCell;
  const uint32_t y0 = cell / 8 * kCell;
  uint32_t count = 0;
  for (uint32_t y = y0; y < y0 + kCell; ++y)
    for (uint32_t x = x0; x < x0 + kCell; ++x)
      count += level0[(y * kSize + x) * 4 + 3] > 128;
  return count;
}

class ButtonAtlasTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_image = InflateAtlas();
    ASSERT_TRUE(ZorvTex_ReadHeader(m_image.data(), m_image.size(), m_header));
  }
  const uint8_t* Level0() const { return m_image.data() + sizeof(SZorvTexHeader); }

  std::vector<uint8_t> m_image;
  SZorvTexHeader m_header{};
};

TEST_F(ButtonAtlasTest, IsAWholeRgbaImageWithEveryLevel)
{
  EXPECT_EQ(m_image.size(), kButtonAtlasBytes);
  EXPECT_EQ(m_header.format, 2u);
  EXPECT_EQ(m_header.width, kSize);
  EXPECT_EQ(m_header.height, kSize);
  EXPECT_EQ(m_header.mipCount, 11u);
}

TEST_F(ButtonAtlasTest, DrawsExactlyTheTokenCells)
{
  // Cells the input plug-in's tokens name; the rest of the 8 x 4 grid stays clear.
  static constexpr bool kDrawn[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1,
                                      1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0};
  for (uint32_t cell = 0; cell < 32; ++cell)
  {
    const uint32_t opaque = OpaqueTexels(Level0(), cell);
    if (kDrawn[cell])
      EXPECT_GT(opaque, kCell * kCell / 8) << "cell " << cell;
    else
      EXPECT_EQ(opaque, 0u) << "cell " << cell;
  }
}

TEST_F(ButtonAtlasTest, CellsDifferFromEachOther)
{
  // Each token must show its own picture: a copy-paste slip in the art table would repeat one.
  static constexpr uint32_t kCells[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                        13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25};
  for (uint32_t a : kCells)
    for (uint32_t b : kCells)
    {
      if (b <= a)
        continue;
      bool same = true;
      for (uint32_t y = 0; y < kCell && same; ++y)
        same = std::memcmp(Level0() + ((a / 8 * kCell + y) * kSize + a % 8 * kCell) * 4,
                           Level0() + ((b / 8 * kCell + y) * kSize + b % 8 * kCell) * 4, kCell * 4) == 0;
      EXPECT_FALSE(same) << "cells " << a << " and " << b;
    }
}

TEST_F(ButtonAtlasTest, MipAlphaIsTheBoxSumOfTheLevelAbove)
{
  const uint8_t* level = Level0();
  uint32_t size = kSize;
  for (uint32_t l = 1; l < m_header.mipCount; ++l)
  {
    const uint8_t* next = level + size_t(size) * size * 4;
    const uint32_t half = size / 2;
    int worst = 0;
    for (uint32_t y = 0; y < half; ++y)
      for (uint32_t x = 0; x < half; ++x)
      {
        int sum = 0;
        for (uint32_t s = 0; s < 4; ++s)
          sum += level[((y * 2 + s / 2) * size + x * 2 + s % 2) * 4 + 3];
        // Each level is rounded from exact sums, so the error never grows past one step per level.
        worst = std::max(worst, std::abs(int(next[(y * half + x) * 4 + 3]) * 4 - sum));
      }
    EXPECT_LE(worst, 4) << "level " << l;
    level = next;
    size = half;
  }
}

} // namespace
