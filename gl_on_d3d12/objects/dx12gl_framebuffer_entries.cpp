// Framebuffer and renderbuffer entry points, the attachments' views and the flush's target step.
//
// Deliberate changes from the layer's first design, each a fault it had:
// - A pipeline state for a framebuffer without a colour (or depth) attachment has no render
//   target (or DXGI_FORMAT_UNKNOWN as its depth format) instead of the back buffer's formats.
// - A renderbuffer's sample count is the largest the device supports at or below the request
//   (and at least 1), not the request clamped to the largest count alone: lavapipe has 1 and 4.
// - An attach at a level above 15 is refused like a missing texture (the level sets how many
//   levels the texture holds, and it holds 16 at most).
// - A multisampled attachment is made with one level, even when the texture had a chain (a
//   multisampled resource holds no mips); the texture counts one level from then on.
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"

#include "gl_on_d3d12/objects/dx12gl_names.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_gpu.h"

#include <algorithm>

namespace
{
constexpr uint32_t kGlInvalidOperation = 0x0502;
constexpr uint32_t kGlTexture2D = 0x0DE1;
constexpr uint32_t kGlColorAttachment0 = 0x8CE0;
constexpr uint32_t kGlDepthAttachment = 0x8D00;
constexpr uint32_t kGlStencilAttachment = 0x8D20;

// A texture resource made for rendering, in its render state; false when the device refuses it.
bool MakeTargetResource(CGlD3D12Context* ctx, SDx12GlTexture* tex, uint32_t samples, bool depth)
{
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = tex->width;
  desc.Height = tex->height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = static_cast<UINT16>(depth ? 1 : tex->mipCount);
  desc.Format = static_cast<DXGI_FORMAT>(tex->dxgiFormat);
  desc.SampleDesc = {samples, 0};
  desc.Flags = depth ? D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  D3D12_CLEAR_VALUE clear = {};
  clear.Format = desc.Format;
  if (depth)
    clear.DepthStencil = {1.0f, 0};
  return Dx12Gl_MakeTextureResource(
      ctx, tex, desc, depth ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_RENDER_TARGET, &clear);
}

// One attachment's view: `realized` follows `wanted`, a slot is taken from `freeSlots`. False when
// no slot was free (the caller stops there).
bool UpdateView(CGlD3D12Context* ctx, SDx12GlFramebuffer* fb, bool depth)
{
  uint32_t& realized = depth ? fb->realizedDepth : fb->realizedColor;
  uint32_t& slot = depth ? fb->dsvSlot : fb->rtvSlot;
  std::vector<uint32_t>& freeSlots = depth ? ctx->freeDsvSlots : ctx->freeRtvSlots;
  SDx12GlTexture* const tex = Dx12Gl_FindTexture(ctx, depth ? fb->depthTexture : fb->colorTexture);
  const uint32_t wanted = tex ? (depth ? fb->depthTexture : fb->colorTexture) : 0;
  if (wanted == realized)
    return true;
  if (realized != 0)
  {
    realized = 0;
    freeSlots.push_back(slot);
  }
  if (freeSlots.empty())
    return false;
  realized = wanted;
  if (wanted == 0)
    return true;
  slot = freeSlots.back();
  freeSlots.pop_back();
  tex->sampleCount = fb->sampleCount;
  tex->needsUpload = true;
  if (fb->sampleCount > 1)
    tex->mipCount = 1; // a multisampled resource holds one level, whatever chain the texture had
  if (!MakeTargetResource(ctx, tex, fb->sampleCount, depth))
    return true; // the name counts as realized; drawing into it shows nothing
  const bool ms = fb->sampleCount > 1;
  D3D12_CPU_DESCRIPTOR_HANDLE& handle = depth ? fb->dsvHandle : fb->rtvHandle;
  handle = (depth ? ctx->dsvHeaps[0] : ctx->rtvHeaps[0])->GetCPUDescriptorHandleForHeapStart();
  handle.ptr += static_cast<SIZE_T>(slot) * (depth ? ctx->dsvDescriptorSize : ctx->rtvDescriptorSize);
  if (depth)
  {
    D3D12_DEPTH_STENCIL_VIEW_DESC view = {};
    view.Format = static_cast<DXGI_FORMAT>(tex->dxgiFormat);
    view.ViewDimension = ms ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
    gDx12GlDevice->CreateDepthStencilView(tex->resource, &view, handle);
    tex->inDepthWriteState = true;
  }
  else
  {
    D3D12_RENDER_TARGET_VIEW_DESC view = {};
    view.Format = static_cast<DXGI_FORMAT>(tex->dxgiFormat);
    view.ViewDimension = ms ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
    gDx12GlDevice->CreateRenderTargetView(tex->resource, &view, handle);
    tex->inRenderTargetState = true;
  }
  tex->gpuWritten = true;
  return true;
}

// The attachment's texture when it can be drawn into: still a record, with a resource.
SDx12GlTexture* LiveAttachment(CGlD3D12Context* ctx, uint32_t name)
{
  SDx12GlTexture* const tex = name ? Dx12Gl_FindTexture(ctx, name) : nullptr;
  return tex && tex->resource ? tex : nullptr;
}
} // namespace

