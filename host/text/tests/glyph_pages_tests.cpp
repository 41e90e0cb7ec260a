// Glyph pages and the button atlas on the recording video plug-in: texture types and flags, the
// controller glyph grid, release and upload again, and life without a video plug-in.
#include "host/text/glyph_pages.h"
#include "host/text/text_system.h"

#include "base/utf.h"
#include "host/core/log.h"
#include "host/media/image_codec.h"
#include "testing/fake_host/fake_host.h"
#include "testing/fake_video/fake_video.h"
#include "testing/plugin_loading/test_plugin.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Builds text systems on a fake video plug-in that records its calls, then compares the recorded
// calls, the live texture count and the system's own fields. Data runs from a strings file written
// once per suite and an atlas stream compressed in memory, through the constructor, into textures.
// The system reaches the plug-in through a plain function pointer, which cannot capture the
// fixture, so the current record sits in this file-level pointer. SetUp must set it before a
// system is made, and TearDown clears it before the plug-in goes.
const SZorvanePluginRecord* s_video = nullptr;

const SZorvanePluginRecord* GetVideo()
{
  return s_video;
}

// A 16 x 16 RGBA8 texture image with 5 levels, as a zlib stream.
std::vector<uint8_t> MakeAtlasStream(uint32_t format)
{
  // Five levels take 16 x 16 down to 1 x 1: 16, 8, 4, 2, 1.
  SZorvTexHeader h{kZorvTexMagic, kZorvTexVersion, format, 16, 16, 5, 0, 0};
  // The size is computed for format 2 whatever `format` says, so a stream with an unknown format
  // still has a complete image behind its header.
  h.dataBytes = uint32_t(ZorvTex_DataSize(2, 16, 16, 5));
  std::vector<uint8_t> image(sizeof(h) + h.dataBytes, 0x80);
  std::memcpy(image.data(), &h, sizeof(h));
  // compressBound gives the worst case, so the output cannot run out of room. compress2 then
  // overwrites `size` with the length really used, and the vector is cut to it.
  uLongf size = compressBound(uLong(image.size()));
  std::vector<uint8_t> stream(size);
  compress2(stream.data(), &size, image.data(), uLong(image.size()), 9);
  stream.resize(size);
  return stream;
}

class GlyphPagesTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // One build of the cache serves every test: the folder outlives each of them.
    s_dir = fs::temp_directory_path() / ("zorv_glyphpages_" + std::to_string(getpid()));
    fs::create_directories(s_dir / "Strings");
    // The byte order mark and the text are written as raw memory, so both have the machine's byte
    // order. The byte count is twice the unit count. The temporary stream closes at the end of the
    // statement, so the file is complete before a system reads it.
    std::u16string text = u"\uFEFFLOC_SETTING_FONT \"DejaVu Sans\"\nSTR_A \"Pages\"\n";
    std::ofstream(s_dir / "Strings" / "strings_en.txt", std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }
  void SetUp() override
  {
    Log_SetConsoleSink([](int32_t, const char*, const char*) {});
    m_plugin = TestPlugin_Load(kFakeVideoPluginName, FakeHost_GetApi());
    // A fatal failure in SetUp skips the test body, but TearDown still runs.
    ASSERT_TRUE(m_plugin->IsLoaded()) << m_plugin->error;
    m_control = TestPlugin_GetExtension<SFakeVideoControl>(*m_plugin, kFakeVideoControlName);
    ASSERT_NE(m_control, nullptr);
    // Points into m_plugin, so it holds only while that object lives.
    s_video = &m_plugin->record;
    m_atlasStream = MakeAtlasStream(2);
    m_atlas = {"buttons.zorvtex", m_atlasStream.data(), m_atlasStream.size(), 0};
  }
  void TearDown() override
  {
    // TearDown runs before the fixture's members are destroyed, so the pointer is cleared while
    // the record still exists.
    s_video = nullptr;
    Log_SetConsoleSink(nullptr);
  }
  // The system gets a pointer to m_atlas, so the fixture must outlive it. As a local of the test
  // body it dies before TearDown, while GetVideo still returns the plug-in to release textures
  // through.
  std::unique_ptr<CZorvaneTextSystem> Make(bool withVideo = true)
  {
    STextSysEnv env;
    env.getVideo = withVideo ? GetVideo : nullptr;
    env.buttonAtlas = &m_atlas;
    return std::make_unique<CZorvaneTextSystem>(Utf_ToUtf16(s_dir.string() + "/"), u"Strings/strings_en.txt", u"", env);
  }
  // Returns copies in recorded order, so a list stays valid after ClearCalls.
  std::vector<std::string> Calls(const char* prefix) const
  {
    std::vector<std::string> calls;
    for (uint32_t i = 0; i < m_control->GetCallCount(); ++i)
      if (std::strncmp(m_control->GetCall(i), prefix, std::strlen(prefix)) == 0)
        calls.emplace_back(m_control->GetCall(i));
    return calls;
  }
  static fs::path s_dir;
  std::unique_ptr<STestPlugin> m_plugin;
  const SFakeVideoControl* m_control = nullptr;
  std::vector<uint8_t> m_atlasStream;
  // Refers to the bytes of m_atlasStream; whoever replaces the stream must set pointer and size
  // again.
  SEmbeddedFile m_atlas{};
};

