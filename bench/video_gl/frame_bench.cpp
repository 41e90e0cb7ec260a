// One displayed frame through the OpenGL video plug-in: a 320 x 240 machine frame uploaded,
// drawn scaled into a 1920 x 1080 window and presented (vsync off). Run with
// SDL_VIDEODRIVER=offscreen on a machine without a display. The reported real time is the
// time per frame.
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

void BM_UploadDrawPresent(benchmark::State& state)
{
  SPlatWindowDesc desc;
  desc.utf8Title = "video_gl bench";
  desc.width = kWindowW;
  desc.height = kWindowH;
  desc.flags = PlatWindow_OpenGL;
  std::string error;
  SPlatWindow* window = Plat_CreateWindow(desc, &error);
  SZorvanePluginRecord record{};
  if (!window || !ZorvanePlugin_Init(&record, nullptr))
  {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  record.Plugin_SetWindow(window, nullptr, nullptr);
  if (!record.VideoPlugin_CreateDevice(false, false, false))
  {
    state.SkipWithError("no OpenGL device");
    Plat_DestroyWindow(window);
    return;
  }
  record.VideoPlugin_SetViewport(kWindowW, kWindowH, false, 0, 0, 1, 1);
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
  record.VideoPlugin_Finish();
  record.VideoPlugin_DestroyDevice();
  Plat_DestroyWindow(window);
}
BENCHMARK(BM_UploadDrawPresent)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
