// The triangle rasterisers and the machine batch pass. Triangles are drawn only when wound
// clockwise on screen (y downwards), with inclusive edges: a pixel on an edge two triangles share
// is drawn by both.
#pragma once

#include "video_software/soft_blit.h"
#include "video_software/soft_renderer.h"

#include <cstdint>

/// Indexed triangles: positions x, y, z (screen pixels), texture coordinates u, v (or null),
/// colours r, g, b, a in 0..1 (or null); `vertexCount` bounds every index.
struct SSoftTriangles
{
  const SSoftTexture* texture = nullptr;
  uint32_t triangleCount = 0;
  const uint16_t* indices = nullptr;
  uint32_t vertexCount = 0;
  const float* positions = nullptr;
  const float* uv = nullptr;
  const float* colours = nullptr;
};

enum class ESoftRaster : uint8_t
{
  Plain,    ///< writes every covered texel
  Blending, ///< clip rectangle, alpha test and blend mode
  Depth,    ///< as Blending, with the depth test and depth write
  Count
};

/// Blend modes of the blending and depth rasterisers; any other value replaces.
inline constexpr int32_t kSoftBlendAlpha = 1;
inline constexpr int32_t kSoftBlendAdditive = 2;

struct SSoftRasterState
{
  bool alphaTest = false;
  int32_t blendMode = 0;
  bool hasClip = false;
  int32_t clip[4] = {}; ///< x0, y0, x1, y1: inside when x0 <= x < x1 and y0 <= y < y1
  bool depthTest = false;
  bool depthWrite = false;
};

/// Draws the triangles; `depth` (Depth only) holds one float per target pixel, rows like it.
void SoftRaster_Draw(ESoftRaster kind, const SSoftTarget& target, const SSoftTriangles& tris,
                     const SSoftRasterState& state, float* depth = nullptr);

/// The machine's batches under the frame rectangle (origin in whole pixels, size as given);
/// false when there are none. Uses the renderer's batch and image lists and depth buffer.
bool SoftRaster_DrawBatches(int32_t frameX, int32_t frameY, float frameW, float frameH);
