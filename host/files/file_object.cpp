// CZorvaneFile: a disk file through the C library, or an entry of a mounted archive.
#include "host/files/archive_private.h"
#include "host/files/file_path.h"

#include "base/utf.h"

#include <filesystem>
#include <unistd.h>
#include <system_error>
#include <utility>

namespace
{
// A function-local static is constructed on first use, so it is ready even if called during
// another file's static initialisation.
std::u16string& ProgramDir()
{
  static std::u16string s_programDir;
  return s_programDir;
}

const char* DiskModeText(int32_t mode)
{
  switch (mode)
  {
  case CZorvaneFile::kModeRead: return "rb";
  case CZorvaneFile::kModeWrite: return "wb";
  case CZorvaneFile::kModeReadWrite: return "r+b";
  default: return nullptr;
  }
}

// Reads look in the archives only for paths below the program folder, compared exactly.
std::optional<CZorvaneFile::SEntryHandle> FindArchiveEntry(std::u16string_view path)
{
  const std::u16string& root = ProgramDir();
  // The prefix is compared as plain text, so the root's trailing '/' matters: with root /opt/app/,
  // the path /opt/app/data/a.bin is looked up as data/a.bin.
  if (root.empty() || Host_GetMountedArchiveCount() == 0 || path.substr(0, root.size()) != root)
    return std::nullopt;
  std::u16string relative(path.substr(root.size()));
  File_ToForwardSlashes(relative);
  return Archive_Find(relative);
}
} // namespace

void File_SetProgramDir(std::u16string_view folder)
{
  ProgramDir() = folder;
}

const std::u16string& File_GetProgramDir()
{
  return ProgramDir();
}

bool File_ToNativePath(std::u16string_view path, std::string& out)
{
  out.clear();
  // An embedded NUL is refused because the C library would stop there and open a different,
  // shorter path.
  return !path.empty() && Utf_Utf16ToUtf8(path, out) && out.find('\0') == std::string::npos;
}

CZorvaneFile::CZorvaneFile() = default;

CZorvaneFile::CZorvaneFile(CZorvaneFile&& other) noexcept
{
  *this = std::move(other);
}

// Closes this object's own file before taking over the other's. The source ends up with neither a
// disk file nor an entry, so its destructor releases nothing.
CZorvaneFile& CZorvaneFile::operator=(CZorvaneFile&& other) noexcept
{
  if (this != &other)
  {
    Close();
    m_mode = other.m_mode;
    m_disk = std::exchange(other.m_disk, nullptr);
    m_entry = std::move(other.m_entry);
  }
  return *this;
}

CZorvaneFile::~CZorvaneFile()
{
  Close();
}

// At most one of m_disk and m_entry is set, and the other methods choose their branch by testing
// m_entry first. An archive entry hides a disk file of the same path, but only for reading; an
// unknown mode fails through the null mode text.
bool CZorvaneFile::Open(std::u16string_view path, int32_t mode)
{
  Close();
  m_mode = mode;
  if (mode == kModeRead)
  {
    if (std::optional<SEntryHandle> entry = FindArchiveEntry(path))
    {
      m_entry = std::make_unique<SEntryHandle>(*entry);
      return true;
    }
  }
  const char* modeText = DiskModeText(mode);
  std::string native;
  std::error_code error;
  // Directories are refused explicitly, since fopen can succeed on one for reading. The error_code
  // overload keeps a missing path from throwing and leaves the verdict to fopen.
  if (!modeText || !File_ToNativePath(path, native) || std::filesystem::is_directory(native, error))
    return false;
  m_disk = std::fopen(native.c_str(), modeText);
  if (m_disk && mode == kModeReadWrite && std::fseek(m_disk, 0, SEEK_END) != 0)
    Close();
  return m_disk != nullptr;
}

bool CZorvaneFile::OpenDescriptor(int fd, int32_t mode)
{
  Close();
  m_mode = mode;
  const char* modeText = mode == kModeRead ? "rb" : mode == kModeWrite ? "wb" : nullptr;
  m_disk = modeText != nullptr && fd >= 0 ? fdopen(fd, modeText) : nullptr;
  // A failed fdopen leaves the descriptor open, so it is closed here to honour the takeover. After
  // success, fclose closes it.
  if (m_disk == nullptr && fd >= 0)
    close(fd);
  return m_disk != nullptr;
}

bool CZorvaneFile::OpenArchiveEntry(std::u16string_view path)
{
  Close();
  m_mode = kModeRead;
  if (std::optional<SEntryHandle> entry = FindArchiveEntry(path))
    m_entry = std::make_unique<SEntryHandle>(*entry);
  return m_entry != nullptr;
}

bool CZorvaneFile::IsOpen() const
{
  // An entry can go stale while this object still holds it, so its mount is looked up on each
  // call.
  return m_disk != nullptr || (m_entry && Archive_IsValid(*m_entry));
}

size_t CZorvaneFile::Read(void* dst, size_t n)
{
  if (m_entry)
    return Archive_ReadEntry(*m_entry, dst, n);
  if (!m_disk || m_mode == kModeWrite || n == 0)
    return 0;
  return std::fread(dst, 1, n, m_disk);
}

size_t CZorvaneFile::Write(const void* src, size_t n)
{
  if (!m_disk || m_mode == kModeRead || n == 0)
    return 0;
  return std::fwrite(src, 1, n, m_disk);
}

bool CZorvaneFile::Seek(uint64_t position)
{
  if (m_entry)
  {
    // The position is stored without a check against the entry's size; a read at or beyond the end
    // returns 0.
    m_entry->position = position;
    return Archive_IsValid(*m_entry);
  }
  // off_t is signed, so a larger position would turn negative in the conversion.
  if (!m_disk || position > uint64_t(INT64_MAX))
    return false;
  return fseeko(m_disk, off_t(position), SEEK_SET) == 0;
}

uint64_t CZorvaneFile::Tell() const
{
  if (m_entry)
    return m_entry->position;
  if (!m_disk)
    return 0;
  off_t at = ftello(m_disk);
  return at < 0 ? 0 : uint64_t(at);
}

uint64_t CZorvaneFile::GetSize() const
{
  if (m_entry)
    return Archive_GetEntrySize(*m_entry);
  if (!m_disk)
    return 0;
  // The length is found by seeking to the end, so the position is saved first and restored
  // afterwards. This moves the shared stream even though the method is const.
  off_t at = ftello(m_disk);
  if (at < 0 || fseeko(m_disk, 0, SEEK_END) != 0)
    return 0;
  off_t end = ftello(m_disk);
  fseeko(m_disk, at, SEEK_SET);
  return end < 0 ? 0 : uint64_t(end);
}

bool CZorvaneFile::Flush()
{
  return m_disk && std::fflush(m_disk) == 0;
}

// Safe to repeat, as both members are null afterwards. m_mode keeps its last value.
void CZorvaneFile::Close()
{
  if (m_disk)
    std::fclose(m_disk);
  m_disk = nullptr;
  m_entry.reset();
}
