// Stroke geometry of polylines: quads, shared joins, mitres, round ends and the zig-zag fold guard.
#include "video_gl/gl_polyline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

namespace
{
struct SPoint
{
  float x, y;
};

// Vertex order of a segment's quad: A, C, D, B.
SPoint VertexOf(const SUIDrawList& list, uint32_t segment, uint32_t which)
{
  const size_t v = static_cast<size_t>(segment) * 4 + which;
  return {list.positions[v * 3], list.positions[v * 3 + 1]};
}

void ExpectNear(SPoint seen, SPoint expected, const char* what)
{
  EXPECT_NEAR(seen.x, expected.x, 1e-4f) << what;
  EXPECT_NEAR(seen.y, expected.y, 1e-4f) << what;
}

std::vector<float> UvsOfSegment(const SUIDrawList& list, uint32_t segment)
{
  return {list.uvs.begin() + segment * 8, list.uvs.begin() + segment * 8 + 8};
}

TEST(Polyline, StraightStrokesAndSkippedPoints)
{
  struct Case
  {
    std::string_view name;
    std::vector<std::array<float, 3>> points;
    float scale;
    uint32_t segments;
    bool closed;
  };
  // Every case is the stroke from (0, 0) to (10, 0) in pixels with reach 3.
  const Case kCases[] = {
      {"two points", {{0, 0, 0}, {10, 0, 0}}, 1.0f, 1, false},
      {"first two coincide", {{0, 0, 0}, {0, 0, 5}, {10, 0, 0}}, 1.0f, 1, false},
      {"last two nearly coincide", {{0, 0, 0}, {10, 0, 0}, {10.0005f, 0, 0}}, 1.0f, 1, false},
      {"scaled", {{0, 0, 0}, {5, 0, 0}}, 2.0f, 1, false},
      {"one point", {{0, 0, 0}}, 1.0f, 0, false},
      {"all coincide", {{4, 4, 0}, {4, 4, 0}, {4, 4, 0}}, 1.0f, 0, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SUIDrawList list;
    const auto* points = reinterpret_cast<const float(*)[3]>(c.points.data());
    const SPolylineShape shape =
        GfxUI_BuildPolyline(list, points, static_cast<uint32_t>(c.points.size()), c.scale, 3.0f);
    ASSERT_EQ(shape.segments, c.segments);
    EXPECT_EQ(shape.closed, c.closed);
    ASSERT_EQ(list.VertexCount(), c.segments * 4);
    if (c.segments == 0)
      continue;
    // The round ends reach the full reach beyond both points.
    ExpectNear(VertexOf(list, 0, 0), {-3, -3}, "A");
    ExpectNear(VertexOf(list, 0, 1), {13, -3}, "C");
    ExpectNear(VertexOf(list, 0, 2), {13, 3}, "D");
    ExpectNear(VertexOf(list, 0, 3), {-3, 3}, "B");
    EXPECT_EQ(list.triangles, (std::vector<uint16_t>{0, 1, 3, 3, 1, 2}));
    EXPECT_EQ(UvsOfSegment(list, 0), (std::vector<float>{0, 1, 0, 1, 0, 1, 0, 1}));
    // The program measures from the segment's true ends.
    EXPECT_EQ(std::vector<float>(list.colours.begin(), list.colours.begin() + 4), (std::vector<float>{0, 0, 10, 0}));
  }
}

TEST(Polyline, ClosedSquareHasMitredInnerCornersAndSharesEveryJoin)
{
  const float points[5][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  SUIDrawList list;
  const float u = 3.0f;
  const SPolylineShape shape = GfxUI_BuildPolyline(list, points, 5, 1.0f, u);
  ASSERT_EQ(shape.segments, 4u);
  EXPECT_TRUE(shape.closed);
  const float k = u / std::sqrt(2.0f);
  // Corner at (10, 0): on the mitre between right and down.
  ExpectNear(VertexOf(list, 0, 1), {10 + k, -k}, "first C");
  ExpectNear(VertexOf(list, 0, 2), {10 - k, k}, "first D");
  for (uint32_t s = 1; s < 4; ++s)
  {
    SCOPED_TRACE(s);
    ExpectNear(VertexOf(list, s, 0), VertexOf(list, s - 1, 1), "A is the previous C");
    ExpectNear(VertexOf(list, s, 3), VertexOf(list, s - 1, 2), "B is the previous D");
  }
  // The closing corner is mitred between the last and the first direction, around (0, 0).
  ExpectNear(VertexOf(list, 0, 0), {-k, -k}, "first A");
  ExpectNear(VertexOf(list, 3, 1), {-k, -k}, "last C");
  ExpectNear(VertexOf(list, 0, 3), {k, k}, "first B");
  ExpectNear(VertexOf(list, 3, 2), {k, k}, "last D");
  // Inner segments are measured to their lines extended, first and last to their true ends;
  // closed strokes measure between the points themselves.
  EXPECT_EQ(UvsOfSegment(list, 1), (std::vector<float>{-8, 8, -8, 8, -8, 8, -8, 8}));
  EXPECT_EQ(UvsOfSegment(list, 0), (std::vector<float>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(UvsOfSegment(list, 3), (std::vector<float>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(std::vector<float>(list.colours.begin() + 16, list.colours.begin() + 20),
            (std::vector<float>{10, 0, 10, 10}));
}

TEST(Polyline, ThreePointsEqualEndsButTooFewForAClosedStroke)
{
  const float points[2][3] = {{1, 1, 0}, {1, 1, 0}};
  SUIDrawList list;
  EXPECT_FALSE(GfxUI_BuildPolyline(list, points, 2, 1.0f, 3.0f).closed);
  const float differentZ[4][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 1}};
  EXPECT_FALSE(GfxUI_BuildPolyline(list, differentZ, 4, 1.0f, 3.0f).closed);
}

// Twice the signed area of a triangle of the list.
float Area2(const SUIDrawList& list, size_t triangle)
{
  const uint16_t* t = &list.triangles[triangle * 3];
  const auto p = [&](int i) { return SPoint{list.positions[t[i] * 3], list.positions[t[i] * 3 + 1]}; };
  const SPoint a = p(0), b = p(1), c = p(2);
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

TEST(Polyline, ZigZagOfShortSegmentsFoldsNoQuadBack)
{
  struct Case
  {
    std::string_view name;
    float step, amplitude, reach;
  };
  static constexpr Case kCases[] = {
      {"tight", 1.0f, 1.0f, 6.0f},
      {"very tight", 0.2f, 0.5f, 9.0f},
      {"wide", 20.0f, 10.0f, 3.0f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < 24; ++i)
      points.push_back({c.step * static_cast<float>(i), (i % 2) ? c.amplitude : 0.0f, 0.0f});
    // A long straight run afterwards lets the squeezed side grow back.
    points.push_back({c.step * 23 + 200.0f, c.amplitude, 0.0f});
    SUIDrawList list;
    const auto* raw = reinterpret_cast<const float(*)[3]>(points.data());
    const SPolylineShape shape = GfxUI_BuildPolyline(list, raw, static_cast<uint32_t>(points.size()), 1.0f, c.reach);
    ASSERT_EQ(shape.segments, points.size() - 1);
    for (size_t t = 0; t < list.TriangleCount(); ++t)
      EXPECT_GE(Area2(list, t), -1e-3f) << "triangle " << t;
    for (float v : list.positions)
      ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(Polyline, SnappedSideRecoversByATenthOfTheSegmentPerSegment)
{
  // A hairpin: the third end edge crosses the second's start edge and snaps onto it; the straight
  // segments after it grow the squeezed reach back by 0.1 x L / u each until it is whole again.
  const float points[][3] = {{0, 0, 0},   {10, 0, 0},  {10, 1, 0},  {0, 1, 0},   {-10, 1, 0}, {-20, 1, 0},
                             {-30, 1, 0}, {-40, 1, 0}, {-50, 1, 0}, {-60, 1, 0}, {-70, 1, 0}};
  const float u = 6.0f;
  SUIDrawList list;
  const SPolylineShape shape = GfxUI_BuildPolyline(list, points, std::size(points), 1.0f, u);
  ASSERT_EQ(shape.segments, 10u);
  // The hairpin's inner side: an end vertex snaps onto the segment's own start vertex, so that
  // side of the quad closes instead of folding back.
  bool snapped = false;
  for (uint32_t s = 1; s < shape.segments; ++s)
  {
    for (uint32_t end : {1u, 2u})
    {
      for (uint32_t start : {0u, 3u})
      {
        const SPoint e = VertexOf(list, s, end), v = VertexOf(list, s, start);
        snapped |= e.x == v.x && e.y == v.y;
      }
    }
  }
  EXPECT_TRUE(snapped);
  // Far along the straight run the stroke is whole again: reach u on both sides of y = 1.
  const SPoint c = VertexOf(list, 8, 1), d = VertexOf(list, 8, 2);
  EXPECT_NEAR(std::fabs(c.y - d.y), 2 * u, 1e-3f);
}
} // namespace
