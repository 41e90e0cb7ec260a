// The software renderer at 1280 x 960 on an offscreen window (SDL_VIDEODRIVER=offscreen on a
// machine without a display): the scaled frame blit, 2,000 tinted 16 x 24 glyph sprites, two
// full-screen textured triangles with depth, and a whole frame from upload to present. The
// reported real time is the time per iteration; a whole frame should stay under 8 ms.
#include "platform/window.h"
#include "plugin_api/plugin_api.h"
#include "video_software/soft_raster.h"
#include "video_software/soft_renderer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr int32_t kW = 1280;
constexpr int32_t kH = 960;
constexpr uint32_t kFrameW = 320;
constexpr uint32_t kFrameH = 240;
constexpr int kSprites = 2000;

// One device on an offscreen window for the life of a benchmark.
class CDevice
{
public:
  CDevice()
  {
    SPlatWindowDesc desc;
    desc.utf8Title = "video_software bench";
    desc.width = kW;
    desc.height = kH;
    std::string error;
    m_window = Plat_CreateWindow(desc, &error);
    ZorvanePlugin_Init(&r, nullptr);
    r.Plugin_SetWindow(m_window, nullptr, nullptr);
    m_ok = m_window && r.VideoPlugin_CreateDevice(false, false, false);
    m_frame.assign(size_t{kFrameW} * kFrameH * 4, 0x80);
    std::vector<uint8_t> glyphs(256 * 256, 0);
    // The cast wraps modulo 256, so texel 37 gets 259 - 256 = 3; each row of 256 texels holds
    // every coverage value once.
    for (size_t i = 0; i < glyphs.size(); ++i)
      glyphs[i] = static_cast<uint8_t>(i * 7);
    r.VideoPlugin_CreateTexture(&m_page, glyphs.data(), 0, 256, 256, 1, kTextureFlagCoverage);
  }
  // Goes in reverse order of creation: the texture belongs to the device, and the device draws
  // into the window.
  ~CDevice()
  {
    r.VideoPlugin_DestroyTexture(m_page);
    r.VideoPlugin_DestroyDevice();
    Plat_DestroyWindow(m_window);
  }
  // Benchmarks must check this before drawing, since the constructor cannot return a failure.
  bool Ok() const { return m_ok && m_page; }

  void Upload() { r.VideoPlugin_UploadFrame(m_frame.data(), kFrameW, kFrameH, 0, 0); }
  void DrawFrame()
  {
    // Covers the whole window, so the 320 x 240 frame grows fourfold in each direction.
    const float rect[4] = {0, 0, static_cast<float>(kW), static_cast<float>(kH)};
    r.VideoPlugin_DrawFrame(rect, 0);
  }
  void DrawSprites()
  {
    const SGfxTextureHandle* pages[1] = {m_page};
    r.VideoPlugin_BeginUIPass(pages, 1, 1);
    // The list is rebuilt on each call, so its cost is part of the measured time wherever this
    // runs inside a benchmark loop.
    std::vector<SDrawChar> chars(kSprites);
    for (int i = 0; i < kSprites; ++i)
    {
      SDrawChar& c = chars[static_cast<size_t>(i)];
      c = SDrawChar{};
      // Rows of 80 make 25 rows: the last sprite, i = 1999, lands at x = 79 * 8 = 632 and y = 24 *
      // 12 = 288, inside the 640 x 480 units of the window.
      c.x = static_cast<float>(i % 80) * 8.0f; // UI units at scale 2: 16 x 24 pixels
      c.y = static_cast<float>(i / 80) * 12.0f;
      c.w = 8;
      c.h = 12;
      // Cells are 16 x 24 texels, one texel per pixel at scale 2. The largest corner is u1 = 15/16
      // + 1/16 = 1 and v1 = 0.9 + 0.09375 = 0.99375, so no sprite reads past the page.
      c.u0 = static_cast<float>(i % 16) / 16.0f;
      c.v0 = static_cast<float>(i % 10) / 10.0f;
      c.u1 = c.u0 + 16.0f / 256.0f;
      c.v1 = c.v0 + 24.0f / 256.0f;
      c.r = 1.0f, c.g = 0.8f, c.b = 0.2f, c.a = 1.0f;
    }
    r.VideoPlugin_DrawSpriteList(chars.data(), kSprites);
    r.VideoPlugin_EndUIPass();
  }

