// Small pieces the whole front end draws with: the framed rectangle, the default text outline,
// text drawn through the text system, the shared pseudo-random generator and the clock text.
#pragma once

#include "plugin_api/plugin_record.h"

#include <cstdint>
#include <string>

class CZorvaneTextSystem;

/// A quad of `fill` (top; `fill2` bottom or null) with a five-point outline of `lineWidth`.
/// Colours are r, g, b, a.
void UI_DrawFramedRect(const SZorvanePluginRecord* video, const float* fill, const float* outline, const float* fill2,
                       float x, float y, float w, float h, float lineWidth);
/// Restores the default text edge and outline parameters (black outline, 0.4, 0.75, 0.8, 0.9).
void UI_ResetTextOutline(const SZorvanePluginRecord* video);

/// The box of `text` laid out at `scale` (wrapping at `wrapWidth`, 0 none). False when nothing
/// was laid out (no text, no font).
bool UI_MeasureText(CZorvaneTextSystem* textSystem, const char16_t* text, float scale, float wrapWidth, float* minX,
                    float* minY, float* maxX, float* maxY);
/// Lays out and draws `text` from pen (x, y) (y the first baseline, as UI_MeasureText measures) in
/// `colour`. The
/// number of characters drawn.
uint32_t UI_DrawText(const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem, const char16_t* text,
                     const float* colour, int32_t align, float x, float y, float scale, float wrapWidth);
/// True when the text system can draw (it has a font and glyph pages).
bool UI_CanDrawText(const CZorvaneTextSystem* textSystem);

/// The next value of the process-wide 31-bit generator (0 at start, never seeded, so sequences
/// repeat in every run).
uint32_t UI_Random();
/// A draw as a uniform sample in [0, 1] from its low 16 bits.
float UI_RandomUnit();
/// Sets the generator's state (tests).
void UI_SetRandomState(uint32_t state);

/// "hh:mm:ss" of a millisecond time; hours do not wrap at 24.
std::u16string UI_FormatTimeHMS(double ms);
