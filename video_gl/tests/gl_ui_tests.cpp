// The UI primitives drawn into the window and read back (quads, effect quads, polylines, triangle
// lists, rings, blending and draw modes).
#include "video_gl/tests/gl_test_support.h"

#include "video_gl/gl_ui.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace
{
using Pixel = std::array<int, 4>;

// Indexed draws since SpyOnDraws last ran; file-wide because the plain function put in the GL
// table has no fixture to reach.
int s_draws = 0;
decltype(g_gl.glDrawElements) s_realDrawElements = nullptr;

void CountingDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
  ++s_draws;
  s_realDrawElements(mode, count, type, indices);
}

class GlUI : public GlDeviceTest
{
protected:
  void SetUp() override
  {
    GlDeviceTest::SetUp();
    Begin();
  }

  // Starts a frame and UI pass with the draw count at zero. Tests that loop over cases call it per
  // case and rely on a cleared target: a pixel one case paints is expected to read 0 in a later
  // one.
  void Begin(double timeMs = 0.0)
  {
    m_record.VideoPlugin_BeginFrame(timeMs, 1.0f, 1.0f, 1.0f);
    m_record.VideoPlugin_BeginUIPass(nullptr, 0, 1.0f);
    SpyOnDraws();
  }

  // Counts indexed draws from here on (a reopened device loads the table again).
  void SpyOnDraws()
  {
    // Begin runs many times per test. Without this check the second run would save the spy as the
    // real function, and CountingDrawElements would then call itself without end.
    if (g_gl.glDrawElements != CountingDrawElements)
    {
      s_realDrawElements = g_gl.glDrawElements;
      g_gl.glDrawElements = CountingDrawElements;
    }
    s_draws = 0;
  }
};

constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kGreen[4] = {0, 1, 0, 1};
constexpr float kBlue[4] = {0, 0, 1, 1};

