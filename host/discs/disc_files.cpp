// The file layer's hooks for the sheet readers, and path confinement for names read from sheets.
#include "host/discs/disc_files.h"

#include "base/utf.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"

#include <filesystem>
#include <system_error>

namespace
{

bool ReadAllFromLayer(void*, std::u16string_view path, std::vector<uint8_t>& out)
{
  uint64_t size = 0;
  return File_ReadAll(out, size, path);
}

std::shared_ptr<CZorvaneFile> OpenFromLayer(void*, std::u16string_view path)
{
  auto file = std::make_shared<CZorvaneFile>();
  if (!file->Open(path, CZorvaneFile::kModeRead))
    return nullptr;
  return file;
}

uint64_t SizeFromLayer(void*, CZorvaneFile& file)
{
  return file.GetSize();
}

size_t ReadAtFromLayer(void*, CZorvaneFile& file, uint64_t offset, void* dst, size_t n)
{
  if (!file.Seek(offset))
    return 0;
  return file.Read(dst, n);
}

// Gathers names from two sources, the archive listing and then the disk folder, so the same name
// can come up twice. Disc_OpenCaseBlind acts on its first match, so a repeat does not matter
// there.
bool ListFromLayer(void*, std::u16string_view folder, std::vector<std::u16string>& names)
{
  std::vector<SArchiveDirItem> items;
  bool isProgramDir = false;
  File_ListArchiveDir(items, isProgramDir, folder);
  for (const SArchiveDirItem& item : items)
    names.push_back(item.fullPath.substr(item.nameOffset));
  std::string native;
  if (!File_ToNativePath(folder, native))
    return !names.empty();
  std::error_code error;
  for (std::filesystem::directory_iterator it(native, error), end; !error && it != end; it.increment(error))
    names.push_back(Str_Utf8PrefixToUtf16(it->path().filename().string()));
  return true;
}

// Disk paths resolve their symbolic links (the part that exists); names inside mounted archives
// have none, so folding "." and ".." is their whole resolution.
std::u16string ResolveFromLayer(void*, std::u16string_view path)
{
  std::u16string lexical = File_NormalizePath(path);
  std::string native;
  if (!File_ToNativePath(lexical, native))
    return {};
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(native, error);
  if (error)
    return lexical;
  return Str_Utf8PrefixToUtf16(canonical.string());
}

// The entries are positional and must keep the field order of SDiscFileHooks. The user pointer is
// null because these functions ignore it.
const SDiscFileHooks s_fileLayerHooks = {nullptr,        ReadAllFromLayer, OpenFromLayer,   SizeFromLayer,
                                         ReadAtFromLayer, ListFromLayer,   ResolveFromLayer};

// Compares whole path components, exact in case: for the folder /d/disc, the path /d/disc2/a
// shares the prefix but has '2' where the separator must be, so it fails. The folder itself fails
// too, as at least one unit must follow the separator. Both paths must be folded beforehand, since
// a ".." would pass the prefix test.
bool IsInsideFolder(std::u16string_view folder, std::u16string_view path)
{
  std::u16string root(folder);
  File_TrimTrailingSeparators(root);
  if (path.size() <= root.size() + 1 || path.substr(0, root.size()) != root)
    return false;
  return path[root.size()] == u'/' || root.empty();
}

} // namespace

const SDiscFileHooks& Disc_GetFileLayerHooks()
{
  return s_fileLayerHooks;
}

std::u16string Disc_JoinConfined(const SDiscFileHooks& hooks, std::u16string_view folder, std::u16string_view name,
                                 const char** reason)
{
  std::u16string relative(name);
  // Done first so that the checks below see one kind of separator: "\x.bin" becomes "/x.bin" and
  // is refused as absolute.
  File_ToForwardSlashes(relative);
  if (relative.empty() || relative.find(u'\0') != std::u16string::npos)
  {
    *reason = "empty name";
    return {};
  }
  if (relative[0] == u'/' || (relative.size() > 1 && relative[1] == u':'))
  {
    *reason = "absolute path";
    return {};
  }
  std::u16string joined = File_JoinPath(folder, relative);
  if (joined.size() >= kDiscMaxPathUnits)
  {
    *reason = "path too long";
    return {};
  }
  std::u16string base = File_NormalizePath(folder);
  // Folding catches plain climbs before links are looked at: from /d/disc, "../x.bin" folds to
  // /d/x.bin and is refused, while "sub/../x.bin" passes.
  if (!IsInsideFolder(base, File_NormalizePath(joined)))
  {
    *reason = "outside the sheet's folder";
    return {};
  }
  // A symbolic link inside the folder may still point out of it.
  std::u16string resolvedBase = hooks.resolve(hooks.user, base);
  std::u16string resolved = hooks.resolve(hooks.user, joined);
  if (resolved.empty() || !IsInsideFolder(resolvedBase, resolved))
  {
    *reason = "outside the sheet's folder once links are resolved";
    return {};
  }
  return joined;
}

std::shared_ptr<CZorvaneFile> Disc_OpenCaseBlind(const SDiscFileHooks& hooks, std::u16string_view base,
                                                 std::u16string_view path)
{
  if (std::shared_ptr<CZorvaneFile> file = hooks.open(hooks.user, path))
    return file;
  std::u16string folder = File_GetPathDir(path);
  std::u16string name = File_GetFileName(path);
  std::vector<std::u16string> names;
  if (!hooks.list(hooks.user, folder, names))
    return nullptr;
  for (const std::u16string& candidate : names)
  {
    // An exact match is skipped since that path has just failed to open. The first entry that
    // differs only in ASCII case, such as TRACK.BIN for track.bin, decides the result, even when
    // it then fails to open.
    if (candidate == name || Utf_CompareNoCaseAscii(candidate, name) != 0)
      continue;
    // The entry found may be a link of its own.
    std::u16string found = folder + candidate;
    if (!IsInsideFolder(hooks.resolve(hooks.user, File_NormalizePath(base)), hooks.resolve(hooks.user, found)))
      return nullptr;
    return hooks.open(hooks.user, found);
  }
  return nullptr;
}
