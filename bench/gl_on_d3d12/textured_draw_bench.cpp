// Textured drawing through the layer on lavapipe: a frame of 2,000 quads over 8 pipeline keys and
// 8 textures (the layer's CPU time per draw, and the whole frame), pipeline states made on cache
// misses, and the first use of a 1024 x 1024 RGBA8 texture (its realization and upload).
#include "bench/gl_on_d3d12/layer_bench_window.h"
#include "gl_on_d3d12/dx12gl_entries.h"
#include "gl_on_d3d12/objects/dx12gl_draw.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"
#include "gl_on_d3d12/objects/dx12gl_uniform_entries.h"
#include "gl_on_d3d12/tests/layer_quad.h"

#include <chrono>
#include <vector>

namespace
{
constexpr uint32_t kTex2D = 0x0DE1;
constexpr uint32_t kBlend = 0x0BE2;
constexpr uint32_t kDepthTest = 0x0B71;
constexpr uint32_t kCullFace = 0x0B44;
constexpr uint32_t kDefaultProgram = 4;

// A small quad through the default program (identity mvp), its buffers bound.
void LoadQuad()
{
  Dx12Gl_glUseProgramObjectARB(kDefaultProgram);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Dx12Gl_glUniformMatrix4fvARB(Dx12Gl_glGetUniformLocationARB(kDefaultProgram, "mvp"), 1, 0, identity);
  const float white[4] = {1, 1, 1, 1};
  LoadLayerQuad(0.1f, white);
}

uint32_t MakeTexture(int size, uint32_t filter)
{
  uint32_t name = 0;
  Dx12Gl_glGenTextures(1, &name);
  Dx12Gl_glBindTexture(kTex2D, name);
  std::vector<uint8_t> texels(static_cast<size_t>(size) * size * 4, 0x80);
  Dx12Gl_glTexImage2D(kTex2D, 0, 0x1908, size, size, 0, 0x1908, 0x1401, texels.data());
  Dx12Gl_glTexParameteri(kTex2D, 0x2801, static_cast<int>(filter));
  Dx12Gl_glTexParameteri(kTex2D, 0x2800, static_cast<int>(filter));
  return name;
}

// Key k of 8: blending, depth testing and culling on or off.
void SetKey(uint32_t k)
{
  (k & 1 ? Dx12Gl_glEnable : Dx12Gl_glDisable)(kBlend);
  (k & 2 ? Dx12Gl_glEnable : Dx12Gl_glDisable)(kDepthTest);
  (k & 4 ? Dx12Gl_glEnable : Dx12Gl_glDisable)(kCullFace);
}

void BM_TexturedQuads2000Over8Keys(benchmark::State& state)
{
  SLayer layer(state);
  if (!layer.ctx)
    return;
  Dx12Gl_wglSwapIntervalEXT(0);
  LoadQuad();
  Dx12Gl_glEnable(kTex2D);
  Dx12Gl_glBlendFunc(0x0302, 0x0303);
  uint32_t textures[8];
  for (uint32_t k = 0; k < 8; ++k)
    textures[k] = MakeTexture(64, k & 1 ? 0x2600 : 0x2601);
  constexpr int kDraws = 2000;
  double drawSeconds = 0;
  for (auto _ : state)
  {
    Dx12Gl_glClear(0x4100);
    const auto start = std::chrono::steady_clock::now();
    for (int d = 0; d < kDraws; ++d)
    {
      SetKey(static_cast<uint32_t>(d) % 8);
      Dx12Gl_glBindTexture(kTex2D, textures[(d / 8) % 8]);
      Dx12Gl_glDrawElements(0x0004, 6, 0x1403, nullptr);
    }
    drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Dx12Gl_Present(layer.ctx);
  }
  state.counters["layer_us_per_draw"] =
      benchmark::Counter(drawSeconds * 1e6 / (static_cast<double>(state.iterations()) * kDraws));
  state.counters["pipelines"] = static_cast<double>(layer.ctx->pipelineCache.size());
}
BENCHMARK(BM_TexturedQuads2000Over8Keys)->Unit(benchmark::kMillisecond);

// Each iteration makes 100 pipeline states: every pair of 10 blend factors, with a vertex buffer
// of its own (the bound array buffer is part of the key, so every key is new).
void BM_PipelineStatesMade(benchmark::State& state)
{
  SLayer layer(state);
  if (!layer.ctx)
    return;
  LoadQuad();
  Dx12Gl_glEnable(kBlend);
  const uint32_t factors[10] = {0, 1, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0305, 0x0306, 0x0307};
  std::vector<uint8_t> vertices(4 * 36, 0);
  uint32_t buffer = 0;
  size_t made = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    Dx12Gl_glDeleteBuffersARB(1, &buffer); // its pipelines go with it
    Dx12Gl_glGenBuffersARB(1, &buffer);
    Dx12Gl_glBindBufferARB(0x8892, buffer);
    Dx12Gl_glBufferDataARB(0x8892, static_cast<ptrdiff_t>(vertices.size()), vertices.data(), 0);
    const size_t before = layer.ctx->pipelineCache.size();
    state.ResumeTiming();
    for (uint32_t s : factors)
      for (uint32_t d : factors)
      {
        Dx12Gl_glBlendFunc(s, d);
        Dx12Gl_glDrawElements(0x0004, 6, 0x1403, nullptr);
      }
    state.PauseTiming();
    made += layer.ctx->pipelineCache.size() - before;
    Dx12Gl_Present(layer.ctx);
    state.ResumeTiming();
  }
  state.counters["pipelines_made"] = static_cast<double>(made);
  state.counters["seconds_per_pipeline"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PipelineStatesMade)->Unit(benchmark::kMillisecond);

void BM_FirstUseOf1024Texture(benchmark::State& state)
{
  SLayer layer(state);
  if (!layer.ctx)
    return;
  LoadQuad();
  Dx12Gl_glEnable(kTex2D);
  std::vector<uint8_t> texels(1024 * 1024 * 4, 0x40);
  for (auto _ : state)
  {
    uint32_t name = 0;
    Dx12Gl_glGenTextures(1, &name);
    Dx12Gl_glBindTexture(kTex2D, name);
    Dx12Gl_glTexImage2D(kTex2D, 0, 0x1908, 1024, 1024, 0, 0x1908, 0x1401, texels.data());
    Dx12Gl_glDrawElements(0x0004, 6, 0x1403, nullptr); // realizes and uploads
    Dx12Gl_Present(layer.ctx);
    Dx12Gl_glDeleteTextures(1, &name);
  }
}
BENCHMARK(BM_FirstUseOf1024Texture)->Unit(benchmark::kMillisecond);
} // namespace