TEST_F(GlUI, QuadColoursAndGradient)
{
  struct Case
  {
    std::string_view name;
    const float* top;
    const float* bottom;
    Pixel topRow, middle, bottomRow;
  };
  // The gradient is sampled at pixel centres, so neither end row is a pure colour. The box is 200
  // rows high: the top row sits at 0.5 / 200 = 0.0025, giving red 255 * 0.9975 = 254 and blue 1;
  // the bottom row is the mirror of that.
  static const Case kCases[] = {
      {"null colours: white", nullptr, nullptr, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {"top only: all of it", kRed, nullptr, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"top to bottom", kRed, kBlue, {254, 0, 1, 255}, {128, 0, 128, 255}, {1, 0, 254, 255}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Begin();
    m_record.VideoPlugin_DrawQuad(nullptr, c.top, c.bottom, 100, 100, 200, 200);
    GlTest_ExpectNear(GlTest_PixelAt(200, 100), c.topRow, 2, "top row");
    GlTest_ExpectNear(GlTest_PixelAt(200, 200), c.middle, 2, "middle");
    GlTest_ExpectNear(GlTest_PixelAt(200, 299), c.bottomRow, 2, "bottom row");
    GlTest_ExpectNear(GlTest_PixelAt(99, 200), {0, 0, 0, 0}, 0, "left of it");
    GlTest_ExpectNear(GlTest_PixelAt(200, 300), {0, 0, 0, 0}, 0, "below it");
  }
}

TEST_F(GlUI, EveryPrimitiveDrawsAtOnce)
{
  m_record.VideoPlugin_DrawQuad(nullptr, kRed, nullptr, 0, 0, 10, 10);
  EXPECT_EQ(s_draws, 1);
  m_record.VideoPlugin_DrawQuad(nullptr, kRed, nullptr, 20, 0, 10, 10);
  EXPECT_EQ(s_draws, 2);
  const float line[2][3] = {{0, 50, 0}, {100, 50, 0}};
  m_record.VideoPlugin_DrawPolyline(line, 2, kGreen, nullptr, 4, 4, 1, 0);
  EXPECT_EQ(s_draws, 3);
}

TEST_F(GlUI, QuadsFollowTheUiScale)
{
  m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 2.0f);
  m_record.VideoPlugin_BeginUIPass(nullptr, 0, 1.0f);
  m_record.VideoPlugin_DrawQuad(nullptr, kGreen, nullptr, 10, 10, 20, 20);
  GlTest_ExpectNear(GlTest_PixelAt(20, 20), {0, 255, 0, 255}, 0, "inside (x 2)");
  GlTest_ExpectNear(GlTest_PixelAt(59, 59), {0, 255, 0, 255}, 0, "last scaled pixel");
  GlTest_ExpectNear(GlTest_PixelAt(61, 61), {0, 0, 0, 0}, 0, "past it");
}

TEST_F(GlUI, DrawModesPickTheirPrograms)
{
  struct Case
  {
    std::string_view name;
    int32_t mode;
    bool sameAsMode0;
  };
  static constexpr Case kCases[] = {
      {"radial", 1, false},
      {"mirror", 2, false},
      {"3 acts as 0", 3, true},
      {"large acts as 0", 77, true},
  };
  // 37 is odd, so the bytes go through all 256 values before repeating; neighbouring texels
  // differ, and a change in where the texture is sampled shows in the pixels.
  const std::vector<uint8_t> texels = []
  {
    std::vector<uint8_t> t(16 * 16 * 4);
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = static_cast<uint8_t>(i * 37);
    return t;
  }();
  SGfxTextureHandle* texture = nullptr;
  ASSERT_TRUE(
      m_record.VideoPlugin_CreateTexture(&texture, texels.data(), kTextureTypeRGBA8, 16, 16, 1, kTextureFlagNearest));
  const auto draw = [&](int32_t mode)
  {
    Begin();
    m_record.VideoPlugin_SetDrawMode(mode);
    m_record.VideoPlugin_DrawQuad(texture, kRed, kBlue, 10, 10, 160, 80);
    return GlTest_ReadPixels(0, 0, 200, 100, kTestWindowH);
  };
  const std::vector<uint8_t> mode0 = draw(0);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw(c.mode) == mode0, c.sameAsMode0);
  }
  // The radial centre: the middle of the drawn box, pushed an eighth of its extent at time 0.
  draw(1);
  const float* radial = g_gfx.ui.uniforms.radOLDrawData;
  EXPECT_FLOAT_EQ(radial[0], 10 + 80 + 160 * 0.125f);
  EXPECT_FLOAT_EQ(radial[1], 10 + 40);
  EXPECT_FLOAT_EQ(radial[2], 1.0f / 160);
  EXPECT_FLOAT_EQ(radial[3], 32.0f);
  m_record.VideoPlugin_SetDrawMode(0);
  m_record.VideoPlugin_DestroyTexture(texture);
}

TEST_F(GlUI, EffectQuadSpansTheShorterSideAndNeedsGlsl)
{
  struct Case
  {
    float w, h;
    float uHalf, vHalf;
  };
  // The longer side gets a half-extent of 0.5 and the other shrinks in proportion: for 200 x 100,
  // 0.5 * 100 / 200 = 0.25.
  static constexpr Case kCases[] = {{200, 100, 0.5f, 0.25f}, {100, 200, 0.25f, 0.5f}, {50, 50, 0.5f, 0.5f}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.w);
    EXPECT_TRUE(m_record.VideoPlugin_DrawEffectQuad(nullptr, nullptr, nullptr, nullptr, 0, 0, c.w, c.h));
    EXPECT_FLOAT_EQ(g_gfx.ui.uniforms.effData2[0], c.uHalf);
    EXPECT_FLOAT_EQ(g_gfx.ui.uniforms.effData2[1], c.vHalf);
  }
  EXPECT_EQ(s_draws, 3);
  EXPECT_EQ(g_gfx.currentProgram, g_gfx.defaultProgram);
  // Only a build with the compatibility device has a device without GLSL programs.
  if (!GlTest_HasCompatibilityDevice())
    return;
  ASSERT_TRUE(Reopen(true));
  // Reopening loaded the GL table afresh, so the spy has to go back in; otherwise the zero count
  // below would hold no matter what was drawn.
  Begin();
  // False tells the caller that this device cannot draw the effect, and no draw may have been
  // issued by then.
  EXPECT_FALSE(m_record.VideoPlugin_DrawEffectQuad(nullptr, nullptr, nullptr, nullptr, 0, 0, 100, 100));
  EXPECT_FALSE(m_record.VideoPlugin_DrawRing(nullptr, nullptr, nullptr, 100, 100, 50, 5, 90, 1));
  EXPECT_EQ(s_draws, 0);
}

