// The text system the renderer's text tests draw with: the built strings file copied into a
// temporary program folder, its font cache built beside it and its pages uploaded to the video
// plug-in the hook names.
#pragma once

#include "base/utf.h"
#include "host/text/glyph_pages.h"
#include "host/text/text_system.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

/// A fresh temporary program folder named after `prefix` and the process, holding
/// Strings/strings_en.txt copied from `stringsFile`.
inline std::filesystem::path GlTest_MakeStringsFolder(const char* prefix, const char* stringsFile)
{
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(getpid()));
  fs::create_directories(dir / "Strings");
  fs::copy_file(stringsFile, dir / "Strings" / "strings_en.txt", fs::copy_options::overwrite_existing);
  return dir;
}

/// The video plug-in the text systems below upload to (null: none).
inline const SZorvanePluginRecord* g_GlTestTextVideo = nullptr;

/// The text system over `dir`'s strings, uploading its pages to `video` (and with the built-in
/// button atlas when `buttons`). Release it with GlTest_ReleaseTextSystem while the device exists.
inline std::unique_ptr<CZorvaneTextSystem> GlTest_MakeTextSystem(const std::filesystem::path& dir,
                                                                 const SZorvanePluginRecord* video, bool buttons)
{
  g_GlTestTextVideo = video;
  STextSysEnv env;
  env.getVideo = [] { return g_GlTestTextVideo; };
  env.buttonAtlas = buttons ? TextSys_BuiltInButtonAtlas() : nullptr;
  return std::make_unique<CZorvaneTextSystem>(Utf_ToUtf16(dir.string() + "/"), u"Strings/strings_en.txt", u"", env);
}

/// Destroys the text system (its textures first) and forgets the video plug-in.
inline void GlTest_ReleaseTextSystem(std::unique_ptr<CZorvaneTextSystem>& text)
{
  text.reset();
  g_GlTestTextVideo = nullptr;
}
