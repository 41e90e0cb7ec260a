// Polygon fill by ear clipping: random simple polygons of both orientations are covered exactly
// by their triangles, and the concave L-shaped hexagon takes four.
#include "host/script_host/vm_polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace
{

// Polygons go to VMPolygon_Triangulate and the returned triangles are judged by count, area and
// position, not against a fixed list of corners. Area is the signed shoelace sum, positive when
// the corners run counter-clockwise with y up, so callers take its absolute value unless the
// winding itself is under test. Inside checks triangle centroids. Areas that add up to the
// polygon's, with centroids inside it, speak against gaps and overlaps.
double Area(const std::vector<SVMPoint2>& p)
{
  double sum = 0.0;
  for (size_t i = 0; i < p.size(); ++i)
    sum += p[i].x * p[(i + 1) % p.size()].y - p[i].y * p[(i + 1) % p.size()].x;
  return 0.5 * sum;
}

// Even-odd rule.
bool Inside(const std::vector<SVMPoint2>& p, SVMPoint2 q)
{
  bool in = false;
  // j trails i by one and starts at the last corner, which brings in the closing edge. The
  // division is reached only when the two y values lie on different sides of q.y, so its divisor
  // is not zero.
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
    if ((p[i].y > q.y) != (p[j].y > q.y) && q.x < (p[j].x - p[i].x) * (q.y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
      in = !in;
  return in;
}

// A star-shaped polygon: sorted angles, radii between 0.5 and 1.5 around the origin.
std::vector<SVMPoint2> RandomSimplePolygon(std::mt19937& rng, size_t n)
{
  std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi), radius(0.5, 1.5);
  std::vector<double> angles(n);
  for (double& a : angles)
    a = angle(rng);
  std::sort(angles.begin(), angles.end());
  std::vector<SVMPoint2> p;
  for (double a : angles)
  {
    const double r = radius(rng);
    p.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return p;
}

TEST(ScriptHostPolygon, TrianglesCoverRandomSimplePolygons)
{
  std::mt19937 rng(5);
  std::uniform_int_distribution<size_t> count(3, 200);
  for (int round = 0; round < 200; ++round)
  {
    std::vector<SVMPoint2> polygon = RandomSimplePolygon(rng, count(rng));
    // Sorted angles run counter-clockwise; odd rounds reverse them to test the clockwise order.
    if (round % 2 == 1)
      std::reverse(polygon.begin(), polygon.end());
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << polygon.size() << " points");
    const auto triangles = VMPolygon_Triangulate(polygon);
    // A simple polygon with n corners splits into n - 2 triangles, so the smallest case here, 3
    // points, gives one.
    EXPECT_EQ(triangles.size(), polygon.size() - 2);
    double sum = 0.0;
    for (const VMTriangle& t : triangles)
    {
      sum += std::fabs(Area({t[0], t[1], t[2]}));
      const SVMPoint2 centroid{(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3};
      ASSERT_TRUE(Inside(polygon, centroid));
    }
    EXPECT_NEAR(sum, std::fabs(Area(polygon)), 1e-9 * std::fabs(Area(polygon)));
  }
}

TEST(ScriptHostPolygon, ConcaveHexagonAndSmallCases)
{
  // A 2 x 2 square without its upper right unit square: area 3, with the reflex corner at (1, 1).
  const std::vector<SVMPoint2> l = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  for (bool reversed : {false, true})
  {
    std::vector<SVMPoint2> p = l;
    if (reversed)
      std::reverse(p.begin(), p.end());
    const auto triangles = VMPolygon_Triangulate(p);
    ASSERT_EQ(triangles.size(), 4u);
    double sum = 0.0;
    for (const VMTriangle& t : triangles)
    {
      sum += std::fabs(Area({t[0], t[1], t[2]}));
      // The test against l also serves the reversed round, since the even-odd rule does not depend
      // on direction.
      EXPECT_TRUE(Inside(l, {(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3}));
    }
    EXPECT_DOUBLE_EQ(sum, 3.0);
  }
  // Both orientations of one triangle fill it the same way round.
  const auto ccw = VMPolygon_Triangulate({{0, 0}, {1, 0}, {0, 1}});
  const auto cw = VMPolygon_Triangulate({{0, 1}, {1, 0}, {0, 0}});
  ASSERT_EQ(ccw.size(), 1u);
  ASSERT_EQ(cw.size(), 1u);
  // The signed area is kept here: zero or less means clockwise with y up, whichever way the input
  // ran.
  EXPECT_LE(Area({ccw[0][0], ccw[0][1], ccw[0][2]}), 0.0);
  EXPECT_LE(Area({cw[0][0], cw[0][1], cw[0][2]}), 0.0);
  EXPECT_TRUE(VMPolygon_Triangulate({{0, 0}, {1, 1}}).empty());
}

} // namespace
