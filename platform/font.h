// System fonts: a face found by family name (and the language a character set implies) and its
// unhinted glyph outlines with the metrics text layout needs, in pixels with y growing upwards.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <string>
#include <vector>

/// An open font at one pixel size. Used by one thread at a time.
struct SPlatFont;

/// One step of a glyph outline. Points are in pixels, y up. A contour starts with kMove and is
/// closed back to that point; quadratic steps carry one control point, cubic steps two.
struct SPlatPathStep
{
  enum EOp : uint8_t
  {
    kMove,
    kLine,
    kQuad,
    kCubic,
  };
  EOp op;
  float x[3]; ///< control points, then the end point (kMove and kLine: x[0] only)
  float y[3];
};

/// A glyph's outline and the metrics of its black box (the control box rounded outwards).
struct SPlatGlyphOutline
{
  std::vector<SPlatPathStep> path; ///< empty for blanks such as space
  int32_t blackBoxWidth = 0;       ///< pixels
  int32_t blackBoxHeight = 0;
  int32_t originX = 0;       ///< black box left, relative to the pen
  int32_t originY = 0;       ///< black box top above the baseline
  int32_t cellIncrement = 0; ///< rounded advance, pixels
};

/// Finds the regular, upright face of `family` (UTF-8) (for a non-Latin GDI character set also one that
/// covers its language) and opens it at `pixelSize` pixels per em. Null when no face matches or it
/// cannot be opened; the caller logs. Any thread.
ZORV_PLAT_API SPlatFont* Plat_OpenFont(const std::string& family, int32_t pixelSize, int32_t charset);

/// Closes a font; null is allowed.
ZORV_PLAT_API void Plat_CloseFont(SPlatFont* font);

/// The extent of one space: its advance and the line height (ascender - descender), in pixels.
ZORV_PLAT_API void Plat_GetSpaceExtent(const SPlatFont* font, float& width, float& height);

/// The unhinted outline of the character `codeUnit` (the face's glyph 0 when it lacks it). False
/// when the glyph does not load; an empty path with true is a blank.
ZORV_PLAT_API bool Plat_GetGlyphOutline(SPlatFont* font, char16_t codeUnit, SPlatGlyphOutline& out);

/// The path of the font file the match chose (for tests and the log).
ZORV_PLAT_API std::string Plat_GetFontFile(const SPlatFont* font);
