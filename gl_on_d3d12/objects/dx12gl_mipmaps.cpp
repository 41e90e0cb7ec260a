// The mip generator: one compute dispatch per level, each level from the one above.
//
// Deliberate changes from the layer's first design, each a fault it had:
// - Block-compressed, integer, depth and multisampled textures are left alone: they cannot be
//   typed UAVs that a filter writes, so the chain resource would be made and then fail.
// - A chain that exists but was not made by the generator (all levels given by the caller, so the
//   resource has no unordered-access flag) is made again instead of getting UAVs it cannot have.
// - The copy into a rendered-to texture's chain starts from the state its target is really in:
//   a target that a draw sampled before it had a chain was moved to PIXEL_SHADER_RESOURCE.
// - A level whose constants no longer fit the frame's ring binds no constant address either (the
//   address at the ring's end crashed the driver).
#include "gl_on_d3d12/objects/dx12gl_mipmaps.h"

#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_gpu.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{
constexpr uint32_t kGlTexture2D = 0x0DE1;
constexpr uint32_t kMipGeneratorContainer = 5;
constexpr uint32_t kConstantBlock = 256;

bool HasUnorderedAccess(ID3D12Resource* resource)
{
  return resource && (resource->GetDesc().Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) != 0;
}

ID3D12Resource* MakeChain(const SDx12GlTexture& tex, uint32_t levels)
{
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = tex.width;
  desc.Height = tex.height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = static_cast<UINT16>(levels);
  desc.Format = static_cast<DXGI_FORMAT>(tex.dxgiFormat);
  desc.SampleDesc = {1, 0};
  desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = heap.VisibleNodeMask = 1;
  ID3D12Resource* chain = nullptr;
  if (FAILED(gDx12GlDevice->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                    D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, nullptr,
                                                    IID_ID3D12Resource, reinterpret_cast<void**>(&chain))))
    return nullptr;
  return chain;
}

void WriteView(SDx12GlTexture* tex)
{
  D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = static_cast<DXGI_FORMAT>(tex->dxgiFormat);
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D.MipLevels = tex->mipCount;
  tex->hasMipResource = tex->mipResource != nullptr;
  gDx12GlDevice->CreateShaderResourceView(tex->hasMipResource ? tex->mipResource : tex->resource, &view,
                                          tex->srvHandle);
}

// Makes the chain resource when the texture has none with every level; false when it cannot.
bool EnsureChain(CGlD3D12Context* ctx, SDx12GlTexture* tex, uint32_t levels)
{
  ID3D12Resource** const target = tex->gpuWritten ? &tex->mipResource : &tex->resource;
  const D3D12_RESOURCE_STATES sourceState = tex->inRenderTargetState ? D3D12_RESOURCE_STATE_RENDER_TARGET
                                                                     : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  if (tex->mipCount >= levels && HasUnorderedAccess(*target))
  {
    if (tex->gpuWritten && tex->resource)
      Dx12Gl_CopyTextureToMipChain(ctx, tex->resource, tex->mipResource,
                                   sourceState == D3D12_RESOURCE_STATE_RENDER_TARGET);
    return true;
  }
  ID3D12Resource* chain = MakeChain(*tex, levels);
  if (!chain)
    return false;
  if (tex->resource)
    Dx12Gl_CopyTextureToMipChain(ctx, tex->resource, chain,
                                 tex->gpuWritten && sourceState == D3D12_RESOURCE_STATE_RENDER_TARGET);
  if (*target)
  {
    IUnknown* old = *target;
    *target = nullptr;
    Dx12Gl_RetireObject(ctx, &old);
  }
  *target = chain;
  tex->mipCount = levels;
  if (!tex->gpuWritten)
  {
    tex->realizedWidth = tex->width;
    tex->realizedHeight = tex->height;
    tex->realizedFormat = tex->dxgiFormat;
    tex->realizedMipCount = levels;
  }
  WriteView(tex);
  return true;
}

