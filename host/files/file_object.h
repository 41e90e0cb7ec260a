// The file layer: one file object for disk files and entries of mounted ZorvArc archives, the
// archive mount list, and the whole-file helpers behind host services 5-9. This library is linked
// into the host and into the machine plug-in; each linking library has its own mount list and its
// own program folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Sets the folder (with its trailing '/') below which mounted archives are looked up. Call once
/// before the first mount, on the main thread.
void File_SetProgramDir(std::u16string_view folder);
/// The folder set by File_SetProgramDir (empty until then).
const std::u16string& File_GetProgramDir();

/// A disk file or an archive entry. Used by one thread at a time; different objects may be used
/// from different threads at once, on the same archive too.
class CZorvaneFile
{
public:
  enum EMode : int32_t
  {
    kModeRead = 0,      ///< read; mounted archives first
    kModeWrite = 1,     ///< create or truncate a disk file
    kModeReadWrite = 2, ///< an existing disk file, positioned at its end
  };

  CZorvaneFile();
  ~CZorvaneFile();
  CZorvaneFile(const CZorvaneFile&) = delete;
  CZorvaneFile& operator=(const CZorvaneFile&) = delete;
  CZorvaneFile(CZorvaneFile&& other) noexcept;
  CZorvaneFile& operator=(CZorvaneFile&& other) noexcept;

  /// Opens path (UTF-16) in mode; closes whatever was open first. False when it does not open.
  bool Open(std::u16string_view path, int32_t mode);
  /// Takes over fd, a descriptor of a disk file the caller opened for mode 0 (read) or 1 (write);
  /// closes whatever was open first. On failure fd is closed too and the result is false.
  bool OpenDescriptor(int fd, int32_t mode);
  /// Opens path only as an entry of a mounted archive (never a disk file), for reading.
  bool OpenArchiveEntry(std::u16string_view path);
  /// An open disk file, or an entry of an archive that is still mounted.
  bool IsOpen() const;
  bool IsArchiveEntry() const { return m_entry != nullptr; }
  /// A disk file opened in mode 1 or 2.
  bool IsWritableDisk() const { return m_disk != nullptr && m_mode != kModeRead; }
  struct SEntryHandle;
  /// The archive entry this file reads, null for a disk file.
  const SEntryHandle* GetEntryHandle() const { return m_entry.get(); }
  /// Reads up to n bytes at the current position; 0 when not open or (disk) opened for writing only.
  size_t Read(void* dst, size_t n);
  /// Writes n bytes to a disk file opened in mode 1 or 2; bytes written.
  size_t Write(const void* src, size_t n);
  /// Moves the position (entry or disk file); false when not open or the seek fails.
  bool Seek(uint64_t position);
  /// Current position; 0 when not open.
  uint64_t Tell() const;
  /// The entry's size or the disk file's length (its position is kept); 0 when not open.
  uint64_t GetSize() const;
  /// Flushes a disk file; false when it is not open or the flush fails.
  bool Flush();
  void Close();

private:
  int32_t m_mode = kModeRead;
  std::FILE* m_disk = nullptr;
  std::unique_ptr<SEntryHandle> m_entry;
};

/// Mounts a ZorvArc archive (read through the file layer, so an archive may lie inside one mounted
/// before it). The whole index is checked before anything is mounted; false leaves no trace. Later
/// mounts win for names that several archives hold. Call on the main thread while no file reads
/// run. Logs nothing: the caller reports a failure, with `reason` (a static English phrase, set on
/// failure when not null; null on success).
bool Host_MountArchive(std::u16string_view path, const char** reason = nullptr);
/// Releases every mount. Files still open on entries then read nothing.
void Host_UnmountArchives();
/// Number of mounted archives.
size_t Host_GetMountedArchiveCount();

struct SArchiveDirItem
{
  std::u16string fullPath; ///< the listed folder + '/' + name
  size_t nameOffset = 0;   ///< where the name starts inside fullPath
  bool isDirectory = false;
};

/// Lists the names directly below `dir` in the mounted archives, each once (the last mounted
/// archive first). isProgramDir is set when dir is the program folder itself.
void File_ListArchiveDir(std::vector<SArchiveDirItem>& out, bool& isProgramDir, std::u16string_view dir);

/// Reads min(size, max) bytes of a file (archives included); 0 when it does not open.
uint64_t File_ReadToBuffer(void* dst, uint64_t max, std::u16string_view path);
/// Writes a disk file through a temporary file in the same folder that is flushed to the disk and
/// renamed over it (Plat_WriteFileReplacing), so a failed write or a crash leaves the old file.
/// Bytes written; 0 on failure, with the reason logged.
uint64_t File_WriteAll(const void* data, uint64_t length, std::u16string_view path);
/// Size of a file (archives included); 0 when it does not open.
uint64_t File_GetSize(std::u16string_view path);
/// The file opens for reading (archives included).
bool File_Exists(std::u16string_view path);
/// A folder of the mounted archives (or the program folder while archives are mounted), else a
/// folder on the disk.
bool File_DirExists(std::u16string_view path);
/// The folder above `path` (trailing separators, the last element and the separators before it
/// removed; the root stays "/"). True, with out set, only when that folder exists; false when the
/// path has no separator.
bool File_GetParentDir(std::u16string& out, std::u16string_view path);
/// True when `path` lies inside the folder `root` (with its trailing '/'): lexically for every
/// path and for archive entries, and for a file on the disk also once symbolic links of both are
/// resolved. A path that opens nothing only needs to pass the lexical check.
bool File_IsInsideRoot(std::u16string_view path, std::u16string_view root);
/// Reads a whole file into `out` (replaced, exactly its size). False when it does not open or when
/// max is not 0 and the size exceeds it; `size` is reported in both of those cases when known.
bool File_ReadAll(std::vector<uint8_t>& out, uint64_t& size, std::u16string_view path, uint64_t max = 0);
/// As File_ReadAll with two zero bytes after the data; `size` excludes them.
bool File_ReadAllText(std::vector<uint8_t>& out, uint64_t& size, std::u16string_view path);
/// Reads the whole source (archives included) and writes it to the destination on the disk.
bool File_Copy(std::u16string_view destination, std::u16string_view source);

/// Reads a range of a track's data file: start = max(0, trackOffset - skip), count = min(size -
/// start, length, limit). Positions the file at start, reads, then puts the position back to 0.
/// Bytes read; 0 when there is nothing to read.
uint64_t File_ReadTrackRange(CZorvaneFile& file, void* dst, uint64_t trackOffset, uint64_t skip, uint64_t length,
                             uint64_t limit);

/// Disk path text for the C library (UTF-8); false when the UTF-16 text is broken.
bool File_ToNativePath(std::u16string_view path, std::string& out);
