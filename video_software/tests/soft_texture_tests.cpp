// Slot 38's conversions and level handling, slot 41, and slot 100's image and batch lists.
#include "video_software/tests/soft_test_support.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string_view>

namespace
{
struct STextureGuard
{
  // Frees the texture on each way out of a test, including the early return of a failed ASSERT.
  ~STextureGuard() { SoftVideo_DestroyTexture(tex); }
  SGfxTextureHandle* tex = nullptr;
};

TEST(SoftTexture, GlyphBytesBecomeAWhiteCoreWithAFadingDarkRim)
{
  struct Case
  {
    uint8_t coverage;
    uint8_t rgba[4];
  };
  // From 255 down to 240 the colour falls from white to black at full alpha; below that the colour
  // stays black and alpha falls, 65 at 220 and 0 at 200.
  static constexpr Case kCases[] = {
      {255, {255, 255, 255, 255}}, {250, {130, 130, 130, 255}}, {240, {0, 0, 0, 255}},
      {220, {0, 0, 0, 65}},        {200, {0, 0, 0, 0}},         {0, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(static_cast<int>(c.coverage));
    uint8_t out[4];
    SoftTex_GlyphToRgba(c.coverage, out);
    EXPECT_EQ(0, std::memcmp(out, c.rgba, 4));
  }
  // Through slot 38: both levels of a one-byte page are converted, the format becomes RGBA.
  const uint8_t page[4 * 2 + 2 * 1] = {255, 240, 220, 200, 0, 0, 0, 0, 255, 220};
  STextureGuard g;
  // The page holds 4 x 2 = 8 bytes for level 0 and then 2 x 1 = 2 bytes for level 1, with no gap
  // between them.
  ASSERT_TRUE(SoftVideo_CreateTexture(&g.tex, page, kTextureTypeR8, 4, 2, 2, kTextureFlagCoverage));
  EXPECT_EQ(g.tex->format, kTextureTypeRGBA8);
  ASSERT_EQ(g.tex->levels[0].size(), size_t{4 * 2 * 4});
  ASSERT_EQ(g.tex->levels[1].size(), size_t{2 * 1 * 4});
  // Texel 2 of level 0 has coverage 220, so its alpha, byte 2 * 4 + 3 = 11 of the converted level,
  // is 65. Texel 1 of level 1 has the same coverage and is checked the same way below.
  EXPECT_EQ(g.tex->levels[0][2 * 4 + 3], 65);
  EXPECT_EQ(g.tex->levels[1][0], 255);
  EXPECT_EQ(g.tex->levels[1][4 + 3], 65);
}

TEST(SoftTexture, LargeChainsAreStoredFromTheirSecondLevel)
{
  struct Case
  {
    std::string_view name;
    uint32_t w, h, levels;
    uint32_t storedW, storedH, storedLevels;
  };
  // The last row loses two levels, although losing one gives 1024 x 512 with 11 levels, which the
  // row before it keeps whole. The number to skip therefore can't be found by applying the rule
  // again to each smaller result.
  static constexpr Case kCases[] = {
      {"1024 x 1024, 11 levels", 1024, 1024, 11, 512, 512, 10},
      {"1024 x 1024, 10 levels", 1024, 1024, 10, 1024, 1024, 10},
      {"1024 x 512, 11 levels: 512 is too small", 1024, 512, 11, 1024, 512, 11},
      {"2048 x 1024, 12 levels: two skipped", 2048, 1024, 12, 512, 256, 10},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Each level's texels are its own level number, so the stored level 0 shows where it began.
    std::vector<uint8_t> data;
    // resize gives the value i to the newly added bytes alone, so earlier levels keep theirs. The
    // max holds a side at 1 once it is shifted out: level 11 of 2048 x 1024 would otherwise be 1 x
    // 0 and add nothing.
    for (uint32_t i = 0; i < c.levels; ++i)
      data.resize(data.size() + size_t{std::max(c.w >> i, 1u)} * std::max(c.h >> i, 1u) * 4, static_cast<uint8_t>(i));
    STextureGuard g;
    ASSERT_TRUE(SoftVideo_CreateTexture(&g.tex, data.data(), kTextureTypeRGBA8, c.w, c.h, c.levels, 0));
    EXPECT_EQ(g.tex->width, c.storedW);
    EXPECT_EQ(g.tex->height, c.storedH);
    EXPECT_EQ(g.tex->levelCount, c.storedLevels);
    // The first stored byte equals the number of levels skipped, such as 11 - 10 = 1 in the first
    // case. The last byte of the last level must still be the final level number, which shows that
    // the end of the chain was kept.
    EXPECT_EQ(g.tex->levels[0].front(), c.levels - c.storedLevels);
    EXPECT_EQ(g.tex->levels[c.storedLevels - 1].back(), c.levels - 1);
    EXPECT_EQ(g.tex->levelBytes[0], c.storedW * c.storedH * 4);
  }
}

TEST(SoftTexture, BadRequestsAreRefusedAndNothingIsMade)
{
  // These 256 bytes would cover 17 levels of one texel (68 bytes), but not a row of 1 << 20
  // texels, so the absurd width has to be refused before its texels are read.
  const std::vector<uint8_t> data(64 * 4, 1);
  struct Case
  {
    std::string_view name;
    const void* data;
    int32_t format;
    uint32_t w, h, levels;
  };
  const Case cases[] = {
      {"17 levels would pass the 16 level slots", data.data(), kTextureTypeRGBA8, 1, 1, 17},
      {"no levels", data.data(), kTextureTypeRGBA8, 1, 1, 0},
      {"unknown format", data.data(), 7, 1, 1, 1},
      {"negative format", data.data(), -1, 1, 1, 1},
      {"no data", nullptr, kTextureTypeRGBA8, 1, 1, 1},
      {"absurd width", data.data(), kTextureTypeRGBA8, 1u << 20, 1, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Starts as null so that the check after the call shows a refused request leaves no handle
    // behind.
    SGfxTextureHandle* tex = nullptr;
    EXPECT_FALSE(SoftVideo_CreateTexture(&tex, c.data, c.format, c.w, c.h, c.levels, 0));
    EXPECT_EQ(tex, nullptr);
  }
  EXPECT_FALSE(SoftVideo_CreateTexture(nullptr, data.data(), kTextureTypeRGBA8, 1, 1, 1, 0));
}

TEST(SoftTexture, UpdateReusesTheHandleAndLevelArrays)
{
  // Both buffers hold a 4 x 4 and a 2 x 2 level; the fill of 1 or 2 tells which upload a stored
  // texel came from.
  std::vector<uint8_t> a(4 * 4 * 4 + 2 * 2 * 4, 1), b(a.size(), 2);
  STextureGuard g;
  ASSERT_TRUE(SoftVideo_CreateTexture(&g.tex, a.data(), kTextureTypeRGBA8, 4, 4, 2, 0));
  SGfxTextureHandle* first = g.tex;
  // Taken before the update, because the array can only be shown to be the same one by comparing
  // its address afterwards.
  const uint8_t* level0 = first->levels[0].data();
  ASSERT_TRUE(SoftVideo_CreateTexture(&g.tex, b.data(), kTextureTypeRGBA8, 4, 4, 2, kTextureFlagUpdate));
  EXPECT_EQ(g.tex, first);
  EXPECT_EQ(g.tex->levels[0].data(), level0) << "a level of the same size keeps its array";
  EXPECT_EQ(g.tex->levels[1][0], 2);
  // Fewer levels now: the slots past them are released.
  ASSERT_TRUE(SoftVideo_CreateTexture(&g.tex, b.data(), kTextureTypeRGBA8, 4, 4, 1, kTextureFlagUpdate));
  EXPECT_EQ(g.tex->levelCount, 1u);
  EXPECT_TRUE(g.tex->levels[1].empty());
  // Without the flag a new texture is made even when one is given.
  STextureGuard other;
  other.tex = g.tex;
  g.tex = nullptr;
  ASSERT_TRUE(SoftVideo_CreateTexture(&g.tex, b.data(), kTextureTypeRGBA8, 4, 4, 1, 0));
  EXPECT_NE(g.tex, other.tex);
}

TEST(SoftTexture, BlockCompressedLevelsAreDecodedByTheHostAndCropped)
{
  // The upload below is decoded through this table, so it has to be handed over before the texture
  // is created.
  ZorvanePlugin_Init(nullptr, &SoftTest_Host());
  // 6 x 5 BC1 rounds up to 8 x 8 (4 blocks of 8 bytes); level 1 is 4 x 4 (one block), read
  // after level 0's blocks.
  const std::vector<uint8_t> blocks(8 * 8 / 2 + 4 * 4 / 2, 0);
  STextureGuard g;
  ASSERT_TRUE(SoftVideo_CreateTexture(&g.tex, blocks.data(), kTextureTypeBC1, 6, 5, 2, 0));
  EXPECT_EQ(g.tex->format, kTextureTypeRGBA8);
  EXPECT_EQ(g.tex->width, 8u);
  EXPECT_EQ(g.tex->height, 8u);
  ASSERT_EQ(g.tex->levels[0].size(), size_t{8 * 8 * 4});
  // The stand-in decoder writes (x, y, format); texel (7, 6) of level 0 proves row and column.
  EXPECT_EQ(g.tex->levels[0][(6 * 8 + 7) * 4 + 0], 7);
  EXPECT_EQ(g.tex->levels[0][(6 * 8 + 7) * 4 + 1], 6);
  // The third byte is the format number the decoder was called with.
  EXPECT_EQ(g.tex->levels[0][(6 * 8 + 7) * 4 + 2], 2);
  ASSERT_EQ(g.tex->levels[1].size(), size_t{4 * 4 * 4});
  // Green of texel (3, 3) is its row, 3. Finding it at byte 61 shows that level 1 has rows of 4
  // texels, not the 8 of level 0.
  EXPECT_EQ(g.tex->levels[1][(3 * 4 + 3) * 4 + 1], 3);
  ZorvanePlugin_Init(nullptr, nullptr);
}

TEST(SoftTexture, OneByteDataIsStoredAsIs)
{
  const uint8_t bytes[3 * 2] = {1, 2, 3, 4, 5, 6};
  STextureGuard g;
  ASSERT_TRUE(SoftVideo_CreateTexture(&g.tex, bytes, kTextureTypeR8, 3, 2, 1, 0));
  EXPECT_EQ(g.tex->format, kTextureTypeR8);
  // Without the coverage flag the bytes are not turned into RGBA. Comparing the whole array also
  // shows that rows of 3 are not padded.
  EXPECT_EQ(g.tex->levels[0], std::vector<uint8_t>(bytes, bytes + 6));
}

TEST(SoftImageInputs, ListsAreReplacedAndOwnedTexturesFreed)
{
  const STexels texels(2, 2);
  STextureGuard machineOwned;
  ASSERT_TRUE(SoftVideo_CreateTexture(&machineOwned.tex, texels.bytes.data(), kTextureTypeRGBA8, 2, 2, 1, 0));
  SMachineImageInput inputs[3] = {};
  // This entry brings texels, so a texture is made for it and owned by the renderer; the next one
  // brings a finished handle that stays with its owner. The last two numbers come back as
  // alphaTest and cry.
  inputs[0] = {2, 2, texels.bytes.data(), nullptr, 0, 1, 0};
  inputs[1] = {2, 2, nullptr, machineOwned.tex, 0, 0, 1};
  inputs[2] = {2, 2, nullptr, nullptr, 1, 0, 0}; // no texels: creation fails, the entry stays
  SMachineDrawBatch batch;
  batch.vertices = {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}};
  batch.imageIndex = 0;
  // Both ranges are a first pointer and one past the last.
  const SMachineDrawBatchRange batches{&batch, &batch + 1};
  const SMachineImageInputRange images{inputs, inputs + 3};
  SoftVideo_SetImageInputs(&batches, &images, true);
  ASSERT_EQ(g_soft.images.size(), 3u);
  EXPECT_NE(g_soft.images[0].texture, nullptr);
  EXPECT_EQ(g_soft.images[0].notOwned, 0);
  EXPECT_EQ(g_soft.images[0].alphaTest, 1);
  EXPECT_EQ(g_soft.images[1].texture, machineOwned.tex);
  EXPECT_EQ(g_soft.images[1].notOwned, 1);
  EXPECT_EQ(g_soft.images[1].cry, 1);
  EXPECT_EQ(g_soft.images[2].texture, nullptr);
  ASSERT_EQ(g_soft.batches.size(), 1u);
  EXPECT_NE(g_soft.batches[0].vertices.data(), batch.vertices.data()) << "the vertices are copied";
  EXPECT_TRUE(g_soft.scissorToTarget);
  // Emptying frees the texture made here (the leak checker of the sanitizer build sees it) and
  // leaves the machine's own.
  SoftVideo_SetImageInputs(nullptr, nullptr, false);
  EXPECT_TRUE(g_soft.images.empty());
  EXPECT_TRUE(g_soft.batches.empty());
  EXPECT_FALSE(g_soft.scissorToTarget);
  EXPECT_TRUE(machineOwned.tex->valid);
  // A range whose end lies before its start is empty.
  const SMachineDrawBatchRange backwards{&batch + 1, &batch};
  // End minus start is -1 here, which would turn into a huge count if taken as unsigned.
  SoftVideo_SetImageInputs(&backwards, nullptr, false);
  EXPECT_TRUE(g_soft.batches.empty());
}
} // namespace
