// Touch-overlay layouts (one per screen orientation) and their storage in section "Input" under
// the prefixes "TouchPort_" and "TouchLand_".
#pragma once

#include <cstdint>

#include "host/config/config.h"

inline constexpr int kTouchElementCount = 31;
/// Elements 0..22 are stored; the rest keep their defaults.
inline constexpr int kTouchStoredElements = 23;
inline constexpr int kTouchMaxHotspots = 4;

/// A hit area of a control; only x and y of each vector are stored.
struct STouchHotspot
{
  float position[3];
  float size[3];
  float scale[3];
};

/// One on-screen control.
struct STouchElement
{
  float position[3];
  float size[3];
  float scale[3];
  float alpha;
  float angle;
  int32_t kind; ///< 0 for element 0, 1 for 1..3, 2 for the rest; not stored.
  STouchHotspot hotspots[kTouchMaxHotspots];
  int32_t hotspotCount; ///< 0..kTouchMaxHotspots.
  uint32_t flags;       ///< Starts at 1; the front end's, not stored.
};

struct STouchLayout
{
  STouchElement elements[kTouchElementCount];
  int32_t version;
  float offsetHStored; ///< -1..1.
  float offsetVStored; ///< -1..1.
  float aspectStored;
  uint8_t hasDefaultPos;
};

/// Both orientations.
struct STouchSettings
{
  STouchLayout portrait;
  STouchLayout landscape;
};

/// The live layouts, alive for the whole run. Main thread.
extern STouchSettings g_TouchLayouts;

inline constexpr char kTouchPortraitPrefix[] = "TouchPort_";
inline constexpr char kTouchLandscapePrefix[] = "TouchLand_";

/// Writes one layout's keys into the "Input" object.
void Config_WriteTouchLayout(SConfigDocument& doc, rapidjson::Value& input, const STouchLayout& layout,
                             const char* prefix);
/// Reads the keys that are present; the others keep their values. Hotspot counts are held to
/// 0..kTouchMaxHotspots and the two offsets to -1..1.
void Config_ReadTouchLayout(const rapidjson::Value& input, STouchLayout& layout, const char* prefix);
/// Both orientations of g_TouchLayouts (the configuration's hooks).
void Config_WriteTouchLayouts(SConfigDocument& doc, rapidjson::Value& input);
void Config_ReadTouchLayouts(const rapidjson::Value& input);

/// The defaults of one orientation's scales, alphas, angles, kinds and hotspot counts; positions
/// and sizes are left as they are.
void Pref_ResetTouchLayout(STouchLayout& layout);
/// Copies one orientation's layout over another (the overlay's reset and the layout editor).
void Host_CopyTouchLayout(STouchLayout& dst, const STouchLayout& src);
/// Both layouts from zero, then reset.
void Pref_InitTouchDefaults(STouchSettings& touch);
