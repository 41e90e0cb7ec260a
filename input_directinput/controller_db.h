// The controller database: SDL game-controller mapping lines kept as text under a key made of
// the USB vendor and product ids, and parsed into standard elements on first use.
#pragma once

#include "plugin_api/plugin_api.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Elements 1-16 come from the button-like names, 26-29 from the axis names; the rest stay unset.
inline constexpr int kControllerDBElementCount = 32;
inline constexpr int kControllerDBFirstAxisElement = 26;

struct SControllerDBElement
{
  int32_t code = -1; ///< `SInputBinding` code space
  float value = 0.0f;
  bool valid = false;
};

struct SControllerDBData
{
  SControllerDBElement elements[kControllerDBElementCount];
};

struct SControllerDBEntry
{
  std::shared_ptr<const std::string> text; ///< the mapping: the line after its second ','
  bool parsed = false;
  std::shared_ptr<SControllerDBData> data;
};

struct SControllerDB
{
  std::vector<SControllerDBEntry> entries;
  std::map<uint32_t, size_t> keys; ///< (product id << 16) | vendor id -> entry index
};

/// Largest database file read from beside the program; a larger one is ignored.
inline constexpr uint64_t kControllerDBMaxFileBytes = 64ull << 20;

/// Empties `db` and keeps every usable line of `text` (USB GUIDs without version data, the first
/// line per model). Any bytes are accepted.
void ControllerDB_Scan(SControllerDB& db, std::string_view text);

/// Empties `db`, then reads "gamecontrollerdb.txt" beside the program through the host, or the
/// host's built-in copy when that file is missing, empty or short. False (db empty) when the
/// built-in copy is missing or does not inflate to its stated size.
bool ControllerDB_Load(SControllerDB& db, const SZorvaneHostApi* host);

/// The entry for a product key, or null.
SControllerDBEntry* ControllerDB_Find(SControllerDB& db, uint32_t key);

/// Parses the entry's mapping into fresh data and marks it parsed. Always true.
bool ControllerDB_ParseEntry(SControllerDBEntry& entry, bool combinedTriggers);

/// Parses one binding ("b3", "h0.4", "-a1", "a2"...; already lower case). False for anything else,
/// leaving `out` as it was.
bool ControllerDB_ParseBinding(std::string_view binding, bool combinedTriggers, SControllerDBElement& out);

/// The hat position of an SDL hat mask (-1 for 0), or false for a mask that names no direction.
bool ControllerDB_HatPosition(uint32_t mask, float& position);
