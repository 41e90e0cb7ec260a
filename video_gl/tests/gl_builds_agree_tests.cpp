// Both builds of the renderer, loaded as the host loads them, draw the same scenes through their
// plug-in records: the OpenGL build on Mesa (read back from its window with glReadPixels), the
// Direct3D 12 build on the layer over lavapipe (read from the presented picture). Their pictures
// must agree within 3/255 per colour channel (48/255 at glyph edges), with at most 0.1% of the
// pixels beyond that.
#include "video_gl/tests/gl_plugin_build_run.h"
#include "video_gl/tests/gl_test_support.h"
#include "video_gl/tests/gl_text_support.h"

#include "host/text/text_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kW = 320;
constexpr int kH = 240;

SZorvaneHostApi MakeHost()
{
  SZorvaneHostApi host = GlTest_Host();
  host.HostApi_GetFileSize = GlTest_DiskFileSize;
  host.HostApi_ReadFile = GlTest_DiskReadFile;
  host.HostApi_PreprocessShader = GlTest_PassThroughShader;
  host.HostApi_GetPathDir = GlTest_PathDir;
  return host;
}

const SZorvaneHostApi s_host = MakeHost();

// A frame whose pixels differ from row to row and column to column; alpha as given.
std::vector<uint8_t> Pattern(uint32_t w, uint32_t h, uint8_t alpha)
{
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
    {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(40 + y * 4);
      p[1] = static_cast<uint8_t>(40 + x * 3);
      p[2] = static_cast<uint8_t>((x * 37 + y * 11) % 200 + 40);
      p[3] = alpha;
    }
  return rgba;
}

constexpr auto Quad = &GlTest_BatchQuad;
constexpr auto Cry = &GlTest_Cry;

// Machine batches: two colours, an additive one over both, a CRY base with a saturating and a
// wrapping add (through the CRY targets).
std::vector<SMachineDrawBatch> Batches()
{
  std::vector<SMachineDrawBatch> out = {Quad(0, 0, 0.5f, 0.5f, 0x000000FF), Quad(0.5f, 0.5f, 1, 1, 0x0000FF00)};
  SMachineDrawBatch additive = Quad(0.25f, 0.25f, 0.75f, 0.75f, 0x00404040);
  additive.blendMode = 2;
  additive.noDepthTest = 1;
  out.push_back(additive);
  SMachineDrawBatch base = Quad(0, 0.5f, 0.5f, 1, Cry(100, 10, 3));
  base.cryColour = 1;
  out.push_back(base);
  SMachineDrawBatch saturate = Quad(0, 0.5f, 0.25f, 1, Cry(100, 8, 15));
  saturate.cryColour = 1;
  saturate.noDepthTest = 1;
  saturate.cryAddSaturate = 1;
  out.push_back(saturate);
  SMachineDrawBatch wrap = Quad(0.25f, 0.5f, 0.5f, 1, Cry(100, 8, 15));
  wrap.cryColour = 1;
  wrap.noDepthTest = 1;
  wrap.cryAddWrap = 1;
  out.push_back(wrap);
  return out;
}

struct SScene
{
  const char* name;
  int32_t samples;
  const char16_t* effect; ///< a shipped screen effect, or none
  bool batches;
  uint32_t frameW, frameH;
  uint8_t frameAlpha;
  float rect[4];
  uint32_t uploadFlags;
  int frames; ///< shown in a row; the last one is compared
  bool ui = false; ///< UI primitives over the frame
  bool text = false; ///< the text system's lines (glyph pages and a button glyph) over the frame
  /// How far a colour channel may differ before the pixel counts as beyond. Glyph edges are a
  /// distance value times a steep slope: the drivers' filtering precision and level-of-detail
  /// rounding, a few thousandths apart, come out as up to 36 levels at partly covered edge
  /// pixels, while a glyph one pixel off or a wrong page differs by far more.
  int tolerance = 3;
};

void PrintTo(const SScene& scene, std::ostream* os)
{
  *os << scene.name;
}

