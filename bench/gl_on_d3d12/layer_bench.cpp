// The layer on vkd3d over lavapipe: a whole 1280 x 720 frame (begin, clear, submit, Present with
// its copy-back), the copy-back present alone, and context creation.
#include "bench/gl_on_d3d12/layer_bench_window.h"
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/dx12gl_entries.h"
#include "platform/window.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_Frame1280x720(benchmark::State& state)
{
  SLayer layer(state);
  if (!layer.ctx)
    return;
  Dx12Gl_wglSwapIntervalEXT(0); // the work of a frame, not the display's pace
  float shade = 0.0f;
  for (auto _ : state)
  {
    Dx12Gl_glClearColor(shade, 0.5f, 0.25f, 1.0f);
    Dx12Gl_glClear(0x4000);
    Dx12Gl_Present(layer.ctx);
    shade = shade > 0.9f ? 0.0f : shade + 0.1f;
  }
}
BENCHMARK(BM_Frame1280x720)->Unit(benchmark::kMillisecond);

// Present of a buffer already drawn: the copy to READBACK, the wait, RGBA8 rows, the window.
void BM_CopyBackPresent1280x720(benchmark::State& state)
{
  SLayer layer(state);
  if (!layer.ctx)
    return;
  for (auto _ : state)
    layer.ctx->swapChain->Present(0, 0);
}
BENCHMARK(BM_CopyBackPresent1280x720)->Unit(benchmark::kMillisecond);

void BM_ContextCreation(benchmark::State& state)
{
  SPlatWindowDesc desc;
  desc.width = 1280;
  desc.height = 720;
  SPlatWindow* window = Plat_CreateWindow(desc, nullptr);
  for (auto _ : state)
  {
    CGlD3D12Context* ctx = Dx12Gl_CreateContext(window);
    if (!ctx)
    {
      state.SkipWithError("no layer context");
      break;
    }
    Dx12Gl_ReleaseContext(ctx);
  }
  Plat_DestroyWindow(window);
}
BENCHMARK(BM_ContextCreation)->Unit(benchmark::kMillisecond);
} // namespace