TEST_F(GlUI, PolylineStrokeCoreAndFade)
{
  struct Case
  {
    std::string_view name;
    const float* colour2;
    // coreWidth is the part along the centre line that keeps the first colour: 4 of 8 units leaves
    // the centre green, 0 hands even the centre to the second colour.
    float coreWidth, fade;
    Pixel centreNear, centreFar;
  };
  // A stroke 8 units wide from (100, 200) to (400, 200); pixels on its centre line 30 and 250
  // units from the first point.
  static const Case kCases[] = {
      {"plain", nullptr, 8, 0, {0, 255, 0, 255}, {0, 255, 0, 255}},
      {"core 0: all second colour", kRed, 0, 0, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"core keeps the first colour", kRed, 4, 0, {0, 255, 0, 255}, {0, 255, 0, 255}},
      {"fade 100: opaque to 50, gone past 150", nullptr, 8, 100, {0, 255, 0, 255}, {0, 0, 0, 0}},
  };
  const float line[2][3] = {{100, 200, 0}, {400, 200, 0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Begin();
    m_record.VideoPlugin_DrawPolyline(line, 2, kGreen, c.colour2, 8, c.coreWidth, 1, c.fade);
    GlTest_ExpectNear(GlTest_PixelAt(130, 200), c.centreNear, 3, "near");
    GlTest_ExpectNear(GlTest_PixelAt(350, 200), c.centreFar, 3, "far");
    GlTest_ExpectNear(GlTest_PixelAt(250, 215), {0, 0, 0, 0}, 0, "beside the stroke");
  }
}

TEST_F(GlUI, PolylineWithoutAStrokeDrawsNothing)
{
  const float line[2][3] = {{100, 200, 0}, {400, 200, 0}};
  // Each call breaks one condition and keeps the rest valid: a single point, zero width, negative
  // width, then no points at all. One count of 0 covers all four.
  m_record.VideoPlugin_DrawPolyline(line, 1, kGreen, nullptr, 8, 8, 1, 0);
  m_record.VideoPlugin_DrawPolyline(line, 2, kGreen, nullptr, 0, 8, 1, 0);
  m_record.VideoPlugin_DrawPolyline(line, 2, kGreen, nullptr, -3, 8, 1, 0);
  m_record.VideoPlugin_DrawPolyline(nullptr, 2, kGreen, nullptr, 8, 8, 1, 0);
  EXPECT_EQ(s_draws, 0);
}

TEST_F(GlUI, PolylineWithoutGlslDrawsPlainLines)
{
  if (!GlTest_HasCompatibilityDevice())
    GTEST_SKIP() << "this build has no compatibility device";
  ASSERT_TRUE(Reopen(true));
  Begin();
  const float line[2][3] = {{100, 200, 0}, {400, 200, 0}};
  // Core 0 with a second colour would come out all red on a device with GLSL programs; the plain
  // line ignores both and keeps the first colour.
  m_record.VideoPlugin_DrawPolyline(line, 2, kGreen, kRed, 4, 0, 1, 0);
  GlTest_ExpectNear(GlTest_PixelAt(250, 200), {0, 255, 0, 255}, 0, "on the line");
  GlTest_ExpectNear(GlTest_PixelAt(250, 210), {0, 0, 0, 0}, 0, "off the line");
  EXPECT_EQ(g_gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlUI, TrianglesWithIndicesPastTheVerticesAreDropped)
{
  // Corners of a 100 unit square: 0 upper left, 1 upper right, 2 lower left, 3 lower right. The
  // triangles meet on the diagonal x + y = 300, so (120, 120) lies in the first and (190, 190) in
  // the second.
  const float positions[] = {100, 100, 0, 200, 100, 0, 100, 200, 0, 200, 200, 0};
  struct Case
  {
    std::string_view name;
    std::vector<uint16_t> indices;
    // One bad index drops its whole triangle while the rest still go out in a single draw; with no
    // triangle left, no draw is issued.
    int draws;
    Pixel upperLeft, lowerRight;
  };
  const Case kCases[] = {
      {"both valid", {0, 1, 2, 2, 1, 3}, 1, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {"second reaches vertex 4", {0, 1, 2, 2, 1, 4}, 1, {255, 255, 255, 255}, {0, 0, 0, 0}},
      {"all out of range", {7, 1, 2, 65535, 1, 3}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Begin();
    // No texture coordinates or colours given: drawn untextured in opaque white.
    m_record.VideoPlugin_DrawTriangles(nullptr, static_cast<uint32_t>(c.indices.size() / 3), c.indices.data(), 4,
                                       positions, nullptr, nullptr);
    EXPECT_EQ(s_draws, c.draws);
    GlTest_ExpectNear(GlTest_PixelAt(120, 120), c.upperLeft, 0, "upper left");
    GlTest_ExpectNear(GlTest_PixelAt(190, 190), c.lowerRight, 0, "lower right");
  }
}

TEST_F(GlUI, RingHasTwoDimmedGaps)
{
  // White ring around (320, 240), radius 100, half-width 10, quarter-turn wedges.
  EXPECT_TRUE(m_record.VideoPlugin_DrawRing(nullptr, nullptr, nullptr, 320, 240, 100, 10, 90, 1));
  EXPECT_EQ(s_draws, 1);
  // 0.1 to the power 1 / 2.2 is about 0.351, times 255 gives 90: the gaps are dimmed, not cut out,
  // and stay fully opaque.
  const int dim = static_cast<int>(std::lround(std::pow(0.1, 1 / 2.2) * 255));
  struct Case
  {
    std::string_view name;
    int32_t x, y;
    Pixel expected;
  };
  // The band runs from 90 to 110 units off the centre, so the first four points lie on its middle,
  // and the last two, at 0 and 120 units, lie off it.
  const Case kCases[] = {
      {"right gap", 420, 240, {dim, dim, dim, 255}},
      {"left gap", 220, 240, {dim, dim, dim, 255}},
      {"below", 320, 340, {255, 255, 255, 255}},
      {"above", 320, 140, {255, 255, 255, 255}},
      {"centre", 320, 240, {0, 0, 0, 0}},
      {"outside", 320, 360, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases)
    GlTest_ExpectNear(GlTest_PixelAt(c.x, c.y), c.expected, 6, c.name.data());
  // A ring of no width or no wedge angle draws nothing.
  Begin();
  // True although nothing is drawn: an empty ring counts as handled, unlike the false a device
  // without GLSL programs returns.
  EXPECT_TRUE(m_record.VideoPlugin_DrawRing(nullptr, nullptr, nullptr, 320, 240, 100, 0, 90, 1));
  EXPECT_TRUE(m_record.VideoPlugin_DrawRing(nullptr, nullptr, nullptr, 320, 240, 100, 10, 0, 1));
  EXPECT_EQ(s_draws, 0);
}

TEST_F(GlUI, AdditiveFactorsWaitWhileBlendingIsOff)
{
  const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  m_record.VideoPlugin_SetAdditiveBlend(true);
  m_record.VideoPlugin_EnableBlending(false);
  m_record.VideoPlugin_DrawQuad(nullptr, half, nullptr, 0, 0, 50, 50);
  m_record.VideoPlugin_DrawQuad(nullptr, half, nullptr, 0, 0, 50, 50);
  // Two additions would have reached 255; 0.5 * 255 = 128 shows that the second quad simply
  // replaced the first.
  GlTest_ExpectNear(GlTest_PixelAt(25, 25), {128, 128, 128, 128}, 1, "written, not blended");
  // A new frame from here (on the Direct3D 12 build the read above presented the last one), with
  // the factors set again while blending is off, as the new frame's UI pass restores them.
  Begin();
  m_record.VideoPlugin_SetAdditiveBlend(true);
  m_record.VideoPlugin_EnableBlending(false);
  m_record.VideoPlugin_DrawQuad(nullptr, half, nullptr, 0, 0, 50, 50);
  // Additive blending is not set again here: turning blending on must bring back the factors
  // chosen earlier.
  m_record.VideoPlugin_EnableBlending(true);
  // 128 + 128 clamps to 255, while ordinary alpha blending of two equal greys would leave the
  // colour near 128.
  m_record.VideoPlugin_DrawQuad(nullptr, half, nullptr, 0, 0, 50, 50);
  GlTest_ExpectNear(GlTest_PixelAt(25, 25), {255, 255, 255, 255}, 1, "added");
  m_record.VideoPlugin_SetAdditiveBlend(false);
}
} // namespace