  SZorvanePluginRecord r{};

private:
  SPlatWindow* m_window = nullptr;
  SGfxTextureHandle* m_page = nullptr;
  std::vector<uint8_t> m_frame;
  bool m_ok = false;
};

void BM_ScaledFrameBlit(benchmark::State& state)
{
  CDevice d;
  if (!d.Ok())
    return state.SkipWithError("no device");
  // Uploaded once outside the loop, which leaves only the scaled draw in the timing.
  d.Upload();
  for (auto _ : state)
    d.DrawFrame();
}
BENCHMARK(BM_ScaledFrameBlit)->Unit(benchmark::kMillisecond);

void BM_TintedGlyphSprites(benchmark::State& state)
{
  CDevice d;
  if (!d.Ok())
    return state.SkipWithError("no device");
  // One frame stays open for all iterations; opening and presenting it are not measured here.
  d.r.VideoPlugin_BeginFrame(0, 1, 1, 1);
  for (auto _ : state)
    d.DrawSprites();
}
BENCHMARK(BM_TintedGlyphSprites)->Unit(benchmark::kMillisecond);

void BM_FullScreenTrianglesWithDepth(benchmark::State& state)
{
  CDevice d;
  if (!d.Ok())
    return state.SkipWithError("no device");
  std::vector<uint8_t> texels(256 * 256 * 4, 0xC0);
  SGfxTextureHandle* tex = nullptr;
  d.r.VideoPlugin_CreateTexture(&tex, texels.data(), kTextureTypeRGBA8, 256, 256, 1, 0);
  // Four corners as x, y, depth in pixels, clockwise from the top left, all at depth 0.5.
  const float pos[12] = {0, 0, 0.5f, kW, 0, 0.5f, kW, kH, 0.5f, 0, kH, 0.5f};
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const float colours[16] = {1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  // Both triangles share the diagonal from corner 0 to corner 2 and together cover the window.
  static constexpr uint16_t kIdx[6] = {0, 1, 2, 0, 2, 3};
  std::vector<float> depth(size_t{kW} * kH, 1.0f);
  // Draws straight into the renderer's back buffer, which is why the device has to exist first;
  // the pointer is kept for the whole loop.
  const SSoftTarget target{g_soft.backBuffer.data(), g_soft.width, g_soft.height};
  SSoftRasterState rs;
  rs.depthTest = rs.depthWrite = true;
  rs.blendMode = kSoftBlendAlpha;
  const SSoftTriangles tris{tex, 2, kIdx, 4, pos, uv, colours};
  for (auto _ : state)
  {
    // Back to 1.0 each time, as the draw writes depth and later iterations would otherwise test
    // against the 0.5 left by the one before. The fill is timed too.
    std::fill(depth.begin(), depth.end(), 1.0f);
    SoftRaster_Draw(ESoftRaster::Depth, target, tris, rs, depth.data());
  }
  // Has to come before d goes out of scope, because its destructor closes the device.
  d.r.VideoPlugin_DestroyTexture(tex);
}
BENCHMARK(BM_FullScreenTrianglesWithDepth)->Unit(benchmark::kMillisecond);

void BM_WholeFrame(benchmark::State& state)
{
  CDevice d;
  if (!d.Ok())
    return state.SkipWithError("no device");
  for (auto _ : state)
  {
    // The picture is drawn before the sprites so that the text blends over it, and Present comes
    // last to show both.
    d.Upload();
    d.r.VideoPlugin_BeginFrame(0, 1, 1, 1);
    d.DrawFrame();
    d.DrawSprites();
    d.r.VideoPlugin_Present();
  }
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond);
} // namespace
