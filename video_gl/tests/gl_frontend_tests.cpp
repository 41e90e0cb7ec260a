// The front end drawn by the real GL renderer on the offscreen window and read back: a dialog over
// three notices sits centred with its outline on the rows it was drawn at, and an OCR engine reads
// the dialog's text; the default landscape touch overlay and the input diagram land where their
// layouts put them.
#include "video_gl/tests/gl_test_support.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/config/touch_layout.h"
#include "host/frontend/frontend.h"
#include "host/text/glyph_pages.h"
#include "host/text/text_system.h"
#include "video_gl/gl_host.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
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

std::array<int, 3> Rgb(const std::vector<uint8_t>& px, int32_t x, int32_t y)
{
  const size_t at = (size_t(y) * kTestWindowW + size_t(x)) * 4;
  return {px[at], px[at + 1], px[at + 2]};
}

decltype(SZorvanePluginRecord::VideoPlugin_DrawSpriteListTransformed) s_realSprites = nullptr;
std::vector<std::array<float, 4>> s_bases; // the 2 x 2 basis of each character drawn through slot 18

void SpySprites(const SDrawChar* chars, const float* bases, uint32_t count)
{
  for (uint32_t i = 0; i < count; ++i)
    s_bases.push_back({bases[i * 4], bases[i * 4 + 1], bases[i * 4 + 2], bases[i * 4 + 3]});
  s_realSprites(chars, bases, count);
}

// The shipped settings with the given overrides, put back when the test ends.
class GlFrontEndSettings : public GlFrontEnd
{
protected:
  void SetUp() override
  {
    m_saved = std::make_unique<SZorvaneSettings>(g_Settings);
    Config_GetDefaultSettings(g_Settings);
    Pref_InitTouchDefaults(g_TouchLayouts);
    GlFrontEnd::SetUp();
  }
  void TearDown() override
  {
    GlFrontEnd::TearDown();
    g_Settings = *m_saved;
    Pref_InitTouchDefaults(g_TouchLayouts);
  }
  std::unique_ptr<SZorvaneSettings> m_saved;
};
using GlTouchOverlay = GlFrontEndSettings;
using GlInputDiagram = GlFrontEndSettings;

