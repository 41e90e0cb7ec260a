// Inline markup: "***(name=value ...)*" markers inside any text handed to the layout change the
// colour of what follows, place a controller-button glyph, move the pen or change the size.
#pragma once

#include "plugin_api/records.h"

#include <cstddef>
#include <cstdint>

/// Layout flag: colours set by markup are multiplied by the call's base colour.
inline constexpr int32_t kTextLayoutFlag_TintMarkup = 2;
/// Longest name or value a marker keeps; further characters are dropped.
inline constexpr size_t kTextMarkupMaxToken = 255;

/// What one layout call carries from marker to marker. Reset at the start of every call.
struct STextMarkupState
{
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f}; ///< r, g, b gamma-encoded; a as given
  bool colourSet = false;                     ///< a bracketed colour is in force
  bool alphaGiven = false;                    ///< that colour had four components
  int32_t controllerGlyph = -1;
  bool controllerGlyphRequested = false; ///< consumed by the layout
  float setxValue = 0.0f;
  bool setxRequested = false; ///< consumed by the layout
  float scaleValue = 1.0f;
  bool scaleRequested = false; ///< consumed by the layout
  int32_t layoutFlags = 0;
  const float* baseColour = nullptr; ///< linear r, g, b, a of the layout call, or null
};

/// Length of the marker at `text` (just behind its ")*"), or -1 when `text` does not start with
/// "***(" followed by ")*" before its terminating zero. Null gives -1.
int32_t TextSys_MarkerLength(const char16_t* text);

/// Applies every name=value pair of the marker at `text` (its "***(") to `state`. `length` is the
/// marker's length in UTF-16 units as `TextSys_MarkerLength` gives it; parsing also stops at a zero.
void TextSys_ParseMarker(STextMarkupState& state, const char16_t* text, int32_t length);

/// Applies one pair. An unknown name is logged and changes nothing. Names are case-sensitive.
void TextSys_ApplyMarker(STextMarkupState& state, const char* name, const char* value, bool bracketed);

/// Sets the display colour of one record from the markup colour, else the base colour (gamma
/// encoded), else opaque white. `baseColour` is linear r, g, b, a or null.
void TextSys_ApplyMarkupColour(const STextMarkupState& state, SDrawChar& record, const float* baseColour);

/// Turns every "***(" of a NUL-terminated text into "***[" in place, so text from outside (chat,
/// player names, remote texts) is shown as written and cannot recolour or move what follows it.
void TextSys_NeutraliseMarkup(char16_t* text);

/// A linear colour component as the display wants it: raised to 1/2.2 when strictly inside 0..1.
float TextSys_GammaEncode(float linear);
