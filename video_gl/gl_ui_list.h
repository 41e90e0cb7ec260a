// The scratch geometry every UI primitive fills, and the pool the primitives take it from.
// Plain CPU data: the software renderer and the fuzz targets use it without a GL context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/// Indices are 16 bits wide, so one draw reaches this many vertices at most.
inline constexpr uint32_t kUIMaxDrawVertices = 65536;

/// The geometry of one draw: index triples and three parallel vertex arrays.
struct SUIDrawList
{
  std::vector<uint16_t> triangles; ///< three vertex indices per triangle
  std::vector<float> positions;    ///< x, y, z per vertex
  std::vector<float> uvs;          ///< u, v per vertex
  std::vector<float> colours;      ///< four floats per vertex (the line program reads segment ends here)
  std::unique_ptr<SUIDrawList> next;

  SUIDrawList();
  /// Empties the four arrays; their capacity stays.
  void Clear();
  uint32_t VertexCount() const { return static_cast<uint32_t>(positions.size() / 3); }
  uint32_t TriangleCount() const { return static_cast<uint32_t>(triangles.size() / 3); }
  /// Appends a vertex.
  void AddVertex(float x, float y, float z, float u, float v, const float colour[4]);
  /// Appends triangles (b, b+1, b+2) and (b+2, b+1, b+3) for the four vertices that follow,
  /// b being the vertex count now. Indices wrap at 65,536 on purpose: see `GfxUI_QuadChunks`.
  void AddQuadTriangles();
};

/// The chain of lists. The head serves every primitive; sprite lists take one list per page.
class CUIDrawListPool
{
public:
  /// The head list, emptied (made on first use).
  SUIDrawList& Head();
  /// The list after `list` in the chain, emptied (made when the chain ends there).
  SUIDrawList& After(SUIDrawList& list);
  /// Frees every list.
  void Release() { m_head.reset(); }
  /// Lists in the chain (tests).
  size_t Size() const;

private:
  std::unique_ptr<SUIDrawList> m_head;
};

/// One draw's share of a list built from quads (four vertices, two triangles each).
struct SUIQuadChunk
{
  uint32_t firstVertex;
  uint32_t vertexCount;
  uint32_t firstTriangle;
  uint32_t triangleCount;
};

/// The chunk of a quad list that starts at quad `quad`, at most 16,384 quads (65,536 vertices).
/// Chunks start on multiples of 65,536 vertices, so the wrapped 16-bit indices of a chunk's
/// triangles are exactly the indices relative to its first vertex.
SUIQuadChunk GfxUI_QuadChunkAt(const SUIDrawList& list, uint32_t quad);

/// Calls fn(chunk) for each draw-sized chunk of a quad list, in order.
template<typename Fn> void GfxUI_ForEachQuadChunk(const SUIDrawList& list, Fn&& fn)
{
  for (uint32_t quad = 0; static_cast<uint64_t>(quad) * 4 < list.VertexCount(); quad += kUIMaxDrawVertices / 4)
    fn(GfxUI_QuadChunkAt(list, quad));
}
