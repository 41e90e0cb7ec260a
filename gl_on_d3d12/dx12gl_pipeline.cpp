// Pipeline states: built at draw time from the key and cached, so equal state shares one
// pipeline and a flush with an unchanged key costs one lookup. Objects remember the keys built
// while they were bound, and drop (or, while frames may still use them, retire) those pipelines
// when they go or change.
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"

#include <algorithm>

namespace
{
D3D12_CULL_MODE CullModeOf(uint64_t renderFlags)
{
  if (renderFlags & kDx12GlRender_CullBack)
    return D3D12_CULL_MODE_BACK;
  if (renderFlags & kDx12GlRender_CullFront)
    return D3D12_CULL_MODE_FRONT;
  return D3D12_CULL_MODE_NONE;
}

// The key's part of the working description; the rest keeps the default pipeline's values.
void DescribeKey(CGlD3D12Context* ctx, const SDx12GlPipelineShaders& shaders)
{
  const SDx12GlPipelineKey& key = ctx->pipelineKey;
  D3D12_GRAPHICS_PIPELINE_STATE_DESC& d = ctx->pipelineDesc;
  d.pRootSignature = ctx->rootSignature;
  d.VS = shaders.vs;
  d.PS = shaders.ps;
  d.InputLayout = shaders.layout;
  d.RasterizerState.CullMode = CullModeOf(key.renderFlags);
  D3D12_RENDER_TARGET_BLEND_DESC& rt = d.BlendState.RenderTarget[0];
  rt.BlendEnable = (key.renderFlags & kDx12GlRender_Blend) ? TRUE : FALSE;
  if (rt.BlendEnable)
  {
    rt.LogicOpEnable = FALSE;
    rt.SrcBlend = rt.SrcBlendAlpha = static_cast<D3D12_BLEND>(key.srcBlend);
    rt.DestBlend = rt.DestBlendAlpha = static_cast<D3D12_BLEND>(key.dstBlend);
    rt.BlendOp = rt.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  }
  rt.RenderTargetWriteMask = (key.renderFlags & kDx12GlRender_ColourWrite) ? D3D12_COLOR_WRITE_ENABLE_ALL : 0;
  d.DepthStencilState.DepthEnable = (key.renderFlags & kDx12GlRender_DepthTest) ? TRUE : FALSE;
  d.DepthStencilState.DepthWriteMask =
      (key.renderFlags & kDx12GlRender_DepthWrite) ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
  d.DepthStencilState.DepthFunc = static_cast<D3D12_COMPARISON_FUNC>(key.depthFunc);
  d.DepthStencilState.StencilEnable = FALSE;
  d.SampleMask = 0xFFFFFFFF;
  d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  const SDx12GlTargets targets = Dx12Gl_BoundTargets(ctx);
  d.NumRenderTargets = targets.rtv ? 1 : 0;
  d.RTVFormats[0] = targets.rtv ? targets.rtvFormat : DXGI_FORMAT_UNKNOWN;
  d.DSVFormat = targets.dsv ? targets.dsvFormat : DXGI_FORMAT_UNKNOWN;
  d.SampleDesc = {targets.sampleCount, 0};
}

void SetCurrent(CGlD3D12Context* ctx, ID3D12PipelineState* pipeline)
{
  if (pipeline == ctx->currentPipeline)
    return;
  ctx->currentPipeline = pipeline;
  if (ctx->commandListOpen && pipeline)
    ctx->commandList->SetPipelineState(pipeline);
}

// Removes one cached pipeline; the current one falls back to the default pipeline.
void Evict(CGlD3D12Context* ctx, const SDx12GlPipelineKey& key, bool immediate)
{
  const auto found = ctx->pipelineCache.find(key);
  if (found == ctx->pipelineCache.end())
    return;
  ID3D12PipelineState* pipeline = found->second;
  ctx->pipelineCache.erase(found);
  if (pipeline == ctx->currentPipeline)
  {
    ctx->currentPipeline = nullptr;
    SetCurrent(ctx, ctx->commandListOpen ? ctx->defaultPipeline : nullptr);
  }
  if (immediate)
  {
    pipeline->Release();
    return;
  }
  // Frames in flight may still draw with it: it goes with the deferred records.
  auto* holder = new SDx12GlRetiredHolder(Dx12GlKind_RetiredPipeline, pipeline);
  ctx->deferredReleases.push_back({holder, ctx->frameCounter + kDx12GlReleaseDelay});
}
} // namespace

void Dx12Gl_ApplyCull(CGlD3D12Context* ctx)
{
  uint64_t& flags = ctx->pipelineKey.renderFlags;
  flags &= ~(kDx12GlRender_CullBack | kDx12GlRender_CullFront);
  // GL's front faces are Direct3D's back faces here (front faces stay clockwise), so GL_FRONT
  // culls with BACK and GL_BACK with FRONT.
  if (ctx->cullEnabled)
    flags |= ctx->cullFront ? kDx12GlRender_CullBack : kDx12GlRender_CullFront;
}

bool Dx12Gl_ApplyPipeline(CGlD3D12Context* ctx, const SDx12GlPipelineShaders& shaders,
                          SDx12GlRecordBase* const* keyOwners, size_t ownerCount)
{
  const auto found = ctx->pipelineCache.find(ctx->pipelineKey);
  if (found != ctx->pipelineCache.end())
  {
    SetCurrent(ctx, found->second);
    return true;
  }
  DescribeKey(ctx, shaders);
  ID3D12PipelineState* pipeline = nullptr;
  const HRESULT hr = gDx12GlDevice->CreateGraphicsPipelineState(&ctx->pipelineDesc, IID_ID3D12PipelineState,
                                                                reinterpret_cast<void**>(&pipeline));
  if (FAILED(hr))
  {
    Dx12Gl_LogError("CreateGraphicsPipelineState (dynamic) failed: %08X\n", static_cast<uint32_t>(hr));
    return false;
  }
  for (size_t i = 0; i < ownerCount; ++i)
    if (keyOwners[i])
      keyOwners[i]->pipelineKeys.push_back(ctx->pipelineKey);
  ctx->pipelineCache.emplace(ctx->pipelineKey, pipeline);
  SetCurrent(ctx, pipeline);
  return true;
}

void Dx12Gl_DropPipelineKeys(CGlD3D12Context* ctx, SDx12GlRecordBase* record)
{
  for (const SDx12GlPipelineKey& key : record->pipelineKeys)
    Evict(ctx, key, true);
  record->pipelineKeys.clear();
}

void Dx12Gl_EvictPipelineKeys(CGlD3D12Context* ctx, SDx12GlRecordBase* record, bool immediate)
{
  for (const SDx12GlPipelineKey& key : record->pipelineKeys)
    Evict(ctx, key, immediate);
  record->pipelineKeys.clear();
}
