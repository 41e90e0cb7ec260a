// Text layout: a UTF-16 string with inline markup becomes `SDrawChar` records (one textured quad
// per visible character) for the video plug-in's sprite lists, with wrapping, line breaks, tabs,
// alignment and colours; and the measuring built on it.
#pragma once

#include "plugin_api/records.h"

#include <cstdint>

class CZorvaneTextSystem;

/// Layout flag: y is the top of the first line (the first baseline lies one line lower).
inline constexpr int32_t kTextLayoutFlag_YIsTop = 1;
/// Alignment values; any other non-zero value aligns right.
inline constexpr int32_t kTextAlignLeft = 0;
inline constexpr int32_t kTextAlignCentre = 2;
inline constexpr int32_t kTextAlignRight = 1;

/// Grows the draw buffer to hold at least `n` records (doubling, at least 32), keeping its records.
void TextSys_EnsureDrawCapacity(CZorvaneTextSystem& textSys, uint32_t n);

/// Lays `text` (NUL-terminated, may be null) out from pen (x, y). `baseColour` is linear r, g, b, a
/// or null (white). `scale` multiplies every metric, `advanceFactor` each advance, `extraAdvance`
/// is added to each advance before scaling; `wrapWidth` 0 does not wrap. Returns the records (valid
/// until the next layout or measure) and their count, or null with count 0 when nothing came out
/// or no font is loaded. Main thread.
SDrawChar* TextSys_LayoutText(CZorvaneTextSystem& textSys, uint32_t* count, const char16_t* text,
                              const float* baseColour, int32_t flags, int32_t align, float x, float y, float scale,
                              float advanceFactor, float extraAdvance, float wrapWidth);

/// As the plain layout with flags 0 and left alignment, with each record's corner turned about
/// `pivot` (two floats) by `angleDegrees`; `matrix` receives cos, sin, -sin, cos for the caller to
/// turn the quads with.
SDrawChar* TextSys_LayoutTextRotated(CZorvaneTextSystem& textSys, float* matrix, uint32_t* count, const char16_t* text,
                                     const float* baseColour, const float* pivot, float x, float y, float scale,
                                     float advanceFactor, float extraAdvance, float wrapWidth, float angleDegrees);

/// The box of `text` laid out at (0, 0), glyph borders removed; with inkOnlyForY only font glyphs
/// give the vertical extent. 1 when something was laid out; 0 otherwise (outputs untouched when
/// there is no text or font, else left at the empty box).
int32_t TextSys_MeasureText(CZorvaneTextSystem& textSys, float* minX, float* minY, float* maxX, float* maxY,
                            const char16_t* text, bool inkOnlyForY, float scale, float advanceFactor,
                            float extraAdvance, float wrapWidth);

/// The font's unscaled line height; 0 without font data.
float TextSys_GetLineHeight(const CZorvaneTextSystem& textSys);
