// The UI slots on a small back buffer at UI scale 1 (a 480-row surface and factor 1), pixel by
// pixel: sprite placement, level choice and tinting; quads and their colour rules; polylines.
#include "video_software/tests/soft_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace
{
// Four different channel values, so that swapped channels or a changed alpha show up in a
// comparison.
constexpr uint32_t kUnder = Bgra(10, 20, 30, 40);

// A white texel's channel on row 99 of 100 of a gradient from `first` to `second`.
uint32_t Row99(float first, float second)
{
  // The last row is sampled at 0.99 and does not quite reach the second colour. From 1 to 0 it
  // gives 2.55, cut to 2, then (255 * 2) >> 8 = 1; from 0 to 1 it gives 252, then 251.
  const float t = 99.0f / 100.0f;
  return (255 * static_cast<uint32_t>((first + (second - first) * t) * 255.0f)) >> 8;
}

class SoftUI : public SoftDeviceTest
{
protected:
  void SetUp() override
  {
    Open(64, 480);
    m_record.VideoPlugin_BeginFrame(0, 1, 1, 1.0f);  // scale 480 / 480 x 1
    m_record.VideoPlugin_BeginUIPass(nullptr, 0, 1); // takes the frame's clear
    // Has to come after the pass has begun, or the frame's clear would wipe the known colour.
    FillBackBuffer(kUnder);
  }
  void TearDown() override
  {
    // Textures are destroyed through the plug-in record while the device still exists; the base
    // TearDown then destroys the device and resets the renderer state.
    for (SGfxTextureHandle* t : m_textures)
      m_record.VideoPlugin_DestroyTexture(t);
    SoftDeviceTest::TearDown();
  }
  // An RGBA texture of `levels` levels where texel (x, y) of level i is (x, y, 100 + i, alpha).
  SGfxTextureHandle* MakeTexture(uint32_t w, uint32_t h, uint32_t levels, uint8_t alpha = 255)
  {
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < levels; ++i)
    {
      STexels level(std::max(w >> i, 1u), std::max(h >> i, 1u), alpha);
      // Replaces the fixed blue of 7 that STexels writes. Red and green already tell the position,
      // so blue is free to tell which level a pixel was read from.
      for (size_t p = 2; p < level.bytes.size(); p += 4)
        level.bytes[p] = static_cast<uint8_t>(100 + i);
      // Levels are packed one after the other, largest first, as texture creation reads them.
      data.insert(data.end(), level.bytes.begin(), level.bytes.end());
    }
    SGfxTextureHandle* tex = nullptr;
    EXPECT_TRUE(m_record.VideoPlugin_CreateTexture(&tex, data.data(), kTextureTypeRGBA8, w, h, levels, 0));
    // The fixture owns the texture from here on and destroys it in TearDown, so a test must not
    // destroy it as well.
    m_textures.push_back(tex);
    return tex;
  }
  static SDrawChar Sprite(float x, float y, float w, float h, float u0, float v0, float u1, float v1, int32_t page = 0)
  {
    SDrawChar c{};
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.u0 = u0, c.v0 = v0, c.u1 = u1, c.v1 = v1;
    c.r = c.g = c.b = c.a = 1.0f;
    c.textureIndex = page;
    return c;
  }
  std::vector<SGfxTextureHandle*> m_textures;
};

TEST_F(SoftUI, SpriteLeftOfTheSurfaceIsCutNotShifted)
{
  const SGfxTextureHandle* pages[1] = {MakeTexture(8, 8, 1)};
  // The pass begun in SetUp has no page table, so each sprite test begins another one with its own
  // pages.
  m_record.VideoPlugin_BeginUIPass(pages, 1, 1);
  // x = -3.2: drawn from x = -2 (left + 0.5 truncated), so screen column 0 shows texel 2.
  const SDrawChar c = Sprite(-3.2f, 0, 8, 8, 0, 0, 1, 1);
  m_record.VideoPlugin_DrawSpriteList(&c, 1);
  EXPECT_EQ(Pixel(0, 0), Bgra(2, 0, 100, 255));
  // Eight columns from -2 end before column 6, so column 5 shows the last texel, 7, and column 6
  // keeps the background.
  EXPECT_EQ(Pixel(5, 3), Bgra(7, 3, 100, 255));
  EXPECT_EQ(Pixel(6, 3), kUnder);
}

