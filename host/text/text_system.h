// The text system: the localisation strings of the chosen language, the font cache built for them,
// the glyph textures on the video plug-in and the layout buffers.
#pragma once

#include "base/embedded.h"
#include "plugin_api/handles.h"
#include "plugin_api/records.h"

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

struct SZorvanePluginRecord;

/// What the text system needs of the program around it. Tests hand in a recording video plug-in
/// and temporary folders.
struct STextSysEnv
{
  /// The video plug-in when it is loaded and its device is ready, else null (then no textures are
  /// made and text still lays out). Called at every upload and release. Null: never a video.
  const SZorvanePluginRecord* (*getVideo)() = nullptr;
  /// The user data folder, where the font cache goes when the strings folder cannot be written.
  std::u16string userDataFolder;
  /// The controller-button atlas (a zlib stream of a texture image), or null for none.
  const SEmbeddedFile* buttonAtlas = nullptr;
};

/// One button picture of the controller-glyph atlas, placed in text by a cglyph marker.
struct SControllerGlyph
{
  uint32_t textureIndex; ///< position of the atlas in the glyph texture array (= page count)
  float offsetX;
  float offsetY;         ///< the picture's top, relative to the baseline
  float u0, v0, u1, v1;
  float width;
  float height;
};
static_assert(sizeof(SControllerGlyph) == 36);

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
  /// As above, then loads or builds the font cache beside the strings (".zorvfc") and uploads its
  /// pages to the video plug-in that `env` names.
  CZorvaneTextSystem(std::u16string_view programFolder, std::u16string_view stringsPath,
                     std::u16string_view machinePrefix, const STextSysEnv& env);
  /// Releases the glyph textures first: they belong to the video plug-in.
  ~CZorvaneTextSystem();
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
  std::shared_ptr<std::vector<uint8_t>> m_fontData; ///< the whole cache file; null: no font
  std::shared_ptr<std::vector<SGfxTextureHandle*>> m_glyphTextures; ///< pages, then the atlas
  std::vector<SControllerGlyph> m_controllerGlyphs;
  uint32_t m_atlasTextureCount = 0;
  std::shared_ptr<int16_t[]> m_glyphIndex; ///< 65,536 entries: code unit to entry, -1 none
  std::shared_ptr<SDrawChar[]> m_drawBuffer;
  uint32_t m_drawCapacity = 0; ///< records
  std::vector<uint32_t> m_lineStarts;
  std::vector<float> m_lineRightEdges;
  STextSysEnv m_env;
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
