// The front end drawn by the real GL renderer on the offscreen window and read back: a dialog over
// three notices sits centred with its outline on the rows it was drawn at, and an OCR engine reads
// the dialog's text.
#include "video_gl/tests/gl_test_support.h"

#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/text/glyph_pages.h"
#include "host/text/text_system.h"
#include "video_gl/gl_host.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{
constexpr char16_t kDialogText[] = u"LOAD THE SAVED GAME";

const SZorvanePluginRecord* s_video = nullptr;
decltype(SZorvanePluginRecord::VideoPlugin_DrawPolyline) s_realPolyline = nullptr;
std::vector<std::array<float, 4>> s_rects; // x0, y0, x1, y1 of each five-point outline drawn

const SZorvanePluginRecord* GetVideo()
{
  return s_video;
}

// Notes each closed five-point outline (a framed rectangle) and draws it.
void SpyPolyline(const float (*points)[3], uint32_t count, const float* colour, const float* colour2, float width,
                 float coreWidth, float edgeSharpness, float fadeLength)
{
  if (count == 5)
    s_rects.push_back({points[0][0], points[0][1], points[2][0], points[2][1]});
  s_realPolyline(points, count, colour, colour2, width, coreWidth, edgeSharpness, fadeLength);
}

class GlFrontEnd : public GlDeviceTest
{
protected:
  static void SetUpTestSuite()
  {
    s_dir = fs::temp_directory_path() / ("zorv_gl_frontend_" + std::to_string(getpid()));
    fs::create_directories(s_dir / "Strings");
    fs::copy_file(ZORV_TEST_STRINGS_FILE, s_dir / "Strings" / "strings_en.txt", fs::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  void SetUp() override
  {
    GlDeviceTest::SetUp();
    s_realPolyline = m_record.VideoPlugin_DrawPolyline;
    m_record.VideoPlugin_DrawPolyline = SpyPolyline;
    s_video = &m_record;
    s_rects.clear();
    STextSysEnv env;
    env.getVideo = GetVideo;
    env.buttonAtlas = TextSys_BuiltInButtonAtlas();
    m_text =
        std::make_unique<CZorvaneTextSystem>(Utf_ToUtf16(s_dir.string() + "/"), u"Strings/strings_en.txt", u"", env);
    ASSERT_TRUE(m_text->m_glyphTextures);
    SFrontEndHostHooks hooks;
    hooks.getVideo = GetVideo;
    hooks.now = [] { return 5000.0; };
    hooks.programFolder = [] { return u"/nonexistent-zorv-folder/"; };
    FrontEnd_SetHostHooks(hooks);
    m_fe = std::make_unique<CZorvaneFrontEnd>(m_text.get());
  }

  void TearDown() override
  {
    m_fe.reset(); // textures go while the device still exists
    m_text.reset();
    FrontEnd_SetHostHooks({});
    s_video = nullptr;
    GfxHost_SetApi(&GlTest_Host());
    GlDeviceTest::TearDown();
  }

  // One front-end frame on black, read back before the present.
  std::vector<uint8_t> DrawFrame()
  {
    m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    g_gl.glClearColor(0, 0, 0, 1);
    g_gl.glClear(GL_COLOR_BUFFER_BIT);
    m_record.VideoPlugin_BeginUIPass(m_text->m_glyphTextures->data(), int32_t(TextSys_GetPageCount(*m_text)),
                                     TextSys_GetEdgeScale(*m_text));
    FrontEnd_Frame(*m_fe, &m_record, m_text.get(), 5000.0);
    std::vector<uint8_t> pixels = GlTest_ReadPixels(0, 0, kTestWindowW, kTestWindowH, kTestWindowH);
    m_record.VideoPlugin_EndUIPass();
    return pixels;
  }

  static fs::path s_dir;
  std::unique_ptr<CZorvaneTextSystem> m_text;
  std::unique_ptr<CZorvaneFrontEnd> m_fe;
};

fs::path GlFrontEnd::s_dir;

int Green(const std::vector<uint8_t>& px, int32_t x, int32_t y)
{
  return px[(size_t(y) * kTestWindowW + size_t(x)) * 4 + 1];
}
} // namespace

TEST_F(GlFrontEnd, ADialogOverThreeNoticesIsCentredOutlinedAndLegible)
{
  FrontEnd_OpenMenu(*m_fe);
  m_fe->m_notifyHistory.clear();
  m_fe->m_notifyShown.clear();
  for (int i = 1; i <= 3; ++i)
    FrontEnd_Notify(*m_fe, u"NOTICE %i", i);
  FrontEnd_OpenDialog(*m_fe, Dialog_CopyText, Dialog_CloseOnAnyKey, uint64_t(uintptr_t(kDialogText)),
                      kDialogMode_Cancel);
  m_fe->m_menuTime = 1000.0; // menu and dialog fully faded in
  m_fe->m_dialogTime = 0.0;
  const std::vector<uint8_t> px = DrawFrame();

  // Two framed rectangles: the dialog, then the notice panel along the bottom over it.
  ASSERT_EQ(s_rects.size(), 2u);
  EXPECT_GT(s_rects[1][1], kTestWindowH * 0.75f) << "the notice panel sits at the bottom";
  const auto box = s_rects[0];
  // The UI is 480 units high on a 480-pixel window: units are pixels.
  EXPECT_NEAR((box[0] + box[2]) * 0.5f, kTestWindowW * 0.5f, 1.0f);
  EXPECT_NEAR((box[1] + box[3]) * 0.5f, kTestWindowH * 0.5f, 1.0f);

  // The outline's grey lies on the rows it was drawn at: along the box's middle column, the lit
  // pixels nearest the top and the bottom edge are within the 2-unit line of them.
  const int32_t midX = int32_t((box[0] + box[2]) * 0.5f);
  int32_t top = -1, bottom = -1;
  for (int32_t y = int32_t(box[1]) - 6; y <= int32_t(box[1]) + 6; ++y)
    if (Green(px, midX, y) > 60 && top < 0)
      top = y;
  for (int32_t y = int32_t(box[3]) + 6; y >= int32_t(box[3]) - 6; --y)
    if (Green(px, midX, y) > 60 && bottom < 0)
      bottom = y;
  EXPECT_NEAR(top, box[1], 2.0f);
  EXPECT_NEAR(bottom, box[3], 2.0f);
  // Inside the box, between the outline and the text, the fill is dark.
  EXPECT_LT(Green(px, int32_t(box[0]) + 6, int32_t((box[1] + box[3]) * 0.5f)), 40);


  int status = 0;
  GlTest_RunCommand("tesseract --version 2>/dev/null", &status);
  if (status != 0)
    GTEST_SKIP() << "tesseract is not installed (tesseract-ocr, tesseract-ocr-eng)";
  // Inside the outline only, dark text on light, for the engine.
  const int32_t x0 = int32_t(box[0]) + 4, x1 = int32_t(box[2]) - 4;
  const int32_t y0 = int32_t(box[1]) + 4, y1 = int32_t(box[3]) - 4;
  const fs::path image = s_dir / "dialog.pgm";
  {
    std::ofstream out(image, std::ios::binary);
    const int32_t pad = 16;
    out << "P5\n" << (x1 - x0 + 2 * pad) << " " << (y1 - y0 + 2 * pad) << "\n255\n";
    for (int32_t y = y0 - pad; y < y1 + pad; ++y)
      for (int32_t x = x0 - pad; x < x1 + pad; ++x)
      {
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        out.put(char(inside ? 255 - Green(px, x, y) : 255));
      }
  }
  std::string read = GlTest_RunCommand("tesseract '" + image.string() + "' stdout --psm 6 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(read.find("LOAD THE SAVED GAME"), std::string::npos) << read;
}
