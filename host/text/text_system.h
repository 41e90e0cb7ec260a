// The text system: the localisation strings of the chosen language and the font settings of its
// strings file. The font cache, glyph pages and layout buffers join this object with their own
// subsystems; until then it holds only the strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Longest key the strings parser keeps; a longer run of key characters ends there.
inline constexpr size_t kTextSysMaxKey = 4096;
/// Capacity of the font face name, terminator included.
inline constexpr size_t kTextSysFontFaceUnits = 4096;
/// Largest strings file read (a strings file is a few hundred KiB at most).
inline constexpr uint64_t kTextSysMaxFileBytes = uint64_t(64) << 20;

/// The localisation strings. Values point into the two file texts (parsed in place), so they live
/// exactly as long as the object. Built and destroyed on the main thread; read from any thread.
class CZorvaneTextSystem
{
public:
  /// Reads `stringsPath` (relative to `programFolder`, e.g. u"Strings/strings_en.txt") and, when
  /// `machinePrefix` is not empty, the machine file beside it named prefix + file name. A missing
  /// file leaves the map without its entries; nothing here fails.
  CZorvaneTextSystem(std::u16string_view programFolder, std::u16string_view stringsPath,
                     std::u16string_view machinePrefix);
  /// An empty text system, for tests that feed the parser themselves.
  CZorvaneTextSystem() = default;
  CZorvaneTextSystem(const CZorvaneTextSystem&) = delete;
  CZorvaneTextSystem& operator=(const CZorvaneTextSystem&) = delete;

  /// True when the main strings file was read (its map may still be empty).
  bool HasMainText() const { return m_mainTextBytes != 0; }

  std::map<std::u16string, const char16_t*, std::less<>> m_strings;
  std::vector<const char16_t*> m_values; ///< every stored value in reading order
  std::unique_ptr<char16_t[]> m_mainText;
  uint32_t m_mainTextBytes = 0;
  std::unique_ptr<char16_t[]> m_machineText;
  uint32_t m_machineTextBytes = 0;
  char16_t m_fontFace[kTextSysFontFaceUnits] = u"Arial";
  int32_t m_fontSize = 14;
  int32_t m_charset = 0;
  double m_genScale = 2.0;
  double m_glyphScale = 1.0;
};

/// Parses `length` characters of `text` in place (values are terminated and unescaped inside it)
/// into the map, the value list and, in the main file, the leading font settings. In machine mode
/// the text must start with one non-zero character and "MACHINE_LOC", else nothing is read. Errors
/// are logged and never stop anything. `text` must outlive `textSys` and hold length + 1 units.
void TextSys_ParseStrings(CZorvaneTextSystem& textSys, char16_t* text, size_t length, bool machineMode);

/// The value stored for `key`; for a null, empty or unknown key: `key` itself when fallbackToKey,
/// else null. Valid for the life of the text system. Null text system behaves like an empty one.
const char16_t* TextSys_GetString(const CZorvaneTextSystem* textSys, const char16_t* key, bool fallbackToKey);

/// CRC-32 of the main text's bytes (0 when there is none).
uint32_t TextSys_GetStringsCrc(const CZorvaneTextSystem& textSys);
