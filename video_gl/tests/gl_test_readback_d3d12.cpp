// The read-back helpers of the renderer's tests on the Direct3D 12 build. The layer has no
// glReadPixels; the window's picture is what its swap chain presents, so a read presents what was
// drawn since the last one and keeps the picture for the reads that follow before the next draw.
// A bound framebuffer is read by copying its colour resource back, which presents the frame too.
#include "video_gl/tests/gl_test_support.h"

#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_records.h"
#include "gl_on_d3d12/tests/layer_readback.h"
#include "platform/test_support.h"
#include "platform/window.h"

#include <algorithm>
#include <cstring>

namespace
{
std::vector<uint8_t> s_window;
int s_windowW = 0;
int s_windowH = 0;
} // namespace

bool GlTest_AnswersQueries()
{
  return false;
}

uint32_t GlTest_BoundFramebuffer()
{
  return gDx12GlCurrent ? gDx12GlCurrent->pipelineKey.framebuffer : ~0u;
}

std::array<int32_t, 2> GlTest_ViewportSize()
{
  if (gDx12GlCurrent == nullptr)
    return {-1, -1};
  return {static_cast<int32_t>(gDx12GlCurrent->viewport.Width), static_cast<int32_t>(gDx12GlCurrent->viewport.Height)};
}

SGlTestScissor GlTest_Scissor()
{
  SGlTestScissor s;
  if (const CGlD3D12Context* ctx = gDx12GlCurrent)
  {
    const D3D12_RECT& r = ctx->scissorRect;
    s.enabled = ctx->scissorEnabled;
    s.box = {static_cast<int32_t>(r.left), static_cast<int32_t>(ctx->backBufferHeight) - static_cast<int32_t>(r.bottom),
             static_cast<int32_t>(r.right - r.left), static_cast<int32_t>(r.bottom - r.top)};
  }
  return s;
}

bool GlTest_HasCompatibilityDevice()
{
  return false;
}

uint32_t GlTest_WindowFlags()
{
  return 0;
}

namespace
{
// Copies the pixels at x, y (w x h) out of a picture of pictureW x pictureH, rows top first.
std::vector<uint8_t> CutOut(const std::vector<uint8_t>& picture, int32_t pictureW, int32_t pictureH, int32_t x,
                            int32_t y, int32_t w, int32_t h)
{
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
    {
      const int32_t sx = x + c, sy = y + r;
      if (sx < 0 || sy < 0 || sx >= pictureW || sy >= pictureH)
      {
        ADD_FAILURE() << "pixel " << sx << "," << sy << " is outside the " << pictureW << " x " << pictureH
                      << " picture read";
        return out;
      }
      std::memcpy(&out[(static_cast<size_t>(r) * w + c) * 4], &picture[(static_cast<size_t>(sy) * pictureW + sx) * 4],
                  4);
    }
  return out;
}

// The colour attachment of the bound framebuffer, copied back from its resource. A render target
// stores its top row first, so its rows come out in the order the OpenGL build's reads give them.
// The copy ends the open frame, as a window read does.
std::vector<uint8_t> ReadBoundTarget(CGlD3D12Context* ctx, int32_t x, int32_t y, int32_t w, int32_t h)
{
  EXPECT_TRUE(Dx12Gl_BeginFrame());
  Dx12Gl_FlushTargets(ctx); // a framebuffer bound since the last draw is applied first
  const SDx12GlFramebuffer* fb = Dx12Gl_FindFramebuffer(ctx, ctx->pipelineKey.framebuffer);
  const SDx12GlTexture* colour = fb ? Dx12Gl_FindTexture(ctx, fb->realizedColor) : nullptr;
  if (colour == nullptr || colour->resource == nullptr)
  {
    ADD_FAILURE() << "framebuffer " << ctx->pipelineKey.framebuffer << " has no colour attachment to read";
    return std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0);
  }
  if (colour->dxgiFormat != DXGI_FORMAT_R8G8B8A8_UNORM || colour->sampleCount != 1)
  {
    ADD_FAILURE() << "only single-sampled RGBA8 targets are read back, not format " << colour->dxgiFormat << " with "
                  << colour->sampleCount << " samples";
    return std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0);
  }
  const D3D12_RESOURCE_STATES state =
      colour->inRenderTargetState ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  const int32_t targetW = static_cast<int32_t>(colour->width), targetH = static_cast<int32_t>(colour->height);
  std::vector<Dx12GlTestLevel> levels = Dx12GlTest_ReadLevels(ctx, colour->resource, state, 4);
  // The window's picture changed with the copy's present.
  EXPECT_TRUE(Plat_GetLastPresentedFrame(GlTest_SharedWindow(), &s_window, &s_windowW, &s_windowH));
  if (levels.empty() || levels[0].size() != static_cast<size_t>(targetW) * targetH * 4)
  {
    ADD_FAILURE() << "the target's first level did not come back whole";
    return std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0);
  }
  return CutOut(levels[0], targetW, targetH, x, y, w, h);
}
} // namespace