fs::path GlyphPagesTest::s_dir;

TEST_F(GlyphPagesTest, PagesAndAtlasTexturesWithTheirTypesAndFlags)
{
  auto text = Make();
  ASSERT_TRUE(text->m_fontData);
  uint32_t pages = TextSys_GetPageCount(*text);
  ASSERT_EQ(pages, 1u);
  std::vector<std::string> created = Calls("VideoPlugin_CreateTexture");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0], "VideoPlugin_CreateTexture type=1 16x16 levels=5 flags=16"); // the atlas first
  // 1024 down to 1 takes 11 levels. Creation order is not list order: the atlas is created first
  // but stands last, after the page.
  EXPECT_EQ(created[1], "VideoPlugin_CreateTexture type=0 1024x1024 levels=11 flags=17");
  ASSERT_TRUE(text->m_glyphTextures);
  ASSERT_EQ(text->m_glyphTextures->size(), 2u);
  EXPECT_NE((*text->m_glyphTextures)[0], nullptr);
  EXPECT_NE((*text->m_glyphTextures)[1], nullptr);
  EXPECT_EQ(text->m_atlasTextureCount, 1u);
  EXPECT_EQ(m_control->GetLiveTextureCount(), 2);
  text.reset();
  EXPECT_EQ(m_control->GetLiveTextureCount(), 0);
}

TEST_F(GlyphPagesTest, ControllerGlyphGrid)
{
  auto text = Make();
  ASSERT_EQ(text->m_controllerGlyphs.size(), 26u);
  float line = 0;
  // The header keeps the line height as a float at byte 60; a button is a square of that size.
  // memcpy reads it without needing aligned data.
  std::memcpy(&line, text->m_fontData->data() + 60, 4);
  struct Case
  {
    uint32_t n;
    float u0, v0;
  };
  // Eight cells to a row, each 1/8 of the atlas wide and high. For 25: column 25 % 8 = 1 gives
  // 0.125, row 25 / 8 = 3 gives 0.375. 7 and 8 check the step to the next row, 25 the last glyph.
  static constexpr Case kCases[] = {{0, 0, 0}, {7, 0.875f, 0}, {8, 0, 0.125f}, {24, 0, 0.375f}, {25, 0.125f, 0.375f}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.n);
    const SControllerGlyph& g = text->m_controllerGlyphs[c.n];
    EXPECT_EQ(g.textureIndex, 1u); // the position after the one page
    EXPECT_FLOAT_EQ(g.u0, c.u0);
    EXPECT_FLOAT_EQ(g.v0, c.v0);
    EXPECT_FLOAT_EQ(g.u1, c.u0 + 0.125f);
    EXPECT_FLOAT_EQ(g.v1, c.v0 + 0.125f);
    EXPECT_FLOAT_EQ(g.width, line);
    EXPECT_FLOAT_EQ(g.height, line);
    EXPECT_FLOAT_EQ(g.offsetX, 0.0f);
    EXPECT_FLOAT_EQ(g.offsetY, -0.75f * line);
  }
}

