// Whole-file helpers over CZorvaneFile: the bodies behind host services 5-9 and the host's own
// loaders.
#include "host/files/file_object.h"
#include "host/files/file_path.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace
{
// A name beside the target that no other writer of this process uses; "x" in the mode makes the
// open fail rather than reuse a file that another process left or is writing.
std::FILE* CreateTemporaryBeside(const std::string& target, std::string& tempPath)
{
  static std::atomic<uint32_t> s_counter{0};
  for (int attempt = 0; attempt < 16; ++attempt)
  {
    tempPath = target + ".tmp" + std::to_string(s_counter.fetch_add(1));
    if (std::FILE* f = std::fopen(tempPath.c_str(), "wxb"))
      return f;
  }
  return nullptr;
}

bool WriteAndClose(std::FILE* f, const void* data, uint64_t length)
{
  bool ok = length == 0 || std::fwrite(data, 1, size_t(length), f) == length;
  ok = std::fflush(f) == 0 && ok;
  return std::fclose(f) == 0 && ok;
}

bool WriteAllAtomically(const void* data, uint64_t length, std::u16string_view path)
{
  std::string target;
  std::string temp;
  if ((length != 0 && !data) || !File_ToNativePath(path, target))
    return false;
  std::FILE* f = CreateTemporaryBeside(target, temp);
  if (!f)
    return false;
  if (!WriteAndClose(f, data, length) || std::rename(temp.c_str(), target.c_str()) != 0)
  {
    std::remove(temp.c_str());
    return false;
  }
  return true;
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
  return WriteAllAtomically(data.data(), size, destination);
}

uint64_t File_ReadTrackRange(CZorvaneFile& file, void* dst, uint64_t trackOffset, uint64_t skip, uint64_t length,
                             uint64_t limit)
{
  uint64_t size = file.GetSize();
  uint64_t start = trackOffset > skip ? trackOffset - skip : 0;
  if (start >= size)
    return 0;
  uint64_t count = std::min({size - start, length, limit});
  if (count == 0 || !file.Seek(start))
    return 0;
  uint64_t got = file.Read(dst, size_t(count));
  file.Seek(0);
  return got;
}
