/*
 * Gathers quad geometry on the CPU and cuts it into ranges that one draw with 16-bit indices can
 * cover. A caller takes a list from the pool, which empties it but keeps its memory, then appends
 * indices and vertices. Each list owns the next, so references stay valid while the chain grows,
 * until Release.
 */
#include "video_gl/gl_ui_list.h"

#include <algorithm>

namespace
{
constexpr size_t kReservedTriangles = 1024;
constexpr size_t kReservedVertices = 1024;
constexpr uint32_t kQuadsPerChunk = kUIMaxDrawVertices / 4;
} // namespace

SUIDrawList::SUIDrawList()
{
  triangles.reserve(kReservedTriangles * 3);
  positions.reserve(kReservedVertices * 3);
  uvs.reserve(kReservedVertices * 2);
  colours.reserve(kReservedVertices * 4);
}

void SUIDrawList::Clear()
{
  triangles.clear();
  positions.clear();
  uvs.clear();
  colours.clear();
}

void SUIDrawList::AddVertex(float x, float y, float z, float u, float v, const float colour[4])
{
  positions.insert(positions.end(), {x, y, z});
  uvs.insert(uvs.end(), {u, v});
  colours.insert(colours.end(), colour, colour + 4);
}

void SUIDrawList::AddQuadTriangles()
{
  // Reads the count before the quad's own vertices exist, so call this ahead of the four AddVertex
  // calls.
  const uint16_t b = static_cast<uint16_t>(VertexCount());
  const auto at = [b](int i) { return static_cast<uint16_t>(b + i); };
  triangles.insert(triangles.end(), {at(0), at(1), at(2), at(2), at(1), at(3)});
}

SUIDrawList& CUIDrawListPool::Head()
{
  if (!m_head)
    m_head = std::make_unique<SUIDrawList>();
  m_head->Clear();
  return *m_head;
}

SUIDrawList& CUIDrawListPool::After(SUIDrawList& list)
{
  if (!list.next)
    list.next = std::make_unique<SUIDrawList>();
  list.next->Clear();
  return *list.next;
}

size_t CUIDrawListPool::Size() const
{
  size_t n = 0;
  for (const SUIDrawList* l = m_head.get(); l; l = l->next.get())
    ++n;
  return n;
}

SUIQuadChunk GfxUI_QuadChunkAt(const SUIDrawList& list, uint32_t quad)
{
  const uint32_t vertices = list.VertexCount();
  const uint32_t triangles = list.TriangleCount();
  SUIQuadChunk c;
  // Clamping the starts keeps the subtractions from underflowing past the end. With 20,000 quads,
  // quad 16,384 gives first vertex 65,536 and 14,464 vertices.
  c.firstVertex = std::min(quad * 4, vertices);
  c.vertexCount = std::min(vertices - c.firstVertex, kUIMaxDrawVertices);
  c.firstTriangle = std::min(quad * 2, triangles);
  c.triangleCount = std::min(triangles - c.firstTriangle, kQuadsPerChunk * 2);
  return c;
}
