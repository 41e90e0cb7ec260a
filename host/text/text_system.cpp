// Building the text system from its files, and the lookup.
#include "host/text/text_system.h"

#include "host/text/font_cache.h"
#include "host/text/glyph_pages.h"

#include "host/files/file_object.h"
#include "host/files/file_path.h"

#include <zlib.h>

#include <cstring>

namespace
{

// Reads a whole UTF-16LE file into a buffer of its characters plus a terminating zero (an odd last
// byte is dropped). Returns the byte count used, 0 when there is no text.
uint32_t ReadWideFile(std::u16string_view path, std::unique_ptr<char16_t[]>& out)
{
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  if (!File_ReadAll(bytes, size, path, kTextSysMaxFileBytes))
    return 0;
  size_t units = bytes.size() / 2;
  if (units == 0)
    return 0;
  out = std::make_unique<char16_t[]>(units + 1);
  std::memcpy(out.get(), bytes.data(), units * 2);
  out[units] = 0;
  return static_cast<uint32_t>(units * 2);
}

// Strings/strings_en.txt with prefix ki_ gives Strings/ki_strings_en.txt.
std::u16string MachinePath(std::u16string_view stringsPath, std::u16string_view prefix)
{
  return File_GetPathDir(stringsPath) + std::u16string(prefix) + File_GetFileName(stringsPath);
}

} // namespace

CZorvaneTextSystem::CZorvaneTextSystem(std::u16string_view programFolder, std::u16string_view stringsPath,
                                       std::u16string_view machinePrefix)
{
  m_mainTextBytes = ReadWideFile(File_JoinPath(programFolder, stringsPath), m_mainText);
  if (m_mainTextBytes != 0)
    TextSys_ParseStrings(*this, m_mainText.get(), m_mainTextBytes / 2, false);
  if (machinePrefix.empty())
    return;
  m_machineTextBytes =
      ReadWideFile(File_JoinPath(programFolder, MachinePath(stringsPath, machinePrefix)), m_machineText);
  if (m_machineTextBytes != 0)
    TextSys_ParseStrings(*this, m_machineText.get(), m_machineTextBytes / 2, true);
}

CZorvaneTextSystem::CZorvaneTextSystem(std::u16string_view programFolder, std::u16string_view stringsPath,
                                       std::u16string_view machinePrefix, const STextSysEnv& env)
    : CZorvaneTextSystem(programFolder, stringsPath, machinePrefix)
{
  m_env = env;
  std::u16string mainPath = File_JoinPath(programFolder, stringsPath);
  TextSys_LoadFontCache(*this, File_StripExtension(mainPath) + u".zorvfc");
}

CZorvaneTextSystem::~CZorvaneTextSystem()
{
  // Textures belong to the video plug-in and go first; the buffers then go in reverse order of
  // declaration.
  TextSys_ReleaseGlyphPages(*this);
}

const char16_t* TextSys_GetString(const CZorvaneTextSystem* textSys, const char16_t* key, bool fallbackToKey)
{
  const char16_t* fallback = fallbackToKey ? key : nullptr;
  if (textSys == nullptr || key == nullptr || key[0] == 0)
    return fallback;
  auto it = textSys->m_strings.find(std::u16string_view(key));
  return it != textSys->m_strings.end() ? it->second : fallback;
}

uint32_t TextSys_GetStringsCrc(const CZorvaneTextSystem& textSys)
{
  if (textSys.m_mainTextBytes == 0)
    return 0;
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(textSys.m_mainText.get()), textSys.m_mainTextBytes));
}
