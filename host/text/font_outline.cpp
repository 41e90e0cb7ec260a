// Glyph outlines to clean, clockwise contours and their triangles. Quadratic pieces are raised to
// cubics and every cubic is sampled at 32 evenly spaced parameter values, so the field is built
// from straight segments only. Filled contours run clockwise with y up; holes are reversed to run
// clockwise too, and kept apart so the distance search knows which side is inside.
//
// Deliberate difference: a hole joins the group of the smallest filled contour around it, not of
// the filled contour before it in the outline. Fonts store counters before their outer contour as
// often as after (the digit zero of the usual sans face does), and grouping by order would leave
// such a counter in a group of its own, where the outer contour's triangles fill it.
#include "host/text/font_build_private.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kCubicSamples = 32;
constexpr double kTinySquared = 1e-5;
constexpr double kStraightDot = 0.999999;
constexpr double kChordSquared = 1e-4;
constexpr double kEdgeParamLow = 0.00001;
constexpr double kEdgeParamHigh = 0.99999;

SFontPoint Sub(SFontPoint a, SFontPoint b)
{
  return {a.x - b.x, a.y - b.y};
}

double Cross(SFontPoint a, SFontPoint b)
{
  return a.x * b.y - a.y * b.x;
}

double Dot(SFontPoint a, SFontPoint b)
{
  return a.x * b.x + a.y * b.y;
}

double LengthSquared(SFontPoint a)
{
  return Dot(a, a);
}

