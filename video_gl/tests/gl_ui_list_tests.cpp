// The UI draw-list pool and the split of large quad lists into 16-bit draws.
#include "video_gl/gl_ui_list.h"

#include <gtest/gtest.h>

namespace
{
constexpr float kColour[4] = {1, 0.5f, 0.25f, 1};

// The indices are added before the four vertices of their quad, because they count from the
// vertices already in the list: 0 for the first quad and 4 for the second. Swapping the two steps
// would point each quad at the next one.
void AddQuads(SUIDrawList& list, uint32_t quads)
{
  for (uint32_t q = 0; q < quads; ++q)
  {
    list.AddQuadTriangles();
    for (int v = 0; v < 4; ++v)
      list.AddVertex(static_cast<float>(q), static_cast<float>(v), 0, 0, 0, kColour);
  }
}

TEST(UIDrawListPool, HeadIsReusedEmptiedAndKeepsItsCapacity)
{
  CUIDrawListPool pool;
  EXPECT_EQ(pool.Size(), 0u);
  SUIDrawList& head = pool.Head();
  EXPECT_GE(head.triangles.capacity(), 1024u * 3);
  EXPECT_GE(head.colours.capacity(), 1024u * 4);
  // 2000 quads bring 8000 vertices, so the list has real contents to lose and a capacity worth
  // keeping when Head is called again.
  AddQuads(head, 2000);
  const size_t grown = head.positions.capacity();
  SUIDrawList& again = pool.Head();
  // Both references name the same list, so the checks below also describe what became of head.
  EXPECT_EQ(&again, &head);
  EXPECT_EQ(again.VertexCount(), 0u);
  EXPECT_EQ(again.TriangleCount(), 0u);
  EXPECT_TRUE(again.uvs.empty() && again.colours.empty());
  EXPECT_EQ(again.positions.capacity(), grown);
  EXPECT_EQ(pool.Size(), 1u);
}

// After returns the list that follows the given one, adding it if there is none. Earlier
// references are still used once the third list exists, so the pool must not move its lists when
// it grows.
TEST(UIDrawListPool, ListsAfterTheHeadFormAChainThatIsReused)
{
  CUIDrawListPool pool;
  SUIDrawList& first = pool.Head();
  SUIDrawList& second = pool.After(first);
  // Puts something into the second list, so that finding it empty further down shows that After
  // cleared it on reuse.
  AddQuads(second, 1);
  SUIDrawList& third = pool.After(second);
  EXPECT_EQ(pool.Size(), 3u);
  EXPECT_NE(&second, &first);
  EXPECT_NE(&third, &second);
  SUIDrawList& secondAgain = pool.After(pool.Head());
  EXPECT_EQ(&secondAgain, &second);
  EXPECT_EQ(secondAgain.VertexCount(), 0u);
  pool.Release();
  EXPECT_EQ(pool.Size(), 0u);
}

TEST(UIDrawListPool, QuadTrianglesFollowTheVertexBase)
{
  SUIDrawList list;
  AddQuads(list, 2);
  // The two triangles of a quad share the edge between vertices 1 and 2; the second quad repeats
  // the pattern with 4 added.
  const std::vector<uint16_t> expected = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  EXPECT_EQ(list.triangles, expected);
}

TEST(UIDrawListPool, LargeQuadListsSplitIntoDrawsOf65536Vertices)
{
  struct Case
  {
    uint32_t quads;
    std::vector<SUIQuadChunk> chunks;
  };
  // One draw holds 16384 quads, as 16384 * 4 = 65536 vertices is what a 16-bit index can reach.
  // 17500 quads have 70,000 vertices and 35,000 triangles, which leaves 4464 and 2232 for the
  // second chunk. An empty list gives no chunk.
  const Case kCases[] = {
      {0, {}},
      {1, {{0, 4, 0, 2}}},
      {16384, {{0, 65536, 0, 32768}}},
      {16385, {{0, 65536, 0, 32768}, {65536, 4, 32768, 2}}},
      {17500, {{0, 65536, 0, 32768}, {65536, 4464, 32768, 2232}}},
      {40000, {{0, 65536, 0, 32768}, {65536, 65536, 32768, 32768}, {131072, 28928, 65536, 14464}}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.quads);
    SUIDrawList list;
    AddQuads(list, c.quads);
    std::vector<SUIQuadChunk> seen;
    GfxUI_ForEachQuadChunk(list, [&](const SUIQuadChunk& chunk) { seen.push_back(chunk); });
    // Stops here on a wrong count, since the loop below indexes both arrays with the same i.
    ASSERT_EQ(seen.size(), c.chunks.size());
    for (size_t i = 0; i < seen.size(); ++i)
    {
      EXPECT_EQ(seen[i].firstVertex, c.chunks[i].firstVertex);
      EXPECT_EQ(seen[i].vertexCount, c.chunks[i].vertexCount);
      EXPECT_EQ(seen[i].firstTriangle, c.chunks[i].firstTriangle);
      EXPECT_EQ(seen[i].triangleCount, c.chunks[i].triangleCount);
      // The wrapped indices of a chunk address its own vertices from 0.
      const uint16_t* t = &list.triangles[static_cast<size_t>(seen[i].firstTriangle) * 3];
      EXPECT_EQ(t[0], 0);
      // Quad 16384 would start at vertex 65536, which wraps to 0 in 16 bits. That is right only if
      // the draw offsets its vertices by firstVertex, so each index has to stay below the chunk's
      // own vertex count.
      for (uint32_t k = 0; k < seen[i].triangleCount * 3; ++k)
        ASSERT_LT(t[k], seen[i].vertexCount);
    }
  }
}
} // namespace
