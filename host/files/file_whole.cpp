// Whole-file helpers over CZorvaneFile: the bodies behind host services 5-9 and the host's own
// loaders.
#include "host/files/file_object.h"

#include "base/diag.h"
#include "host/files/file_path.h"
#include "platform/file_replace.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace
{
// Reads, writes, copies and probes whole files by path. Reading goes through a short-lived
// CZorvaneFile, so an archive entry can answer as well as a disk file, while writing and copying
// turn the path into a native one and replace the target through the platform layer. Failure shows
// as a false or zero result, and a failed replace also leaves a diagnostic. The track range read
// differs in working on a file its caller has already opened.
bool WriteAllAtomically(const void* data, uint64_t length, std::u16string_view path)
{
  std::string target;
  if ((length != 0 && !data) || length > SIZE_MAX || !File_ToNativePath(path, target))
    return false;
  std::string error;
  if (Plat_WriteFileReplacing(target, data, size_t(length), &error))
    return true;
  Base_Diagnostic(2, (error + "\n").c_str());
  return false;
}
} // namespace

uint64_t File_ReadToBuffer(void* dst, uint64_t max, std::u16string_view path)
{
  CZorvaneFile file;
  if (!file.Open(path, CZorvaneFile::kModeRead))
    return 0;
  uint64_t count = std::min(file.GetSize(), max);
  return file.Read(dst, size_t(count));
}

uint64_t File_WriteAll(const void* data, uint64_t length, std::u16string_view path)
{
  return WriteAllAtomically(data, length, path) ? length : 0;
}

uint64_t File_GetSize(std::u16string_view path)
{
  CZorvaneFile file;
  return file.Open(path, CZorvaneFile::kModeRead) ? file.GetSize() : 0;
}

bool File_Exists(std::u16string_view path)
{
  CZorvaneFile file;
  return file.Open(path, CZorvaneFile::kModeRead);
}

bool File_DirExists(std::u16string_view path)
{
  std::vector<SArchiveDirItem> items;
  bool isProgramDir = false;
  // Archives are asked first because their folders need not exist on the disk.
  File_ListArchiveDir(items, isProgramDir, path);
  if (isProgramDir || !items.empty())
    return true;
  std::string native;
  std::error_code error;
  return File_ToNativePath(path, native) && std::filesystem::is_directory(native, error);
}

bool File_GetParentDir(std::u16string& out, std::u16string_view path)
{
  std::u16string parent(path);
  File_TrimTrailingSeparators(parent);
  size_t sep = parent.find_last_of(u"/\\");
  if (sep == std::u16string::npos)
    return false;
  parent.resize(sep);
  File_TrimTrailingSeparators(parent);
  // Empty here means that nothing but separators came before the last name, as in "/tmp", so
  // path[0] is a separator.
  if (parent.empty())
    parent = std::u16string(1, path[0]); // the root of an absolute path
  if (!File_DirExists(parent))
    return false;
  out = std::move(parent);
  return true;
}

bool File_ReadAll(std::vector<uint8_t>& out, uint64_t& size, std::u16string_view path, uint64_t max)
{
  CZorvaneFile file;
  if (!file.Open(path, CZorvaneFile::kModeRead))
    return false;
  // Set before the limit check, so the caller learns the size of a file refused as too large. A
  // max of 0 means no limit, and out changes only on success.
  size = file.GetSize();
  if ((max != 0 && size > max) || size > SIZE_MAX / 2)
    return false;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (file.Read(data.data(), data.size()) != data.size())
    return false;
  out = std::move(data);
  return true;
}

bool File_ReadAllText(std::vector<uint8_t>& out, uint64_t& size, std::u16string_view path)
{
  if (!File_ReadAll(out, size, path))
    return false;
  // The two zero bytes can end text in 8-bit or 16-bit units and are not counted in size.
  out.push_back(0);
  out.push_back(0);
  return true;
}

bool File_Copy(std::u16string_view destination, std::u16string_view source)
{
  std::vector<uint8_t> data;
  uint64_t size = 0;
  if (!File_ReadAll(data, size, source))
    return false;
  // Uses the bool result because File_WriteAll returns 0 for an empty file even on success.
  return WriteAllAtomically(data.data(), size, destination);
}

uint64_t File_ReadTrackRange(CZorvaneFile& file, void* dst, uint64_t trackOffset, uint64_t skip, uint64_t length,
                             uint64_t limit)
{
  uint64_t size = file.GetSize();
  // Clamped because the unsigned subtraction would wrap when skip is larger than trackOffset.
  uint64_t start = trackOffset > skip ? trackOffset - skip : 0;
  if (start >= size)
    return 0;
  uint64_t count = std::min({size - start, length, limit});
  if (count == 0 || !file.Seek(start))
    return 0;
  uint64_t got = file.Read(dst, size_t(count));
  // Rewinds to the start of the file, not to the position the caller had before.
  file.Seek(0);
  return got;
}
