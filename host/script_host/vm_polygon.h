// Polygon fill for script drawing: ear clipping in double precision over a simple polygon.
#pragma once

#include <array>
#include <vector>

struct SVMPoint2
{
  double x, y;
};

using VMTriangle = std::array<SVMPoint2, 3>;

/// Triangles (A, B, C) that fill the simple polygon `points` (either orientation), by ear clipping:
/// a corner is cut when it is convex, no polygon point lies strictly inside it and no polygon edge
/// crosses its diagonal. Stops early, with what it cut, when no ear is left in a full turn.
/// Costs O(n^3); callers bound n.
std::vector<VMTriangle> VMPolygon_Triangulate(std::vector<SVMPoint2> points);
