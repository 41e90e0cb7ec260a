// Displayed frames through the OpenGL video plug-in in a 1920 x 1080 window (vsync off): a
// 320 x 240 machine frame uploaded, drawn scaled and presented; and a UI pass of 2,000 glyphs.
// Run with SDL_VIDEODRIVER=offscreen on a machine without a display. The reported real time is
// the time per frame.
#include "platform/window.h"
#include "plugin_api/plugin_api.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr int32_t kWindowW = 1920;
constexpr int32_t kWindowH = 1080;
constexpr uint32_t kFrameW = 320;
constexpr uint32_t kFrameH = 240;

// A window and an open device, or a skipped benchmark (false).
bool OpenDevice(benchmark::State& state, SPlatWindow** window, SZorvanePluginRecord& record)
{
  SPlatWindowDesc desc;
  desc.utf8Title = "video_gl bench";
  desc.width = kWindowW;
  desc.height = kWindowH;
  desc.flags = PlatWindow_OpenGL;
  std::string error;
  *window = Plat_CreateWindow(desc, &error);
  if (!*window || !ZorvanePlugin_Init(&record, nullptr))
  {
    state.SkipWithError(("no window: " + error).c_str());
    return false;
  }
  record.Plugin_SetWindow(*window, nullptr, nullptr);
  if (!record.VideoPlugin_CreateDevice(false, false, false))
  {
    state.SkipWithError("no OpenGL device");
    Plat_DestroyWindow(*window);
    return false;
  }
  record.VideoPlugin_SetViewport(kWindowW, kWindowH, false, 0, 0, 1, 1);
  return true;
}

void CloseDevice(SPlatWindow* window, SZorvanePluginRecord& record)
{
  record.VideoPlugin_Finish();
  record.VideoPlugin_DestroyDevice();
  Plat_DestroyWindow(window);
}

void BM_UploadDrawPresent(benchmark::State& state)
{
  SPlatWindow* window = nullptr;
  SZorvanePluginRecord record{};
  if (!OpenDevice(state, &window, record))
    return;
  std::vector<uint8_t> frame(kFrameW * kFrameH * 4);
  // 4:3 picture centred in the window, as the host places it.
  const float rect[4] = {240.0f, 0.0f, 1440.0f, 1080.0f};
  uint32_t tick = 0;
  for (auto _ : state)
  {
    // A changing picture, so no driver can skip the upload.
    for (size_t i = 0; i < frame.size(); i += 4)
      frame[i] = static_cast<uint8_t>(i + tick);
    ++tick;
    record.VideoPlugin_UploadFrame(frame.data(), kFrameW, kFrameH, 0, 0);
    record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    record.VideoPlugin_DrawFrame(rect, 0);
    record.VideoPlugin_Present();
  }
  CloseDevice(window, record);
}
BENCHMARK(BM_UploadDrawPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

// A screen of text: 2,000 glyphs of 12 x 16 UI units spread over two glyph pages, drawn through
// the font program and presented.
void BM_TwoThousandGlyphs(benchmark::State& state)
{
  SPlatWindow* window = nullptr;
  SZorvanePluginRecord record{};
  if (!OpenDevice(state, &window, record))
    return;
  const std::vector<uint8_t> field(256 * 256, 200);
  SGfxTextureHandle* pages[2] = {};
  for (SGfxTextureHandle*& page : pages)
    record.VideoPlugin_CreateTexture(&page, field.data(), kTextureTypeR8, 256, 256, 1, kTextureFlagCoverage);
  std::vector<SDrawChar> glyphs(2000);
  for (size_t i = 0; i < glyphs.size(); ++i)
  {
    SDrawChar& g = glyphs[i];
    g = SDrawChar{};
    g.x = static_cast<float>(i % 80) * 12.0f;
    g.y = static_cast<float>(i / 80) * 16.0f;
    g.w = 12.0f;
    g.h = 16.0f;
    g.u1 = g.v1 = 0.05f;
    g.r = g.g = g.b = g.a = 1.0f;
    g.textureIndex = static_cast<int32_t>(i % 2);
  }
  for (auto _ : state)
  {
    record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    record.VideoPlugin_BeginUIPass(pages, 2, 1.0f);
    record.VideoPlugin_DrawSpriteList(glyphs.data(), static_cast<uint32_t>(glyphs.size()));
    record.VideoPlugin_EndUIPass();
    record.VideoPlugin_Present();
  }
  for (SGfxTextureHandle* page : pages)
    record.VideoPlugin_DestroyTexture(page);
  CloseDevice(window, record);
}
BENCHMARK(BM_TwoThousandGlyphs)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
