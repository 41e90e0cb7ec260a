// Path text helpers over UTF-16 strings. Both '/' and '\' count as separators when reading a path;
// every path this layer builds uses '/'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// True for '/' and '\'.
constexpr bool File_IsSeparator(char16_t c)
{
  return c == u'/' || c == u'\\';
}

/// Folder + name with one '/' between them (none added when the folder is empty or already ends in a
/// separator).
std::u16string File_JoinPath(std::u16string_view folder, std::u16string_view name);

/// Appends component to path with one '/' (none when path is empty or ends in a separator).
void File_AppendPathComponent(std::u16string& path, std::u16string_view component);

/// The part after the last separator; the whole path when there is none.
std::u16string File_GetFileName(std::u16string_view path);

/// The folder part with its trailing separator; empty when the path has no separator.
std::u16string File_GetPathDir(std::u16string_view path);

/// The path cut before its last '.' after the last separator; unchanged when there is none.
std::u16string File_StripExtension(std::u16string_view path);

/// Offset of the extension's '.' (after the last separator), or path.size() when there is none.
size_t File_FindExtension(std::u16string_view path);

/// True for "." or ".." followed by the end of the text or a separator.
bool File_IsDotEntry(std::u16string_view element);

/// Folds "." and ".." elements and doubled separators. A leading "\\" (network path) is kept. A ".."
/// with nothing before it to remove is kept, so a relative path never turns into an absolute one.
std::u16string File_NormalizePath(std::u16string_view src);

/// Removes every trailing '/' and '\'.
void File_TrimTrailingSeparators(std::u16string& path);

/// Every '\' becomes '/'.
void File_ToForwardSlashes(std::u16string& path);

/// UTF-8 to UTF-16 that stops at the first invalid sequence and keeps what was converted before
/// it (names from files and from plug-ins that may carry broken text).
std::u16string Str_Utf8PrefixToUtf16(std::string_view text);

/// True for a single file name from outside that may be joined to a folder: not empty, not "." or
/// "..", and without '/', '\' or NUL.
bool File_IsSingleName(std::u16string_view name);
