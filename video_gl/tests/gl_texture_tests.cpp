// Slot 38 to 41: every texture type read back, the fallbacks, level skipping, render targets.
#include "video_gl/tests/gl_test_support.h"

#include "video_gl/gl_caps.h"
#include "video_gl/gl_texture.h"
#include "video_gl/gl_texture_data.h"

#include <cstring>
#include <set>
#include <string_view>

namespace
{
// Repeatable test data. Neighbouring bytes differ by 37 or 38 modulo 256, so a row or level read
// from a slightly wrong offset does not match by accident.
std::vector<uint8_t> Bytes(size_t count, uint8_t seed)
{
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
  return bytes;
}

// BC1 blocks that use only indices whose colours every decoder agrees on: the two end points
// (channels 0 or full) and, in three-colour blocks, transparent black.
std::vector<uint8_t> Bc1Blocks(size_t blocks)
{
  std::vector<uint8_t> data;
  for (size_t b = 0; b < blocks; ++b)
  {
    // The order of the two end points selects the BC1 mode. Even blocks have c0 above c1 (0xF800
    // over 0x07FF) and use four colours; odd blocks have c0 below c1 and use three colours plus
    // transparent black.
    const bool threeColour = b % 2 == 1;
    const uint16_t c0 = threeColour ? 0x001F : 0xF800; // blue or red
    const uint16_t c1 = threeColour ? 0x07E0 : 0x07FF; // green or cyan
    data.insert(data.end(), {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8)});
    for (int row = 0; row < 4; ++row)
    {
      // Each row is one byte of four 2-bit indices with the first column in the lowest bits, and
      // the mask 0x55 clears the high bit of each. Block 0, row 0 gives 0x3B & 0x55 = 0x11:
      // indices 1, 0, 1, 0.
      uint8_t bits = static_cast<uint8_t>((0x3B * (b + row + 1)) & 0x55); // indices 0 and 1 only
      if (threeColour && row == 2)
        bits = 0xC4; // index 3 in the last column: transparent black
      data.push_back(bits);
    }
  }
  return data;
}

// Builds 16-byte blocks: two alpha end points, six bytes of 3-bit alpha indices, then eight bytes
// of colour. The end points are 200 + b and 20 + b in a byte, so from 56 blocks on the first one
// would wrap; the tests here use four at most.
std::vector<uint8_t> Bc3Blocks(size_t blocks)
{
  std::vector<uint8_t> data;
  const std::vector<uint8_t> colour = Bc1Blocks(blocks);
  for (size_t b = 0; b < blocks; ++b)
  {
    data.insert(data.end(), {uint8_t(200 + b), uint8_t(20 + b)});
    // Only the lowest bit of each 3-bit index may be set: indices 0 and 1.
    static constexpr uint8_t kLowBits[3] = {0x49, 0x92, 0x24};
    // The low bits of the 3-bit indices lie at bits 0, 3, 6, 9 and so on. Across bytes that makes
    // the masks 0x49, 0x92, 0x24, and the pattern repeats every three bytes, which hold eight
    // indices.
    for (int i = 0; i < 6; ++i)
      data.push_back(static_cast<uint8_t>((0x6D * (b + i + 1)) & kLowBits[i % 3]));
    // Colour blocks of BC3 always use four colours, so only the first (four-colour) pattern.
    data.insert(data.end(), colour.begin(), colour.begin() + 8);
  }
  return data;
}

// The top-left w x h of the tests' own decode of the block-aligned level.
std::vector<uint8_t> DecodeCropped(const std::vector<uint8_t>& blocks, int32_t type, uint32_t w, uint32_t h)
{
  // Rounds each side up to a multiple of 4, since blocks decode whole: 6 becomes 8 and 2 becomes
  // 4.
  const uint32_t aw = (w + 3) & ~3u, ah = (h + 3) & ~3u;
  std::vector<uint8_t> full(aw * ah * 4);
  GlTest_DecodeBC(full.data(), blocks.data(), type, aw, ah);
  std::vector<uint8_t> cropped(w * h * 4);
  // The source steps by the aligned width and the destination by the real one, which drops the
  // padding columns; stopping at h drops the padding rows.
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(&cropped[y * w * 4], &full[y * aw * 4], w * 4);
  return cropped;
}

