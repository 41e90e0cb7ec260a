// PNG decoding: files made by a Python generator at every colour type and bit depth, with the
// expected pixels worked out by the generator.
#include "host/media/image_codec.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "png_fixtures.inc"

namespace
{
// Checks Png_DecodeToRGBA byte for byte against stored RGBA pixels, then the bit reader and the
// texture size calculation. The decoder's size argument selects the source: a byte count means the
// pointer is PNG data in memory, and -1 means it is a file path. On success the pixel buffer
// belongs to the caller, and the tests release it with std::free. Both folders come from
// compile-time macros.
const std::string kPngDir = ZORV_HOSTCORE_PNG_DIR;
const std::string kFixtures = ZORV_HOSTCORE_FIXTURES;

std::vector<uint8_t> LoadPng(const std::string& name)
{
  return ReadDiskFile(kPngDir + "/" + name + ".png");
}

TEST(Png, EveryColourTypeAndDepthFromMemory)
{
  for (const SPngFixture& f : kPngFixtures)
  {
    SCOPED_TRACE(f.name);
    std::vector<uint8_t> png = LoadPng(f.name);
    // Stops at an empty file here, so that it is not mistaken for a decoder failure.
    ASSERT_FALSE(png.empty());
    uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Png_DecodeToRGBA(&pixels, png.data(), int32_t(png.size()), 4, &w, &h));
    EXPECT_EQ(w, f.width);
    EXPECT_EQ(h, f.height);
    EXPECT_EQ(std::memcmp(pixels, f.rgba, size_t(w) * h * 4), 0);
    std::free(pixels);
  }
}

TEST(Png, ImageMagickFilesDecodeAsImageMagickReadsThem)
{
  for (const char* name : {"rgb8", "rgba8", "palette8", "grey8"})
  {
    SCOPED_TRACE(name);
    std::string base = kFixtures + "/imagemagick/" + name;
    std::vector<uint8_t> png = ReadDiskFile(base + ".png");
    std::vector<uint8_t> rgba = ReadDiskFile(base + ".rgba");
    uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Png_DecodeToRGBA(&pixels, png.data(), int32_t(png.size()), 4, &w, &h));
    // Must be an ASSERT: the comparison below uses rgba.size() as its length and would read past
    // the pixels if the decoded image were smaller.
    ASSERT_EQ(rgba.size(), size_t(w) * h * 4);
    EXPECT_EQ(std::memcmp(pixels, rgba.data(), rgba.size()), 0);
    std::free(pixels);
  }
}

TEST(Png, SixteenBitFromAFileGivesTheHighBytes)
{
  for (const SPngFixture& f : kPngFixtures)
  {
    // Picks the 16-bit fixtures by name. Their expected pixels are the same ones the memory test
    // uses, so both sources must reduce samples alike.
    if (!std::strstr(f.name, "d16"))
      continue;
    SCOPED_TRACE(f.name);
    std::string path = kPngDir + "/" + f.name + ".png";
    uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Png_DecodeToRGBA(&pixels, path.c_str(), -1, 4, &w, &h));
    EXPECT_EQ(std::memcmp(pixels, f.rgba, size_t(w) * h * 4), 0);
    std::free(pixels);
  }
}

TEST(Png, TruncatedDataFailsAndTheNextDecodeWorks)
{
  std::vector<uint8_t> png = LoadPng("ct6_d8");
  // A small real allocation gives the pointer a recognisable value, so the checks below can tell
  // that a failed decode left it alone.
  uint8_t* pixels = reinterpret_cast<uint8_t*>(std::malloc(4));
  uint8_t* before = pixels;
  uint32_t w = 77, h = 77;
  // The closing IEND chunk takes 12 of the 20 bytes removed, so the cut also reaches 8 bytes into
  // the chunk before it.
  EXPECT_FALSE(Png_DecodeToRGBA(&pixels, png.data(), int32_t(png.size() - 20), 4, &w, &h));
  EXPECT_EQ(pixels, before); // unchanged on failure
  EXPECT_EQ(w, 77u);
  EXPECT_FALSE(Png_DecodeToRGBA(&pixels, "not a png", 9, 4, &w, &h));
  EXPECT_FALSE(Png_DecodeToRGBA(&pixels, "/nonexistent/x.png", -1, 4, &w, &h));
  ASSERT_TRUE(Png_DecodeToRGBA(&pixels, png.data(), int32_t(png.size()), 4, &w, &h));
  EXPECT_EQ(w, 5u);
  std::free(pixels);
}