TEST_F(SoftUI, SpriteLevelFollowsTheRatioMinusTwo)
{
  const SGfxTextureHandle* pages[1] = {MakeTexture(64, 64, 4)};
  m_record.VideoPlugin_BeginUIPass(pages, 1, 1);
  struct Case
  {
    std::string_view name;
    float size;
    uint8_t level; ///< told by the blue byte
  };
  // The level is 64 over the drawn size, in whole numbers, minus 2, and is held between 0 and 3.
  // Size 21 gives 3 - 2 = 1, size 64 gives -1 and is held at 0, and size 1 gives 62 and is held at
  // 3.
  static constexpr Case kCases[] = {
      {"ratio 1", 64, 0},
      {"ratio 2", 32, 0},
      {"ratio 3 takes level 1", 21, 1},
      {"ratio 4 takes level 2", 16, 2},
      {"ratio 64 is held at the last level", 1, 3},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    FillBackBuffer(kUnder);
    const SDrawChar s = Sprite(0, 0, c.size, c.size, 0, 0, 1, 1);
    m_record.VideoPlugin_DrawSpriteList(&s, 1);
    EXPECT_EQ((Pixel(0, 0) & 0xFF), 100u + c.level);
  }
}

TEST_F(SoftUI, SpriteColourTintsAndSpritesAlwaysBlend)
{
  const SGfxTextureHandle* pages[1] = {MakeTexture(2, 2, 1, 255)};
  m_record.VideoPlugin_BeginUIPass(pages, 1, 1);
  // Blending is switched off on purpose: the half-transparent sprite below must still blend.
  m_record.VideoPlugin_EnableBlending(false);
  SDrawChar c = Sprite(0, 0, 2, 2, 0, 0, 1, 1);
  m_record.VideoPlugin_DrawSpriteList(&c, 1);
  // Red and green stay 1. A tint by 255 would give (1 * 255) >> 8 = 0, so opaque white must leave
  // the texel as it is.
  EXPECT_EQ(Pixel(1, 1), Bgra(1, 1, 100, 255)) << "opaque white: the plain blend writes the texel";
  FillBackBuffer(kUnder);
  c.a = 0.5f; // packs to 127: alpha 255 tints to (255 x 127) >> 8 = 126, then blends
  m_record.VideoPlugin_DrawSpriteList(&c, 1);
  const uint32_t a = (255 * 127) >> 8;
  const uint32_t red = (1 * 255) >> 8, green = (1 * 255) >> 8, blue = (100 * 255) >> 8;
  // With a = 126 the background weighs 129. Red is (10 * 129 + 0) >> 8 = 5 and blue is (30 * 129 +
  // 99 * 126) >> 8 = 63. Alpha is replaced by 126, not mixed with the 40 below it.
  EXPECT_EQ(Pixel(1, 1), Bgra((10 * (255 - a) + red * a) >> 8, (20 * (255 - a) + green * a) >> 8,
                              (30 * (255 - a) + blue * a) >> 8, a));
}

