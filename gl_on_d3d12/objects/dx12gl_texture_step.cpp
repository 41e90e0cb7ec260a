// The flush's texture step and the white texture.
//
// Deliberate change from the layer's first design, a fault it had: a table whose texture was
// (re)made during the step is copied again even when its slot numbers are unchanged, since the
// slot now holds another view (a texture given a new size, or a slot handed to a new texture).
#include "gl_on_d3d12/objects/dx12gl_texture_gpu.h"

#include "gl_on_d3d12/objects/dx12gl_mipmaps.h"
#include "gl_on_d3d12/objects/dx12gl_names.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"

#include <algorithm>
#include <cstring>

namespace
{
struct STable
{
  uint32_t entries[kDx12GlTableSize] = {};
  uint32_t count = 0;

  // Entry `r` takes `slot`; entries between the old count and r repeat it.
  void Place(uint32_t r, uint32_t slot)
  {
    for (uint32_t i = count; i < r; ++i)
      entries[i] = slot;
    entries[r] = slot;
    count = std::max(count, r + 1);
  }
};

// Brings a rendered-to texture back to where the pixel stage reads it.
void ReadyForSampling(CGlD3D12Context* ctx, SDx12GlTexture* tex)
{
  if (tex->inRenderTargetState)
  {
    if (tex->hasMipResource)
    {
      // The view shows the mip chain, which is made again from what was rendered since; the
      // target stays as it is.
      if (tex->mipsStale)
        Dx12Gl_GenerateMips(ctx, tex);
      return;
    }
    Dx12Gl_RecordTransition(ctx, tex->resource, D3D12_RESOURCE_STATE_RENDER_TARGET,
                            D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    tex->inRenderTargetState = false;
  }
  else if (tex->inDepthWriteState)
  {
    Dx12Gl_RecordTransition(ctx, tex->resource, D3D12_RESOURCE_STATE_DEPTH_WRITE,
                            D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    tex->inDepthWriteState = false;
  }
}

// Binds the table: where this frame already wrote the same table in the current heap, or else
// copied into the frame's shader-visible heap, unless the same table is bound already. False when
// no heap space could be made. An SRV table is written whole (its last entry repeated to the 16
// the root signature declares): lavapipe faults on a draw whose table tail holds what earlier
// tables left in the heap.
bool BindTable(CGlD3D12Context* ctx, const STable& table, bool samplers)
{
  uint32_t* const lastCount = samplers ? &ctx->lastSamplerCount : &ctx->lastSrvCount;
  uint32_t* const last = samplers ? ctx->lastSamplerTable : ctx->lastSrvTable;
  if (table.count == 0 || (table.count == *lastCount && std::equal(table.entries, table.entries + table.count, last)))
    return true;
  auto* const list = samplers ? &ctx->gpuSamplerHeaps : &ctx->gpuSrvHeaps;
  uint32_t* const heapIndex = samplers ? &ctx->gpuSamplerHeapIndex : &ctx->gpuSrvHeapIndex;
  uint32_t* const cursor = samplers ? &ctx->gpuSamplerCursor : &ctx->gpuSrvCursor;
  auto& written = samplers ? ctx->frameSamplerTables : ctx->frameSrvTables;
  const uint32_t half = (samplers ? kDx12GlSamplerHeapSize : kDx12GlSrvHeapSize) / 2;
  const auto type = samplers ? D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER : D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  const uint32_t size = samplers ? ctx->samplerDescriptorSize : ctx->srvDescriptorSize;
  std::array<uint32_t, kDx12GlTableSize + 1> key = {table.count};
  std::copy(table.entries, table.entries + table.count, key.begin() + 1);
  const auto found = written.find(key);
  uint32_t base = 0;
  if (found != written.end() && found->second >> 32 == *heapIndex)
  {
    base = static_cast<uint32_t>(found->second);
  }
  else
  {
    const uint32_t count = samplers ? table.count : kDx12GlTableSize;
    if (!Dx12Gl_EnsureDescriptorSpace(ctx, list, heapIndex, cursor, count, half, type))
      return false;
    base = *cursor + ctx->frameIndex * half;
    const D3D12_CPU_DESCRIPTOR_HANDLE to = (*list)[*heapIndex]->GetCPUDescriptorHandleForHeapStart();
    const D3D12_CPU_DESCRIPTOR_HANDLE from =
        (samplers ? ctx->cpuSamplerHeap : ctx->cpuSrvHeap)->GetCPUDescriptorHandleForHeapStart();
    for (uint32_t i = 0; i < count; ++i)
    {
      const uint32_t entry = table.entries[std::min(i, table.count - 1)];
      gDx12GlDevice->CopyDescriptorsSimple(1, {to.ptr + static_cast<SIZE_T>(base + i) * size},
                                           {from.ptr + static_cast<SIZE_T>(entry) * size}, type);
    }
    *cursor += count;
    written[key] = static_cast<uint64_t>(*heapIndex) << 32 | base;
  }
  D3D12_GPU_DESCRIPTOR_HANDLE gpu = (*list)[*heapIndex]->GetGPUDescriptorHandleForHeapStart();
  gpu.ptr += static_cast<UINT64>(base) * size;
  ctx->commandList->SetGraphicsRootDescriptorTable(samplers ? 5 : 4, gpu);
  *lastCount = table.count;
  std::copy(table.entries, table.entries + table.count, last);
  return true;
}
} // namespace

bool Dx12Gl_BuildWhiteTexture(CGlD3D12Context* ctx)
{
  auto* white = new SDx12GlTexture;
  white->width = white->height = white->rowUnits = white->rows = 4;
  white->mipCount = 1;
  white->bytesPerUnit = 4;
  white->minFilter = white->magFilter = kGlNearest;
  white->levelData[0].assign(64, 0xFF);
  white->needsUpload = true;
  ctx->whiteTexture = white;
  if (!Dx12Gl_RealizeTexture(ctx, white) || !Dx12Gl_GetSampler(ctx, *white))
  {
    Dx12Gl_LogError("The white texture could not be made.\n");
    return false;
  }
  return true;
}

void Dx12Gl_ApplyTextures(CGlD3D12Context* ctx)
{
  auto* const white = static_cast<SDx12GlTexture*>(ctx->whiteTexture);
  if (!white || !ctx->commandListOpen)
    return;
  SDx12GlDrawProgram use = Dx12Gl_ProgramInUse(ctx);
  const SDx12GlShader* ps =
      use.shaders ? Dx12Gl_FindObjectOf<SDx12GlShader>(ctx->objects, use.shaders->pixelShader, Dx12GlKind_Shader)
                  : nullptr;
  if (!ps || !Dx12Gl_FindObjectOf<SDx12GlShader>(ctx->objects, use.shaders->vertexShader, Dx12GlKind_Shader))
  {
    use.uniforms = use.shaders = static_cast<SDx12GlProgram*>(ctx->defaultProgram); // as the pipeline step draws
    ps = use.shaders ? Dx12Gl_FindObjectOf<SDx12GlShader>(ctx->objects, use.shaders->pixelShader, Dx12GlKind_Shader)
                     : nullptr;
  }
  if (!ps)
    return;
  SDx12GlSampler* const whiteSampler = Dx12Gl_GetSampler(ctx, *white);
  STable srvs, samplers;
  bool refreshed = false;
  for (const SDx12GlTextureSamplerPair& pair : ps->textureSamplerPairs)
  {
    const uint32_t r = ps->resources[pair.texture].bindPoint;
    const uint32_t s = ps->resources[pair.sampler].bindPoint;
    if (r >= kDx12GlTableSize || s >= kDx12GlTableSize)
      continue;
    const bool overridden = pair.texture < kDx12GlPixelResourceSlots && use.uniforms &&
                            (use.uniforms->unitOverrideMask >> pair.texture & 1u);
    const uint32_t unit = overridden ? use.uniforms->resourceUnit[pair.texture] : r;
    SDx12GlTexture* tex = nullptr;
    SDx12GlSampler* sampler = nullptr;
    if (unit < kDx12GlTextureUnits && (ctx->pipelineKey.textureEnableMask >> unit & 1u))
      tex = Dx12Gl_FindTexture(ctx, ctx->textureUnits[unit]);
    if (tex)
    {
      refreshed |= tex->needsUpload;
      if (Dx12Gl_RealizeTexture(ctx, tex))
        sampler = Dx12Gl_GetSampler(ctx, *tex);
    }
    if (!tex || !sampler)
    {
      tex = white;
      sampler = whiteSampler;
    }
    ReadyForSampling(ctx, tex);
    srvs.Place(r, tex->srvSlot);
    samplers.Place(s, sampler ? sampler->samplerSlot : 0);
  }
  // A heap switch leaves both bound tables pointing at unwritten entries, so room for a new
  // sampler table is made before the SRV table is written: a switch of either heap then happens
  // before the writes, and both tables are written after it.
  std::array<uint32_t, kDx12GlTableSize + 1> samplerKey = {samplers.count};
  std::copy(samplers.entries, samplers.entries + samplers.count, samplerKey.begin() + 1);
  const auto known = ctx->frameSamplerTables.find(samplerKey);
  const bool room =
      samplers.count == 0 ||
      (known != ctx->frameSamplerTables.end() && known->second >> 32 == ctx->gpuSamplerHeapIndex) ||
      Dx12Gl_EnsureDescriptorSpace(ctx, &ctx->gpuSamplerHeaps, &ctx->gpuSamplerHeapIndex, &ctx->gpuSamplerCursor,
                                   samplers.count, kDx12GlSamplerHeapSize / 2, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  if (refreshed)
  {
    // A slot now holds another view: no table written before in this frame may be bound again,
    // and the bound one is stale.
    ctx->frameSrvTables.clear();
    ctx->lastSrvCount = 0;
  }
  if (!room || !BindTable(ctx, srvs, false) || !BindTable(ctx, samplers, true))
  {
    if (!ctx->droppedDrawLogged)
      Dx12Gl_LogError("Texture step: no descriptor heap space; the draw samples what was bound before.\n");
    ctx->droppedDrawLogged = true;
  }
}