bool SetUpCompute(CGlD3D12Context* ctx)
{
  if (!ctx->computeRootSignatureSet)
  {
    ctx->commandList->SetComputeRootSignature(ctx->computeRootSignature);
    ctx->computeRootSignatureSet = true;
  }
  if (!ctx->mipGenPipeline)
  {
    uint32_t size = 0;
    const uint8_t* container = Dx12Gl_EmbeddedContainer(kMipGeneratorContainer, &size);
    if (!Dx12Gl_AcceptShaderBlob(container, size))
      return false;
    D3D12_COMPUTE_PIPELINE_STATE_DESC desc = {};
    desc.pRootSignature = ctx->computeRootSignature;
    desc.CS = Dx12Gl_Stage0Bytecode(container);
    if (FAILED(gDx12GlDevice->CreateComputePipelineState(&desc, IID_ID3D12PipelineState,
                                                         reinterpret_cast<void**>(&ctx->mipGenPipeline))))
    {
      ctx->mipGenPipeline = nullptr;
      Dx12Gl_LogError("The mip generator's pipeline could not be made.\n");
      return false;
    }
  }
  ctx->commandList->SetPipelineState(ctx->mipGenPipeline);
  return true;
}

// The sampler of the generator's interface, in the frame's half of the shader-visible heap.
bool BindSampler(CGlD3D12Context* ctx)
{
  const uint32_t half = kDx12GlSamplerHeapSize / 2;
  if (!Dx12Gl_EnsureDescriptorSpace(ctx, &ctx->gpuSamplerHeaps, &ctx->gpuSamplerHeapIndex, &ctx->gpuSamplerCursor, 1,
                                    half, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER))
    return false;
  ID3D12DescriptorHeap* heap = ctx->gpuSamplerHeaps[ctx->gpuSamplerHeapIndex];
  const uint32_t slot = ctx->gpuSamplerCursor + ctx->frameIndex * half;
  ++ctx->gpuSamplerCursor;
  D3D12_SAMPLER_DESC sampler = {};
  sampler.Filter = D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.MaxAnisotropy = 1;
  sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
  sampler.MaxLOD = D3D12_FLOAT32_MAX;
  D3D12_CPU_DESCRIPTOR_HANDLE cpu = heap->GetCPUDescriptorHandleForHeapStart();
  cpu.ptr += static_cast<SIZE_T>(slot) * ctx->samplerDescriptorSize;
  gDx12GlDevice->CreateSampler(&sampler, cpu);
  D3D12_GPU_DESCRIPTOR_HANDLE gpu = heap->GetGPUDescriptorHandleForHeapStart();
  gpu.ptr += static_cast<UINT64>(slot) * ctx->samplerDescriptorSize;
  ctx->commandList->SetComputeRootDescriptorTable(4, gpu);
  return true;
}

// Level `level` from the one above: its two UAVs, its constants and the dispatch.
bool DispatchLevel(CGlD3D12Context* ctx, const SDx12GlTexture& tex, ID3D12Resource* chain, uint32_t level)
{
  const uint32_t half = kDx12GlSrvHeapSize / 2;
  if (!Dx12Gl_EnsureDescriptorSpace(ctx, &ctx->gpuSrvHeaps, &ctx->gpuSrvHeapIndex, &ctx->gpuSrvCursor, 2, half,
                                    D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV))
    return false;
  ID3D12DescriptorHeap* heap = ctx->gpuSrvHeaps[ctx->gpuSrvHeapIndex];
  const uint32_t slot = ctx->gpuSrvCursor + ctx->frameIndex * half;
  ctx->gpuSrvCursor += 2;
  for (uint32_t i = 0; i < 2; ++i)
  {
    D3D12_UNORDERED_ACCESS_VIEW_DESC view = {};
    view.Format = static_cast<DXGI_FORMAT>(tex.dxgiFormat);
    view.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipSlice = level - i;
    D3D12_CPU_DESCRIPTOR_HANDLE cpu = heap->GetCPUDescriptorHandleForHeapStart();
    cpu.ptr += static_cast<SIZE_T>(slot + i) * ctx->srvDescriptorSize;
    gDx12GlDevice->CreateUnorderedAccessView(chain, nullptr, &view, cpu);
  }
  D3D12_GPU_DESCRIPTOR_HANDLE gpu = heap->GetGPUDescriptorHandleForHeapStart();
  gpu.ptr += static_cast<UINT64>(slot) * ctx->srvDescriptorSize;
  ctx->commandList->SetComputeRootDescriptorTable(2, gpu);
  const uint32_t w = std::max(tex.width >> level, 1u);
  const uint32_t h = std::max(tex.height >> level, 1u);
  ID3D12Resource* const ring = ctx->constantBuffers[ctx->frameIndex];
  // The block's address is only given when the block fits: an address at the ring's end names no
  // memory of it, and the driver faults on it even without a dispatch.
  if (uint64_t{ctx->constantOffset} + kConstantBlock <= kDx12GlConstantRingBytes)
  {
    ctx->commandList->SetComputeRootConstantBufferView(0, ring->GetGPUVirtualAddress() + ctx->constantOffset);
    const float reciprocal[2] = {1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h)};
    std::memcpy(ctx->constantBufferData[ctx->frameIndex] + ctx->constantOffset, reciprocal, sizeof reciprocal);
    ctx->constantOffset += kConstantBlock;
    ctx->commandList->Dispatch(Dx12Gl_MipGroupCount(w), Dx12Gl_MipGroupCount(h), 1);
  }
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
  barrier.UAV.pResource = chain;
  ctx->commandList->ResourceBarrier(1, &barrier);
  return true;
}
} // namespace