// A header claiming a huge image: refused by the size limits before any pixel memory is taken.
TEST(Png, HugeDimensionsAreRefused)
{
  std::vector<uint8_t> png = LoadPng("ct0_d8");
  // IHDR data starts at byte 16: width, height (big-endian); fix the chunk CRC after changing them.
  const uint8_t huge[8] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}; // 65536 x 65536
  std::memcpy(&png[16], huge, 8);
  // A chunk's CRC covers its type and data, 4 + 13 = 17 bytes from offset 12, and is stored
  // big-endian at 16 + 13 = 29. Left stale, it could cause the refusal instead of the dimensions.
  uint32_t crc = uint32_t(crc32(0, &png[12], 17));
  const uint8_t crcBytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  std::memcpy(&png[29], crcBytes, 4);
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0;
  // 65536 x 65536 is 2^32 pixels, a count that wraps to 0 in 32 bits.
  EXPECT_FALSE(Png_DecodeToRGBA(&pixels, png.data(), int32_t(png.size()), 4, &w, &h));
  EXPECT_EQ(pixels, nullptr);
}

TEST(BitReader, BothOrdersAndTheEnd)
{
  const uint8_t data[3] = {0xB4, 0x0F, 0x81}; // 1011 0100, 0000 1111, 1000 0001
  SBitReader* r = BitReader_Create(data, 3);
  ASSERT_NE(r, nullptr);
  uint8_t out[2] = {};
  ASSERT_TRUE(BitReader_ReadBits(r, out, 3));
  EXPECT_EQ(out[0], 0b101);
  ASSERT_TRUE(BitReader_ReadBits(r, out, 13)); // 1 0100 0000 1111
  // Results are right-aligned with the low byte first: the 13 bits form 0x140F, stored as 0x0F,
  // 0x14. The read starts in the middle of the first byte and ends exactly at the end of the
  // second.
  EXPECT_EQ(out[0] | out[1] << 8, 0x140F);
  ASSERT_TRUE(BitReader_ReadByte(r, out));
  EXPECT_EQ(out[0], 0x81);
  // 3 + 13 + 8 bits have used up all 24, so even one more bit must fail.
  EXPECT_FALSE(BitReader_ReadBits(r, out, 1));
  BitReader_Destroy(r);

  r = BitReader_Create(data, 3);
  // A new reader starts with the highest bit first, as the reads above show; clearing the flag
  // before the first read switches the order.
  r->msbFirst = false;
  ASSERT_TRUE(BitReader_ReadBits(r, out, 3)); // bits 0, 0, 1 from the bottom of 0xB4
  EXPECT_EQ(out[0], 0b100);
  ASSERT_TRUE(BitReader_ReadBits(r, out, 5));
  EXPECT_EQ(out[0], 0xB4 >> 3);
  BitReader_Destroy(r);

  // Given no data, the reader makes its own zero-filled buffer of the stated size and marks it as
  // owned.
  SBitReader* owned = BitReader_Create(nullptr, 4);
  ASSERT_NE(owned, nullptr);
  EXPECT_TRUE(owned->ownsData);
  ASSERT_TRUE(BitReader_ReadBits(owned, out, 16));
  EXPECT_EQ(out[0] | out[1], 0);
  BitReader_Destroy(owned);
}

TEST(ZorvTex, DataSizesOfTheBuiltInFormats)
{
  // Matches 16 bytes per 4 x 4 block, with at least one block per level: 262144 for the top level,
  // and 16 each for the 4 x 4, 2 x 2 and 1 x 1 levels.
  EXPECT_EQ(ZorvTex_DataSize(1, 512, 512, 10), 349552u);
  // Matches 4 bytes per texel over all nine levels, from 262144 down to 4.
  EXPECT_EQ(ZorvTex_DataSize(2, 256, 256, 9), 349524u);
  EXPECT_EQ(ZorvTex_DataSize(2, 32, 32, 6), 5492u - 32u);
  // An unknown format has size 0.
  EXPECT_EQ(ZorvTex_DataSize(7, 32, 32, 1), 0u);
}
} // namespace
