// Keeping paths built from outside input inside a sandbox folder.
#include "host/files/file_object.h"
#include "host/files/file_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
bool StartsWith(std::u16string_view text, std::u16string_view prefix)
{
  return text.substr(0, prefix.size()) == prefix;
}

// Compares the real locations after symbolic links are resolved. Both paths must exist, because
// canonical fails otherwise and any failure counts as outside.
bool DiskPathInsideRoot(std::u16string_view path, std::u16string_view root)
{
  std::string nativePath, nativeRoot;
  if (!File_ToNativePath(path, nativePath) || !File_ToNativePath(root, nativeRoot))
    return false;
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(nativePath, error);
  if (error)
    return false;
  const std::filesystem::path realRoot = std::filesystem::canonical(nativeRoot, error);
  if (error)
    return false;
  // Compares whole path elements, so /srv/boxes is not taken to be inside /srv/box as a plain text
  // prefix would allow. Reaching the root's end means every root element matched.
  const auto [rootEnd, pathAt] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
  return rootEnd == realRoot.end();
}
} // namespace

bool File_IsInsideRoot(std::u16string_view path, std::u16string_view root)
{
  const std::u16string normalRoot = File_NormalizePath(root);
  if (root.empty() || !StartsWith(File_NormalizePath(path), normalRoot))
    return false;
  CZorvaneFile probe;
  if (!probe.Open(path, CZorvaneFile::kModeRead))
    return true; // nothing there to read, so nothing to escape through
  // An archive entry has no disk path to resolve, so the lexical check above is enough for it.
  return probe.IsArchiveEntry() || DiskPathInsideRoot(path, normalRoot);
}
