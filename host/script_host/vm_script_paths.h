// Where a script's file path may lead: one of three sandbox roots (the Scripts folder, the
// per-user ScriptData folder, the ROM folder, which is never written) and a path relative to it
// that the platform opens strictly beneath the root.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CZorvaneVM;
class CZorvaneFile;

enum class EVMScriptRoot
{
  Scripts,
  ScriptData,
  Rom,
};

/// Longest script path kept, in characters; the rest is cut.
inline constexpr uint32_t kVMScriptPathMax = 1023;

/// A script path made harmless: every run of dots becomes one dot (so ".." never survives), at
/// most 1023 characters are kept, the text ends at its first invalid UTF-8 sequence, and '\'
/// becomes '/'. nullopt for an absolute path.
std::optional<std::string> VMHost_CleanScriptPath(std::string_view scriptPath);

struct SVMMappedPath
{
  std::string root;     ///< the root folder, UTF-8, ending in '/'
  std::string relative; ///< beneath it, never absolute
};

/// Maps a script path onto a root. The ROM root refuses writing and also takes a full path that
/// begins with the ROM folder (compared without regard to ASCII case); ScriptData is created
/// (mode 0700) below the user data folder when missing. nullopt when refused or there is no root.
std::optional<SVMMappedPath> VMHost_MapScriptPath(CZorvaneVM* vm, EVMScriptRoot root, std::string_view scriptPath,
                                                  bool forWriting);

/// Whether a file opened beneath a root (fd from Plat_OpenBeneath) may be used: it must still lie
/// inside the root once links are resolved; writes in Scripts may not reach what gets run
/// (.zorvcvm, .so, .c, .h, .a files and the include folder); nothing under the ROM root may be in
/// the user data folder.
bool VMHost_AdmitOpenedFile(CZorvaneVM* vm, EVMScriptRoot root, const SVMMappedPath& path, int fd, bool forWriting);

/// Opens a mapped path: for reading a mounted archive's entry at the root's lexical path first,
/// else the file strictly beneath the root once VMHost_AdmitOpenedFile agrees (a write open is
/// emptied only then). Null when refused or missing.
std::unique_ptr<CZorvaneFile> VMHost_OpenBeneathRoot(CZorvaneVM* vm, EVMScriptRoot root, const SVMMappedPath& path,
                                                     bool write);