SFontPoint Lerp(SFontPoint a, SFontPoint b, double t)
{
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

void AddCubic(std::vector<SFontPoint>& out, SFontPoint p0, SFontPoint c1, SFontPoint c2, SFontPoint p3)
{
  // k = 0 is the current point, already in the list.
  for (int k = 1; k < kCubicSamples; ++k)
  {
    double t = double(k) / (kCubicSamples - 1);
    double u = 1.0 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back({a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y});
  }
}

void FinishContour(std::vector<std::vector<SFontPoint>>& contours, std::vector<SFontPoint>& current)
{
  if (current.size() >= 3)
    contours.push_back(std::move(current));
  current.clear();
}

// Unit direction of a segment; false when it has no length.
bool Direction(SFontPoint from, SFontPoint to, SFontPoint& out)
{
  SFontPoint d = Sub(to, from);
  double length = std::sqrt(LengthSquared(d));
  if (length == 0.0)
    return false;
  out = {d.x / length, d.y / length};
  return true;
}

bool IsRemovable(SFontPoint prev, SFontPoint p, SFontPoint next)
{
  if (LengthSquared(Sub(next, p)) <= kTinySquared || LengthSquared(Sub(next, prev)) <= kTinySquared)
    return true;
  SFontPoint in, out;
  if (!Direction(prev, p, in) || !Direction(p, next, out))
    return true;
  double dot = Dot(in, out);
  return dot > kStraightDot || -dot > kStraightDot; // straight on, or the tip of a spike
}

// One pass; true when it removed something.
bool RemovePass(std::vector<SFontPoint>& c)
{
  bool removed = false;
  for (size_t i = 0; i < c.size() && c.size() >= 3;)
  {
    size_t n = c.size();
    if (IsRemovable(c[(i + n - 1) % n], c[i], c[(i + 1) % n]))
    {
      c.erase(c.begin() + std::ptrdiff_t(i));
      removed = true;
    }
    else
      ++i;
  }
  return removed;
}

bool WithinChord(const std::vector<SFontPoint>& c, size_t from, size_t to)
{
  SFontPoint chord = Sub(c[to], c[from]);
  double lengthSquared = LengthSquared(chord);
  for (size_t k = from + 1; k < to; ++k)
  {
    double cross = Cross(chord, Sub(c[k], c[from]));
    if (lengthSquared == 0.0 || cross * cross > kChordSquared * lengthSquared)
      return false;
  }
  return true;
}

void Simplify(std::vector<SFontPoint>& c)
{
  std::vector<SFontPoint> kept;
  size_t anchor = 0;
  while (anchor < c.size())
  {
    kept.push_back(c[anchor]);
    size_t end = anchor + 1;
    while (end + 1 < c.size() && WithinChord(c, anchor, end + 1))
      ++end;
    anchor = end;
  }
  c.swap(kept);
}

// Strictly inside a clockwise triangle.
bool StrictlyInside(SFontPoint a, SFontPoint b, SFontPoint c, SFontPoint p)
{
  return Cross(Sub(b, a), Sub(p, a)) < 0 && Cross(Sub(c, b), Sub(p, b)) < 0 && Cross(Sub(a, c), Sub(p, c)) < 0;
}

bool SegmentsMeet(SFontPoint p1, SFontPoint p2, SFontPoint q1, SFontPoint q2)
{
  SFontPoint d1 = Sub(p2, p1), d2 = Sub(q2, q1), w = Sub(q1, p1);
  double denom = Cross(d1, d2);
  if (std::fabs(denom) < 1e-12)
  {
    if (std::fabs(Cross(d1, w)) > 1e-9 || LengthSquared(d1) == 0.0)
      return false; // parallel, apart
    double l = LengthSquared(d1);
    double t0 = Dot(w, d1) / l, t1 = Dot(Sub(q2, p1), d1) / l;
    double lo = std::fmin(t0, t1), hi = std::fmax(t0, t1);
    return hi > kEdgeParamLow && lo < kEdgeParamHigh; // collinear and overlapping
  }
  double t = Cross(w, d2) / denom, u = Cross(w, d1) / denom;
  return t >= kEdgeParamLow && t <= kEdgeParamHigh && u >= kEdgeParamLow && u <= kEdgeParamHigh;
}

bool IsEar(const std::vector<SFontPoint>& c, size_t ia, size_t ib, size_t ic)
{
  SFontPoint a = c[ia], b = c[ib], cc = c[ic];
  if (Cross(Sub(b, a), Sub(cc, a)) > 0)
    return false;
  size_t n = c.size();
  for (size_t k = 0; k < n; ++k)
  {
    if (k != ia && k != ib && k != ic && StrictlyInside(a, b, cc, c[k]))
      return false;
    // The edge from c back to a is the closing edge itself once three points remain.
    size_t next = (k + 1) % n;
    bool closing = (k == ic && next == ia) || (k == ia && next == ic);
    if (!closing && SegmentsMeet(a, cc, c[k], c[next]))
      return false;
  }
  return true;
}

void AppendPolyline(std::vector<SFontPoint>& list, const std::vector<SFontPoint>& contour)
{
  list.insert(list.end(), contour.begin(), contour.end());
  list.push_back(contour.front());
  list.push_back({kFontSeparator, kFontSeparator});
}

struct SContour
{
  std::vector<SFontPoint> points; ///< clockwise
  bool hole;
  double area; ///< absolute
};

// Even-odd ray test against a closed polygon.
bool PolygonHolds(const std::vector<SFontPoint>& poly, SFontPoint p)
{
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
  {
    const SFontPoint& a = poly[i];
    const SFontPoint& b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
      inside = !inside;
  }
  return inside;
}

std::vector<SContour> Classify(const std::vector<std::vector<SFontPoint>>& contours)
{
  std::vector<SContour> kept;
  for (std::vector<SFontPoint> c : contours)
  {
    FontBuild_CleanContour(c);
    if (c.size() < 3)
      continue;
    double area = FontBuild_SignedArea(c);
    if (area > 0.0)
      std::reverse(c.begin(), c.end());
    kept.push_back({std::move(c), area > 0.0, std::fabs(area)});
  }
  return kept;
}

// The smallest filled contour around a point, or -1.
int32_t SmallestFilledAround(const std::vector<SContour>& kept, SFontPoint p)
{
  int32_t best = -1;
  for (size_t i = 0; i < kept.size(); ++i)
    if (!kept[i].hole && PolygonHolds(kept[i].points, p) && (best < 0 || kept[i].area < kept[size_t(best)].area))
      best = int32_t(i);
  return best;
}

void OpenGroup(SFontShape& shape)
{
  shape.groups.push_back({{shape.filledTris.size(), shape.filledTris.size()},
                          {shape.holeTris.size(), shape.holeTris.size()},
                          {shape.filledLines.size(), shape.filledLines.size()},
                          {shape.holeLines.size(), shape.holeLines.size()}});
}

void AddContour(SFontShape& shape, const SContour& c)
{
  FontBuild_Triangulate(c.points, c.hole ? shape.holeTris : shape.filledTris);
  AppendPolyline(c.hole ? shape.holeLines : shape.filledLines, c.points);
  SFontShape::SGroup& g = shape.groups.back();
  g.filledTris[1] = shape.filledTris.size();
  g.holeTris[1] = shape.holeTris.size();
  g.filledLines[1] = shape.filledLines.size();
  g.holeLines[1] = shape.holeLines.size();
  for (const SFontPoint& p : c.points)
  {
    shape.minX = shape.empty ? p.x : std::fmin(shape.minX, p.x);
    shape.maxX = shape.empty ? p.x : std::fmax(shape.maxX, p.x);
    shape.minY = shape.empty ? p.y : std::fmin(shape.minY, p.y);
    shape.maxY = shape.empty ? p.y : std::fmax(shape.maxY, p.y);
    shape.empty = false;
  }
}

} // namespace

