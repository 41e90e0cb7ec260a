// The GPU side of textures: making and filling a texture's resource when a draw first samples
// it, the cached sampler states, the flush's texture step and the white texture that stands in
// wherever no usable texture is bound.
#pragma once

#include "gl_on_d3d12/objects/dx12gl_texture_records.h"

/// Makes sure `tex` has an SRV slot, a resource holding its levels and a current view; true when
/// it can be sampled. Uploads go through the frame's upload pages on the open command list.
bool Dx12Gl_RealizeTexture(CGlD3D12Context* ctx, SDx12GlTexture* tex);

/// Makes `tex` a new resource of `desc` in a DEFAULT heap, in `state` (the old one is retired),
/// and records what it was made with; false (no resource) when the device refuses it.
bool Dx12Gl_MakeTextureResource(CGlD3D12Context* ctx, SDx12GlTexture* tex, const D3D12_RESOURCE_DESC& desc,
                                D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear);

/// The source of one subresource upload.
struct SDx12GlUploadSource
{
  const uint8_t* data = nullptr;
  uint64_t rowPitch = 0;
  uint64_t slicePitch = 0;
};

/// Copies one subresource into `page` at the footprint and records the GPU copy into `dest`.
/// The bytes used, or 0 when refused (the page is no buffer or too small, a buffer destination
/// with a subresource other than 0, or the page cannot be mapped).
uint64_t Dx12Gl_UploadSubresource(ID3D12GraphicsCommandList* list, ID3D12Resource* dest, ID3D12Resource* page,
                                  uint32_t subresource, uint64_t requiredSize,
                                  const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint, uint32_t rowCount,
                                  uint64_t rowSize, const SDx12GlUploadSource& source);

/// The sampler key of a texture's current parameters (mip filters folded into their base filter).
SDx12GlSamplerKey Dx12Gl_SamplerKeyOf(const SDx12GlTexture& tex);
/// The sampler description a key makes.
D3D12_SAMPLER_DESC Dx12Gl_SamplerDescOf(const SDx12GlSamplerKey& key);
/// The cached sampler for the texture's parameters, made when new; null once all 512 slots are
/// taken.
SDx12GlSampler* Dx12Gl_GetSampler(CGlD3D12Context* ctx, const SDx12GlTexture& tex);

/// Creation's white texture: 4x4 RGBA8 of 0xFF, nearest filtering, realized with its sampler.
bool Dx12Gl_BuildWhiteTexture(CGlD3D12Context* ctx);

/// The flush's texture step: an SRV and a sampler table for the pixel stage of the program in use.
void Dx12Gl_ApplyTextures(CGlD3D12Context* ctx);
