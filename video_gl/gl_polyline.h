// The geometry of a stroked polyline for the line program: one quad per segment whose vertices
// carry the segment's ends, so the program can measure each fragment's distance to the stroke.
// Pure CPU work, shared with the fuzz target.
#pragma once

#include "video_gl/gl_ui_list.h"

#include <cstdint>

/// Texture coordinate of a vertex measured to its segment's line extended (sharp mitred joins).
inline constexpr float kPolylineExtended[2] = {-8.0f, 8.0f};
/// Texture coordinate of a vertex measured to the segment itself (round ends).
inline constexpr float kPolylineToEnds[2] = {0.0f, 1.0f};

struct SPolylineShape
{
  uint32_t segments = 0; ///< quads emitted (coincident points emit none)
  bool closed = false;   ///< three points or more and the last exactly equal to the first
};

/// Appends the stroke's quads to list (vertices A, C, D, B of each segment, in pixels: points are
/// multiplied by scale, z is dropped). reach is how far the quads extend on each side of the centre
/// line. Every vertex's colour is (start x, start y, end x, end y) of its segment.
SPolylineShape GfxUI_BuildPolyline(SUIDrawList& list, const float (*points)[3], uint32_t count, float scale,
                                   float reach);
