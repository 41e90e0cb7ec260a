// Inline markup markers. A marker is "***(", name=value pairs and ")*"; a colour value in square
// brackets may be followed by further pairs inside the same marker. Markers are read as narrow
// text (each unit's low byte): their vocabulary is ASCII and other characters mean nothing there.
#include "host/text/text_markup.h"

#include "base/log.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Reads markers in two stages. MarkerLength finds where a marker ends, then ParseMarker splits it
// into pairs and passes each to ApplyMarker, which records it in the caller's state. Colours take
// effect when ApplyMarkupColour fills a record, while the other pairs are left as requests for
// layout to carry out. NeutraliseMarkup breaks openings in text that must not act as markup.
constexpr char16_t kOpen[] = u"***(";
constexpr int32_t kOpenLength = 4;

bool IsMarkupSpace(char16_t c)
{
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Stops at the first difference, and a terminator is one, so text shorter than the opening is not
// read past its end.
bool StartsMarker(const char16_t* text)
{
  for (int32_t i = 0; i < kOpenLength; ++i)
    if (text[i] != kOpen[i])
      return false;
  return true;
}

// A bounded narrow token: names and values longer than the limit keep their first characters.
struct SToken
{
  char text[kTextMarkupMaxToken + 1] = {};
  size_t length = 0;
  void Add(char16_t c)
  {
    // Keeps the low byte, so U+013D is stored as "=". It still does not separate a pair, because
    // the parser compares the full unit before adding it.
    if (length < kTextMarkupMaxToken)
      text[length++] = static_cast<char>(c & 0xFF);
    text[length] = 0;
  }
  void Clear()
  {
    length = 0;
    text[0] = 0;
  }
};

// Up to four comma-separated numbers, each read like a C floating-point conversion. Returns how
// many were read; a component that is missing keeps 1.0.
int32_t ReadColour(const char* value, float out[4])
{
  for (int32_t k = 0; k < 4; ++k)
    out[k] = 1.0f;
  int32_t count = 0;
  const char* p = value;
  // An empty part between commas reads as 0, while a part after a trailing comma is missing and
  // stays 1: "1,,0" gives 1, 0, 0, 1 and "1," gives all ones. Parts after the fourth are ignored.
  while (count < 4 && *p != 0)
  {
    out[count++] = static_cast<float>(std::strtod(p, nullptr));
    const char* comma = std::strchr(p, ',');
    if (comma == nullptr)
      break;
    p = comma + 1;
  }
  return count;
}

void ApplyColour(STextMarkupState& state, const char* value)
{
  float c[4];
  state.alphaGiven = ReadColour(value, c) == 4;
  state.colourSet = true;
  // Tinting multiplies linear values, so it must come before the encoding below.
  if ((state.layoutFlags & kTextLayoutFlag_TintMarkup) != 0 && state.baseColour != nullptr)
    for (int32_t k = 0; k < 4; ++k)
      c[k] *= state.baseColour[k];
  for (int32_t k = 0; k < 3; ++k)
    state.colour[k] = TextSys_GammaEncode(c[k]);
  state.colour[3] = c[3];
}

int32_t ReadInteger(const char* value)
{
  long v = std::strtol(value, nullptr, 10);
  // Limits the result where long is wider than 32 bits: 3000000000 becomes 2147483647. A value
  // without digits reads as 0.
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

} // namespace

float TextSys_GammaEncode(float linear)
{
  // 0 and 1 would encode to themselves, and a negative base would make pow return NaN, so values
  // outside the open range pass through.
  return linear > 0.0f && linear < 1.0f ? std::pow(linear, 0.45454544f) : linear;
}

int32_t TextSys_MarkerLength(const char16_t* text)
{
  if (text == nullptr || !StartsMarker(text))
    return -1;
  for (int32_t i = kOpenLength; text[i] != 0; ++i)
    if (text[i] == u')' && text[i + 1] == u'*')
      return i + 2;
  return -1;
}

void TextSys_ParseMarker(STextMarkupState& state, const char16_t* text, int32_t length)
{
  SToken name;
  SToken gathered;
  bool bracketed = false;
  for (int32_t i = kOpenLength; i < length && text[i] != 0; ++i)
  {
    char16_t c = text[i];
    bool closes = c == u')' && i + 1 < length && text[i + 1] == u'*';
    // Spaces are dropped inside values too, so "cglyph=1 0" reads as 10.
    if (IsMarkupSpace(c))
      continue;
    if (c == u'=')
    {
      // A plain value has no end mark before the next "=", so "setx=1scale=2" yields the name
      // "1scale", which is unknown. A further pair can follow just a bracketed value.
      name = gathered;
      gathered.Clear();
    }
    else if (c == u'[')
      bracketed = true;
    else if ((c == u']' && bracketed) || closes)
    {
      // After "]" the name is empty, so a ")*" that follows directly applies nothing a second
      // time.
      if (name.length != 0)
        TextSys_ApplyMarker(state, name.text, gathered.text, bracketed);
      if (closes)
        return;
      bracketed = false;
      name.Clear();
      gathered.Clear();
    }
    else
      gathered.Add(c);
  }
}

void TextSys_ApplyMarker(STextMarkupState& state, const char* name, const char* value, bool bracketed)
{
  if (std::strcmp(name, "color") == 0)
  {
    if (bracketed)
      ApplyColour(state, value);
    else
      state.colourSet = state.alphaGiven = false;
  }
  else if (std::strcmp(name, "cglyph") == 0)
  {
    // A repeated name within one marker overwrites the earlier value, because layout acts after
    // the whole marker is parsed.
    state.controllerGlyph = ReadInteger(value);
    state.controllerGlyphRequested = true;
  }
  else if (std::strcmp(name, "setx") == 0)
  {
    state.setxValue = static_cast<float>(std::strtod(value, nullptr));
    state.setxRequested = true;
  }
  else if (std::strcmp(name, "scale") == 0)
  {
    state.scaleValue = static_cast<float>(std::strtod(value, nullptr));
    state.scaleRequested = true;
  }
  else
    Log_Printf(2, "Unknown marker value: %s\n", name);
}

void TextSys_ApplyMarkupColour(const STextMarkupState& state, SDrawChar& record, const float* baseColour)
{
  if (state.colourSet)
  {
    record.r = state.colour[0];
    record.g = state.colour[1];
    record.b = state.colour[2];
    record.a = state.alphaGiven ? state.colour[3] : baseColour != nullptr ? baseColour[3] : 1.0f;
  }
  else if (baseColour != nullptr)
  {
    // The base is linear and is encoded here, whereas the state's colour was encoded when its
    // marker was applied and must not be encoded again.
    record.r = TextSys_GammaEncode(baseColour[0]);
    record.g = TextSys_GammaEncode(baseColour[1]);
    record.b = TextSys_GammaEncode(baseColour[2]);
    record.a = baseColour[3];
  }
  else
    record.r = record.g = record.b = record.a = 1.0f;
}

void TextSys_NeutraliseMarkup(char16_t* text)
{
  if (text == nullptr)
    return;
  for (size_t i = 0; text[i] != 0; ++i)
    if (StartsMarker(text + i))
      text[i + 3] = u'[';
}