TEST_F(GlyphPagesTest, ReleaseThenUploadMakesNewTexturesAtTheSamePositions)
{
  auto text = Make();
  TextSys_ReleaseGlyphPages(*text);
  EXPECT_EQ(m_control->GetLiveTextureCount(), 0);
  EXPECT_FALSE(text->m_glyphTextures);
  EXPECT_TRUE(text->m_controllerGlyphs.empty());
  EXPECT_EQ(text->m_atlasTextureCount, 0u);
  TextSys_ReleaseGlyphPages(*text); // twice is harmless
  // Without this the two creations from the constructor would be counted too, giving 4.
  m_control->ClearCalls();
  TextSys_UploadGlyphPages(*text);
  EXPECT_EQ(Calls("VideoPlugin_CreateTexture").size(), 2u);
  EXPECT_EQ(m_control->GetLiveTextureCount(), 2);
  EXPECT_EQ(text->m_controllerGlyphs.size(), 26u);
}

// The texture list keeps its length with null entries, so texture indices mean the same with or
// without video. Buttons have nothing to draw from, so their list stays empty.
TEST_F(GlyphPagesTest, WithoutVideoTextStillHasItsFontButNoTextures)
{
  auto text = Make(false);
  ASSERT_TRUE(text->m_fontData && text->m_glyphIndex);
  ASSERT_TRUE(text->m_glyphTextures);
  ASSERT_EQ(text->m_glyphTextures->size(), 2u); // the page, then the atlas slot
  EXPECT_EQ((*text->m_glyphTextures)[0], nullptr);
  EXPECT_EQ((*text->m_glyphTextures)[1], nullptr);
  EXPECT_TRUE(text->m_controllerGlyphs.empty());
  EXPECT_TRUE(Calls("VideoPlugin_").empty());
}

TEST_F(GlyphPagesTest, AtlasOfAnUnknownFormatOrDamagedStreamMakesNoAtlas)
{
  m_atlasStream = MakeAtlasStream(7);
  // The new stream has its own buffer, so the pointer is renewed, and this comes before Make
  // because the constructor already uploads.
  m_atlas = {"buttons.zorvtex", m_atlasStream.data(), m_atlasStream.size(), 0};
  auto text = Make();
  EXPECT_EQ(text->m_atlasTextureCount, 0u);
  EXPECT_TRUE(text->m_controllerGlyphs.empty());
  EXPECT_EQ(Calls("VideoPlugin_CreateTexture").size(), 1u);
  ASSERT_TRUE(text->m_glyphTextures);
  ASSERT_EQ(text->m_glyphTextures->size(), 2u); // the atlas slot stays, empty
  EXPECT_EQ((*text->m_glyphTextures)[1], nullptr);
  // The old system goes first, since it still points to the atlas record that changes next.
  text.reset();
  // Not a zlib stream: 0x55 names compression method 5 where zlib requires 8, so the header is
  // refused.
  m_atlasStream.assign(40, 0x55);
  m_atlas = {"buttons.zorvtex", m_atlasStream.data(), m_atlasStream.size(), 0};
  text = Make();
  EXPECT_EQ(text->m_atlasTextureCount, 0u);
}

TEST_F(GlyphPagesTest, ReleaseWithoutFontDataTouchesNothing)
{
  CZorvaneTextSystem empty;
  // With video available, the missing font data alone must be what stops both calls.
  empty.m_env.getVideo = GetVideo;
  TextSys_ReleaseGlyphPages(empty);
  TextSys_UploadGlyphPages(empty);
  EXPECT_TRUE(Calls("VideoPlugin_").empty());
  EXPECT_EQ(TextSys_GetPageCount(empty), 0u);
}

} // namespace
