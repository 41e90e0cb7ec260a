// The font cache file: a header, one entry per glyph and a block of distance-field pages with
// their mip chains, built once from a system font for the glyphs the strings need and kept on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZorvaneTextSystem;

inline constexpr uint32_t kFontCacheMagic = 0x74573F00;
inline constexpr uint32_t kFontCacheVersion = 2;
inline constexpr uint32_t kFontPageSize = 1024;
inline constexpr uint32_t kFontPageLevels = 11;
/// A 1024 x 1024 level and every smaller level down to 1 x 1.
inline constexpr uint32_t kFontPageBytes = 1398101;
/// Texels of room around each packed glyph image beside its border.
inline constexpr uint32_t kFontCachePadding = 4;
/// More pages than any language needs; a file claiming more is damaged.
inline constexpr uint32_t kFontCacheMaxPages = 64;

/// The file's first 76 bytes.
struct SFontCacheHeader
{
  uint32_t magic;
  uint32_t version;
  uint32_t crc; ///< CRC-32 of the main strings text the cache was built from
  uint32_t glyphCount;
  uint32_t pageCount;
  uint32_t pageBytes;
  uint32_t pageWidth;
  uint32_t pageHeight;
  uint32_t mipLevels;
  uint32_t storedSize; ///< bytes of the page block in the file
  uint32_t rawSize;    ///< page count x page bytes; equal to storedSize when stored raw, else zlib
  uint32_t borderX;    ///< texels of field around each glyph image
  uint32_t borderY;
  uint32_t padding;
  float spaceAdvance; ///< layout units
  float lineHeight;   ///< layout units
  float genScale;     ///< texels per layout unit
  float texelScale;   ///< layout units per texel
  float edgeScale;    ///< distance in layout units at which the field reaches 0
};
static_assert(sizeof(SFontCacheHeader) == 76);

/// One glyph; 36 bytes each, after the header in glyph-set order.
struct SFontGlyphEntry
{
  uint16_t codeUnit;
  uint16_t x; ///< image position in its page, texels, border outside
  uint16_t y;
  uint16_t width; ///< image size without border, texels
  uint16_t height;
  uint16_t reserved;
  int32_t page;      ///< -1: no image
  float leftBearing; ///< layout units
  float topOffset;
  float boxWidth;
  float boxHeight;
  float advance;
};
static_assert(sizeof(SFontGlyphEntry) == 36);

/// What a cache file is worth to the loader.
enum class EFontCacheCheck
{
  kUsable,
  kInvalid,     ///< another magic or version, or a structure that does not hold together
  kCrcMismatch, ///< built from another main strings text
};

/// Checks a whole cache file before anything in it is used: magic, version, the CRC against
/// `crc`, and that every size, count, page and glyph rectangle lies inside the file and its pages.
EFontCacheCheck FontCache_Check(const uint8_t* data, size_t size, uint32_t crc);

/// The characters the cache holds, in entry order: 32-127, 169, 174, 192-255, then every code unit
/// of the stored values in order of first appearance. Surrogates stay separate units.
std::vector<char16_t> FontCache_GlyphSet(const CZorvaneTextSystem& textSys);

/// Renders the glyph set from the strings' font into a complete cache file (header, entries,
/// page block). False, with the reason logged, when the font cannot be opened.
bool FontCache_Build(const CZorvaneTextSystem& textSys, std::vector<uint8_t>& file);

/// The path a cache falls back to when the folder beside the strings cannot be written:
/// "<user data>/FontCache/<strings file name without extension>.zorvfc".
std::u16string FontCache_FallbackPath(std::u16string_view userDataFolder, std::u16string_view cachePath);

/// Installs a cache file that passed `FontCache_Check` as the text system's font: releases the old
/// textures, uploads the new pages and builds the glyph index table. Null removes the font.
void FontCache_Install(CZorvaneTextSystem& textSys, std::shared_ptr<std::vector<uint8_t>> data);

/// Loads the cache at `cachePath` (then the fallback), or builds and writes it when neither is
/// usable, installs it and uploads its pages. Leaves the text system without font data when no
/// font can be had. Main thread.
void TextSys_LoadFontCache(CZorvaneTextSystem& textSys, std::u16string_view cachePath);
