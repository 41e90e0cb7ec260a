// The distance field of one glyph. A texel inside a filled triangle (and outside the group's hole
// triangles) is 0 away; elsewhere the squared distance to the nearest segment of the relevant
// outlines is taken, over groups of contours so that an outer contour and its holes are judged
// together. The triangle test spares inside texels the segment search entirely.
#include "host/text/font_build_private.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

bool InTriangle(const SFontPoint* t, SFontPoint p)
{
  for (int k = 0; k < 3; ++k)
  {
    SFontPoint a = t[k], b = t[(k + 1) % 3];
    if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) > 0)
      return false;
  }
  return true;
}

bool InAnyTriangle(const std::vector<SFontPoint>& tris, const size_t range[2], SFontPoint p)
{
  for (size_t i = range[0]; i + 3 <= range[1]; i += 3)
    if (InTriangle(&tris[i], p))
      return true;
  return false;
}

double SegmentDistanceSquared(SFontPoint a, SFontPoint b, SFontPoint p)
{
  double dx = b.x - a.x, dy = b.y - a.y;
  double l = dx * dx + dy * dy;
  double t = l > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l, 0.0, 1.0) : 0.0;
  double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

// Nearest segment of the polylines in range; DBL_MAX when there are none.
double NearestSquared(const std::vector<SFontPoint>& lines, const size_t range[2], SFontPoint p)
{
  double best = DBL_MAX;
  for (size_t i = range[0]; i + 1 < range[1]; ++i)
  {
    if (lines[i].x == kFontSeparator || lines[i + 1].x == kFontSeparator)
      continue;
    best = std::min(best, SegmentDistanceSquared(lines[i], lines[i + 1], p));
  }
  return best;
}

double GroupValue(const SFontShape& s, const SFontShape::SGroup& g, SFontPoint p)
{
  if (InAnyTriangle(s.holeTris, g.holeTris, p))
    return NearestSquared(s.holeLines, g.holeLines, p);
  if (InAnyTriangle(s.filledTris, g.filledTris, p))
    return 0.0;
  return NearestSquared(s.filledLines, g.filledLines, p);
}

} // namespace

void FontBuild_RenderField(const SFontShape& shape, uint32_t width, uint32_t height, uint32_t border, double texel,
                           double spread, uint8_t* out, size_t stride)
{
  for (uint32_t l = 0; l < height; ++l)
  {
    uint8_t* row = out + size_t(height - 1 - l) * stride; // y grows downwards in the image
    for (uint32_t m = 0; m < width; ++m)
    {
      SFontPoint p{shape.minX + (double(m) - border) * texel, shape.minY + (double(l) - border) * texel};
      double d = DBL_MAX;
      for (const SFontShape::SGroup& g : shape.groups)
      {
        d = std::min(d, GroupValue(shape, g, p));
        if (d == 0.0)
          break;
      }
      if (d == DBL_MAX)
        continue;
      double v = 1.0 - std::clamp(std::sqrt(d) / spread, 0.0, 1.0);
      row[m] = static_cast<uint8_t>(v * 255.0);
    }
  }
}
