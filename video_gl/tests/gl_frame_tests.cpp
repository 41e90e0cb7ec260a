// Frames drawn into the window and read back, through every capability fallback.
#include "video_gl/tests/gl_test_support.h"

#include "video_gl/gl_backend.h"
#include "video_gl/gl_caps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Neither side is a power of two, so a device without npot textures has to pad a frame of this
// size.
constexpr uint32_t kFrameW = 320;
constexpr uint32_t kFrameH = 240;

// Builds a test picture in which texels next to each other differ, so a shift by one pixel or a
// flip shows up. Texel (1, 0) is 1, 0, 7, 255 and texel (0, 1) is 0, 1, 13, 255. Alpha is 255
// throughout, which tells even the black texel at (0, 0) from the cleared background.
std::vector<uint8_t> FramePattern(uint32_t w, uint32_t h)
{
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
  {
    for (uint32_t x = 0; x < w; ++x)
    {
      // The index is widened to size_t before multiplying. The narrowing casts below keep the low
      // eight bits, so the colours wrap at 256.
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x * 7 + y * 13);
      p[3] = 0xFF;
    }
  }
  return rgba;
}

// What the window must hold after drawing the frame at (x0, y0) scaled by an integer factor:
// the frame's texels, and the cleared transparent black around them; what falls outside is cut.
std::vector<uint8_t> ExpectedWindow(const std::vector<uint8_t>& frame, int32_t x0, int32_t y0, int32_t scale)
{
  std::vector<uint8_t> window(static_cast<size_t>(kTestWindowW) * kTestWindowH * 4, 0);
  for (int32_t y = 0; y < static_cast<int32_t>(kFrameH) * scale; ++y)
  {
    for (int32_t x = 0; x < static_cast<int32_t>(kFrameW) * scale; ++x)
    {
      // Only the right and bottom edges are tested, so x0 and y0 must not be negative.
      if (x0 + x >= kTestWindowW || y0 + y >= kTestWindowH)
        continue;
      // Integer division repeats each texel scale times in both directions: at scale 2, window
      // columns 0 and 1 of the frame both come from texel column 0.
      const uint8_t* src = &frame[((y / scale) * kFrameW + x / scale) * 4];
      std::memcpy(&window[((y0 + y) * kTestWindowW + x0 + x) * 4], src, 4);
    }
  }
  return window;
}

// Index of the first differing pixel, or -1.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
  for (size_t i = 0; i < a.size() && i < b.size(); i += 4)
  {
    if (std::memcmp(&a[i], &b[i], 4) != 0)
      return static_cast<int64_t>(i / 4);
  }
  // When the shared part matches but the lengths differ, pixel 0 is reported, so a short read
  // cannot pass as equal.
  return a.size() == b.size() ? -1 : 0;
}

// Extension names to hide from the device. std::less<> lets a string_view be looked up without
// building a string. The match is exact, so entries must have the same lower-case spelling as the
// names the filter receives.
std::set<std::string, std::less<>> s_hidden;
bool HideListed(std::string_view lowerName)
{
  return s_hidden.count(lowerName) != 0;
}

