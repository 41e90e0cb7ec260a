// Inside the font cache builder: a glyph outline as cleaned contours, their triangles and
// outlines grouped for the distance search, and the field rendered from them.
#pragma once

#include "platform/font.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SFontPoint
{
  double x, y;
};

/// One glyph's shape ready for the distance field. Outline lists hold closed polylines (first point
/// repeated), each ended by a separator point; triangles are three points each, clockwise (y up).
struct SFontShape
{
  struct SGroup
  {
    size_t filledTris[2], holeTris[2], filledLines[2], holeLines[2]; ///< [begin, end) in points
  };
  std::vector<SFontPoint> filledTris, holeTris, filledLines, holeLines;
  std::vector<SGroup> groups;
  double minX = 0, maxX = 0, minY = 0, maxY = 0; ///< over the outline points
  bool empty = true;
};

/// Marks the end of one polyline inside an outline list.
inline constexpr double kFontSeparator = 1e300;

/// The path as closed point lists: quadratics become cubics, cubics are sampled at 32 parameter
/// values, coordinates times `scale`. Contours of fewer than three points are dropped.
std::vector<std::vector<SFontPoint>> FontBuild_Flatten(const std::vector<SPlatPathStep>& path, double scale);

/// Removes tiny segments, straight-on points, spike tips and points whose neighbours coincide,
/// until nothing changes; then drops points within 0.01 of a chord.
void FontBuild_CleanContour(std::vector<SFontPoint>& contour);

/// Signed area by the shoelace formula (y up): negative for clockwise (filled) contours.
double FontBuild_SignedArea(const std::vector<SFontPoint>& contour);

/// Cuts a clockwise contour into triangles by ear clipping, appending three points per triangle.
void FontBuild_Triangulate(std::vector<SFontPoint> contour, std::vector<SFontPoint>& triangles);

/// Cleans, orients, triangulates and groups a glyph's contours.
SFontShape FontBuild_MakeShape(const std::vector<std::vector<SFontPoint>>& contours);

/// Renders the distance field of `shape` into `out` (row stride `stride`, y growing downwards):
/// `width` x `height` texels sampled from (minX - border x texel, minY - border x texel) in steps of
/// `texel`; 255 inside, falling linearly to 0 at `spread` outside.
void FontBuild_RenderField(const SFontShape& shape, uint32_t width, uint32_t height, uint32_t border, double texel,
                           double spread, uint8_t* out, size_t stride);
