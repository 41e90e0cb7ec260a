// Ear clipping in double precision. The list is turned clockwise first (a positive signed area is
// reversed), so a convex corner has a cross product of 0 or below and a point lies strictly inside
// a triangle when all three edge functions are negative. Diagonal tests use the polygon as given,
// not the remaining list, so a cut never passes over a removed part.
#include "host/script_host/vm_polygon.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kParamLow = 0.00001;
constexpr double kParamHigh = 0.99999;
constexpr double kCollinearDistanceSq = 1e-7;

double Cross(SVMPoint2 o, SVMPoint2 a, SVMPoint2 b)
{
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double SignedArea(const std::vector<SVMPoint2>& p)
{
  double sum = 0.0;
  for (size_t i = 0; i < p.size(); ++i)
  {
    const SVMPoint2 a = p[i], b = p[(i + 1) % p.size()];
    sum += a.x * b.y - a.y * b.x;
  }
  return 0.5 * sum;
}

bool StrictlyInside(SVMPoint2 a, SVMPoint2 b, SVMPoint2 c, SVMPoint2 p)
{
  return Cross(a, b, p) < 0.0 && Cross(b, c, p) < 0.0 && Cross(c, a, p) < 0.0;
}

bool Same(SVMPoint2 a, SVMPoint2 b)
{
  return a.x == b.x && a.y == b.y;
}

// Whether the edge p -> q crosses the diagonal a -> c. The edge that is the diagonal itself (the
// last corner of a triangle) does not: a collinear overlap would never let a triangle be cut.
bool Crosses(SVMPoint2 a, SVMPoint2 c, SVMPoint2 p, SVMPoint2 q)
{
  if ((Same(p, a) && Same(q, c)) || (Same(p, c) && Same(q, a)))
    return false;
  const double dx = c.x - a.x, dy = c.y - a.y, ex = q.x - p.x, ey = q.y - p.y;
  const double denom = dx * ey - dy * ex;
  const double px = p.x - a.x, py = p.y - a.y;
  if (denom != 0.0)
  {
    const double t = (px * ey - py * ex) / denom;
    const double u = (px * dy - py * dx) / denom;
    return t >= kParamLow && t <= kParamHigh && u >= kParamLow && u <= kParamHigh;
  }
  const double lengthSq = dx * dx + dy * dy;
  if (lengthSq == 0.0)
    return false;
  const double off = dx * py - dy * px;
  if (off * off / lengthSq > kCollinearDistanceSq)
    return false;
  const double s0 = (px * dx + py * dy) / lengthSq;
  const double s1 = ((q.x - a.x) * dx + (q.y - a.y) * dy) / lengthSq;
  return std::min(1.0, std::max(s0, s1)) - std::max(0.0, std::min(s0, s1)) >= kParamLow;
}

bool IsEar(const std::vector<SVMPoint2>& polygon, SVMPoint2 a, SVMPoint2 b, SVMPoint2 c)
{
  if (Cross(a, b, c) > 0.0)
    return false;
  for (const SVMPoint2& p : polygon)
    if (StrictlyInside(a, b, c, p))
      return false;
  for (size_t i = 0; i < polygon.size(); ++i)
    if (Crosses(a, c, polygon[i], polygon[(i + 1) % polygon.size()]))
      return false;
  return true;
}

} // namespace

std::vector<VMTriangle> VMPolygon_Triangulate(std::vector<SVMPoint2> polygon)
{
  std::vector<VMTriangle> triangles;
  if (polygon.size() < 3)
    return triangles;
  if (SignedArea(polygon) > 0.0)
    std::reverse(polygon.begin(), polygon.end());
  std::vector<SVMPoint2> left = polygon;
  size_t cursor = 0, failures = 0;
  while (left.size() >= 3)
  {
    const size_t n = left.size();
    const size_t b = (cursor + 1) % n;
    const SVMPoint2 A = left[cursor], B = left[b], C = left[(cursor + 2) % n];
    if (IsEar(polygon, A, B, C))
    {
      triangles.push_back({A, B, C});
      left.erase(left.begin() + std::ptrdiff_t(b));
      if (b < cursor)
        --cursor;
      cursor %= left.size();
      failures = 0;
      continue;
    }
    if (++failures > n)
      break;
    cursor = (cursor + 1) % n;
  }
  return triangles;
}