// The first pixel, walking from (x, y) by (dx, dy), where `lit` no longer holds; the last one where
// it does is one step back.
int32_t WalkWhile(const std::vector<uint8_t>& px, int32_t x, int32_t y, int32_t dx, int32_t dy,
                  bool (*lit)(const std::array<int, 3>&))
{
  int32_t steps = 0;
  while (x >= 0 && y >= 0 && x < kTestWindowW && y < kTestWindowH && lit(Rgb(px, x, y)))
    x += dx, y += dy, ++steps;
  return steps;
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

TEST_F(GlTouchOverlay, TheDefaultLandscapeOverlayShowsTheDpadAtItsFittedCentreAndLabelsOnTheButtons)
{
  g_Settings.Input.TouchUI = 1;
  m_fe->m_overlayIdleMark = 5000.0; // just touched: no idle fade
  s_realSprites = m_record.VideoPlugin_DrawSpriteListTransformed;
  m_record.VideoPlugin_DrawSpriteListTransformed = SpySprites;
  s_bases.clear();
  const std::vector<uint8_t> px = DrawFrame();
  const STouchLayout& layout = g_TouchLayouts.landscape;
  ASSERT_EQ(layout.hasDefaultPos, 1) << "fitted by the frame";

  // The d-pad's grey face (half the image's grey at half alpha, over black) is centred on the
  // element's fitted middle: walking out from there along both axes meets its rim equally far.
  const STouchElement& pad = layout.elements[0];
  const int32_t cx = int32_t(std::lround(pad.position[0] + pad.size[0] / 2.0f));
  const int32_t cy = int32_t(std::lround(pad.position[1] + pad.size[1] / 2.0f));
  const auto face = [](const std::array<int, 3>& c)
  { return c[0] > 30 && c[0] < 90 && std::abs(c[0] - c[1]) < 10 && std::abs(c[2] - c[1]) < 12; };
  ASSERT_TRUE(face(Rgb(px, cx, cy))) << Rgb(px, cx, cy)[0] << "," << Rgb(px, cx, cy)[1] << "," << Rgb(px, cx, cy)[2];
  const int32_t left = WalkWhile(px, cx, cy, -1, 0, face), right = WalkWhile(px, cx, cy, 1, 0, face);
  const int32_t up = WalkWhile(px, cx, cy, 0, -1, face), down = WalkWhile(px, cx, cy, 0, 1, face);
  // From the image's middle the face runs 78 of its 128 texels, to the bases of the dark arrows; the
  // image is drawn at the element's size times its scale and the landscape factor 2.
  const float reach = pad.size[0] * pad.scale[0] * 2.0f * g_Settings.Input.TOLScale / 2.0f * 78.0f / 128.0f;
  EXPECT_NEAR(left, reach, 3.0f);
  EXPECT_NEAR(right, reach, 3.0f);
  EXPECT_NEAR(up, reach, 3.0f);
  EXPECT_NEAR(down, reach, 3.0f);

  // White glyph pixels sit on the lettered face buttons and nowhere on the d-pad, whose label is
  // empty.
  const auto white = [](const std::array<int, 3>& c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; };
  const auto whiteIn = [&](const STouchElement& e)
  {
    const float half = e.size[0] * e.scale[0] * g_Settings.Input.TOLScale; // half of twice the size
    const float mx = e.position[0] + e.size[0] / 2.0f, my = e.position[1] + e.size[1] / 2.0f;
    int count = 0;
    for (int32_t y = std::max(0, int32_t(my - half)); y < std::min(kTestWindowH, int32_t(my + half)); ++y)
      for (int32_t x = std::max(0, int32_t(mx - half)); x < std::min(kTestWindowW, int32_t(mx + half)); ++x)
        count += white(Rgb(px, x, y)) ? 1 : 0;
    return count;
  };
  for (int32_t i : {1, 2, 3, 6, 17})
    EXPECT_GT(whiteIn(layout.elements[i]), 15) << "element " << i;
  EXPECT_EQ(whiteIn(pad), 0);
  // Each label goes to slot 18 with its element's turn: "A", "B" and "C" come first, turned with
  // their buttons (315 degrees); the last label's element is not turned.
  ASSERT_GT(s_bases.size(), 3u);
  const float c = std::cos(315.0f * 3.14159265f / 180.0f), sn = std::sin(315.0f * 3.14159265f / 180.0f);
  for (size_t i = 0; i < 3; ++i)
  {
    ASSERT_EQ(layout.elements[i + 1].angle, 315.0f);
    EXPECT_NEAR(s_bases[i][0], c, 1e-4f) << i;
    EXPECT_NEAR(s_bases[i][1], sn, 1e-4f) << i;
    EXPECT_NEAR(s_bases[i][2], -sn, 1e-4f) << i;
    EXPECT_NEAR(s_bases[i][3], c, 1e-4f) << i;
  }
  ASSERT_EQ(layout.elements[18].angle, 0.0f);
  EXPECT_NEAR(s_bases.back()[0], 1.0f, 1e-6f);
  EXPECT_NEAR(s_bases.back()[1], 0.0f, 1e-6f);

  // With the labels off the same buttons show no white.
  g_Settings.Input.TouchOLShowLabels = 0;
  const std::vector<uint8_t> bare = DrawFrame();
  int whiteBare = 0;
  for (size_t i = 0; i + 3 < bare.size(); i += 4)
    whiteBare += bare[i] > 200 && bare[i + 1] > 200 && bare[i + 2] > 200 ? 1 : 0;
  EXPECT_EQ(whiteBare, 0);
}

TEST_F(GlInputDiagram, AtAlignmentFourThePictureLiesEightUnitsFromTheCornerWithInputTensColourOnItsLine)
{
  g_Settings.Input.OLAnchor = 4;
  g_Settings.Input.OLScale = 1.0f / 1.5f; // size 1: a 256-unit picture
  m_fe->m_showControllerDiagram = true;
  const std::vector<uint8_t> px = DrawFrame();
  // Without bindings there are no labels, so the box is the picture: its top-left at (376, 216).
  const float ox = kTestWindowW - 8.0f - 256.0f, oy = kTestWindowH - 8.0f - 256.0f;

  // The painted controller's rim spans 0.12 to 0.88 of the side across and 0.18 to 0.90 down. Its
  // middle row and column are crossed by no leader line outside it.
  const auto lit = [](const std::array<int, 3>& c) { return c[0] + c[1] + c[2] > 18; };
  const int32_t midX = int32_t(ox + 128.0f), midY = int32_t(oy + 128.0f);
  const int32_t right = midX + WalkWhile(px, midX, midY, 1, 0, lit);
  const int32_t bottom = midY + WalkWhile(px, midX, midY, 0, 1, lit);
  const int32_t top = midY - WalkWhile(px, midX, midY, 0, -1, lit);
  EXPECT_NEAR(right, ox + 0.88f * 256.0f, 2.0f);
  EXPECT_NEAR(bottom, oy + 0.90f * 256.0f, 2.0f);
  EXPECT_NEAR(top, oy + 0.18f * 256.0f, 2.0f);
  EXPECT_FALSE(lit(Rgb(px, kTestWindowW - 4, kTestWindowH - 4))) << "nothing in the margin";

  // Input 10's line runs left from its anchor (99.5, 150) on the picture; 20 units in from the
  // picture's left edge it crosses the picture's clear corner, where it shows its own colour
  // (palette 0: 252, 208, 166) at half alpha over black.
  std::array<int, 3> best{};
  for (int32_t y = int32_t(oy + 150.0f) - 4; y <= int32_t(oy + 150.0f) + 4; ++y)
  {
    const std::array<int, 3> c = Rgb(px, int32_t(ox + 20.0f), y);
    if (c[0] > best[0])
      best = c;
  }
  ASSERT_GT(best[0], 60) << "the line is drawn";
  EXPECT_LT(best[0], 160) << "at half alpha";
  EXPECT_NEAR(double(best[1]) / best[0], 208.0 / 252.0, 0.06);
  EXPECT_NEAR(double(best[2]) / best[0], 166.0 / 252.0, 0.06);
  // Above and below the line that corner stays clear.
  EXPECT_FALSE(lit(Rgb(px, int32_t(ox + 20.0f), int32_t(oy + 150.0f) + 12)));
  EXPECT_FALSE(lit(Rgb(px, int32_t(ox + 20.0f), int32_t(oy + 150.0f) - 12)));
}
