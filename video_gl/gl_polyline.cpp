// Joins: the end edge of each quad lies along the mitre of the corner at its end point, and the
// next quad starts on that same edge, so consecutive quads share an edge and never overlap at a
// convex corner. At a tight zig-zag the new end edge can cross the previous one (or the start
// edge); its vertex on the crossing side then snaps to the crossed edge's vertex and that side's
// reach shrinks, growing back by a tenth of the segment length per segment afterwards.
#include "video_gl/gl_polyline.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kCoincident = 0.001f;
constexpr float kOpposite = -0.999f;
constexpr float kCollinear = 1e-7f;
constexpr float kRecovery = 0.1f;

struct SVec
{
  float x = 0.0f, y = 0.0f;
};

SVec operator+(SVec a, SVec b)
{
  return {a.x + b.x, a.y + b.y};
}
SVec operator-(SVec a, SVec b)
{
  return {a.x - b.x, a.y - b.y};
}
SVec operator*(SVec a, float k)
{
  return {a.x * k, a.y * k};
}
float Dot(SVec a, SVec b)
{
  return a.x * b.x + a.y * b.y;
}
float Cross(SVec a, SVec b)
{
  return a.x * b.y - a.y * b.x;
}
float Length(SVec a)
{
  return std::sqrt(Dot(a, a));
}
SVec Normalised(SVec a)
{
  const float l = Length(a);
  return l > 0.0f ? a * (1.0f / l) : a;
}
SVec Mid(SVec a, SVec b)
{
  return (a + b) * 0.5f;
}

// The mitre normal of the corner between unit directions d and d2.
SVec MitreNormal(SVec d, SVec d2)
{
  return Normalised({-(d.y + d2.y), d.x + d2.x});
}

// Whether edge c-d crosses edge x-y; *p is the crossing's parameter along c to d.
bool EdgesCross(SVec c, SVec d, SVec x, SVec y, float* p)
{
  const SVec r = d - c;
  const SVec q = y - x;
  const float det = Cross(r, q);
  if (det != 0.0f)
  {
    const float t = Cross(x - c, q) / det;
    const float s = Cross(x - c, r) / det;
    *p = t;
    return t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= 1.0f;
  }
  const float rr = Dot(r, r);
  if (!(rr > 0.0f))
    return false;
  // Parallel: they meet only when x lies on the line through c and d.
  const float along = Dot(x - c, r) / rr;
  const SVec off = (x - c) - r * along;
  if (!(Dot(off, off) <= kCollinear))
    return false;
  const float t0 = along;
  const float t1 = Dot(y - c, r) / rr;
  if (std::max(t0, t1) < 0.0f || std::min(t0, t1) > 1.0f)
    return false;
  *p = std::max(0.0f, std::min(t0, t1));
  return true;
}

// The end edge c-d crossed edge minus-plus at parameter t: the end vertex on the crossing's side
// moves onto the crossed edge's vertex on that side and that side's reach shrinks to match.
struct SEndEdge
{
  SVec c, d;
  float eMinus, ePlus;
};

void SnapEnd(SEndEdge& end, float t, SVec minus, SVec plus, SVec q, float u)
{
  if (t < 0.5f)
  {
    end.c = minus;
    end.eMinus = Length(minus - q) / u;
  }
  else
  {
    end.d = plus;
    end.ePlus = Length(plus - q) / u;
  }
}

SVec At(const float (*points)[3], uint32_t i, float scale)
{
  return {points[i][0] * scale, points[i][1] * scale};
}

SVec VertexAt(const SUIDrawList& list, uint32_t v)
{
  return {list.positions[v * 3], list.positions[v * 3 + 1]};
}

void SetVertex(SUIDrawList& list, uint32_t v, SVec p)
{
  list.positions[v * 3] = p.x;
  list.positions[v * 3 + 1] = p.y;
}

void SetUv(SUIDrawList& list, uint32_t base, const float uv[2])
{
  for (uint32_t v = base; v < base + 4; ++v)
  {
    list.uvs[v * 2] = uv[0];
    list.uvs[v * 2 + 1] = uv[1];
  }
}

// Vertex order inside a segment's quad.
enum : uint32_t
{
  kA = 0,
  kC = 1,
  kD = 2,
  kB = 3,
};

struct SSegment
{
  SVec dir;
  uint32_t base = 0;
};

// What the walk along the points carries from one emitted segment to the next.
struct SWalk
{
  const float (*points)[3] = nullptr;
  uint32_t count = 0;
  float scale = 1.0f;
  float u = 0.0f;
  bool closed = false;
  uint32_t segments = 0;
  float eMinus = 1.0f, ePlus = 1.0f;
  bool remembered = false;
  SVec rMinus, rPlus;
  SVec prevC, prevD;
  SSegment first, last;
};

// The normal at q, the end of segment k with direction d: the mitre with the next segment that
// is not passed over, unless the stroke turns straight back.
SVec EndNormal(const SWalk& w, uint32_t k, SVec q, SVec d)
{
  for (uint32_t j = k + 2; j < w.count; ++j)
  {
    const SVec ahead = At(w.points, j, w.scale) - q;
    const float aheadLen = Length(ahead);
    if (!(aheadLen >= kCoincident))
      continue;
    const SVec d2 = ahead * (1.0f / aheadLen);
    return Dot(d, d2) > kOpposite ? MitreNormal(d, d2) : SVec{-d.y, d.x};
  }
  return {-d.y, d.x};
}

