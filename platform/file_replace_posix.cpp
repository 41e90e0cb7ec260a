// Whole-file replacement over POSIX files: exclusive temporary file, write, fsync, rename, fsync
// of the folder. The temporary name carries random bytes rather than a counter, so leftovers of
// killed runs (which no one removes) can never use up the names.
#include "platform/file_replace.h"

#include "platform/posix_io_private.h"
#include "platform/random.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kNameTries = 8;

bool Fail(std::string* error, const std::string& what, int code)
{
  if (error != nullptr)
    *error = what + ": " + std::strerror(code);
  return false;
}

// A random suffix; should the random source fail, the process id and a counter still keep this
// process's names apart, and O_EXCL keeps them apart from everyone else's.
std::string TemporaryName(const std::string& path)
{
  static std::atomic<uint32_t> s_counter{0};
  uint64_t tag = 0;
  if (!Plat_GetRandomBytes(&tag, sizeof(tag)))
    tag = (uint64_t(uint32_t(getpid())) << 32) | s_counter.fetch_add(1);
  char suffix[32];
  std::snprintf(suffix, sizeof(suffix), ".tmp-%016llx", static_cast<unsigned long long>(tag));
  return path + suffix;
}

int CreateTemporary(const std::string& path, std::string& temp)
{
  for (int attempt = 0; attempt < kNameTries; ++attempt)
  {
    temp = TemporaryName(path);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

// Makes the rename itself durable. Best effort: the new contents are already in place.
void SyncFolderOf(const std::string& path)
{
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  fsync(fd);
  close(fd);
}
} // namespace

bool Plat_WriteFileReplacing(const std::string& path, const void* data, size_t size, std::string* error)
{
  if (path.empty() || (data == nullptr && size != 0))
    return Fail(error, "no file name or no data for " + path, EINVAL);
  std::string temp;
  int fd = CreateTemporary(path, temp);
  if (fd < 0)
    return Fail(error, "cannot create a temporary file beside " + path, errno);
  bool ok = PosixIo_WriteAll(fd, data, size) && fsync(fd) == 0;
  int code = errno;
  if (close(fd) != 0 && ok)
    ok = false, code = errno;
  if (ok && rename(temp.c_str(), path.c_str()) == 0)
  {
    SyncFolderOf(path);
    return true;
  }
  if (ok)
    code = errno;
  unlink(temp.c_str());
  return Fail(error, "cannot write " + path, code);
}

// A hard link fails when the name exists, so the move can never replace a file; file systems
// without hard links fall back to renameat2's own no-replace flag.
bool Plat_RenameNoReplace(const std::string& from, const std::string& to, std::string* error)
{
  if (link(from.c_str(), to.c_str()) == 0)
  {
    unlink(from.c_str());
    SyncFolderOf(to);
    return true;
  }
  const int code = errno;
  if (code == EEXIST)
    return Fail(error, to + " exists", code);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
  {
    SyncFolderOf(to);
    return true;
  }
  return Fail(error, "cannot move " + from + " to " + to, errno);
}

bool Plat_RemoveFile(const std::string& path)
{
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}
