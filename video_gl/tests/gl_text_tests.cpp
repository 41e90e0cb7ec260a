// The text system drawn by the real GL renderer on the offscreen window and read back: the line is
// legible (an OCR engine reads it exactly), its ink lies where measuring says, a button picture
// shows the atlas, and a device restart gives the same picture.
#include "video_gl/tests/gl_test_support.h"
#include "video_gl/tests/gl_text_support.h"

#include "base/utf.h"
#include "host/text/font_cache.h"
#include "host/text/glyph_pages.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"
#include "video_gl/gl_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr char16_t kLine[] = u"THE QUICK BROWN FOX 0123456789";
constexpr float kScale = 2.0f;
constexpr float kPenX = 20.0f;
constexpr float kPenY = 100.0f;
constexpr float kWhite[4] = {1, 1, 1, 1};

struct SInkBox
{
  int32_t minX = kTestWindowW, minY = kTestWindowH, maxX = -1, maxY = -1;
};

// Pixels with any visible ink (the outline's soft edge included, as the measured black box is),
// as the box of their edges (max is exclusive).
SInkBox InkBox(const std::vector<uint8_t>& rgba)
{
  SInkBox box;
  for (int32_t y = 0; y < kTestWindowH; ++y)
    for (int32_t x = 0; x < kTestWindowW; ++x)
      if (rgba[(size_t(y) * kTestWindowW + size_t(x)) * 4 + 1] > 16)
      {
        box.minX = std::min(box.minX, x);
        box.minY = std::min(box.minY, y);
        box.maxX = std::max(box.maxX, x + 1);
        box.maxY = std::max(box.maxY, y + 1);
      }
  return box;
}

class GlText : public GlDeviceTest
{
protected:
  static void SetUpTestSuite() { s_dir = GlTest_MakeStringsFolder("zorv_gl_text_", ZORV_TEST_STRINGS_FILE); }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  void SetUp() override
  {
    GlDeviceTest::SetUp();
    m_text = GlTest_MakeTextSystem(s_dir, &m_record, true);
    ASSERT_TRUE(m_text->m_fontData);
    ASSERT_TRUE(m_text->m_glyphTextures);
  }

  void TearDown() override
  {
    GlTest_ReleaseTextSystem(m_text); // its textures go while the device still exists
    GfxHost_SetApi(&GlTest_Host());
    GlDeviceTest::TearDown();
  }

  // Draws `text` white on black from the pen and reads the whole window back.
  std::vector<uint8_t> Draw(const char16_t* text)
  {
    m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    g_gl.glClearColor(0, 0, 0, 1);
    g_gl.glClear(GL_COLOR_BUFFER_BIT);
    m_record.VideoPlugin_BeginUIPass(m_text->m_glyphTextures->data(), int32_t(TextSys_GetPageCount(*m_text)),
                                     TextSys_GetEdgeScale(*m_text));
    uint32_t count = 0;
    const SDrawChar* records =
        TextSys_LayoutText(*m_text, &count, text, kWhite, 0, 0, kPenX, kPenY, kScale, 1.0f, 0.0f, 0.0f);
    EXPECT_GT(count, 0u);
    if (records != nullptr)
    {
      m_lastRecords.assign(records, records + count);
      m_record.VideoPlugin_DrawSpriteList(records, count);
    }
    std::vector<uint8_t> pixels = GlTest_ReadPixels(0, 0, kTestWindowW, kTestWindowH, kTestWindowH);
    m_record.VideoPlugin_EndUIPass();
    return pixels;
  }

  static fs::path s_dir;
  std::unique_ptr<CZorvaneTextSystem> m_text;
  std::vector<SDrawChar> m_lastRecords;
};

fs::path GlText::s_dir;