const SScene kScenes[] = {
    {"FrameAtItsPlace", 0, nullptr, false, 64, 48, 255, {10, 20, 64, 48}, kUploadFrameNearest, 1},
    {"FrameScaledLinear", 0, nullptr, false, 64, 48, 255, {0, 0, kW, kH}, 0, 1},
    {"BatchesUnderAClearFrame", 0, nullptr, true, 4, 4, 0, {0, 0, kW, kH}, kUploadFrameNearest, 2},
    {"BatchesWithFourSamples", 4, nullptr, true, 4, 4, 0, {0, 0, kW, kH}, kUploadFrameNearest, 2},
    {"BatchesUnderAHalfClearFrame", 0, nullptr, true, 64, 48, 128, {0, 0, kW, kH}, kUploadFrameNearest, 1},
    {"ScanlinesOverBatches", 0, u"Scanlines/Scanlines.dstack", true, 64, 48, 128, {0, 0, kW, kH},
     kUploadFrameNearest, 2},
    {"ScanlinesOverAFrame", 0, u"Scanlines/Scanlines.dstack", false, 64, 48, 255, {8, 8, 64, 48},
     kUploadFrameNearest, 1},
    {"AfterglowSecondFrame", 4, u"Afterglow/Afterglow.dstack", true, 64, 48, 128, {0, 0, kW, kH},
     kUploadFrameNearest, 2},
    {"UiPrimitivesOverAFrame", 0, nullptr, false, 64, 48, 255, {0, 0, kW, kH}, 0, 1, true},
    {"TextOverAClearFrame", 0, nullptr, false, 4, 4, 0, {0, 0, kW, kH}, kUploadFrameNearest, 1, false, true, 48},
    {"TextOverScanlines", 0, u"Scanlines/Scanlines.dstack", false, 64, 48, 255, {0, 0, kW, kH}, kUploadFrameNearest,
     1, false, true, 48},
};

// The program folder holding the strings the text scenes' text systems read.
std::filesystem::path g_stringsDir;

// Lines of glyphs at two sizes and a button glyph from the built-in atlas, drawn through the glyph
// pages the text system uploaded to this build.
void DrawText(SZorvanePluginRecord& r, CZorvaneTextSystem& text)
{
  r.VideoPlugin_BeginUIPass(text.m_glyphTextures->data(), int32_t(TextSys_GetPageCount(text)),
                            TextSys_GetEdgeScale(text));
  r.VideoPlugin_EnableBlending(true);
  struct SLine
  {
    const char16_t* text;
    float x, y, scale;
    float colour[4];
  };
  const SLine lines[] = {
      {u"QUICK FOX 0123", 20, 80, 2.0f, {1, 1, 1, 1}},
      {u"gjy il, Wide MW ***(cglyph=0)*", 20, 200, 1.0f, {1, 0.8f, 0.2f, 1}},
      {u"small print 456789", 40, 320, 0.6f, {0.4f, 1, 1, 0.8f}},
  };
  for (const SLine& line : lines)
  {
    uint32_t count = 0;
    const SDrawChar* records =
        TextSys_LayoutText(text, &count, line.text, line.colour, 0, 0, line.x, line.y, line.scale, 1.0f, 0.0f, 0.0f);
    if (records != nullptr && count > 0)
      r.VideoPlugin_DrawSpriteList(records, count);
  }
  r.VideoPlugin_EndUIPass();
}

// Plain and gradient quads, a textured one, a polyline, a ring and the animated fill, in UI units.
// The texture clamps to its edge: GL_CLAMP, the default, blends the border colour into the edge
// texels on OpenGL only.
void DrawUi(SZorvanePluginRecord& r)
{
  const std::vector<uint8_t> texels = Pattern(8, 8, 255);
  SGfxTextureHandle* texture = nullptr;
  if (!r.VideoPlugin_CreateTexture(&texture, texels.data(), kTextureTypeRGBA8, 8, 8, 1, kTextureFlagClampToEdge))
    return;
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 0.5f}, white[4] = {1, 1, 1, 1};
  r.VideoPlugin_BeginUIPass(nullptr, 0, 1.0f);
  r.VideoPlugin_EnableBlending(true);
  r.VideoPlugin_DrawQuad(nullptr, red, nullptr, 20, 20, 120, 60);
  r.VideoPlugin_DrawQuad(nullptr, red, blue, 160, 20, 120, 90);
  r.VideoPlugin_DrawQuad(texture, white, nullptr, 20, 120, 100, 100);
  const float points[3][3] = {{300, 300, 0}, {420, 120, 0}, {600, 420, 0}};
  r.VideoPlugin_DrawPolyline(points, 3, white, blue, 24, 12, 0.5f, 8);
  r.VideoPlugin_DrawRing(nullptr, white, red, 420, 300, 80, 16, 270, 1.0f);
  r.VideoPlugin_DrawEffectQuad(texture, texture, white, blue, 360, 40, 200, 120);
  r.VideoPlugin_EndUIPass();
  r.VideoPlugin_DestroyTexture(texture);
}