uint32_t Dx12Gl_FullMipCount(uint32_t width, uint32_t height)
{
  return static_cast<uint32_t>(std::bit_width(std::max({width, height, 1u})));
}

uint32_t Dx12Gl_MipGroupCount(uint32_t texels)
{
  return std::max((texels + 7) / 8, 1u);
}

bool Dx12Gl_CanGenerateMips(const SDx12GlTexture& tex)
{
  if (tex.sampleCount > 1 || tex.width == 0 || tex.height == 0)
    return false;
  switch (tex.dxgiFormat)
  {
  case DXGI_FORMAT_R8G8B8A8_UNORM:
  case DXGI_FORMAT_R8G8_UNORM:
  case DXGI_FORMAT_R8_UNORM:
  case DXGI_FORMAT_R16G16B16A16_FLOAT:
  case DXGI_FORMAT_R16G16_FLOAT:
  case DXGI_FORMAT_R16_FLOAT:
  case DXGI_FORMAT_R32G32B32A32_FLOAT:
  case DXGI_FORMAT_R32G32_FLOAT:
  case DXGI_FORMAT_R32_FLOAT: return true;
  default: return false; // block-compressed, integer and depth formats among them
  }
}

void Dx12Gl_CopyTextureToMipChain(CGlD3D12Context* ctx, ID3D12Resource* source, ID3D12Resource* destination,
                                  bool sourceIsRenderTarget)
{
  const D3D12_RESOURCE_STATES from =
      sourceIsRenderTarget ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  D3D12_RESOURCE_BARRIER barriers[2];
  Dx12Gl_MakeTransition(&barriers[0], source, from, D3D12_RESOURCE_STATE_COPY_SOURCE);
  Dx12Gl_MakeTransition(&barriers[1], destination, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                        D3D12_RESOURCE_STATE_COPY_DEST);
  ctx->commandList->ResourceBarrier(2, barriers);
  D3D12_TEXTURE_COPY_LOCATION to = {};
  to.pResource = destination;
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  D3D12_TEXTURE_COPY_LOCATION at = {};
  at.pResource = source;
  at.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  ctx->commandList->CopyTextureRegion(&to, 0, 0, 0, &at, nullptr);
  Dx12Gl_MakeTransition(&barriers[0], source, D3D12_RESOURCE_STATE_COPY_SOURCE, from);
  Dx12Gl_MakeTransition(&barriers[1], destination, D3D12_RESOURCE_STATE_COPY_DEST,
                        D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  ctx->commandList->ResourceBarrier(2, barriers);
}

void Dx12Gl_GenerateMips(CGlD3D12Context* ctx, SDx12GlTexture* tex)
{
  if (!ctx->commandListOpen || !tex->srvOwner || !Dx12Gl_CanGenerateMips(*tex))
    return;
  const uint32_t levels = Dx12Gl_FullMipCount(tex->width, tex->height);
  if (!EnsureChain(ctx, tex, levels) || !SetUpCompute(ctx))
    return;
  ID3D12Resource* const chain = tex->gpuWritten ? tex->mipResource : tex->resource;
  Dx12Gl_RecordTransition(ctx, chain, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  bool complete = BindSampler(ctx);
  for (uint32_t level = 1; complete && level < tex->mipCount; ++level)
    complete = DispatchLevel(ctx, *tex, chain, level);
  Dx12Gl_RecordTransition(ctx, chain, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                          D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  if (ctx->currentPipeline)
    ctx->commandList->SetPipelineState(ctx->currentPipeline);
  if (complete)
    tex->mipsStale = false;
}

void Dx12Gl_glGenerateMipmapEXT(uint32_t target)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  SDx12GlTexture* const tex = Dx12Gl_FindTexture(ctx, ctx->textureUnits[ctx->activeTextureUnit]);
  if (target != kGlTexture2D || !tex)
    return;
  Dx12Gl_RealizeTexture(ctx, tex);
  Dx12Gl_GenerateMips(ctx, tex);
}
