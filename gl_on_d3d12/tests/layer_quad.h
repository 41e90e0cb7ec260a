// A quad for the default program's vertex layout (position, coordinate, colour: 36 bytes a
// vertex at attributes 3-5), in freshly made buffers bound as the array and element buffers.
#pragma once

#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"

#include <algorithm>
#include <cstdint>

/// Corners at +-extent, coordinates 0-1 from the bottom left, every vertex in `rgba`.
inline void LoadLayerQuad(float extent, const float rgba[4])
{
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  float vertices[4][9];
  for (int v = 0; v < 4; ++v)
  {
    const float row[9] = {
        corners[v][0] * extent, corners[v][1] * extent, 0, uv[v][0], uv[v][1], rgba[0], rgba[1], rgba[2], rgba[3]};
    std::copy(row, row + 9, vertices[v]);
  }
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  uint32_t buffers[2];
  Dx12Gl_glGenBuffersARB(2, buffers);
  Dx12Gl_glBindBufferARB(0x8892, buffers[0]); // GL_ARRAY_BUFFER
  Dx12Gl_glBufferDataARB(0x8892, sizeof(vertices), vertices, 0);
  Dx12Gl_glBindBufferARB(0x8893, buffers[1]); // GL_ELEMENT_ARRAY_BUFFER
  Dx12Gl_glBufferDataARB(0x8893, sizeof(indices), indices, 0);
  const size_t offsets[3] = {0, 12, 20};
  for (uint32_t a = 0; a < 3; ++a)
  {
    Dx12Gl_glEnableVertexAttribArrayARB(3 + a);
    Dx12Gl_SetVertexAttribCount(3 + a, 4);
    Dx12Gl_glVertexAttribPointerARB(3 + a, 3, 0x1406, 0, 36, reinterpret_cast<const void*>(offsets[a]));
  }
}