std::vector<uint8_t> Draw(CGlPluginBuildRun& run, const SScene& scene)
{
  if (!run.Open())
    return {};
  SZorvanePluginRecord& r = run.Record();
  r.VideoPlugin_SetMultisampleCount(scene.samples);
  if (scene.effect && !run.LoadEffect(scene.effect))
    return {};
  const std::vector<SMachineDrawBatch> batches = scene.batches ? Batches() : std::vector<SMachineDrawBatch>{};
  const SMachineDrawBatchRange range{batches.data(), batches.data() + batches.size()};
  const SMachineImageInputRange images{nullptr, nullptr};
  const std::vector<uint8_t> frame = Pattern(scene.frameW, scene.frameH, scene.frameAlpha);
  // The text system uploads its pages to this build's device and must go before the device does.
  std::unique_ptr<CZorvaneTextSystem> text;
  if (scene.text)
  {
    text = GlTest_MakeTextSystem(g_stringsDir, &r, true);
    if (!text->m_fontData || !text->m_glyphTextures)
      return {};
  }
  std::vector<uint8_t> picture;
  for (int i = 0; i < scene.frames; ++i)
  {
    r.VideoPlugin_UploadFrame(frame.data(), scene.frameW, scene.frameH, 0, scene.uploadFlags);
    r.VideoPlugin_SetImageInputs(&range, &images, false);
    r.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    r.VideoPlugin_DrawFrame(scene.rect, 0);
    if (scene.ui)
      DrawUi(r);
    if (text)
      DrawText(r, *text);
    picture = run.PresentAndRead();
  }
  r.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
  if (text)
    GlTest_ReleaseTextSystem(text);
  return picture;
}

class GlBuildsAgree : public ::testing::TestWithParam<SScene>
{
protected:
  static void SetUpTestSuite()
  {
    g_stringsDir = GlTest_MakeStringsFolder("zorv_gl_builds_text_", ZORV_TEST_STRINGS_FILE);
    s_gl = new CGlPluginBuildRun(ZORV_VIDEO_GL_PLUGIN_PATH, true, kW, kH, &s_host);
    s_d3d12 = new CGlPluginBuildRun(ZORV_VIDEO_D3D12_PLUGIN_PATH, false, kW, kH, &s_host);
  }
  static void TearDownTestSuite()
  {
    delete s_d3d12;
    delete s_gl;
    std::filesystem::remove_all(g_stringsDir);
  }

  static CGlPluginBuildRun* s_gl;
  static CGlPluginBuildRun* s_d3d12;
};
CGlPluginBuildRun* GlBuildsAgree::s_gl = nullptr;
CGlPluginBuildRun* GlBuildsAgree::s_d3d12 = nullptr;

TEST_P(GlBuildsAgree, OnBothBuilds)
{
  ASSERT_TRUE(s_gl->Error().empty()) << s_gl->Error();
  ASSERT_TRUE(s_d3d12->Error().empty()) << s_d3d12->Error();
  const std::vector<uint8_t> gl = Draw(*s_gl, GetParam());
  const std::vector<uint8_t> d3d12 = Draw(*s_d3d12, GetParam());
  ASSERT_EQ(gl.size(), static_cast<size_t>(kW) * kH * 4) << "OpenGL build drew nothing readable";
  ASSERT_EQ(d3d12.size(), gl.size()) << "Direct3D 12 build drew nothing readable";
  int beyond = 0, lit = 0, worst = 0, firstX = -1, firstY = -1;
  for (int i = 0; i < kW * kH; ++i)
  {
    int off = 0;
    for (int c = 0; c < 3; ++c)
      off = std::max(off, std::abs(gl[i * 4 + c] - d3d12[i * 4 + c]));
    lit += gl[i * 4] + gl[i * 4 + 1] + gl[i * 4 + 2] > 30;
    worst = std::max(worst, off);
    if (off > GetParam().tolerance && beyond++ == 0)
    {
      firstX = i % kW;
      firstY = i / kW;
    }
  }
  EXPECT_LE(beyond, kW * kH / 1000) << "first at " << firstX << "," << firstY << "; largest difference " << worst;
  EXPECT_GT(lit, kW * kH / 100) << "the scene shows too little to compare";
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlBuildsAgree, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SScene>& info) { return info.param.name; });
} // namespace
