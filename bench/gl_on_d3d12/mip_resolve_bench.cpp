// GPU work the layer records for the renderer's targets, on lavapipe, timed until the GPU is done:
// a full mip chain of a 2048 x 2048 RGBA8 texture, and the resolve of a 4-sample 1920 x 1080
// colour target into a single-sampled texture.
#include "bench/gl_on_d3d12/layer_bench_window.h"
#include "gl_on_d3d12/dx12gl_entries.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_mipmaps.h"
#include "gl_on_d3d12/objects/dx12gl_multisample.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"

#include <vector>

namespace
{
constexpr uint32_t kTex2D = 0x0DE1;
constexpr uint32_t kRgba = 0x1908;
constexpr uint32_t kRgba8 = 0x8058;
constexpr uint32_t kUnsignedByte = 0x1401;
constexpr uint32_t kFramebuffer = 0x8D40;
constexpr uint32_t kRenderbuffer = 0x8D41;
constexpr uint32_t kColour0 = 0x8CE0;

uint32_t BoundTexture(int width, int height, const void* texels)
{
  uint32_t name = 0;
  Dx12Gl_glGenTextures(1, &name);
  Dx12Gl_glBindTexture(kTex2D, name);
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, width, height, 0, kRgba, kUnsignedByte, texels);
  return name;
}

void BM_GenerateMips2048(benchmark::State& state)
{
  SLayer layer(state);
  if (!layer.ctx)
    return;
  std::vector<uint8_t> texels(size_t{2048} * 2048 * 4);
  for (size_t i = 0; i < texels.size(); ++i)
    texels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  BoundTexture(2048, 2048, texels.data());
  // The first call makes the chain; the timed ones reuse it and dispatch every level again.
  Dx12Gl_glGenerateMipmapEXT(kTex2D);
  Dx12Gl_Present(layer.ctx);
  Dx12Gl_WaitForGpu(layer.ctx);
  for (auto _ : state)
  {
    Dx12Gl_glGenerateMipmapEXT(kTex2D);
    Dx12Gl_Present(layer.ctx);
    Dx12Gl_WaitForGpu(layer.ctx);
  }
  state.counters["levels"] = Dx12Gl_FullMipCount(2048, 2048);
}
BENCHMARK(BM_GenerateMips2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resolve1920x1080From4Samples(benchmark::State& state)
{
  SLayer layer(state);
  if (!layer.ctx)
    return;
  constexpr int kW = 1920, kH = 1080;
  uint32_t fbs[2] = {}, colour = 0;
  Dx12Gl_glGenFramebuffersEXT(2, fbs);
  BoundTexture(kW, kH, nullptr);
  Dx12Gl_glBindFramebufferEXT(kFramebuffer, fbs[1]);
  Dx12Gl_glFramebufferTexture2DEXT(kFramebuffer, kColour0, kTex2D, 0, 0);
  Dx12Gl_glGenTextures(1, &colour); // renderbuffer names are texture names here
  Dx12Gl_glBindRenderbufferEXT(kRenderbuffer, colour);
  Dx12Gl_glRenderbufferStorageMultisampleEXT(kRenderbuffer, 4, kRgba8, kW, kH);
  Dx12Gl_glBindFramebufferEXT(kFramebuffer, fbs[0]);
  Dx12Gl_glFramebufferRenderbufferEXT(kFramebuffer, kColour0, kRenderbuffer, colour);
  Dx12Gl_SetFramebufferSamples(fbs[0], 4);
  Dx12Gl_glClearColor(0, 0, 1, 1);
  Dx12Gl_glClear(0x4000);
  Dx12Gl_Present(layer.ctx);
  Dx12Gl_WaitForGpu(layer.ctx);
  for (auto _ : state)
  {
    Dx12Gl_glBindFramebufferEXT(kFramebuffer, fbs[0]);
    Dx12Gl_ResolveFramebuffer(fbs[1], fbs[0]);
    Dx12Gl_Present(layer.ctx);
    Dx12Gl_WaitForGpu(layer.ctx);
  }
  state.counters["samples"] = Dx12Gl_SupportedSampleCount(DXGI_FORMAT_R8G8B8A8_UNORM, 4);
}
BENCHMARK(BM_Resolve1920x1080From4Samples)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
