// BC1 and BC3 decoding with hand-worked blocks.
#include "host/media/image_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using Rgba = std::array<uint8_t, 4>;

// Copies one RGBA texel out of a tightly packed, row-major image so that four channels compare at
// once. For width 6, texel (3, 1) starts at byte (1 * 6 + 3) * 4 = 36. The position must lie
// inside the image.
Rgba At(const std::vector<uint8_t>& image, uint32_t width, uint32_t x, uint32_t y)
{
  const uint8_t* p = &image[(size_t(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The index byte 0xE4 is 11 10 01 00 in binary, and texel 0 takes the lowest pair, so the first
// row runs through all four palette entries.
TEST(ImageBC, Bc1FourColourBlock)
{
  // c0 red (0xF800) > c1 blue (0x001F); texels 0-3 take indices 0, 1, 2, 3.
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
  std::vector<uint8_t> out(4 * 4 * 4);
  ASSERT_TRUE(Host_DecodeBCTexture(out.data(), block, kBcFormatBC1, 4, 4));
  EXPECT_EQ(At(out, 4, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(out, 4, 1, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(out, 4, 2, 0), (Rgba{170, 0, 85, 255})); // each channel divided before the sum
  EXPECT_EQ(At(out, 4, 3, 0), (Rgba{85, 0, 170, 255}));
  // The other three index bytes are 0, so the last texel takes c0.
  EXPECT_EQ(At(out, 4, 3, 3), (Rgba{255, 0, 0, 255}));
}

// The same indices with the endpoints swapped: c0 <= c1 selects the palette with a single
// midpoint, 255 / 2 = 127 after truncation, and index 3 becomes black with alpha 255.
TEST(ImageBC, Bc1ThreeColourBlockHasOpaqueBlack)
{
  const uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}; // c0 blue <= c1 red
  std::vector<uint8_t> out(4 * 4 * 4);
  ASSERT_TRUE(Host_DecodeBCTexture(out.data(), block, kBcFormatBC1, 4, 4));
  EXPECT_EQ(At(out, 4, 2, 0), (Rgba{127, 0, 127, 255}));
  EXPECT_EQ(At(out, 4, 3, 0), (Rgba{0, 0, 0, 255}));
}

// Alpha indices are 3 bits each from the lowest bit up: 0x0A holds 2, then 1, then 0. In the
// second block 0xF2, 0x01 reads as 0x01F2 and holds 2, 6, 7, the third index crossing the byte
// boundary.
TEST(ImageBC, Bc3AlphaInBothModes)
{
  // Alpha: a0 200 > a1 100, texel 0 index 2 -> (100 + 6 * 200) / 7 = 185, texel 1 index 1 -> 100.
  uint8_t block[16] = {200, 100, 0x0A, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  std::vector<uint8_t> out(4 * 4 * 4);
  ASSERT_TRUE(Host_DecodeBCTexture(out.data(), block, kBcFormatBC3, 4, 4));
  EXPECT_EQ(At(out, 4, 0, 0), (Rgba{255, 255, 255, 185}));
  EXPECT_EQ(At(out, 4, 1, 0), (Rgba{255, 255, 255, 100}));
  EXPECT_EQ(At(out, 4, 2, 0)[3], 200);
  // a0 0 <= a1 100: index 2 -> 20, index 6 -> 0, index 7 -> 255.
  uint8_t block2[16] = {0, 100, 0xF2, 0x01, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  ASSERT_TRUE(Host_DecodeBCTexture(out.data(), block2, kBcFormatBC3, 4, 4));
  // With a0 <= a1 the steps are fifths: (4 * 0 + 1 * 100) / 5 = 20.
  EXPECT_EQ(At(out, 4, 0, 0)[3], 20);
  EXPECT_EQ(At(out, 4, 1, 0)[3], 0);
  EXPECT_EQ(At(out, 4, 2, 0)[3], 255);
}

TEST(ImageBC, PartialBlocksWriteOnlyInsideTheImage)
{
  // 6 x 2 image: two blocks across, one down; the output has exactly 6 x 2 texels.
  const uint8_t blocks[16] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
  // The 16 bytes after the 48 of the image are guards; writing a full 4 x 4 block would run into
  // them.
  std::vector<uint8_t> out(6 * 2 * 4 + 16, 0xEE);
  ASSERT_TRUE(Host_DecodeBCTexture(out.data(), blocks, kBcFormatBC1, 6, 2));
  EXPECT_EQ(At(out, 6, 3, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(out, 6, 4, 0), (Rgba{0, 0, 255, 255}));
  for (size_t i = 6 * 2 * 4; i < out.size(); ++i)
    EXPECT_EQ(out[i], 0xEE);
  // Sizes round up to whole blocks: 2 x 1 blocks of 8 bytes is 16. For BC3, 128 x 128 blocks of 16
  // bytes come to one byte per texel.
  EXPECT_EQ(Host_BCDataSize(kBcFormatBC1, 6, 2), 16u);
  EXPECT_EQ(Host_BCDataSize(kBcFormatBC3, 512, 512), 512u * 512u);
}

TEST(ImageBC, UnknownFormatWritesNothing)
{
  uint8_t out[64] = {};
  const uint8_t block[16] = {1, 2, 3};
  EXPECT_FALSE(Host_DecodeBCTexture(out, block, 1, 4, 4));
  EXPECT_EQ(out[0], 0);
}
} // namespace
