// Pipeline states the Direct3D 12 build makes over the first 100 frames of a demo-like sequence:
// each frame a 320 x 240 machine picture drawn scaled into 1920 x 1080, machine batches in three
// blend modes with CRY colours and a CRY add, and a UI pass of quads, a ring and glyphs; every
// 25 frames the multisample count changes (0, 4). One iteration opens a device, runs the 100
// frames and closes it; the counter "pipelines" is the number of pipeline states in the layer's
// cache after the 100th frame. Run with SDL_VIDEODRIVER=offscreen.
#include "gl_on_d3d12/dx12gl_context.h"
#include "platform/window.h"
#include "plugin_api/host_api.h"
#include "plugin_api/plugin_api.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int32_t kWindowW = 1920;
constexpr int32_t kWindowH = 1080;
constexpr uint32_t kFrameW = 320;
constexpr uint32_t kFrameH = 240;

// Quarter- and half-frame rectangles in three blend modes, a CRY base and a saturating CRY add.
std::vector<SMachineDrawBatch> DemoBatches()
{
  struct SRow
  {
    float x0, y0, x1, y1;
    uint32_t colour;
    int32_t blendMode;
    bool cry, add;
  };
  const uint32_t cryBase = 100 | (10 << 12) | (3 << 20), cryAdd = 100 | (8 << 12) | (15 << 20);
  const SRow rows[] = {{0, 0, 0.5f, 0.5f, 0x000000FF, 0, false, false},
                       {0.25f, 0.25f, 0.75f, 0.75f, 0x00404040, 2, false, false},
                       {0.5f, 0, 1, 0.5f, 0x8000FF00, 1, false, false},
                       {0, 0.5f, 1, 1, cryBase, 0, true, false},
                       {0, 0.5f, 0.5f, 1, cryAdd, 0, true, true}};
  std::vector<SMachineDrawBatch> out;
  for (const SRow& r : rows)
  {
    SMachineDrawBatch b{};
    b.imageIndex = -1;
    for (const auto& [x, y] : {std::pair{r.x0, r.y0}, std::pair{r.x1, r.y0}, std::pair{r.x1, r.y1}, std::pair{r.x0, r.y1}})
      b.vertices.push_back({x, y, 0.5f, x == r.x1 ? 1.0f : 0.0f, y == r.y1 ? 1.0f : 0.0f, r.colour});
    b.blendMode = r.blendMode;
    b.cryColour = r.cry ? 1 : 0;
    b.noDepthTest = r.add ? 1 : 0;
    b.cryAddSaturate = r.add ? 1 : 0;
    out.push_back(b);
  }
  return out;
}

void BM_PipelineStatesInTheFirst100Frames(benchmark::State& state)
{
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  SZorvanePluginRecord record{};
  if (!ZorvanePlugin_Init(&record, nullptr))
  {
    state.SkipWithError("the plug-in did not start");
    return;
  }
  SPlatWindowDesc desc;
  desc.utf8Title = "pipeline bench";
  desc.width = kWindowW;
  desc.height = kWindowH;
  std::string error;
  SPlatWindow* window = Plat_CreateWindow(desc, &error);
  if (!window)
  {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  record.Plugin_SetWindow(window, nullptr, nullptr);
  std::vector<uint8_t> frame(kFrameW * kFrameH * 4, 128);
  const std::vector<uint8_t> field(256 * 256, 200);
  const std::vector<SMachineDrawBatch> batches = DemoBatches();
  const SMachineDrawBatchRange range{batches.data(), batches.data() + batches.size()};
  const SMachineImageInputRange images{nullptr, nullptr};
  std::vector<SDrawChar> glyphs(200);
  for (size_t i = 0; i < glyphs.size(); ++i)
  {
    SDrawChar& g = glyphs[i];
    g = SDrawChar{};
    g.x = static_cast<float>(i % 40) * 12.0f;
    g.y = 300.0f + static_cast<float>(i / 40) * 16.0f;
    g.w = 12.0f;
    g.h = 16.0f;
    g.u1 = g.v1 = 0.05f;
    g.r = g.g = g.b = g.a = 1.0f;
  }
  const float rect[4] = {240.0f, 0.0f, 1440.0f, 1080.0f};
  const float white[4] = {1, 1, 1, 1}, grey[4] = {0.2f, 0.2f, 0.2f, 0.8f};
  size_t pipelines = 0;
  for (auto _ : state)
  {
    if (!record.VideoPlugin_CreateDevice(false, false, false))
    {
      state.SkipWithError("no device");
      break;
    }
    record.VideoPlugin_SetViewport(kWindowW, kWindowH, false, 0, 0, 1, 1);
    SGfxTextureHandle* page = nullptr;
    record.VideoPlugin_CreateTexture(&page, field.data(), kTextureTypeR8, 256, 256, 1, kTextureFlagCoverage);
    for (int f = 0; f < 100; ++f)
    {
      if (f % 25 == 0)
        record.VideoPlugin_SetMultisampleCount((f / 25) % 2 ? 4 : 0);
      frame[static_cast<size_t>(f) * 4] = static_cast<uint8_t>(f);
      record.VideoPlugin_UploadFrame(frame.data(), kFrameW, kFrameH, 0, 0);
      record.VideoPlugin_SetImageInputs(&range, &images, false);
      record.VideoPlugin_BeginFrame(f * 16.7, 1.0f, 1.0f, 1.0f);
      record.VideoPlugin_DrawFrame(rect, 0);
      record.VideoPlugin_BeginUIPass(&page, 1, 1.0f);
      record.VideoPlugin_EnableBlending(true);
      record.VideoPlugin_DrawQuad(nullptr, grey, nullptr, 20, 280, 500, 120);
      record.VideoPlugin_DrawRing(nullptr, white, grey, 600, 340, 40, 8, 300, 1.0f);
      record.VideoPlugin_DrawSpriteList(glyphs.data(), static_cast<uint32_t>(glyphs.size()));
      record.VideoPlugin_EndUIPass();
      record.VideoPlugin_Present();
    }
    pipelines = gDx12GlCurrent ? gDx12GlCurrent->pipelineCache.size() : 0;
    record.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
    record.VideoPlugin_DestroyTexture(page);
    record.VideoPlugin_SetMultisampleCount(0);
    record.VideoPlugin_Finish();
    record.VideoPlugin_DestroyDevice();
  }
  state.counters["pipelines"] = static_cast<double>(pipelines);
  Plat_DestroyWindow(window);
}
BENCHMARK(BM_PipelineStatesInTheFirst100Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
} // namespace
