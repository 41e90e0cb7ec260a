// Fixed-function state: each call records GL state into the current context and marks what the
// next flush must apply; glClear alone records commands. Kept as GL's callers expect on this
// layer: y of glViewport and glScissor is the top edge; glClear ignores scissor and write masks;
// glCullFace(GL_FRONT) culls with Direct3D's BACK (front faces stay clockwise); glDepthMask with
// a value other than 0 or 1 only marks the depth state dirty; glGetFloatv answers 16.0 for any
// name (the anisotropy limit the renderer asks for).
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/dx12gl_entries.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"

#include <cstring>

namespace
{
constexpr uint32_t kGlFront = 0x0404;
constexpr uint32_t kGlBack = 0x0405;
constexpr uint32_t kGlModelview = 0x1700;
constexpr uint32_t kGlProjection = 0x1701;
constexpr uint32_t kGlColorBufferBit = 0x4000;
constexpr uint32_t kGlDepthBufferBit = 0x0100;
constexpr uint32_t kGlStencilBufferBit = 0x0400;

struct SIntegerAnswer
{
  uint32_t pname;
  int value;
};

constexpr SIntegerAnswer kIntegers[] = {
    {0x0D33, 4096}, // GL_MAX_TEXTURE_SIZE
    {0x8869, 16},   // GL_MAX_VERTEX_ATTRIBS_ARB
    {0x8871, 16},   // GL_MAX_TEXTURE_COORDS_ARB
    {0x8872, 16},   // GL_MAX_TEXTURE_IMAGE_UNITS_ARB
    // GL_MAX_UNIFORM_BUFFER_BINDINGS: the binding points glBindBufferBase takes. Unanswered (0), a
    // caller that checks it before using blocks could use none.
    {0x8A2F, 3},
    // GL_MAX_VERTEX_UNIFORM_BLOCKS, GL_MAX_FRAGMENT_UNIFORM_BLOCKS: a stage's constant buffers,
    // b0 and b1 (a container declaring more is refused).
    {0x8A2B, 2},
    {0x8A2D, 2},
};

struct SBlendRow
{
  uint32_t gl;
  D3D12_BLEND d3d;
};

constexpr SBlendRow kBlendFactors[] = {
    {0, D3D12_BLEND_ZERO},                 {1, D3D12_BLEND_ONE},
    {0x0300, D3D12_BLEND_SRC_COLOR},       {0x0301, D3D12_BLEND_INV_SRC_COLOR},
    {0x0302, D3D12_BLEND_SRC_ALPHA},       {0x0303, D3D12_BLEND_INV_SRC_ALPHA},
    {0x0304, D3D12_BLEND_DEST_ALPHA},      {0x0305, D3D12_BLEND_INV_DEST_ALPHA},
    {0x0306, D3D12_BLEND_DEST_COLOR},      {0x0307, D3D12_BLEND_INV_DEST_COLOR},
};

// One capability of glEnable/glDisable: what it switches and what the flush must redo.
void SwitchCap(CGlD3D12Context* ctx, uint32_t cap, bool on)
{
  auto flag = [ctx, on](uint64_t bit) {
    ctx->pipelineKey.renderFlags = on ? ctx->pipelineKey.renderFlags | bit : ctx->pipelineKey.renderFlags & ~bit;
  };
  switch (cap)
  {
  case 0x0B44: // GL_CULL_FACE
    ctx->cullEnabled = on;
    ctx->dirty |= kDx12GlDirty_Cull;
    break;
  case 0x0B71: // GL_DEPTH_TEST
    flag(kDx12GlRender_DepthTest);
    ctx->dirty |= kDx12GlDirty_Depth;
    break;
  case 0x0BC0: // GL_ALPHA_TEST
    flag(kDx12GlRender_AlphaTest);
    ctx->dirty |= kDx12GlDirty_Program;
    break;
  case 0x0BE2: // GL_BLEND
    flag(kDx12GlRender_Blend);
    ctx->dirty |= kDx12GlDirty_Blend;
    break;
  case 0x0C11: // GL_SCISSOR_TEST
    ctx->scissorEnabled = on;
    ctx->dirty |= kDx12GlDirty_Scissor;
    break;
  case 0x0DE1: // GL_TEXTURE_2D
    if (ctx->activeTextureUnit < 32)
    {
      const uint32_t bit = 1u << ctx->activeTextureUnit;
      ctx->pipelineKey.textureEnableMask = on ? ctx->pipelineKey.textureEnableMask | bit
                                              : ctx->pipelineKey.textureEnableMask & ~bit;
    }
    ctx->dirty |= kDx12GlDirty_Textures;
    break;
  default:
    break;
  }
}
} // namespace

void Dx12Gl_glViewport(int x, int y, int width, int height)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  ctx->viewport.TopLeftX = static_cast<float>(x);
  ctx->viewport.TopLeftY = static_cast<float>(y);
  ctx->viewport.Width = static_cast<float>(width);
  ctx->viewport.Height = static_cast<float>(height);
  ctx->dirty |= kDx12GlDirty_Viewport;
}