TEST_F(GlText, InkLiesInsideTheMeasuredBox)
{
  for (const char16_t* text : {kLine, u"9", u"O", u"T", u"il", u"gjy"})
  {
    SCOPED_TRACE(Utf_ToUtf8(text));
    const std::vector<uint8_t> pixels = Draw(text);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    ASSERT_EQ(TextSys_MeasureText(*m_text, &minX, &minY, &maxX, &maxY, text, true, kScale, 1.0f, 0.0f, 0.0f), 1);
    const SInkBox ink = InkBox(pixels);
    ASSERT_LT(ink.maxX, kTestWindowW) << "the line must fit the window";
    // The frame's UI scale is 1, so the measured box maps to pixels as it is. Ink outside the box
    // (past its soft edge) is a placement fault. Inwards the box may pass the ink: black boxes are
    // whole texels rounded outwards, and curves end at the renderer's soft edge; a line drawn at a
    // wrong scale or place misses by far more than this.
    SFontCacheHeader h;
    std::memcpy(&h, m_text->m_fontData->data(), sizeof(h));
    const double slack = 2.0 + 2.0 * double(h.texelScale * kScale);
    struct Side
    {
      const char* name;
      double inkOutward; // how far the ink passes the measured edge
    };
    const Side sides[] = {
        {"left", kPenX + minX - ink.minX},
        {"top", kPenY + minY - ink.minY},
        {"right", ink.maxX - (kPenX + maxX)},
        {"bottom", ink.maxY - (kPenY + maxY)},
    };
    for (const Side& side : sides)
    {
      EXPECT_LE(side.inkOutward, 1.0) << side.name;
      EXPECT_GE(side.inkOutward, -slack) << side.name;
    }
  }
}

TEST_F(GlText, AnOcrEngineReadsTheLineExactly)
{
  int status = 0;
  GlTest_RunCommand("tesseract --version 2>/dev/null", &status);
  if (status != 0)
    GTEST_SKIP() << "tesseract is not installed (tesseract-ocr, tesseract-ocr-eng)";
  const std::vector<uint8_t> pixels = Draw(kLine);
  const SInkBox ink = InkBox(pixels);
  ASSERT_GT(ink.maxX, ink.minX);
  // Dark text on a light margin is what the engine reads best.
  const int32_t margin = 24;
  const int32_t x0 = std::max(ink.minX - margin, 0), x1 = std::min(ink.maxX + margin, kTestWindowW);
  const int32_t y0 = std::max(ink.minY - margin, 0), y1 = std::min(ink.maxY + margin, kTestWindowH);
  const fs::path image = s_dir / "line.pgm";
  {
    std::ofstream out(image, std::ios::binary);
    out << "P5\n" << (x1 - x0) << " " << (y1 - y0) << "\n255\n";
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x)
        out.put(char(255 - pixels[(size_t(y) * kTestWindowW + size_t(x)) * 4 + 1]));
  }
  std::string read = GlTest_RunCommand("tesseract '" + image.string() + "' stdout --psm 7 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  while (!read.empty() && (read.back() == '\n' || read.back() == ' ' || read.back() == '\f'))
    read.pop_back();
  EXPECT_EQ(read, "THE QUICK BROWN FOX 0123456789");
}

TEST_F(GlText, AButtonGlyphDrawsAtlasPixels)
{
  const std::vector<uint8_t> pixels = Draw(u"***(cglyph=0)*");
  ASSERT_EQ(m_lastRecords.size(), 1u);
  const SDrawChar& r = m_lastRecords[0];
  EXPECT_EQ(r.textureIndex, int32_t(TextSys_GetPageCount(*m_text)));
  // Left of the letter inside the round face: the face's green, not white, black or the letter.
  const int32_t x = int32_t(r.x + r.w * 0.27f);
  const int32_t y = int32_t(r.y + r.h * 0.5f);
  const uint8_t* p = &pixels[(size_t(y) * kTestWindowW + size_t(x)) * 4];
  EXPECT_GT(int(p[1]), int(p[0]) + 60) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
  EXPECT_GT(int(p[1]), int(p[2]) + 60) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
}

TEST_F(GlText, TheLineIsTheSameAfterADeviceRestart)
{
  const std::vector<uint8_t> before = Draw(kLine);
  TextSys_ReleaseGlyphPages(*m_text);
  ASSERT_TRUE(Reopen());
  TextSys_UploadGlyphPages(*m_text);
  const std::vector<uint8_t> after = Draw(kLine);
  EXPECT_GT(InkBox(before).maxX, 0);
  EXPECT_TRUE(before == after);
}

} // namespace