SDx12GlFramebuffer* Dx12Gl_FindFramebuffer(CGlD3D12Context* ctx, uint32_t name)
{
  return Dx12Gl_FindObjectOf<SDx12GlFramebuffer>(ctx->objects, name, Dx12GlKind_Framebuffer);
}

uint32_t Dx12Gl_SupportedSampleCount(uint32_t format, uint32_t request)
{
  for (uint32_t count = std::min(request, gDx12GlMaxSampleCount); count > 1; --count)
  {
    D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
    levels.Format = static_cast<DXGI_FORMAT>(format);
    levels.SampleCount = count;
    if (SUCCEEDED(
            gDx12GlDevice->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels))) &&
        levels.NumQualityLevels != 0)
      return count;
  }
  return 1;
}

void Dx12Gl_UpdateFramebufferViews(CGlD3D12Context* ctx, SDx12GlFramebuffer* fb)
{
  if (!UpdateView(ctx, fb, false) || !UpdateView(ctx, fb, true))
    return;
  fb->realizedStencil = fb->stencilTexture;
}

void Dx12Gl_glGenFramebuffersEXT(int n, uint32_t* framebuffers)
{
  if (!Dx12Gl_BeginFrame() || !framebuffers)
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  for (int k = 0; k < n; ++k)
  {
    auto* fb = new SDx12GlFramebuffer;
    fb->owner = ctx;
    framebuffers[k] = Dx12Gl_AllocateName(&ctx->objects, &ctx->freeNameHint, fb);
  }
}

void Dx12Gl_glBindFramebufferEXT(uint32_t, uint32_t framebuffer)
{
  if (!Dx12Gl_BeginFrame())
    return;
  gDx12GlCurrent->pipelineKey.framebuffer = framebuffer;
  gDx12GlCurrent->dirty |= kDx12GlDirty_Framebuffer;
}

uint32_t Dx12Gl_glCheckFramebufferStatusEXT(uint32_t)
{
  return Dx12Gl_BeginFrame() ? 0x8CD5 : 0x8CD6; // complete; incomplete attachment without a context
}

void Dx12Gl_glFramebufferTexture2DEXT(uint32_t, uint32_t attachment, uint32_t textarget, uint32_t, int level)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  const uint32_t unit = ctx->activeTextureUnit;
  const uint32_t name = unit < kDx12GlTextureUnits ? ctx->textureUnits[unit] : 0;
  SDx12GlTexture* const tex = Dx12Gl_FindTexture(ctx, name);
  SDx12GlFramebuffer* const fb = Dx12Gl_FindFramebuffer(ctx, ctx->pipelineKey.framebuffer);
  if (textarget != kGlTexture2D || !tex || !fb || level >= static_cast<int>(kDx12GlMaxTextureLevels))
  {
    gDx12GlError = kGlInvalidOperation;
    return;
  }
  if (attachment == kGlColorAttachment0)
    fb->colorTexture = name;
  else if (attachment == kGlDepthAttachment)
    fb->depthTexture = name;
  else if (attachment == kGlStencilAttachment)
    fb->stencilTexture = name;
  for (std::vector<uint8_t>& data : tex->levelData)
    std::vector<uint8_t>().swap(data);
  tex->needsUpload = true;
  tex->mipCount = static_cast<uint32_t>(std::max(level, 0)) + 1;
  Dx12Gl_UpdateFramebufferViews(ctx, fb);
}