std::vector<std::vector<SFontPoint>> FontBuild_Flatten(const std::vector<SPlatPathStep>& path, double scale)
{
  std::vector<std::vector<SFontPoint>> contours;
  std::vector<SFontPoint> current;
  SFontPoint pen{0, 0};
  for (const SPlatPathStep& step : path)
  {
    SFontPoint p[3];
    for (int k = 0; k < 3; ++k)
      p[k] = {step.x[k] * scale, step.y[k] * scale};
    switch (step.op)
    {
    case SPlatPathStep::kMove:
      FinishContour(contours, current);
      current.push_back(p[0]);
      pen = p[0];
      continue;
    case SPlatPathStep::kLine:
      current.push_back(p[0]);
      pen = p[0];
      continue;
    case SPlatPathStep::kQuad:
      // The quadratic (P0, C, P2) is the cubic with controls P0 + 2/3 (C - P0) and P2 + 2/3 (C - P2).
      AddCubic(current, pen, Lerp(pen, p[0], 2.0 / 3.0), Lerp(p[1], p[0], 2.0 / 3.0), p[1]);
      pen = p[1];
      continue;
    case SPlatPathStep::kCubic:
      AddCubic(current, pen, p[0], p[1], p[2]);
      pen = p[2];
      continue;
    }
  }
  FinishContour(contours, current);
  return contours;
}

void FontBuild_CleanContour(std::vector<SFontPoint>& contour)
{
  while (contour.size() >= 3 && RemovePass(contour))
  {
  }
  if (contour.size() >= 3)
    Simplify(contour);
}

double FontBuild_SignedArea(const std::vector<SFontPoint>& contour)
{
  double twice = 0.0;
  for (size_t i = 0, n = contour.size(); i < n; ++i)
    twice += Cross(contour[i], contour[(i + 1) % n]);
  return twice * 0.5;
}

void FontBuild_Triangulate(std::vector<SFontPoint> c, std::vector<SFontPoint>& triangles)
{
  size_t i = 0, misses = 0;
  while (c.size() >= 3 && misses < c.size())
  {
    size_t n = c.size();
    size_t ia = i % n, ib = (i + 1) % n, ic = (i + 2) % n;
    if (IsEar(c, ia, ib, ic))
    {
      triangles.insert(triangles.end(), {c[ia], c[ib], c[ic]});
      c.erase(c.begin() + std::ptrdiff_t(ib));
      misses = 0;
      i = ia < ib ? ia : ia - 1;
    }
    else
    {
      ++i;
      ++misses;
    }
  }
}

SFontShape FontBuild_MakeShape(const std::vector<std::vector<SFontPoint>>& contours)
{
  std::vector<SContour> kept = Classify(contours);
  std::vector<int32_t> owner(kept.size(), -1);
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i].hole)
      owner[i] = SmallestFilledAround(kept, kept[i].points[0]);
  SFontShape shape;
  // One group per filled contour with the holes it encloses, then each hole no filled contour holds.
  for (size_t i = 0; i < kept.size(); ++i)
  {
    if (kept[i].hole && owner[i] >= 0)
      continue;
    OpenGroup(shape);
    AddContour(shape, kept[i]);
    for (size_t k = 0; k < kept.size() && !kept[i].hole; ++k)
      if (owner[k] == int32_t(i))
        AddContour(shape, kept[k]);
  }
  return shape;
}
