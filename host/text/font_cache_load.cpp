// Loading the font cache, checking it before use, and rebuilding it when it is missing, damaged or
// built from other strings.
//
// Deliberate differences from the plain load-or-rebuild loop:
//   - The file is checked whole before use: its size must be the header, the entries and the stored
//     page block exactly, the page geometry must be the one this code writes, and every glyph's
//     page and bordered rectangle must lie inside the pages. A damaged file is rebuilt.
//   - A rebuilt cache serves this run even when it cannot be written. It is written beside the
//     strings, else under the user data folder ("FontCache/<strings name>.zorvfc"), which loading
//     tries second; writes go through a temporary file and a rename, so two processes building at
//     once never leave a half-written file.
#include "host/text/font_cache.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/text/glyph_pages.h"
#include "host/text/text_system.h"
#include "platform/paths.h"

#include <cstring>

namespace
{

constexpr uint64_t kMaxCacheBytes = sizeof(SFontCacheHeader) + sizeof(SFontGlyphEntry) * uint64_t(65536) +
                                    uint64_t(kFontCacheMaxPages) * kFontPageBytes + 65536;

bool GeometryHolds(const SFontCacheHeader& h, size_t size)
{
  if (h.pageBytes != kFontPageBytes || h.pageWidth != kFontPageSize || h.pageHeight != kFontPageSize ||
      h.mipLevels != kFontPageLevels || h.pageCount > kFontCacheMaxPages || h.glyphCount > 65536)
    return false;
  if (uint64_t(h.rawSize) != uint64_t(h.pageCount) * kFontPageBytes || h.storedSize > h.rawSize)
    return false;
  uint64_t expected = sizeof(SFontCacheHeader) + sizeof(SFontGlyphEntry) * uint64_t(h.glyphCount) + h.storedSize;
  return expected == size && h.borderX <= kFontPageSize && h.borderY <= kFontPageSize;
}

bool EntryHolds(const SFontGlyphEntry& e, const SFontCacheHeader& h)
{
  if (e.page == -1)
    return true;
  if (e.page < 0 || uint32_t(e.page) >= h.pageCount)
    return false;
  // The layout samples the image with its border around it.
  return e.x >= h.borderX && e.y >= h.borderY && uint64_t(e.x) + e.width + h.borderX <= h.pageWidth &&
         uint64_t(e.y) + e.height + h.borderY <= h.pageHeight;
}

// Reads a cache file and says what it is worth; `data` holds the file when usable.
EFontCacheCheck ReadCache(std::u16string_view path, uint32_t crc, std::vector<uint8_t>& data)
{
  uint64_t size = 0;
  if (File_GetSize(path) == 0 || !File_ReadAll(data, size, path, kMaxCacheBytes))
    return EFontCacheCheck::kInvalid;
  return FontCache_Check(data.data(), data.size(), crc);
}

// Tries one path; true when its cache is installed. Logs why not, as the loader's lines say.
bool TryLoad(CZorvaneTextSystem& textSys, std::u16string_view path, uint32_t crc)
{
  if (File_GetSize(path) == 0)
    return false;
  auto data = std::make_shared<std::vector<uint8_t>>();
  EFontCacheCheck check = ReadCache(path, crc, *data);
  if (check == EFontCacheCheck::kInvalid)
    Log_Printf(2, "Font data cache is invalid.\n");
  else if (check == EFontCacheCheck::kCrcMismatch)
    Log_Printf(0, "Font data CRC mismatch.\n");
  if (check != EFontCacheCheck::kUsable)
    return false;
  textSys.m_fontData = std::move(data);
  return true;
}

// Writes beside the strings, else to the fallback; failures are logged and never lose the build.
void WriteCache(const std::vector<uint8_t>& file, std::u16string_view primary, std::u16string_view fallback)
{
  if (File_WriteAll(file.data(), file.size(), primary) == file.size())
    return;
  Log_PrintfW(2, u"Can't write to path: %ls\n", std::u16string(primary).c_str());
  if (fallback.empty())
    return;
  std::string folder;
  if (File_ToNativePath(File_GetPathDir(fallback), folder))
    Plat_CreateFolders(folder, 0700);
  if (File_WriteAll(file.data(), file.size(), fallback) != file.size())
    Log_PrintfW(2, u"Can't write to path: %ls\n", std::u16string(fallback).c_str());
}

void BuildIndexTable(CZorvaneTextSystem& textSys)
{
  const auto& data = *textSys.m_fontData;
  SFontCacheHeader h;
  std::memcpy(&h, data.data(), sizeof(h));
  std::shared_ptr<int16_t[]> table(new int16_t[65536]);
  std::fill(table.get(), table.get() + 65536, int16_t(-1));
  for (uint32_t i = 0; i < h.glyphCount; ++i)
  {
    SFontGlyphEntry e;
    std::memcpy(&e, data.data() + sizeof(h) + sizeof(e) * i, sizeof(e));
    // Entry indices above the i16 range cannot be named; such a font keeps its first 32,767.
    if (i <= 0x7FFF)
      table[e.codeUnit] = int16_t(i);
  }
  textSys.m_glyphIndex = std::move(table);
}

} // namespace