TEST_F(SoftUI, SpritesWithoutAUsablePageAreSkipped)
{
  // Two font pages (the second never made) and an empty atlas slot after them.
  const SGfxTextureHandle* pages[3] = {MakeTexture(2, 2, 1), nullptr, nullptr};
  m_record.VideoPlugin_BeginUIPass(pages, 2, 1);
  // Page 1 is the font page that is null and 2 the empty atlas slot; -1, 3 and 1000 lie outside
  // the table.
  const int32_t badPages[] = {-1, 1, 2, 3, 1000};
  for (int32_t page : badPages)
  {
    const SDrawChar c = Sprite(0, 0, 2, 2, 0, 0, 1, 1, page);
    m_record.VideoPlugin_DrawSpriteList(&c, 1);
    EXPECT_EQ(Pixel(0, 0), kUnder) << page;
  }
  // Texture coordinates reaching past the texture read only its texels.
  const SDrawChar past = Sprite(0, 0, 4, 4, 0.5f, 0.5f, 3.0f, 3.0f);
  m_record.VideoPlugin_DrawSpriteList(&past, 1);
  // The far corner, whose coordinates lie past 1, shows the last texel of the 2 x 2 texture.
  EXPECT_EQ(Pixel(3, 3), Bgra(1, 1, 100, 255));
  m_record.VideoPlugin_EndUIPass();
  // Drawn at x = 10, clear of the 4 x 4 sprite above, so the background there is still untouched.
  const SDrawChar c = Sprite(10, 0, 2, 2, 0, 0, 1, 1);
  m_record.VideoPlugin_DrawSpriteList(&c, 1);
  EXPECT_EQ(Pixel(10, 0), kUnder) << "no page table outside the UI pass";
}

TEST_F(SoftUI, ButtonAtlasAfterTheFontPagesIsDrawn)
{
  // Controller glyphs name the slot right after the last font page.
  const SGfxTextureHandle* pages[2] = {MakeTexture(2, 2, 1), MakeTexture(2, 2, 1, 255)};
  // The count covers the font pages alone: it is 1 although the array has two entries, and the
  // atlas is found at index 1.
  m_record.VideoPlugin_BeginUIPass(pages, 1, 1);
  const SDrawChar c = Sprite(0, 0, 2, 2, 0, 0, 1, 1, 1);
  m_record.VideoPlugin_DrawSpriteList(&c, 1);
  EXPECT_EQ(Pixel(1, 1), Bgra(1, 1, 100, 255));
}

TEST_F(SoftUI, OneByteTexturesAreDrawnWhite)
{
  // One byte per texel: there are no four-byte texels to read, in sprites as in quads.
  const uint8_t bytes[4 * 4] = {};
  // The texture's bytes are all zero, so white can't come from them. It has 16 bytes where
  // four-byte texels would need 64.
  SGfxTextureHandle* r8 = nullptr;
  ASSERT_TRUE(m_record.VideoPlugin_CreateTexture(&r8, bytes, kTextureTypeR8, 4, 4, 1, 0));
  m_textures.push_back(r8);
  const SGfxTextureHandle* pages[1] = {r8};
  m_record.VideoPlugin_BeginUIPass(pages, 1, 1);
  const SDrawChar c = Sprite(0, 0, 4, 4, 0, 0, 1, 1);
  m_record.VideoPlugin_DrawSpriteList(&c, 1);
  EXPECT_EQ(Pixel(3, 3), 0xFFFFFFFFu);
  // Placed at x = 10 so that its pixels can't be mistaken for those of the sprite.
  m_record.VideoPlugin_DrawQuad(r8, nullptr, nullptr, 10, 0, 4, 4);
  EXPECT_EQ(Pixel(13, 3), 0xFFFFFFFFu);
}

TEST_F(SoftUI, QuadLevelFollowsWidthOverDestination)
{
  SGfxTextureHandle* tex = MakeTexture(256, 64, 3);
  struct Case
  {
    float width;
    uint8_t level;
  };
  // Integer division: as wide as the texture is ratio 1, so level 1; only wider takes level 0.
  static constexpr Case kCases[] = {{128, 2}, {256, 1}, {257, 0}, {300, 0}, {200, 1}, {10, 2}};
  // The level is 256 / width in whole numbers, held at 2, without the minus two of sprites: 200
  // gives 1, 257 gives 0, and 10 gives 25, held at 2.
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.width);
    // The height of 4 is a sixteenth of the texture's, yet width 300 still takes level 0: the
    // height plays no part in the choice.
    m_record.VideoPlugin_DrawQuad(tex, nullptr, nullptr, 0, 0, c.width, 4);
    EXPECT_EQ(Pixel(0, 0) & 0xFF, 100u + c.level);
  }
}