// Fixture that keeps each handle it is given in m_handles and destroys them while the device still
// exists. Tests that reopen the device after making textures call DestroyHandles first, because
// the handles belong to the device that made them.
class GlTexture : public GlDeviceTest
{
protected:
  void TearDown() override
  {
    DestroyHandles();
    GlDeviceTest::TearDown();
  }

  // The host destroys its handles before the device goes.
  void DestroyHandles()
  {
    for (SGfxTextureHandle* handle : m_handles)
      m_record.VideoPlugin_DestroyTexture(handle);
    // Emptying the list lets a test call this itself and TearDown call it again without destroying
    // a handle twice.
    m_handles.clear();
  }

  // Passes in a null handle, so a new texture is made, and expects success without a GL error. A
  // failure is recorded but does not stop the test, so the result may be null. Calls that should
  // be refused or that update a handle go to the record directly.
  SGfxTextureHandle* Create(const void* data, int32_t type, uint32_t w, uint32_t h, uint32_t levels, uint32_t flags)
  {
    SGfxTextureHandle* handle = nullptr;
    EXPECT_TRUE(m_record.VideoPlugin_CreateTexture(&handle, data, type, w, h, levels, flags));
    EXPECT_EQ(g_gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (handle)
      m_handles.push_back(handle);
    return handle;
  }

  // Reads one level back through the handle's GL name; w and h receive the size of that level as
  // GL reports it.
  std::vector<uint8_t> Level(SGfxTextureHandle* handle, int32_t level, uint32_t format, int32_t* w, int32_t* h)
  {
    return GlTest_ReadTexture(m_record.VideoPlugin_GetTextureId(handle), level, format, w, h);
  }

  std::vector<SGfxTextureHandle*> m_handles;
};

// Extensions the current test hides, shared with the filter below. Names must be lower case to
// match, and the set has to be filled before Reopen for the new device to be without them. The
// transparent comparison allows lookup by string_view without building a string.
std::set<std::string, std::less<>> s_hidden;
// Returns true for an extension that the device should treat as missing.
bool HideListed(std::string_view lowerName)
{
  return s_hidden.count(lowerName) != 0;
}

TEST_F(GlTexture, UncompressedLevelsReadBack)
{
  struct Case
  {
    std::string_view name;
    int32_t type;
    uint32_t w, h, levels;
  };
  // Widths that are not multiples of 4 bytes per row catch a missing unpack alignment.
  static constexpr Case kCases[] = {
      {"single channel 5x3, 3 levels", kTextureTypeR8, 5, 3, 3},
      {"single channel 16x16, 5 levels", kTextureTypeR8, 16, 16, 5},
      {"rgba 6x4, 2 levels", kTextureTypeRGBA8, 6, 4, 2},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    size_t total = 0;
    // The levels lie one after another without padding. For 5 x 3 with three levels that is 15 + 2
    // + 1 = 18 bytes.
    for (uint32_t l = 0; l < c.levels; ++l)
      total += GfxTex_LevelBytes(c.type, GfxTex_LevelExtent(c.w, l), GfxTex_LevelExtent(c.h, l));
    const std::vector<uint8_t> data = Bytes(total, 11);
    SGfxTextureHandle* handle = Create(data.data(), c.type, c.w, c.h, c.levels, 0);
    ASSERT_NE(handle, nullptr);
    size_t offset = 0;
    for (uint32_t l = 0; l < c.levels; ++l)
    {
      int32_t w = 0, h = 0;
      const auto seen = Level(handle, static_cast<int32_t>(l), c.type == kTextureTypeR8 ? GL_RED : GL_RGBA, &w, &h);
      EXPECT_EQ(static_cast<uint32_t>(w), GfxTex_LevelExtent(c.w, l));
      EXPECT_EQ(static_cast<uint32_t>(h), GfxTex_LevelExtent(c.h, l));
      // The expected slice is as long as what was read, and the offset advances by the same
      // amount, so a level of the wrong size also shifts the comparison of the levels after it.
      EXPECT_EQ(seen, std::vector<uint8_t>(data.begin() + offset, data.begin() + offset + seen.size())) << l;
      offset += seen.size();
    }
  }
}

TEST_F(GlTexture, CoverageBecomesRgbaWithoutTheTextShader)
{
  // Without GLSL programs there is no font program to read the raw field.
  if (!GlTest_HasCompatibilityDevice())
    GTEST_SKIP() << "this build has no device without GLSL programs (forceCompat is ignored)";
  // Reopening with true asks for the device without GLSL programs, and the next check makes sure
  // it really has no font program; otherwise the conversion would not be tested.
  ASSERT_TRUE(Reopen(true));
  ASSERT_FALSE(g_gfx.textProgramValid);
  const std::vector<uint8_t> coverage = {255, 240, 250, 235, 0,   245, 250, 255, 240, 255,
                                         0,   250, 250, 255, 240, 0,   255, 240, 250, 235};
  // 4x4 level 0 plus 2x2 level 1.
  SGfxTextureHandle* handle = Create(coverage.data(), kTextureTypeR8, 4, 4, 2, kTextureFlagCoverage);
  for (int32_t level = 0; level < 2; ++level)
  {
    int32_t w = 0, h = 0;
    const auto seen = Level(handle, level, GL_RGBA, &w, &h);
    // Level 1 starts after the 16 coverage bytes of level 0. Each of those bytes turns into four
    // RGBA bytes in the texture, hence the division by 4 below.
    const size_t first = level == 0 ? 0 : 16;
    for (size_t i = 0; i < seen.size() / 4; ++i)
    {
      uint8_t expected[4];
      GfxTex_CoverageToRgba(coverage[first + i], expected);
      EXPECT_EQ(std::memcmp(&seen[i * 4], expected, 4), 0) << level << ":" << i;
    }
  }
}

// The counterpart of the test above: with a font program present the bytes must arrive unchanged.
// A value such as 240 would show a conversion, which turns it into black with alpha 65.
TEST_F(GlTexture, CoverageStaysRawForTheFontProgram)
{
  ASSERT_TRUE(g_gfx.textProgramValid);
  const std::vector<uint8_t> coverage = {0, 40, 80, 120, 160, 200, 240, 255, 1, 2, 3, 4, 5, 6, 7, 8};
  SGfxTextureHandle* handle = Create(coverage.data(), kTextureTypeR8, 4, 4, 1, kTextureFlagCoverage);
  int32_t w = 0, h = 0;
  const auto seen = Level(handle, 0, GL_RED, &w, &h);
  EXPECT_EQ(seen, coverage);
}

// Uploads the same blocks once to a driver with S3TC and once with the extension hidden, and
// compares both with the tests' own decoder. Agreement with that one reference means the two paths
// also agree with each other.
TEST_F(GlTexture, BlockTexturesAgreeWithAndWithoutS3tc)
{
  struct Case
  {
    std::string_view name;
    int32_t type;
    uint32_t w, h;
  };
  // 6 x 6 decodes to 8 x 8 and 2 x 2 to 4 x 4: the CPU path must take the top-left corner.
  static constexpr Case kCases[] = {
      {"bc1 8x8", kTextureTypeBC1, 8, 8}, {"bc1 6x6", kTextureTypeBC1, 6, 6}, {"bc1 2x2", kTextureTypeBC1, 2, 2},
      {"bc3 8x4", kTextureTypeBC3, 8, 4}, {"bc3 6x6", kTextureTypeBC3, 6, 6},
  };
  GfxVideo_SetExtensionFilter(HideListed);
  for (bool s3tc : {true, false})
  {
    s_hidden.clear();
    if (!s3tc)
      s_hidden.insert("gl_ext_texture_compression_s3tc");
    ASSERT_TRUE(Reopen());
    // Stops the test if the device did not take the intended path, since otherwise both passes
    // could exercise the same one and still succeed.
    ASSERT_EQ(g_gfx.caps.s3tc, s3tc);
    for (const Case& c : kCases)
    {
      SCOPED_TRACE(std::string(c.name) + (s3tc ? " s3tc" : " decoded"));
      // Partial blocks count as whole ones: 6 x 6 needs 2 x 2 = 4 blocks and 2 x 2 needs one.
      const size_t blocks = ((c.w + 3) / 4) * ((c.h + 3) / 4);
      const auto data = c.type == kTextureTypeBC1 ? Bc1Blocks(blocks) : Bc3Blocks(blocks);
      SGfxTextureHandle* handle = Create(data.data(), c.type, c.w, c.h, 1, kTextureFlagNearest);
      int32_t w = 0, h = 0;
      EXPECT_EQ(Level(handle, 0, GL_RGBA, &w, &h), DecodeCropped(data, c.type, c.w, c.h));
    }
    // The handles must go before the next pass reopens the device.
    DestroyHandles();
  }
}

// Null data still has to allocate each level. Only the widths are checked, because the contents of
// such storage are undefined in GL. The second level, 4 x 2, is also smaller than one block in
// height.
TEST_F(GlTexture, NoDataGivesStorageOnly)
{
  GfxVideo_SetExtensionFilter(HideListed);
  for (bool s3tc : {true, false})
  {
    SCOPED_TRACE(s3tc ? "s3tc" : "decoded");
    s_hidden.clear();
    if (!s3tc)
      s_hidden.insert("gl_ext_texture_compression_s3tc");
    ASSERT_TRUE(Reopen());
    for (int32_t type : {kTextureTypeR8, kTextureTypeRGBA8, kTextureTypeBC1, kTextureTypeBC3})
    {
      SGfxTextureHandle* handle = Create(nullptr, type, 8, 4, 2, 0);
      ASSERT_NE(handle, nullptr);
      const uint32_t name = m_record.VideoPlugin_GetTextureId(handle);
      EXPECT_EQ(GlTest_TextureLevelWidth(name, 0), 8) << type;
      EXPECT_EQ(GlTest_TextureLevelWidth(name, 1), 4) << type;
    }
    DestroyHandles();
  }
}

// An unknown type is not an error to the caller: creation succeeds, the handle has a GL name, and
// Create sees no GL error.
TEST_F(GlTexture, UnknownTypeGivesAnEmptyTexture)
{
  const std::vector<uint8_t> data(64, 0xAA);
  SGfxTextureHandle* handle = Create(data.data(), 9, 4, 4, 1, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(m_record.VideoPlugin_GetTextureId(handle), 0u);
}

TEST_F(GlTexture, WithoutNpotRgbaIsStretchedAndOthersRefused)
{
  GfxVideo_SetExtensionFilter(HideListed);
  s_hidden = {"gl_arb_texture_non_power_of_two"};
  ASSERT_TRUE(Reopen());
  // Twice the size of level 0, which is more than the three levels need: 240,000 + 60,000 + 15,000
  // bytes. Reading the whole chain would therefore stay inside the buffer.
  const std::vector<uint8_t> rgba = Bytes(300 * 200 * 4 * 2, 3);
  SGfxTextureHandle* handle = Create(rgba.data(), kTextureTypeRGBA8, 300, 200, 3, 0);
  ASSERT_NE(handle, nullptr);
  int32_t w = 0, h = 0;
  const auto seen = Level(handle, 0, GL_RGBA, &w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
  std::vector<uint8_t> expected(512 * 256 * 4);
  // The expected image comes from the same resize function that has its own test, so this checks
  // that the upload goes through it with the right sizes, not how it samples.
  GfxVideo_ResizeImage(expected.data(), 512, 256, rgba.data(), 300, 200);
  EXPECT_EQ(seen, expected);
  // One level whatever levels was given.
  EXPECT_EQ(GlTest_TextureLevelWidth(m_record.VideoPlugin_GetTextureId(handle), 1), 0);
  SGfxTextureHandle* refused = nullptr;
  // A single channel texture has no stretching path, so the call must fail and leave the handle
  // null. It is made directly because Create expects success.
  EXPECT_FALSE(m_record.VideoPlugin_CreateTexture(&refused, rgba.data(), kTextureTypeR8, 300, 200, 1, 0));
  EXPECT_EQ(refused, nullptr);
}

TEST_F(GlTexture, LevelsBeyondTheMaximumSizeAreSkipped)
{
  // Lowers the limit the device works with, so that skipping can be seen with small textures on
  // any driver.
  g_gfx.maxTextureSize = 64;
  // 128 x 128 with 8 levels: every texel of level i holds the value i.
  std::vector<uint8_t> data;
  // The shift goes no further than 128 >> 7 = 1, so eight levels are the full chain and no level
  // is empty.
  for (uint32_t level = 0; level < 8; ++level)
    data.insert(data.end(), GfxTex_LevelBytes(kTextureTypeR8, 128 >> level, 128 >> level), uint8_t(level));
  SGfxTextureHandle* handle = Create(data.data(), kTextureTypeR8, 128, 128, 8, 0);
  for (int32_t glLevel = 0; glLevel < 7; ++glLevel)
  {
    int32_t w = 0, h = 0;
    const auto seen = Level(handle, glLevel, GL_RED, &w, &h);
    EXPECT_EQ(w, 64 >> glLevel);
    // Source level 0 is skipped, so GL level 0 is 64 wide and holds the value 1, GL level 1 holds
    // 2, and so on to the seventh level. A wrong start offset in the data would show up as a wrong
    // value.
    EXPECT_EQ(seen, std::vector<uint8_t>(seen.size(), uint8_t(glLevel + 1)));
  }
}

// With one level there is nothing smaller to fall back to, so the texture is refused, the handle
// stays null and exactly one line is logged.
TEST_F(GlTexture, OversizedSingleLevelIsRefused)
{
  g_gfx.maxTextureSize = 64;
  const std::vector<uint8_t> data(128 * 128, 1);
  SGfxTextureHandle* handle = nullptr;
  EXPECT_FALSE(m_record.VideoPlugin_CreateTexture(&handle, data.data(), kTextureTypeR8, 128, 128, 1, 0));
  EXPECT_EQ(handle, nullptr);
  const auto log = GlTest_TakeLog();
  ASSERT_EQ(log.size(), 1u);
  // A reverse search limited to position 0 is a prefix test: the line must begin with "1:".
  EXPECT_EQ(log[0].rfind("1:", 0), 0u);
}

TEST_F(GlTexture, UpdateReusesTheHandleAndName)
{
  const std::vector<uint8_t> first(16 * 4, 1), second(16 * 4, 2);
  SGfxTextureHandle* handle = Create(first.data(), kTextureTypeRGBA8, 4, 4, 1, 0);
  const uint32_t name = m_record.VideoPlugin_GetTextureId(handle);
  // The handle argument is both input and output. A copy is passed so that the test can tell
  // whether the call replaced it.
  SGfxTextureHandle* same = handle;
  ASSERT_TRUE(m_record.VideoPlugin_CreateTexture(&same, second.data(), kTextureTypeRGBA8, 4, 4, 1, kTextureFlagUpdate));
  EXPECT_EQ(same, handle);
  EXPECT_EQ(m_record.VideoPlugin_GetTextureId(same), name);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Level(handle, 0, GL_RGBA, &w, &h), second);
  // Without the update flag the given handle is left alone and a new one is made.
  SGfxTextureHandle* other = handle;
  ASSERT_TRUE(m_record.VideoPlugin_CreateTexture(&other, first.data(), kTextureTypeRGBA8, 4, 4, 1, 0));
  // Made without Create, so it has to be added by hand to be destroyed. The updated handle is not
  // added, since it is the one already in the list.
  m_handles.push_back(other);
  EXPECT_NE(other, handle);
  EXPECT_NE(m_record.VideoPlugin_GetTextureId(other), name);
}

// Each row creates a texture with its flags and reads the sampling state back from GL. Mipmap
// filters are expected only when there is more than one level or mipmaps are generated, and the
// same wrap mode applies to both axes.
TEST_F(GlTexture, SamplerParametersFromFlags)
{
  struct Case
  {
    std::string_view name;
    uint32_t flags, levels;
    bool forceCompat;
    GLint wrap, minFilter, magFilter;
    float lodBias;
  };
  static constexpr Case kCases[] = {
      {"default", 0, 1, false, GL_CLAMP, GL_LINEAR, GL_LINEAR, 0.0f},
      {"repeat", kTextureFlagRepeat, 1, false, GL_REPEAT, GL_LINEAR, GL_LINEAR, 0.0f},
      {"clamp to edge", kTextureFlagClampToEdge, 1, false, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR, 0.0f},
      {"clamp to border", kTextureFlagClampToBorder, 1, false, GL_CLAMP_TO_BORDER, GL_LINEAR, GL_LINEAR, 0.0f},
      {"clamp to edge without shaders", kTextureFlagClampToEdge, 1, true, GL_CLAMP, GL_LINEAR, GL_LINEAR, 0.0f},
      {"nearest", kTextureFlagNearest, 1, false, GL_CLAMP, GL_NEAREST, GL_NEAREST, 0.0f},
      {"nearest mipmapped", kTextureFlagNearest, 2, false, GL_CLAMP, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0.0f},
      {"linear mipmapped", 0, 2, false, GL_CLAMP, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 0.0f},
      {"lod bias", kTextureFlagLodBias, 2, false, GL_CLAMP, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, -0.5f},
      {"lod bias needs mipmaps", kTextureFlagLodBias, 1, false, GL_CLAMP, GL_LINEAR, GL_LINEAR, 0.0f},
      {"generated mipmaps", kTextureFlagGenerateMips, 1, false, GL_CLAMP, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 0.0f},
      {"no generated mipmaps without targets", kTextureFlagGenerateMips, 1, true, GL_CLAMP, GL_LINEAR, GL_LINEAR, 0.0f},
  };
  // 512 bytes cover the largest case, 8 x 8 and 4 x 4 RGBA, which takes 256 + 64 = 320.
  const std::vector<uint8_t> data(8 * 8 * 4 * 2, 0x80);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // The rows without shaders need the compatibility device, which not every build has.
    if (c.forceCompat && !GlTest_HasCompatibilityDevice())
      continue;
    // Reopens only when the current device is of the other kind, so consecutive rows share one. A
    // device without shaders counts as the compatibility device.
    if (c.forceCompat != !g_gfx.caps.shaders)
    {
      DestroyHandles();
      ASSERT_TRUE(Reopen(c.forceCompat));
    }
    SGfxTextureHandle* handle = Create(data.data(), kTextureTypeRGBA8, 8, 8, c.levels, c.flags);
    const SGlTestSampling seen = GlTest_TextureSampling(m_record.VideoPlugin_GetTextureId(handle));
    EXPECT_EQ(seen.wrapS, c.wrap);
    EXPECT_EQ(seen.wrapT, c.wrap);
    EXPECT_EQ(seen.minFilter, c.minFilter);
    EXPECT_EQ(seen.magFilter, c.magFilter);
    // An exact comparison is fine here, since 0 and -0.5 have exact float representations.
    EXPECT_EQ(seen.lodBias, c.lodBias);
  }
}

TEST_F(GlTexture, RenderTargetHandles)
{
  struct Case
  {
    std::string_view name;
    int32_t kind;
    bool made;
  };
  static constexpr Case kCases[] = {
      {"single channel", kRenderTargetR8, true}, {"srgb", kRenderTargetRGBA8Srgb, true}, {"unknown kind", 2, false}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SGfxTextureHandle* handle = nullptr;
    EXPECT_EQ(m_record.VideoPlugin_CreateRenderTarget(&handle, c.kind, 32, 16), c.made);
    if (!c.made)
    {
      EXPECT_EQ(handle, nullptr);
      continue;
    }
    ASSERT_NE(handle, nullptr);
    // Render targets are released through the same call as textures, so the fixture can own them
    // in the same list.
    m_handles.push_back(handle);
    EXPECT_EQ(m_record.VideoPlugin_GetTextureId(handle), handle->target->m_colourTexture);
    EXPECT_NE(handle->target->m_colourTexture, 0u);
    EXPECT_EQ(handle->target->m_srgb, c.kind == kRenderTargetRGBA8Srgb);
  }
  // A null handle is valid input to both calls: its GL name is 0 and destroying it does nothing
  // that the test could trip over.
  EXPECT_EQ(m_record.VideoPlugin_GetTextureId(nullptr), 0u);
  m_record.VideoPlugin_DestroyTexture(nullptr);
}

// Hiding the uniform buffer extension alone must be enough to refuse a target; the call returns
// false and does not touch the handle.
TEST_F(GlTexture, NoRenderTargetsWithoutUniformBuffers)
{
  GfxVideo_SetExtensionFilter(HideListed);
  s_hidden = {"gl_arb_uniform_buffer_object"};
  ASSERT_TRUE(Reopen());
  SGfxTextureHandle* handle = nullptr;
  EXPECT_FALSE(m_record.VideoPlugin_CreateRenderTarget(&handle, kRenderTargetR8, 32, 16));
  EXPECT_EQ(handle, nullptr);
}
} // namespace