void Dx12Gl_glFramebufferRenderbufferEXT(uint32_t target, uint32_t attachment, uint32_t, uint32_t renderbuffer)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  const uint32_t unit = ctx->activeTextureUnit;
  if (unit >= kDx12GlTextureUnits)
  {
    gDx12GlError = kGlInvalidOperation;
    return;
  }
  const uint32_t saved = ctx->textureUnits[unit];
  ctx->textureUnits[unit] = renderbuffer;
  Dx12Gl_glFramebufferTexture2DEXT(target, attachment, kGlTexture2D, renderbuffer, 0);
  ctx->textureUnits[unit] = saved;
}

void Dx12Gl_glBindRenderbufferEXT(uint32_t, uint32_t renderbuffer)
{
  if (Dx12Gl_BeginFrame())
    gDx12GlCurrent->boundRenderbuffer = renderbuffer;
}

void Dx12Gl_glRenderbufferStorageMultisampleEXT(uint32_t target, int samples, uint32_t internalformat, int width,
                                                int height)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  const uint32_t unit = ctx->activeTextureUnit;
  if (unit >= kDx12GlTextureUnits)
    return;
  const uint32_t saved = ctx->textureUnits[unit];
  ctx->textureUnits[unit] = ctx->boundRenderbuffer;
  Dx12Gl_glTexImage2D(target, 0, static_cast<int>(internalformat), width, height, 0, internalformat, 0x1401, nullptr);
  if (SDx12GlTexture* const tex = Dx12Gl_FindTexture(ctx, ctx->boundRenderbuffer))
    tex->sampleCount = Dx12Gl_SupportedSampleCount(tex->dxgiFormat, static_cast<uint32_t>(std::max(samples, 1)));
  ctx->textureUnits[unit] = saved;
}

SDx12GlTargets Dx12Gl_BoundTargets(CGlD3D12Context* ctx)
{
  SDx12GlTargets t;
  SDx12GlFramebuffer* const fb = Dx12Gl_FindFramebuffer(ctx, ctx->pipelineKey.framebuffer);
  if (!fb)
  {
    t.rtv = &ctx->currentRtv;
    t.dsv = &ctx->currentDsv;
    t.rtvFormat = ctx->backBufferFormat;
    t.dsvFormat = ctx->depthFormat;
    t.width = ctx->backBufferWidth;
    t.height = ctx->backBufferHeight;
    return t;
  }
  t.sampleCount = fb->sampleCount;
  const SDx12GlTexture* const depth = LiveAttachment(ctx, fb->realizedDepth);
  if (depth)
  {
    t.dsv = &fb->dsvHandle;
    t.dsvFormat = static_cast<DXGI_FORMAT>(depth->dxgiFormat);
    t.width = depth->width;
    t.height = depth->height;
  }
  if (const SDx12GlTexture* const colour = LiveAttachment(ctx, fb->realizedColor))
  {
    t.rtv = &fb->rtvHandle;
    t.rtvFormat = static_cast<DXGI_FORMAT>(colour->dxgiFormat);
    t.width = colour->width;
    t.height = colour->height;
  }
  return t;
}

void Dx12Gl_ApplyFramebuffer(CGlD3D12Context* ctx)
{
  SDx12GlFramebuffer* const fb = Dx12Gl_FindFramebuffer(ctx, ctx->pipelineKey.framebuffer);
  const uint32_t bound = fb ? ctx->pipelineKey.framebuffer : 0;
  if (bound == ctx->appliedFramebuffer)
    return;
  ctx->appliedFramebuffer = bound;
  if (fb)
  {
    if (SDx12GlTexture* const colour = LiveAttachment(ctx, fb->realizedColor))
    {
      if (!colour->inRenderTargetState)
        Dx12Gl_RecordTransition(ctx, colour->resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                D3D12_RESOURCE_STATE_RENDER_TARGET);
      colour->inRenderTargetState = colour->mipsStale = true;
    }
    if (SDx12GlTexture* const depth = LiveAttachment(ctx, fb->realizedDepth))
    {
      if (!depth->inDepthWriteState)
        Dx12Gl_RecordTransition(ctx, depth->resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                D3D12_RESOURCE_STATE_DEPTH_WRITE);
      depth->inDepthWriteState = depth->mipsStale = true;
    }
  }
  const SDx12GlTargets t = Dx12Gl_BoundTargets(ctx);
  ctx->commandList->OMSetRenderTargets(t.rtv ? 1 : 0, t.rtv, FALSE, t.dsv);
}
