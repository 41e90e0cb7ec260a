// The UI slots drawn on the blitters and the rasterisers. Sizes are in UI units except slot 22's
// (back-buffer pixels); all of them do nothing while no device exists.
#pragma once

#include "video_software/soft_renderer.h"

#include <cstdint>

void SoftUI_DrawSpriteList(const SDrawChar* items, uint32_t count);
void SoftUI_DrawQuad(const SGfxTextureHandle* texture, const float* colour, const float* colour2, float x, float y,
                     float w, float h);
void SoftUI_DrawPolyline(const float (*points)[3], uint32_t count, const float* colour, float width);
void SoftUI_DrawTriangles(const SGfxTextureHandle* texture, uint32_t triangleCount, const uint16_t* indices,
                          uint32_t vertexCount, const float* positions, const float* uv, const float* colours);
