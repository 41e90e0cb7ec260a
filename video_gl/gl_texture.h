// Texture and render-target handles given to the host (slots 38 to 41).
#pragma once

#include "video_gl/gl_shader.h"

#include <cstdint>
#include <memory>

/// A texture (kind 0) or render target (kind 1) owned by the renderer; made by slot 38 or 39,
/// destroyed only by slot 41.
struct SGfxTextureHandle
{
  int32_t kind = 0;
  bool valid = false;
  uint32_t texture = 0; ///< GL name (kind 0)
  int32_t type = 0;     ///< slot 38 type (kind 0)
  uint32_t width = 0;   ///< level-0 size given to slot 38 (kind 0)
  uint32_t height = 0;
  std::shared_ptr<CGfxFBO> target; ///< kind 1
};

/// Creates or updates a texture from levels mip levels of data (slot 38).
bool GfxVideo_CreateTexture(SGfxTextureHandle** handle, const void* data, int32_t type, uint32_t width, uint32_t height,
                            uint32_t levels, uint32_t flags);
/// Creates a render target of kind 0 (R8) or 1 (RGBA8 drawn with sRGB conversion) (slot 39).
bool GfxVideo_CreateRenderTarget(SGfxTextureHandle** handle, int32_t kind, int32_t width, int32_t height);
/// GL texture name of a handle; 0 for null (slot 40).
uint32_t GfxVideo_GetTextureId(const SGfxTextureHandle* handle);
/// Destroys a handle made by slot 38 or 39 (slot 41).
void GfxVideo_DestroyTexture(SGfxTextureHandle* handle);
