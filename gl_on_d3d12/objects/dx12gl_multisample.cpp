// Framebuffer sample counts and resolves.
//
// Deliberate changes from the layer's first design, each a fault it had:
// - A name that is not a live framebuffer is ignored (it was read as one whatever it named).
// - The count is the largest the device supports at or below the request (and at least 1) for
//   the colour attachment's format, not the request lowered to the largest count alone.
// - A resolve records nothing unless both names are framebuffers with a colour resource, the
//   source multisampled and the destination not, of one format and size.
#include "gl_on_d3d12/objects/dx12gl_multisample.h"

#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"

namespace
{
SDx12GlTexture* ColourResource(CGlD3D12Context* ctx, uint32_t framebuffer)
{
  const SDx12GlFramebuffer* fb = Dx12Gl_FindFramebuffer(ctx, framebuffer);
  SDx12GlTexture* tex = fb ? Dx12Gl_FindTexture(ctx, fb->realizedColor) : nullptr;
  return tex && tex->resource ? tex : nullptr;
}

D3D12_RESOURCE_STATES StateOf(const SDx12GlTexture& tex)
{
  return tex.inRenderTargetState ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
}
} // namespace

void Dx12Gl_SetFramebufferSamples(uint32_t framebuffer, uint32_t samples)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  SDx12GlFramebuffer* const fb = Dx12Gl_FindFramebuffer(ctx, framebuffer);
  if (!fb)
    return;
  const SDx12GlTexture* const colour = Dx12Gl_FindTexture(ctx, fb->colorTexture);
  const uint32_t count =
      Dx12Gl_SupportedSampleCount(colour ? colour->dxgiFormat : static_cast<uint32_t>(ctx->backBufferFormat), samples);
  if (count == fb->sampleCount)
    return;
  fb->sampleCount = count;
  Dx12Gl_EvictPipelineKeys(ctx, fb, false);
  if (fb->realizedColor != 0)
  {
    fb->realizedColor = 0;
    ctx->freeRtvSlots.push_back(fb->rtvSlot);
  }
  if (fb->realizedDepth != 0)
  {
    fb->realizedDepth = 0;
    ctx->freeDsvSlots.push_back(fb->dsvSlot);
  }
  Dx12Gl_UpdateFramebufferViews(ctx, fb);
  if (ctx->appliedFramebuffer == framebuffer)
  {
    ctx->appliedFramebuffer = 0; // its views are new: apply them again
    ctx->dirty |= kDx12GlDirty_Framebuffer;
  }
}

void Dx12Gl_ResolveFramebuffer(uint32_t destinationFramebuffer, uint32_t sourceFramebuffer)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  SDx12GlTexture* const d = ColourResource(ctx, destinationFramebuffer);
  SDx12GlTexture* const s = ColourResource(ctx, sourceFramebuffer);
  if (!ctx->commandListOpen || !d || !s || d == s || s->sampleCount <= 1 || d->sampleCount != 1 ||
      d->dxgiFormat != s->dxgiFormat || d->width != s->width || d->height != s->height)
    return;
  D3D12_RESOURCE_BARRIER to[2];
  Dx12Gl_MakeTransition(&to[0], s->resource, StateOf(*s), D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
  Dx12Gl_MakeTransition(&to[1], d->resource, StateOf(*d), D3D12_RESOURCE_STATE_RESOLVE_DEST);
  ctx->commandList->ResourceBarrier(2, to);
  ctx->commandList->ResolveSubresource(d->resource, 0, s->resource, 0, static_cast<DXGI_FORMAT>(d->dxgiFormat));
  D3D12_RESOURCE_BARRIER back[2];
  Dx12Gl_MakeTransition(&back[0], s->resource, D3D12_RESOURCE_STATE_RESOLVE_SOURCE, StateOf(*s));
  Dx12Gl_MakeTransition(&back[1], d->resource, D3D12_RESOURCE_STATE_RESOLVE_DEST, StateOf(*d));
  ctx->commandList->ResourceBarrier(2, back);
}
