// Texture objects and the sixteen texture units. glTexImage2D only keeps a CPU copy of the level;
// the GPU resource is made and filled the first time a draw samples the texture.
#pragma once

#include "gl_on_d3d12/objects/dx12gl_texture_records.h"

#include <cstdint>

void Dx12Gl_glGenTextures(int n, uint32_t* names);
void Dx12Gl_glDeleteTextures(int n, const uint32_t* names);
void Dx12Gl_glBindTexture(uint32_t target, uint32_t texture);
void Dx12Gl_glTexImage2D(uint32_t target, int level, int internalformat, int width, int height, int border,
                         uint32_t format, uint32_t type, const void* pixels);
void Dx12Gl_glCompressedTexImage2DARB(uint32_t target, int level, uint32_t internalformat, int width, int height,
                                      int border, int imageSize, const void* data);
void Dx12Gl_glTexParameteri(uint32_t target, uint32_t pname, int param);
void Dx12Gl_glTexParameterf(uint32_t target, uint32_t pname, float param);
void Dx12Gl_glActiveTextureARB(uint32_t texture);
void Dx12Gl_glClientActiveTextureARB(uint32_t texture);

/// The texture of `name`, or null (0, beyond the list, deleted, or not a texture).
SDx12GlTexture* Dx12Gl_FindTexture(CGlD3D12Context* ctx, uint32_t name);

/// Whether a DXGI format is block-compressed (its units are 4x4 blocks).
bool Dx12Gl_IsBlockCompressed(uint32_t dxgiFormat);

/// Specifies one level of `tex` as glTexImage2D does (`internalformat` already sized), with
/// `dataBytes` readable at `pixels` when it is not null. False when nothing was changed.
bool Dx12Gl_SpecifyTextureLevel(SDx12GlTexture* tex, uint32_t level, uint32_t internalformat, int width, int height,
                                const void* pixels, uint64_t dataBytes);