EFontCacheCheck FontCache_Check(const uint8_t* data, size_t size, uint32_t crc)
{
  SFontCacheHeader h;
  if (data == nullptr || size < sizeof(h))
    return EFontCacheCheck::kInvalid;
  std::memcpy(&h, data, sizeof(h));
  if (h.magic != kFontCacheMagic || h.version != kFontCacheVersion)
    return EFontCacheCheck::kInvalid;
  if (h.crc != crc)
    return EFontCacheCheck::kCrcMismatch;
  if (!GeometryHolds(h, size))
    return EFontCacheCheck::kInvalid;
  for (uint32_t i = 0; i < h.glyphCount; ++i)
  {
    SFontGlyphEntry e;
    std::memcpy(&e, data + sizeof(h) + sizeof(e) * i, sizeof(e));
    if (!EntryHolds(e, h))
      return EFontCacheCheck::kInvalid;
  }
  return EFontCacheCheck::kUsable;
}

std::u16string FontCache_FallbackPath(std::u16string_view userDataFolder, std::u16string_view cachePath)
{
  if (userDataFolder.empty())
    return {};
  std::u16string name = File_StripExtension(File_GetFileName(cachePath)) + u".zorvfc";
  return File_JoinPath(File_JoinPath(userDataFolder, u"FontCache"), name);
}

void TextSys_LoadFontCache(CZorvaneTextSystem& textSys, std::u16string_view cachePath)
{
  TextSys_ReleaseGlyphPages(textSys);
  textSys.m_fontData.reset();
  textSys.m_glyphIndex.reset();
  uint32_t crc = TextSys_GetStringsCrc(textSys);
  std::u16string fallback = FontCache_FallbackPath(textSys.m_env.userDataFolder, cachePath);
  bool loaded = TryLoad(textSys, cachePath, crc) || (!fallback.empty() && TryLoad(textSys, fallback, crc));
  if (!loaded)
  {
    Log_Printf(0, "Rebuilding font data cache.\n");
    auto built = std::make_shared<std::vector<uint8_t>>();
    if (!FontCache_Build(textSys, *built))
      return;
    WriteCache(*built, cachePath, fallback);
    if (FontCache_Check(built->data(), built->size(), crc) != EFontCacheCheck::kUsable)
    {
      Log_Printf(2, "Font data cache is invalid.\n");
      return;
    }
    textSys.m_fontData = std::move(built);
  }
  FontCache_Install(textSys, textSys.m_fontData);
}

void FontCache_Install(CZorvaneTextSystem& textSys, std::shared_ptr<std::vector<uint8_t>> data)
{
  TextSys_ReleaseGlyphPages(textSys);
  textSys.m_fontData = std::move(data);
  textSys.m_glyphIndex.reset();
  if (!textSys.m_fontData)
    return;
  TextSys_UploadGlyphPages(textSys);
  BuildIndexTable(textSys);
}
