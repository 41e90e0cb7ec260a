// Mipmap generation on the GPU: glGenerateMipmapEXT and the generator behind it, which the
// flush's texture step also runs for a rendered-to texture whose chain is stale.
#pragma once

#include "gl_on_d3d12/objects/dx12gl_texture_records.h"

#include <cstdint>

void Dx12Gl_glGenerateMipmapEXT(uint32_t target);

/// The full chain's level count for a level 0 of `width` x `height` (a 2^k side gives k + 1).
uint32_t Dx12Gl_FullMipCount(uint32_t width, uint32_t height);
/// Thread groups of 8 along a side of `texels` texels (at least one).
uint32_t Dx12Gl_MipGroupCount(uint32_t texels);
/// Whether the generator can write `tex`'s format through a typed UAV and filter it: not a
/// block-compressed, integer or depth format, and single-sampled.
bool Dx12Gl_CanGenerateMips(const SDx12GlTexture& tex);

/// Gives `tex` a full mip chain made from level 0, recorded on the frame's command list. A
/// texture the generator cannot write is left alone.
void Dx12Gl_GenerateMips(CGlD3D12Context* ctx, SDx12GlTexture* tex);

/// Records a copy of subresource 0 of `source` into subresource 0 of `destination` (which is in
/// PIXEL_SHADER_RESOURCE), with the state changes there and back.
void Dx12Gl_CopyTextureToMipChain(CGlD3D12Context* ctx, ID3D12Resource* source, ID3D12Resource* destination,
                                  bool sourceIsRenderTarget);