class GlFrame : public GlDeviceTest
{
protected:
  // Uploads the pattern, draws it and compares the whole window, background included. It reads
  // before any Present, and leaves the frame uploaded. x and y must round to non-negative values,
  // as ExpectedWindow needs.
  void DrawAndCompare(float x, float y, int32_t scale)
  {
    const std::vector<uint8_t> frame = FramePattern(kFrameW, kFrameH);
    m_record.VideoPlugin_UploadFrame(frame.data(), kFrameW, kFrameH, 0, kUploadFrameNearest);
    // The comparison expects transparent black around the frame, so the window must be cleared
    // anew here for each draw. Gamma, scale and UI scale of 1 leave colours and coordinates as
    // they are.
    m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const float rect[4] = {x, y, static_cast<float>(kFrameW * scale), static_cast<float>(kFrameH * scale)};
    m_record.VideoPlugin_DrawFrame(rect, 0);
    const std::vector<uint8_t> seen = GlTest_ReadPixels(0, 0, kTestWindowW, kTestWindowH, kTestWindowH);
    // The rectangle's origin is rounded to whole pixels.
    const int32_t x0 = static_cast<int32_t>(std::floor(x + 0.5f));
    const int32_t y0 = static_cast<int32_t>(std::floor(y + 0.5f));
    // The result is an index in pixels; the message turns it back into a column and a row with the
    // window width.
    const int64_t diff = FirstDifference(seen, ExpectedWindow(frame, x0, y0, scale));
    EXPECT_EQ(diff, -1) << "first wrong pixel at " << diff % kTestWindowW << "," << diff / kTestWindowW;
    // Catches a GL error raised on the way even if the pixels came out right.
    EXPECT_EQ(g_gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

TEST_F(GlFrame, FrameIsDrawnPixelExactIntoTheRectangle)
{
  DrawAndCompare(16.0f, 8.0f, 1);
  // At scale 2 every texel must fill a 2 x 2 block exactly, so any blending between neighbours
  // would fail.
  DrawAndCompare(0.0f, 0.0f, 2);
}

TEST_F(GlFrame, RectangleOriginIsRoundedToWholePixels)
{
  // 15.6 + 0.5 floors to 16 and 7.5 + 0.5 floors to 8, so the picture must land at (16, 8); a half
  // rounds up.
  DrawAndCompare(15.6f, 7.5f, 1);
}

TEST_F(GlFrame, CapabilityFallbacksGiveTheSamePixels)
{
  struct Case
  {
    std::string_view name;
    std::vector<std::string> hidden;
    bool forceCompat;
    bool shaders, renderTargets, npot, multisample;
  };
  // The first entry must stay first, since it is also the expectation when forceCompat is ignored.
  // Capabilities are tied together: hiding npot or framebuffer objects also costs render targets
  // and multisample, while hiding multisample alone leaves render targets on.
  const Case kCases[] = {
      {"everything", {}, false, true, true, true, true},
      {"forceCompat", {}, true, false, false, true, false},
      {"no npot", {"gl_arb_texture_non_power_of_two"}, false, true, false, false, false},
      {"no uniform buffers", {"gl_arb_uniform_buffer_object"}, false, true, false, true, false},
      {"no framebuffer objects",
       {"gl_ext_framebuffer_object", "gl_arb_framebuffer_object"},
       false,
       true,
       false,
       true,
       false},
      {"no multisample",
       {"gl_ext_framebuffer_multisample", "gl_arb_framebuffer_multisample"},
       false,
       true,
       true,
       true,
       false},
  };
  // Registered once for all cases: HideListed looks at s_hidden on each call, so changing the set
  // is enough.
  GfxVideo_SetExtensionFilter(HideListed);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // A build without the compatibility device ignores forceCompat with one log line and makes
    // its usual device, so the picture is still drawn.
    const bool ignored = c.forceCompat && !GlTest_HasCompatibilityDevice();
    const Case& want = ignored ? kCases[0] : c;
    // Must be filled before Reopen, so that the new device is created with these names hidden.
    s_hidden = {c.hidden.begin(), c.hidden.end()};
    // Drops earlier lines, so the count below covers this Reopen alone.
    GlTest_TakeLog();
    ASSERT_TRUE(Reopen(c.forceCompat));
    const std::vector<std::string> log = GlTest_TakeLog();
    const auto saysIgnored = [](const std::string& line) {
      return line.find("forceCompat does not apply to this renderer") != std::string::npos;
    };
    // Checks both ways: one line when the flag is ignored, and none when it is honoured or was not
    // given.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), saysIgnored), ignored ? 1 : 0)
        << ::testing::PrintToString(log);
    EXPECT_EQ(m_record.VideoPlugin_SupportsShaders(), want.shaders);
    EXPECT_EQ(m_record.VideoPlugin_SupportsRenderTargets(), want.renderTargets);
    EXPECT_EQ(g_gfx.caps.npot, want.npot);
    EXPECT_EQ(g_gfx.caps.multisample, want.multisample);
    DrawAndCompare(16.0f, 8.0f, 2);
  }
}

TEST_F(GlFrame, WithoutNpotTheFrameIsPaddedToPowersOfTwo)
{
  GfxVideo_SetExtensionFilter(HideListed);
  s_hidden = {"gl_arb_texture_non_power_of_two"};
  ASSERT_TRUE(Reopen());
  const std::vector<uint8_t> frame = FramePattern(kFrameW, kFrameH);
  m_record.VideoPlugin_UploadFrame(frame.data(), kFrameW, kFrameH, 0, kUploadFrameNearest);
  // The smallest powers of two that hold 320 x 240 are 512 x 256. The fractions are the used part
  // of the texture: 320 / 512 = 0.625 and 240 / 256 = 0.9375.
  EXPECT_EQ(g_gfx.texWidth, 512u);
  EXPECT_EQ(g_gfx.texHeight, 256u);
  EXPECT_FLOAT_EQ(g_gfx.uFraction, 0.625f);
  EXPECT_FLOAT_EQ(g_gfx.vFraction, 0.9375f);
  // An assertion that stops the test, because the next lines index into this buffer.
  ASSERT_EQ(g_gfx.staging.size(), 512u * 256u * 4u);
  // Rows sit at a pitch of 2048 bytes with zero padding after each.
  EXPECT_EQ(std::memcmp(&g_gfx.staging[2048], &frame[kFrameW * 4], kFrameW * 4), 0);
  // Byte 1280 is the first one after the 320 texels of row 0, so it belongs to the padding.
  EXPECT_EQ(g_gfx.staging[kFrameW * 4], 0);
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> texture = GlTest_ReadTexture(g_gfx.frameTexture, 0, GL_RGBA, &w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
  ASSERT_EQ(texture.size(), 512u * 256u * 4u);
  // The last frame row is the one most displaced by a wrong pitch: it starts at 239 * 512 texels
  // in the texture but at 239 * 320 in the frame.
  EXPECT_EQ(std::memcmp(&texture[(239 * 512) * 4], &frame[239 * kFrameW * 4], kFrameW * 4), 0);
  // The same size again keeps the storage size and the staging buffer.
  const uint8_t* staging = g_gfx.staging.data();
  m_record.VideoPlugin_UploadFrame(frame.data(), kFrameW, kFrameH, 0, kUploadFrameNearest);
  // An unchanged address shows that the second upload did not reallocate the buffer.
  EXPECT_EQ(g_gfx.staging.data(), staging);
}

TEST_F(GlFrame, FrameInfoBeforeUploadAndAfterDestroy)
{
  // Start values that differ from the expected zeros, so the checks prove that the call writes its
  // outputs.
  int32_t w = -1, h = -1;
  uint8_t format = 0xFF;
  m_record.VideoPlugin_GetFrameInfo(&w, &h, &format);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(format, 0);
  const std::vector<uint8_t> frame = FramePattern(8, 4);
  // The 7 is passed as the format and must come back unchanged from GetFrameInfo.
  m_record.VideoPlugin_UploadFrame(frame.data(), 8, 4, 7, 0);
  m_record.VideoPlugin_GetFrameInfo(&w, &h, &format);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(format, 7);
  m_record.VideoPlugin_DestroyDevice();
  m_record.VideoPlugin_GetFrameInfo(&w, &h, &format);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(format, 0);
  // No device: the upload does nothing.
  m_record.VideoPlugin_UploadFrame(frame.data(), 8, 4, 7, 0);
  m_record.VideoPlugin_GetFrameInfo(&w, &h, &format);
  EXPECT_EQ(w, 0);
}

std::vector<std::pair<GLenum, GLint>> s_filterCalls;
decltype(g_gl.glTexParameteri) s_realTexParameteri = nullptr;
// Stands in for glTexParameteri: it records the filter settings and then forwards every call, so
// the texture's real state still changes and can be queried.
void CountTexParameteri(GLenum target, GLenum name, GLint value)
{
  if (name == GL_TEXTURE_MIN_FILTER || name == GL_TEXTURE_MAG_FILTER)
    s_filterCalls.emplace_back(name, value);
  s_realTexParameteri(target, name, value);
}

TEST_F(GlFrame, FilterFollowsTheNearestFlagAndIsSetOnlyOnChange)
{
  // The real pointer must be saved before the replacement, or the hook would end up calling
  // itself.
  s_realTexParameteri = g_gl.glTexParameteri;
  g_gl.glTexParameteri = CountTexParameteri;
  const std::vector<uint8_t> frame = FramePattern(16, 16);
  struct Step
  {
    uint32_t flags;
    size_t calls;
    GLint filter;
  };
  // The steps depend on their order, as each starts from the filter the previous one left. A
  // change costs two calls, one for min and one for mag; repeating the same flag costs none.
  static constexpr Step kSteps[] = {
      {kUploadFrameNearest, 2, GL_NEAREST}, {kUploadFrameNearest, 0, GL_NEAREST}, {0, 2, GL_LINEAR}, {0, 0, GL_LINEAR}};
  for (const Step& step : kSteps)
  {
    s_filterCalls.clear();
    m_record.VideoPlugin_UploadFrame(frame.data(), 16, 16, 0, step.flags);
    EXPECT_EQ(s_filterCalls.size(), step.calls);
    const SGlTestSampling seen = GlTest_TextureSampling(g_gfx.frameTexture);
    EXPECT_EQ(seen.minFilter, step.filter);
    EXPECT_EQ(seen.magFilter, step.filter);
  }
  // g_gl is shared, so the hook must not outlive this test. The loop uses only non-fatal checks,
  // so a failed step still gets here.
  g_gl.glTexParameteri = s_realTexParameteri;
}

TEST_F(GlFrame, DrawWithoutUploadDrawsNothing)
{
  m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
  const float rect[4] = {0, 0, 640, 480};
  m_record.VideoPlugin_DrawFrame(rect, 0);
  const std::vector<uint8_t> seen = GlTest_ReadPixels(0, 0, kTestWindowW, kTestWindowH, kTestWindowH);
  // The window must still hold only the cleared zeros.
  EXPECT_EQ(FirstDifference(seen, std::vector<uint8_t>(seen.size(), 0)), -1);
}

int s_intervalCalls = 0;
// Counts, then forwards to the build's default operations rather than to the installed ones, which
// would lead back here.
bool CountSwapInterval(void* window, int32_t interval)
{
  ++s_intervalCalls;
  return GfxBackend_GetDefaultContextOps().setSwapInterval(window, interval);
}

TEST_F(GlFrame, SameVsyncTwiceSetsTheSwapIntervalOnce)
{
  // The renderer keeps the pointer until the fixture puts the build's own operations back.
  static SGfxContextOps counting;
  counting = GfxBackend_GetDefaultContextOps();
  counting.setSwapInterval = CountSwapInterval;
  GfxBackend_SetContextOps(&counting);
  ASSERT_TRUE(Reopen());
  // Reset after Reopen, so that interval changes made while opening the device are not counted.
  s_intervalCalls = 0;
  m_record.VideoPlugin_SetViewport(kTestWindowW, kTestWindowH, true, 0, 0, 1, 1);
  m_record.VideoPlugin_SetViewport(kTestWindowW, kTestWindowH, true, 0, 0, 1, 1);
  EXPECT_EQ(s_intervalCalls, 1);
  m_record.VideoPlugin_SetViewport(kTestWindowW, kTestWindowH, false, 0, 0, 1, 1);
  EXPECT_EQ(s_intervalCalls, 2);
}

TEST_F(GlFrame, ViewportSizes)
{
  float w = 0, h = 0;
  m_record.VideoPlugin_SetViewport(0, 0, false, 0, 0, 1, 1);
  m_record.VideoPlugin_GetBackbufferSize(&w, &h);
  // The size is clamped to at least 1 in each direction.
  EXPECT_EQ(w, 1.0f); // a 0 x 0 client area still gives a 1 x 1 backbuffer
  EXPECT_EQ(h, 1.0f);
  // A size of -1 selects the window's own size.
  m_record.VideoPlugin_SetViewport(-1, -1, false, 0, 0, 1, 1);
  m_record.VideoPlugin_GetBackbufferSize(&w, &h);
  EXPECT_EQ(w, static_cast<float>(kTestWindowW));
  EXPECT_EQ(h, static_cast<float>(kTestWindowH));
}

// Element 0 of the matrix is the horizontal scale, UI scale * 2 / width, and element 5 the
// vertical one, negative because y runs downwards. The projection is set only once, so the second
// SetViewport has to bring the matrix up to date itself.
TEST_F(GlFrame, ScaledProjectionFollowsEveryNewScale)
{
  m_record.VideoPlugin_SetViewport(kTestWindowW, kTestWindowH, false, 0, 0, 2, 2);
  GfxVideo_SetOrthoProjection();
  EXPECT_FLOAT_EQ(GfxVideo_GetMVP()[0], 2.0f * 2.0f / kTestWindowW);
  m_record.VideoPlugin_SetViewport(kTestWindowW, kTestWindowH, false, 0, 0, 3, 3);
  EXPECT_FLOAT_EQ(GfxVideo_GetMVP()[0], 3.0f * 2.0f / kTestWindowW);
  EXPECT_FLOAT_EQ(GfxVideo_GetMVP()[5], 3.0f * -2.0f / kTestWindowH);
}

// The input is multiplied by the UI scale and then flipped to GL's bottom-left origin. For
// "inside", 10, 20, 30, 40 becomes 20, 40, 60, 80, and the bottom is 480 - (40 + 80) = 360. An
// empty or negative size turns the scissor off.
TEST_F(GlFrame, ScissorRectangleInWindowPixels)
{
  m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 2.0f); // UI scale 2
  struct Case
  {
    std::string_view name;
    float x, y, w, h;
    bool enabled;
    std::array<int32_t, 4> box; // left, bottom, width, height in GL's terms
  };
  // A rectangle reaching below the window is cut at its bottom edge on both builds: the box keeps
  // its top (rows 400-480 of a request for 400-600), it does not move up.
  static constexpr Case kCases[] = {
      {"inside", 10, 20, 30, 40, true, {20, 360, 60, 80}},
      {"reaching below the bottom", 10, 200, 30, 100, true, {20, 0, 60, 80}},
      {"zero height", 10, 20, 30, 0, false, {}},
      {"negative width", 10, 20, -1, 40, false, {}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    m_record.VideoPlugin_SetScissor(c.x, c.y, c.w, c.h);
    const SGlTestScissor scissor = GlTest_Scissor();
    EXPECT_EQ(scissor.enabled, c.enabled);
    // Disabled cases carry an empty placeholder box, so it is not compared.
    if (c.enabled)
    {
      EXPECT_EQ(scissor.box, c.box);
    }
  }
}

TEST_F(GlFrame, HdrOutputWithoutFloatWindowPresentsDirectly)
{
  // The Direct3D 12 build makes a float back buffer whenever HDR output is asked for.
  if (kGfxBackend.rendererKind == 2)
    GTEST_SKIP() << "every HDR window is a float one on this build";
  m_record.VideoPlugin_DestroyDevice();
  // The second argument asks for HDR output. The default context operations are still in use here,
  // so the window is not a float one and no HDR target may be made.
  ASSERT_TRUE(m_record.VideoPlugin_CreateDevice(false, true, false));
  m_record.VideoPlugin_SetViewport(kTestWindowW, kTestWindowH, false, 0, 0, 1, 1);
  EXPECT_FALSE(g_gfx.caps.hdr);
  EXPECT_EQ(g_gfx.hdrTarget, nullptr);
  DrawAndCompare(16.0f, 8.0f, 1);
  m_record.VideoPlugin_Present();
}

// A driver with a float window: the frame goes through the HDR target and the HDR program.
void* CreateFloatContext(void* window, bool doubleBuffered, bool hdrOutput, bool* floatWindow)
{
  // The flag is overwritten after the real call, so its own answer does not count: asking for HDR
  // output is enough to make the renderer take the float path.
  void* context = GfxBackend_GetDefaultContextOps().createContext(window, doubleBuffered, hdrOutput, floatWindow);
  *floatWindow = hdrOutput;
  return context;
}

std::vector<uint8_t> s_presented;
// Reads before swapping, because the back buffer's contents are not dependable after a swap.
void ReadThenSwap(void* window, void* context)
{
  s_presented = GlTest_ReadPixels(0, 0, kTestWindowW, kTestWindowH, kTestWindowH);
  GfxBackend_GetDefaultContextOps().swapBuffers(window, context);
}

TEST_F(GlFrame, HdrTargetIsConvertedIntoTheWindowAtPresent)
{
  // The Direct3D 12 build's HDR output is checked through its float back buffer
  // (GlD3D12Frame.HdrOutputGoesThroughAFloatBackBufferWithTheHdrFormula).
  if (!GlTest_AnswersQueries())
    GTEST_SKIP() << "the window is read inside the swap, and the bound framebuffer queried";
  static SGfxContextOps floatOps;
  floatOps = GfxBackend_GetDefaultContextOps();
  floatOps.createContext = CreateFloatContext;
  floatOps.swapBuffers = ReadThenSwap;
  GfxBackend_SetContextOps(&floatOps);
  m_record.VideoPlugin_DestroyDevice();
  ASSERT_TRUE(m_record.VideoPlugin_CreateDevice(false, true, false));
  m_record.VideoPlugin_SetViewport(kTestWindowW, kTestWindowH, false, 0, 0, 1, 1);
  ASSERT_TRUE(g_gfx.caps.hdr);
  ASSERT_NE(g_gfx.hdrTarget, nullptr);
  const std::vector<uint8_t> frame = FramePattern(kFrameW, kFrameH);
  m_record.VideoPlugin_UploadFrame(frame.data(), kFrameW, kFrameH, 0, kUploadFrameNearest);
  // The HDR program's output: min(1, ((v ^ 2.2) ^ gamma) * scale) per colour channel. Gamma 1 keeps
  // the 2.2 curve, 1 / 2.2 undoes it, and scale 1.5 saturates the brighter channels.
  struct Case
  {
    float gamma, scale;
  };
  // Worked values: the first case halves a channel, 204 to 102; the second darkens 128 to 56; the
  // third gives the input back; the fourth saturates from 177 upwards.
  static constexpr Case kCases[] = {{1.0f / 2.2f, 0.5f}, {1.0f, 1.0f}, {1.0f / 2.2f, 1.0f}, {0.5f, 1.5f}};
  const std::vector<uint8_t> window = ExpectedWindow(frame, 16, 8, 1);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << ", scale " << c.scale);
    m_record.VideoPlugin_BeginFrame(0.0, c.gamma, c.scale, 1.0f);
    GLint bound = 0;
    g_gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    // BeginFrame must have redirected drawing from the window to the HDR target.
    EXPECT_EQ(static_cast<uint32_t>(bound), g_gfx.hdrTarget->m_framebuffer);
    const float rect[4] = {16, 8, kFrameW, kFrameH};
    m_record.VideoPlugin_DrawFrame(rect, 0);
    // Emptied so that a Present that never reaches the swap hook fails the size check instead of
    // comparing the previous case's pixels.
    s_presented.clear();
    m_record.VideoPlugin_Present();
    ASSERT_EQ(s_presented.size(), static_cast<size_t>(kTestWindowW) * kTestWindowH * 4);
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < window.size(); i += 4)
    {
      // Outside the frame the target is cleared to black, which every case keeps black.
      for (size_t ch = 0; ch < 3; ++ch)
      {
        // The same formula in double precision, applied to the picture an unconverted draw would
        // give. Alpha is left out.
        const double out = std::min(1.0, std::pow(std::pow(window[i + ch] / 255.0, 2.2), c.gamma) * c.scale);
        const int off = std::abs(int(s_presented[i + ch]) - static_cast<int>(std::floor(out * 255.0 + 0.5)));
        if (off > worst)
        {
          worst = off;
          worstAt = i / 4;
        }
      }
    }
    // A half-float target and two pow() calls.
    EXPECT_LE(worst, 2) << "at " << worstAt % kTestWindowW << "," << worstAt / kTestWindowW;
  }
}

// Where the build draws to the front buffer for GPU sync, the draw buffer must be GL_FRONT. On
// every build the drawn frame must still read back exactly and Present must run in this mode.
TEST_F(GlFrame, PresentWithGpuSyncFinishesInsteadOfSwapping)
{
  ASSERT_TRUE(Reopen(false, true));
  if (kGfxBackend.frontBufferForGpuSync)
  {
    GLint drawBuffer = 0;
    g_gl.glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    EXPECT_EQ(drawBuffer, GL_FRONT);
  }
  DrawAndCompare(0.0f, 0.0f, 1);
  m_record.VideoPlugin_Present();
}
} // namespace
