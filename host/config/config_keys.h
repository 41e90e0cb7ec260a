// The table of every stored setting: key, section, kind, default and clamp. The section walks
// (config_sections.cpp), the defaults and the preference table all read this one table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/config/config_settings.h"

enum class EConfigSection : uint8_t
{
  System,
  Video,
  Audio,
  Input,
  Device, ///< Inside each "Device%i" object of "Input".
  Network,
  DevMode,
};

enum class EConfigKind : uint8_t
{
  Int,       ///< int32 stored as a JSON integer.
  OnOff,     ///< int32 stored as 1 or 0; any value above 0 counts as on.
  Float,     ///< float stored as a double.
  Text,      ///< fixed UTF-16 buffer stored as a UTF-8 string.
  Password,  ///< fixed UTF-16 buffer stored only in protected form.
  MemoryOnly ///< int32 that has a preference but no key in the file.
};

enum class EConfigClamp : uint8_t
{
  None,
  Signed,
  Unsigned, ///< Compared as uint32, so a negative value becomes the maximum.
};

enum : uint8_t
{
  kKeyFullLoadOnly = 1 << 0,   ///< Read only on a full load.
  kKeyHostOnlyInMain = 1 << 1, ///< Never read from, nor written to, a per-content file.
};

/// One stored setting. `offset` is the field's byte offset in its section record (for
/// EConfigSection::Device, in SDeviceInputSettings). Numbers are doubles so that int and float
/// rows share the columns; float rows hold single-precision constants.
struct SConfigKey
{
  const char* name = nullptr;
  EConfigSection section = EConfigSection::System;
  EConfigKind kind = EConfigKind::Int;
  uint16_t offset = 0;
  uint16_t textWidth = 0; ///< Text and Password: UTF-16 units including the terminator.
  EConfigClamp clamp = EConfigClamp::None;
  double min = 0;
  double max = 0;
  double def = 0;
  const char16_t* defText = nullptr; ///< Text default; null means empty.
  uint8_t flags = 0;
};

/// Every key, in the order of the sections' objects in the file.
std::span<const SConfigKey> Config_GetKeyTable();

/// The row of `name` in `section`, or null.
const SConfigKey* Config_FindKey(EConfigSection section, std::string_view name);

/// The row of `name` in any section, or null (names are unique across sections).
const SConfigKey* Config_FindKeyAnySection(std::string_view name);

/// The field of `key` inside `settings` (device 0 for per-device keys).
void* Config_KeyField(SZorvaneSettings& settings, const SConfigKey& key);

/// JSON name of a section object ("Device%i" objects have no single name: returns null).
const char* Config_SectionName(EConfigSection section);