void Dx12Gl_glScissor(int x, int y, int width, int height)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  ctx->scissorRect = {x, y, x + width, y + height};
  ctx->dirty |= kDx12GlDirty_Scissor;
}

void Dx12Gl_glClear(uint32_t mask)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  if (!ctx->frameBegun)
    return; // nothing can be recorded (lost device, or buffers missing after a failed resize)
  Dx12Gl_FlushTargets(ctx);
  const SDx12GlTargets targets = Dx12Gl_BoundTargets(ctx); // a framebuffer's own, when one is bound
  if ((mask & kGlColorBufferBit) && targets.rtv)
    ctx->commandList->ClearRenderTargetView(*targets.rtv, ctx->clearColor, 0, nullptr);
  if ((mask & (kGlDepthBufferBit | kGlStencilBufferBit)) && targets.dsv)
  {
    D3D12_CLEAR_FLAGS flags = static_cast<D3D12_CLEAR_FLAGS>(0);
    if (mask & kGlDepthBufferBit)
      flags = static_cast<D3D12_CLEAR_FLAGS>(flags | D3D12_CLEAR_FLAG_DEPTH);
    if (mask & kGlStencilBufferBit)
      flags = static_cast<D3D12_CLEAR_FLAGS>(flags | D3D12_CLEAR_FLAG_STENCIL);
    ctx->commandList->ClearDepthStencilView(*targets.dsv, flags, ctx->clearDepth, 0, 0, nullptr);
  }
}

void Dx12Gl_glClearColor(float r, float g, float b, float a)
{
  if (!Dx12Gl_BeginFrame())
    return;
  const float colour[4] = {r, g, b, a};
  std::memcpy(gDx12GlCurrent->clearColor, colour, sizeof(colour));
}

void Dx12Gl_glClearDepth(double depth)
{
  if (Dx12Gl_BeginFrame())
    gDx12GlCurrent->clearDepth = static_cast<float>(depth);
}

void Dx12Gl_glCullFace(uint32_t mode)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  if (mode == kGlFront)
    ctx->cullFront = true;
  else if (mode == kGlBack)
    ctx->cullFront = false;
  ctx->dirty |= kDx12GlDirty_Cull;
}

void Dx12Gl_glDepthMask(uint8_t flag)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  if (flag == 0)
    ctx->pipelineKey.renderFlags &= ~kDx12GlRender_DepthWrite;
  else if (flag == 1)
    ctx->pipelineKey.renderFlags |= kDx12GlRender_DepthWrite;
  ctx->dirty |= kDx12GlDirty_Depth;
}

void Dx12Gl_glMatrixMode(uint32_t mode)
{
  if (Dx12Gl_BeginFrame())
    gDx12GlCurrent->matrixMode = mode;
}

void Dx12Gl_glLoadMatrixf(const float* m)
{
  if (!Dx12Gl_BeginFrame() || !m)
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  if (ctx->matrixMode == kGlModelview)
    std::memcpy(ctx->modelviewMatrix, m, sizeof(ctx->modelviewMatrix));
  else if (ctx->matrixMode == kGlProjection)
    std::memcpy(ctx->projectionMatrix, m, sizeof(ctx->projectionMatrix));
}

void Dx12Gl_glGetFloatv(uint32_t /*pname*/, float* params)
{
  if (Dx12Gl_BeginFrame() && params)
    params[0] = 16.0f;
}

void Dx12Gl_glGetIntegerv(uint32_t pname, int* params)
{
  if (!Dx12Gl_BeginFrame() || !params)
    return;
  params[0] = 0;
  for (const SIntegerAnswer& a : kIntegers)
    if (a.pname == pname)
      params[0] = a.value;
}

void Dx12Gl_glEnable(uint32_t cap)
{
  if (Dx12Gl_BeginFrame())
    SwitchCap(gDx12GlCurrent, cap, true);
}

void Dx12Gl_glDisable(uint32_t cap)
{
  if (Dx12Gl_BeginFrame())
    SwitchCap(gDx12GlCurrent, cap, false);
}

bool Dx12Gl_MapBlendFactor(D3D12_BLEND* out, uint32_t glFactor)
{
  for (const SBlendRow& row : kBlendFactors)
  {
    if (row.gl == glFactor)
    {
      *out = row.d3d;
      return true;
    }
  }
  return false;
}

void Dx12Gl_glBlendFunc(uint32_t sfactor, uint32_t dfactor)
{
  if (!Dx12Gl_BeginFrame())
    return;
  D3D12_BLEND src, dst;
  if (!Dx12Gl_MapBlendFactor(&src, sfactor) || !Dx12Gl_MapBlendFactor(&dst, dfactor))
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  ctx->pipelineKey.srcBlend = static_cast<uint16_t>(src);
  ctx->pipelineKey.dstBlend = static_cast<uint16_t>(dst);
  ctx->dirty |= kDx12GlDirty_Blend;
}

void Dx12Gl_NoOpEntry()
{
  Dx12Gl_BeginFrame();
}