std::vector<uint8_t> GlTest_ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, int32_t)
{
  if (gDx12GlCurrent != nullptr && gDx12GlCurrent->pipelineKey.framebuffer != 0)
    return ReadBoundTarget(gDx12GlCurrent, x, y, w, h);
  // A frame the layer has begun holds draws not yet presented. (Any entry begins one, so a query
  // between two reads makes the second read present a new frame.)
  if (gDx12GlCurrent != nullptr && gDx12GlCurrent->frameBegun)
  {
    EXPECT_EQ(Dx12Gl_Present(gDx12GlCurrent), S_OK);
    EXPECT_TRUE(Plat_GetLastPresentedFrame(GlTest_SharedWindow(), &s_window, &s_windowW, &s_windowH));
  }
  return CutOut(s_window, s_windowW, s_windowH, x, y, w, h);
}

namespace
{
// The layer's record of a texture name, bound to unit 0 as the OpenGL build's reads leave it.
const SDx12GlTexture* BoundRecord(uint32_t texture)
{
  GfxVideo_BindTexture(0, texture);
  const SDx12GlTexture* record = gDx12GlCurrent ? Dx12Gl_FindTexture(gDx12GlCurrent, texture) : nullptr;
  EXPECT_NE(record, nullptr) << "texture " << texture << " has no record in the layer";
  return record;
}
} // namespace

std::vector<uint8_t> GlTest_ReadTexture(uint32_t texture, int32_t level, uint32_t format, int32_t* w, int32_t* h)
{
  *w = *h = 0;
  const SDx12GlTexture* record = BoundRecord(texture);
  if (record == nullptr || level < 0 || static_cast<uint32_t>(level) >= record->mipCount)
    return {};
  if (record->gpuWritten)
  {
    ADD_FAILURE() << "rendered-to textures are not read back on the Direct3D 12 build";
    return {};
  }
  *w = static_cast<int32_t>(std::max(record->width >> level, 1u));
  *h = static_cast<int32_t>(std::max(record->height >> level, 1u));
  const size_t texels = static_cast<size_t>(*w) * *h;
  std::vector<uint8_t> given = record->levelData[level];
  uint32_t in = record->bytesPerUnit;
  if (Dx12Gl_IsBlockCompressed(record->dxgiFormat))
  {
    // Blocks as given, decoded by the tests' own decoder and cut to the level's size.
    const int32_t bcFormat = record->dxgiFormat == DXGI_FORMAT_BC1_UNORM   ? 2
                             : record->dxgiFormat == DXGI_FORMAT_BC3_UNORM ? 3
                                                                           : 0;
    const uint32_t bw = (static_cast<uint32_t>(*w) + 3) / 4 * 4, bh = (static_cast<uint32_t>(*h) + 3) / 4 * 4;
    std::vector<uint8_t> decoded(static_cast<size_t>(bw) * bh * 4);
    if (given.size() != static_cast<size_t>(bw / 4) * (bh / 4) * (bcFormat == 2 ? 8 : 16) ||
        !GlTest_DecodeBC(decoded.data(), given.data(), bcFormat, bw, bh))
    {
      ADD_FAILURE() << "level " << level << " is not BC1 or BC3 blocks for " << *w << " x " << *h;
      return {};
    }
    given.clear();
    for (int32_t y = 0; y < *h; ++y)
      given.insert(given.end(), &decoded[static_cast<size_t>(y) * bw * 4],
                   &decoded[(static_cast<size_t>(y) * bw + *w) * 4]);
    in = 4;
  }
  const size_t out = format == GL_RED ? 1 : 4;
  std::vector<uint8_t> pixels(texels * out, 0);
  if (given.size() != texels * in)
  {
    ADD_FAILURE() << "level " << level << " holds " << given.size() << " bytes for " << texels << " texels of " << in;
    return pixels;
  }
  // As glGetTexImage converts: missing colour channels read 0, a missing alpha 1.
  for (size_t i = 0; i < texels; ++i)
    for (size_t c = 0; c < out; ++c)
      pixels[i * out + c] = c < in ? given[i * in + c] : (c == 3 ? 255 : 0);
  return pixels;
}

SGlTestSampling GlTest_TextureSampling(uint32_t texture)
{
  SGlTestSampling s;
  if (const SDx12GlTexture* record = BoundRecord(texture))
  {
    s.wrapS = static_cast<int32_t>(record->wrapS);
    s.wrapT = static_cast<int32_t>(record->wrapT);
    s.minFilter = static_cast<int32_t>(record->minFilter);
    s.magFilter = static_cast<int32_t>(record->magFilter);
    s.lodBias = record->lodBias;
  }
  return s;
}

int32_t GlTest_TextureLevelWidth(uint32_t texture, int32_t level)
{
  const SDx12GlTexture* record = BoundRecord(texture);
  if (record == nullptr || level < 0 || static_cast<uint32_t>(level) >= record->mipCount)
    return 0;
  return static_cast<int32_t>(std::max(record->width >> level, 1u));
}