TEST_F(SoftUI, QuadColourRulesPickTheMember)
{
  const float white[4] = {1, 1, 1, 1}, red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1}, clear[4] = {1, 1, 1, 0};
  SGfxTextureHandle* halfAlpha = MakeTexture(4, 4, 1, 128);
  struct Case
  {
    std::string_view name;
    bool texture;
    const float* first;
    const float* second;
    bool blending;
    uint32_t top;    ///< pixel (0, 0)
    uint32_t bottom; ///< pixel (0, 99)
  };
  // Alpha 128 leaves the background a weight of 127: red (10 * 127) >> 8 = 4, green 9, blue (30 *
  // 127 + 100 * 128) >> 8 = 64. The stored alpha is the source's 128.
  const uint32_t mixed = Bgra((10 * 127 + 0 * 128) >> 8, (20 * 127 + 0 * 128) >> 8, (30 * 127 + 100 * 128) >> 8, 128);
  const uint32_t r99 = Row99(1, 0), b99 = Row99(0, 1);
  // 254 against 255 tells the two ways of drawing apart: a gradient multiplies white by its
  // colour, (255 * 255) >> 8 = 254, while plain white is written unchanged as 255.
  const Case cases[] = {
      {"untextured white is a copy", false, nullptr, nullptr, true, Bgra(255, 255, 255, 255), Bgra(255, 255, 255, 255)},
      {"white second colour equal to the first is no gradient", false, white, white, true, Bgra(255, 255, 255, 255),
       Bgra(255, 255, 255, 255)},
      {"textured with blending blends", true, nullptr, nullptr, true, mixed,
       Bgra((10 * 127 + 0 * 128) >> 8, (20 * 127 + 3 * 128) >> 8, (30 * 127 + 100 * 128) >> 8, 128)},
      {"textured without blending copies", true, nullptr, nullptr, false, Bgra(0, 0, 100, 128), Bgra(0, 3, 100, 128)},
      {"red to blue", false, red, blue, false, Bgra(254, 0, 0, 254), Bgra(r99, 0, b99, 254)},
      {"null first counts as white", false, nullptr, blue, false, Bgra(254, 254, 254, 254),
       Bgra(Row99(1, 0), Row99(1, 0), 254, 254)},
      {"a single colour is a flat gradient", false, red, nullptr, false, Bgra(254, 0, 0, 254), Bgra(254, 0, 0, 254)},
      {"transparent white blends to nothing", false, clear, nullptr, true, Bgra(10, 20, 30, 0), Bgra(10, 20, 30, 0)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    FillBackBuffer(kUnder);
    m_record.VideoPlugin_EnableBlending(c.blending);
    // Four texel rows are stretched over 100 screen rows, so row 99 reads texel row 99 * 4 / 100 =
    // 3, the green of 3 in the textured cases.
    m_record.VideoPlugin_DrawQuad(c.texture ? halfAlpha : nullptr, c.first, c.second, 0, 0, 4, 100);
    EXPECT_EQ(Pixel(0, 0), c.top);
    EXPECT_EQ(Pixel(0, 99), c.bottom);
    // The right edge is exclusive: a quad 4 wide from x = 0 ends with column 3.
    EXPECT_EQ(Pixel(4, 0), kUnder);
  }
}

TEST_F(SoftUI, QuadOutsideOrEmptyDrawsNothing)
{
  // The first four lie wholly left of, above, right of and below the 64 x 480 surface. The others
  // have no width, a negative height, a NaN position and an infinite width; converting the last
  // two to integers would be undefined, so they must be turned away before that.
  const float rects[][4] = {{-10, 0, 9, 4}, {0, -10, 4, 9}, {64, 0, 4, 4},  {0, 480, 4, 4},
                            {0, 0, 0, 4},   {0, 0, 4, -3},  {NAN, 0, 4, 4}, {0, 0, INFINITY, 4}};
  for (const auto& r : rects)
    m_record.VideoPlugin_DrawQuad(nullptr, nullptr, nullptr, r[0], r[1], r[2], r[3]);
  // This corner also catches the rectangle at x = 64: with rows stored bottom up, a pixel written
  // at column 64 would land in column 0 of the screen row above.
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 12; ++x)
      ASSERT_EQ(Pixel(x, y), kUnder) << x << "," << y;
}

