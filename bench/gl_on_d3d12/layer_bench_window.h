// The benchmarks' layer: a 1280 x 720 offscreen window with a current context on lavapipe.
#pragma once

#include "gl_on_d3d12/dx12gl_context.h"
#include "platform/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// Headless, on the CPU driver, unless the caller chose otherwise.
inline const bool s_layerBenchEnvironment = []
{
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  return true;
}();

struct SLayer
{
  SPlatWindow* window = nullptr;
  CGlD3D12Context* ctx = nullptr;

  explicit SLayer(benchmark::State& state)
  {
    SPlatWindowDesc desc;
    desc.width = 1280;
    desc.height = 720;
    window = Plat_CreateWindow(desc, nullptr);
    ctx = window ? Dx12Gl_CreateContext(window) : nullptr;
    if (!ctx)
      state.SkipWithError("no layer context (is lavapipe installed?)");
    gDx12GlCurrent = ctx;
  }
  ~SLayer()
  {
    Dx12Gl_ReleaseContext(ctx);
    Plat_DestroyWindow(window);
  }
};