// The fold guard of open strokes; the corrected reach factors apply from the next segment on.
void CorrectEnd(SWalk& w, SEndEdge& end, SVec a, SVec b, SVec q, float len)
{
  float t = 0.0f;
  if (w.remembered && EdgesCross(end.c, end.d, w.rMinus, w.rPlus, &t))
  {
    SnapEnd(end, t, w.rMinus, w.rPlus, q, w.u);
  }
  else if (w.segments > 0 && EdgesCross(end.c, end.d, a, b, &t))
  {
    if (!w.remembered)
    {
      w.rMinus = a;
      w.rPlus = b;
      w.remembered = true;
    }
    SnapEnd(end, t, a, b, q, w.u);
  }
  else
  {
    w.remembered = false;
    if (end.eMinus < 1.0f || end.ePlus < 1.0f)
    {
      end.eMinus = std::min(end.eMinus + kRecovery * len / w.u, 1.0f);
      end.ePlus = std::min(end.ePlus + kRecovery * len / w.u, 1.0f);
    }
  }
  w.eMinus = end.eMinus;
  w.ePlus = end.ePlus;
}

void EmitQuad(SUIDrawList& list, SVec a, SVec c, SVec d, SVec b, SVec start, SVec end)
{
  const float ends[4] = {start.x, start.y, end.x, end.y};
  const uint16_t base = static_cast<uint16_t>(list.VertexCount());
  for (const SVec v : {a, c, d, b})
    list.AddVertex(v.x, v.y, 0.0f, kPolylineExtended[0], kPolylineExtended[1], ends);
  const auto at = [base](uint32_t i) { return static_cast<uint16_t>(base + i); };
  list.triangles.insert(list.triangles.end(), {at(kA), at(kC), at(kB), at(kB), at(kC), at(kD)});
}

// Segment k, from point k to point k + 1, unless its points coincide.
void AddSegment(SUIDrawList& list, SWalk& w, uint32_t k)
{
  const SVec p = At(w.points, k, w.scale);
  const SVec q = At(w.points, k + 1, w.scale);
  const float len = Length(q - p);
  if (!(len >= kCoincident))
    return;
  const SVec d = (q - p) * (1.0f / len);
  const SVec n = EndNormal(w, k, q, d);
  const SVec a = w.segments == 0 ? p - n * w.u : w.prevC;
  const SVec b = w.segments == 0 ? p + n * w.u : w.prevD;
  SEndEdge end{q - n * (w.u * w.eMinus), q + n * (w.u * w.ePlus), w.eMinus, w.ePlus};
  if (!w.closed)
    CorrectEnd(w, end, a, b, q, len);
  const uint32_t base = list.VertexCount();
  EmitQuad(list, a, end.c, end.d, b, w.closed ? p : Mid(a, b), w.closed ? q : Mid(end.c, end.d));
  w.prevC = end.c;
  w.prevD = end.d;
  w.last = {d, base};
  if (w.segments == 0)
    w.first = w.last;
  ++w.segments;
}

// Round ends measured to the true ends of the first and last segments; a closed stroke's two
// ends meet on the mitre of its closing corner, an open one's reach past its end points.
void FinishEnds(SUIDrawList& list, const SWalk& w)
{
  SetUv(list, w.first.base, kPolylineToEnds);
  SetUv(list, w.last.base, kPolylineToEnds);
  if (w.closed)
  {
    if (!(Dot(w.last.dir, w.first.dir) > kOpposite))
      return;
    const SVec n = MitreNormal(w.last.dir, w.first.dir);
    const SVec m = Mid(VertexAt(list, w.first.base + kA), VertexAt(list, w.first.base + kB));
    SetVertex(list, w.first.base + kA, m - n * w.u);
    SetVertex(list, w.last.base + kC, m - n * w.u);
    SetVertex(list, w.first.base + kB, m + n * w.u);
    SetVertex(list, w.last.base + kD, m + n * w.u);
    return;
  }
  const SVec back = w.first.dir * w.u;
  SetVertex(list, w.first.base + kA, VertexAt(list, w.first.base + kA) - back);
  SetVertex(list, w.first.base + kB, VertexAt(list, w.first.base + kB) - back);
  const SVec on = w.last.dir * w.u;
  SetVertex(list, w.last.base + kC, VertexAt(list, w.last.base + kC) + on);
  SetVertex(list, w.last.base + kD, VertexAt(list, w.last.base + kD) + on);
}
} // namespace

SPolylineShape GfxUI_BuildPolyline(SUIDrawList& list, const float (*points)[3], uint32_t count, float scale,
                                   float reach)
{
  SPolylineShape shape;
  if (!points || count < 2)
    return shape;
  const auto& first = points[0];
  const auto& last = points[count - 1];
  SWalk w;
  w.points = points;
  w.count = count;
  w.scale = scale;
  w.u = reach;
  w.closed = count >= 3 && first[0] == last[0] && first[1] == last[1] && first[2] == last[2];
  for (uint32_t k = 0; k + 1 < count; ++k)
    AddSegment(list, w, k);
  if (w.segments > 0)
    FinishEnds(list, w);
  shape.segments = w.segments;
  shape.closed = w.closed;
  return shape;
}
