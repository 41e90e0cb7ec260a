// Touch-overlay layouts: defaults, reset, and their keys in section "Input".
//
// Deliberate change: a stored hotspot count is held to 0..4 when read and written, so a file
// cannot make the reader fill hotspots an element does not have.
#include "host/config/touch_layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/config/config_values.h"

using rapidjson::Value;

// Gives the layouts their defaults during static initialization, before a configuration is read.
// The initializer uses constants alone, so it does not depend on the order in which other globals
// are set up.
STouchSettings g_TouchLayouts = []
{
  STouchSettings t;
  Pref_InitTouchDefaults(t);
  return t;
}();

namespace
{
using Key = std::string;

// Valid for 0..99, one character per digit: 7 gives "07" and 22 gives "22".
Key TwoDigits(int i)
{
  return Key{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
}

int32_t ClampHotspots(int32_t count)
{
  return std::clamp(count, 0, kTouchMaxHotspots);
}

// The stored x and y of one vector: "<stem>X" and "<stem>Y".
void WriteXY(SConfigDocument& doc, Value& input, const float* v, const Key& stem)
{
  Config_WriteFloat(doc, &v[0], (stem + "X").c_str(), input);
  Config_WriteFloat(doc, &v[1], (stem + "Y").c_str(), input);
}

void ReadXY(const Value& input, float* v, const Key& stem)
{
  Config_ReadFloat(input, (stem + "X").c_str(), &v[0]);
  Config_ReadFloat(input, (stem + "Y").c_str(), &v[1]);
}

// The element stem "<P>Elem07_" and the hotspot stem "<P>Elem07_Hs2_".
Key ElementStem(const char* prefix, int i)
{
  // The inner brackets make a std::string first, because two plain character pointers cannot be
  // added.
  return prefix + ("Elem" + TwoDigits(i)) + "_";
}

Key HotspotStem(const Key& element, int j)
{
  return element + "Hs" + std::to_string(j) + "_";
}

void WriteElement(SConfigDocument& doc, Value& input, const STouchElement& e, const Key& stem)
{
  WriteXY(doc, input, e.position, stem + "Pos");
  WriteXY(doc, input, e.size, stem + "Sz");
  WriteXY(doc, input, e.scale, stem + "Scl");
  Config_WriteFloat(doc, &e.alpha, (stem + "Alpha").c_str(), input);
  Config_WriteFloat(doc, &e.angle, (stem + "Angle").c_str(), input);
  // The held count is both stored and used as the loop bound, so the file's count matches the
  // hotspot keys written, and the loop stays inside the array even if the count in memory is out
  // of range.
  const int32_t count = ClampHotspots(e.hotspotCount);
  Config_WriteInt(doc, &count, (stem + "HsCount").c_str(), input);
  for (int j = 0; j < count; j++)
  {
    const Key hs = HotspotStem(stem, j);
    WriteXY(doc, input, e.hotspots[j].position, hs + "Pos");
    WriteXY(doc, input, e.hotspots[j].size, hs + "Sz");
    WriteXY(doc, input, e.hotspots[j].scale, hs + "Scl");
  }
}

void ReadElement(const Value& input, STouchElement& e, const Key& stem)
{
  ReadXY(input, e.position, stem + "Pos");
  ReadXY(input, e.size, stem + "Sz");
  ReadXY(input, e.scale, stem + "Scl");
  Config_ReadFloat(input, (stem + "Alpha").c_str(), &e.alpha);
  Config_ReadFloat(input, (stem + "Angle").c_str(), &e.angle);
  Config_ReadInt(input, (stem + "HsCount").c_str(), &e.hotspotCount);
  // Must come between reading the count and the loop: a stored 9000 becomes 4, the size of the
  // array. It also corrects a bad count already in memory when the key is missing. Hotspots at or
  // above the count are not read and keep their values.
  e.hotspotCount = ClampHotspots(e.hotspotCount);
  for (int j = 0; j < e.hotspotCount; j++)
  {
    const Key hs = HotspotStem(stem, j);
    ReadXY(input, e.hotspots[j].position, hs + "Pos");
    ReadXY(input, e.hotspots[j].size, hs + "Sz");
    ReadXY(input, e.hotspots[j].scale, hs + "Scl");
  }
}

void SetVector(float* v, float value)
{
  // Sets z as well, although z is not stored, so a loaded scale still has a full third component.
  std::fill(v, v + 3, value);
}
} // namespace

void Config_WriteTouchLayout(SConfigDocument& doc, Value& input, const STouchLayout& layout, const char* prefix)
{
  // The prefix already ends in '_', so these keys carry two underscores in a row.
  Config_WriteJsonBool(doc, &layout.hasDefaultPos, (Key(prefix) + "_HasDefaultPos").c_str(), input);
  Config_WriteInt(doc, &layout.version, (Key(prefix) + "_TOLVersion").c_str(), input);
  // Writes with the same limits the reader applies, so a written offset reads back without being
  // changed by the clamp.
  Config_WriteFloatClamped(doc, &layout.offsetHStored, -1.0f, 1.0f, (Key(prefix) + "_TOLOffsetHStored").c_str(), input);
  Config_WriteFloatClamped(doc, &layout.offsetVStored, -1.0f, 1.0f, (Key(prefix) + "_TOLOffsetVStored").c_str(), input);
  Config_WriteFloat(doc, &layout.aspectStored, (Key(prefix) + "_TOLAspectStored").c_str(), input);
  for (int i = 0; i < kTouchStoredElements; i++)
    WriteElement(doc, input, layout.elements[i], ElementStem(prefix, i));
}

void Config_ReadTouchLayout(const Value& input, STouchLayout& layout, const char* prefix)
{
  // RapidJSON's member lookups require an object, so any other kind of value leaves the layout
  // untouched.
  if (!input.IsObject())
    return;
  const Key hasDefault = Key(prefix) + "_HasDefaultPos";
  // Indexing a missing member is an error in RapidJSON, hence the check first. Just a JSON true
  // sets the flag; a stored 1 or "true" clears it.
  if (input.HasMember(hasDefault.c_str()))
    layout.hasDefaultPos = input[hasDefault.c_str()].IsTrue() ? 1 : 0;
  Config_ReadInt(input, (Key(prefix) + "_TOLVersion").c_str(), &layout.version);
  Config_ReadFloat(input, (Key(prefix) + "_TOLOffsetHStored").c_str(), &layout.offsetHStored);
  Config_ReadFloat(input, (Key(prefix) + "_TOLOffsetVStored").c_str(), &layout.offsetVStored);
  // Runs whether or not the key was present, so an offset of -3 already in memory becomes -1 even
  // with an empty object.
  layout.offsetHStored = std::clamp(layout.offsetHStored, -1.0f, 1.0f);
  layout.offsetVStored = std::clamp(layout.offsetVStored, -1.0f, 1.0f);
  Config_ReadFloat(input, (Key(prefix) + "_TOLAspectStored").c_str(), &layout.aspectStored);
  for (int i = 0; i < kTouchStoredElements; i++)
    ReadElement(input, layout.elements[i], ElementStem(prefix, i));
}

void Config_WriteTouchLayouts(SConfigDocument& doc, Value& input)
{
  Config_WriteTouchLayout(doc, input, g_TouchLayouts.portrait, kTouchPortraitPrefix);
  Config_WriteTouchLayout(doc, input, g_TouchLayouts.landscape, kTouchLandscapePrefix);
}

void Config_ReadTouchLayouts(const Value& input)
{
  Config_ReadTouchLayout(input, g_TouchLayouts.portrait, kTouchPortraitPrefix);
  Config_ReadTouchLayout(input, g_TouchLayouts.landscape, kTouchLandscapePrefix);
}

void Pref_ResetTouchLayout(STouchLayout& layout)
{
  layout.version = 0;
  layout.offsetHStored = 0.0f;
  layout.offsetVStored = 0.0f;
  layout.aspectStored = 0.0f;
  layout.hasDefaultPos = 0;
  for (int i = 0; i < kTouchElementCount; i++)
  {
    STouchElement& e = layout.elements[i];
    SetVector(e.scale, 1.0f);
    e.alpha = 1.0f;
    e.angle = 0.0f;
    // The count has to be set before the hotspot loop below, which uses it as its bound. Hotspots
    // beyond it keep their old scale, which is zero after Pref_InitTouchDefaults.
    e.hotspotCount = i == 0 ? kTouchMaxHotspots : 1;
    e.flags = 1;
    // Elements 23 and up keep the kind they had, so a reset alone does not define it for them.
    if (i < kTouchStoredElements)
      e.kind = i == 0 ? 0 : i <= 3 ? 1 : 2;
    for (int j = 0; j < e.hotspotCount; j++)
      SetVector(e.hotspots[j].scale, 1.0f);
  }
}

void Host_CopyTouchLayout(STouchLayout& dst, const STouchLayout& src)
{
  // memcpy does not allow source and destination to overlap, so copying a layout onto itself is
  // skipped. The byte copy relies on the layout staying plain data without pointers it owns.
  if (&dst != &src)
    std::memcpy(&dst, &src, sizeof(STouchLayout));
}

void Pref_InitTouchDefaults(STouchSettings& touch)
{
  // Clears what the reset leaves alone: positions, sizes, unused hotspots and the kinds of the
  // elements that are not stored. It must run first, or it would wipe the defaults.
  std::memset(&touch, 0, sizeof(touch));
  Pref_ResetTouchLayout(touch.portrait);
  Pref_ResetTouchLayout(touch.landscape);
}
