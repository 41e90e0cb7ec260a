// Polyline geometry over arbitrary points, scales and reaches (NaN and infinities included): it
// must never read past the points or write a quad that is not whole.
#include "video_gl/gl_polyline.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 8)
    return 0;
  float scale = 0.0f, reach = 0.0f;
  std::memcpy(&scale, data, 4);
  std::memcpy(&reach, data + 4, 4);
  const size_t count = (size - 8) / 12;
  std::vector<float> points(count * 3);
  if (count > 0)
    std::memcpy(points.data(), data + 8, count * 12);
  SUIDrawList list;
  const SPolylineShape shape = GfxUI_BuildPolyline(list, reinterpret_cast<const float(*)[3]>(points.data()),
                                                   static_cast<uint32_t>(count), scale, reach);
  if (list.VertexCount() != shape.segments * 4 || list.TriangleCount() != shape.segments * 2 ||
      list.uvs.size() != list.VertexCount() * 2u || list.colours.size() != list.VertexCount() * 4u)
    std::abort();
  GfxUI_ForEachQuadChunk(list,
                         [&list](const SUIQuadChunk& c)
                         {
                           for (uint32_t i = 0; i < c.triangleCount * 3; ++i)
                           {
                             if (list.triangles[(c.firstTriangle * 3) + i] >= c.vertexCount)
                               std::abort();
                           }
                         });
  return 0;
}