TEST_F(SoftUI, HorizontalPolylineFillsTwoRows)
{
  const float points[2][3] = {{0, 10, 0}, {10, 10, 0}};
  // Width 2 is centred on y = 10 and covers rows 9 and 10. Both colours are null, which counts as
  // white.
  m_record.VideoPlugin_DrawPolyline(points, 2, nullptr, nullptr, 2, 0, 0, 0);
  for (uint32_t x = 0; x < 12; ++x)
  {
    SCOPED_TRACE(x);
    const bool inside = x < 10;
    EXPECT_EQ(Pixel(x, 8), kUnder);
    // Column 10, where the line ends, is not drawn. White goes through the tint here too, hence
    // 254 and not 255.
    EXPECT_EQ(Pixel(x, 9), inside ? Bgra(254, 254, 254, 254) : kUnder);
    EXPECT_EQ(Pixel(x, 10), inside ? Bgra(254, 254, 254, 254) : kUnder);
    EXPECT_EQ(Pixel(x, 11), kUnder);
  }
}

TEST_F(SoftUI, PolylineOpacityFollowsTheBlendingFlag)
{
  const float points[2][3] = {{0, 10, 0}, {0, 20, 0}}; // vertical
  const float half[4] = {1, 0, 0, 0.5f};
  m_record.VideoPlugin_EnableBlending(false);
  // The line runs along x = 0, so half of its width lies off the surface; column 0 is the half
  // that can be seen.
  m_record.VideoPlugin_DrawPolyline(points, 2, half, nullptr, 2, 0, 0, 0);
  EXPECT_EQ(Pixel(0, 15), Bgra(254, 0, 0, 254)) << "blending off: drawn opaque";
  FillBackBuffer(kUnder);
  m_record.VideoPlugin_EnableBlending(true);
  m_record.VideoPlugin_DrawPolyline(points, 2, half, nullptr, 2, 0, 0, 0);
  const uint32_t a = (255 * 127) >> 8;
  // The opacity of 0.5 gives a = 126, so red is (10 * 129 + 254 * 126) >> 8 = 130, while green and
  // blue keep only their share of the background, 10 and 15.
  EXPECT_EQ(Pixel(0, 15), Bgra((10 * (255 - a) + 254 * a) >> 8, (20 * (255 - a)) >> 8, (30 * (255 - a)) >> 8, a));
}

TEST_F(SoftUI, SlantedPolylineIsRasterisedAndCoincidentPointsArePassedOver)
{
  // A diagonal of width 4 from (10, 10) to (30, 30), with a repeated point in the middle.
  const float points[4][3] = {{10, 10, 0}, {20, 20, 0}, {20.0001f, 20, 0}, {30, 30, 0}};
  // The repeated point is about 0.0001 away from its neighbour, so an exact comparison would not
  // find it; the segment between them is too short to give a useful direction.
  m_record.VideoPlugin_DrawPolyline(points, 4, nullptr, nullptr, 4, 0, 0, 0);
  // Stays one pixel or more inside the two ends, so the exact shape of the ends is not tested. A
  // gap at the repeated point near 20 would show.
  for (uint32_t d = 11; d < 29; ++d)
    EXPECT_EQ(Pixel(d, d), Bgra(254, 254, 254, 254)) << d; // white tinted by white
  // These two points lie about 10.6 pixels from the diagonal, far beyond the half width of 2, so
  // filling the whole bounding box would fail here.
  EXPECT_EQ(Pixel(10, 25), kUnder);
  EXPECT_EQ(Pixel(25, 10), kUnder);
  // Fewer than two points, or a width that rounds to nothing, draw nothing.
  FillBackBuffer(kUnder);
  m_record.VideoPlugin_DrawPolyline(points, 1, nullptr, nullptr, 4, 0, 0, 0);
  m_record.VideoPlugin_DrawPolyline(points, 4, nullptr, nullptr, 0.4f, 0, 0, 0);
  // The first line covered (15, 15), so either of the two calls would have marked it had it drawn.
  EXPECT_EQ(Pixel(15, 15), kUnder);
}
} // namespace
