// Plat_OpenBeneath: openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS where the kernel has it,
// and a portable walk that opens one component at a time with O_NOFOLLOW, expands links by hand
// and keeps a stack of the folders it went through, so ".." can never climb above the root.
//
// Every open is O_NONBLOCK (a FIFO must not hang the caller) and the result is checked with
// fstat before it is handed out. A write open never truncates: the caller may still refuse what
// the path turned out to name.
#include "platform/open_beneath.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kMaxLinks = 40;

int OpenFlags(EPlatBeneathKind kind)
{
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (kind)
  {
  case EPlatBeneathKind::ReadFile:
    return common | O_RDONLY;
  case EPlatBeneathKind::WriteFile:
    return common | O_WRONLY | O_CREAT;
  case EPlatBeneathKind::Folder:
    return common | O_RDONLY | O_DIRECTORY;
  }
  return -1;
}

/// Keeps fd only when it is what kind asks for.
int Checked(int fd, EPlatBeneathKind kind)
{
  if (fd < 0)
    return -1;
  struct stat st;
  const bool ok = fstat(fd, &st) == 0 &&
                  (kind == EPlatBeneathKind::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
  if (!ok)
  {
    close(fd);
    return -1;
  }
  return fd;
}

/// The kernel's confinement; -2 when the kernel does not offer it.
int OpenWithKernel(int rootFd, const std::string& relative, EPlatBeneathKind kind)
{
#ifdef SYS_openat2
  struct open_how how;
  std::memset(&how, 0, sizeof(how));
  how.flags = static_cast<uint64_t>(OpenFlags(kind));
  how.mode = kind == EPlatBeneathKind::WriteFile ? 0644 : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof(how));
  if (fd < 0 && (errno == ENOSYS || errno == EPERM))
    return -2;
  return static_cast<int>(fd);
#else
  (void)rootFd;
  (void)relative;
  (void)kind;
  return -2;
#endif
}

std::vector<std::string> Split(const std::string& path)
{
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size())
  {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start)
      parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  return parts;
}

class CFolderStack
{
public:
  explicit CFolderStack(int root) { m_fds.push_back(root); }
  ~CFolderStack()
  {
    for (int fd : m_fds)
      close(fd);
  }
  int Top() const { return m_fds.back(); }
  bool Up()
  {
    if (m_fds.size() == 1)
      return false;
    close(m_fds.back());
    m_fds.pop_back();
    return true;
  }
  void Push(int fd) { m_fds.push_back(fd); }

private:
  std::vector<int> m_fds;
};

int OpenPortably(int rootFd, const std::string& relative, EPlatBeneathKind kind)
{
  const int root = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  if (root < 0)
    return -1;
  CFolderStack folders(root);
  // Components still to walk, last first, so that a link's target can be pushed in front.
  std::vector<std::string> todo = Split(relative);
  std::reverse(todo.begin(), todo.end());
  int links = 0;
  // An empty path names the root itself.
  if (todo.empty())
    return kind == EPlatBeneathKind::Folder ? Checked(fcntl(folders.Top(), F_DUPFD_CLOEXEC, 0), kind) : -1;
  while (!todo.empty())
  {
    const std::string name = todo.back();
    todo.pop_back();
    const bool last = todo.empty();
    if (name == ".")
    {
      if (last)
        return kind == EPlatBeneathKind::Folder ? Checked(fcntl(folders.Top(), F_DUPFD_CLOEXEC, 0), kind) : -1;
      continue;
    }
    if (name == "..")
    {
      if (!folders.Up())
        return -1;
      if (last)
        return kind == EPlatBeneathKind::Folder ? Checked(fcntl(folders.Top(), F_DUPFD_CLOEXEC, 0), kind) : -1;
      continue;
    }
    struct stat st;
    const bool exists = fstatat(folders.Top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(st.st_mode))
    {
      if (++links > kMaxLinks)
        return -1;
      std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
      const ssize_t n = readlinkat(folders.Top(), name.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<size_t>(n) >= target.size() || target[0] == '/')
        return -1;
      std::vector<std::string> parts = Split(std::string(target.data(), static_cast<size_t>(n)));
      for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        todo.push_back(*it);
      continue;
    }
    if (last)
    {
      if (!exists && kind != EPlatBeneathKind::WriteFile)
        return -1;
      return Checked(openat(folders.Top(), name.c_str(), OpenFlags(kind) | O_NOFOLLOW, 0644), kind);
    }
    const int next = openat(folders.Top(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0)
      return -1;
    folders.Push(next);
  }
  return -1;
}

} // namespace

int Plat_OpenBeneath(const std::string& root, const std::string& relative, EPlatBeneathKind kind, EPlatBeneathWay way)
{
  if (relative.find('\0') != std::string::npos || (!relative.empty() && relative[0] == '/'))
    return -1;
  const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0)
    return -1;
  int fd = -2;
  if (way == EPlatBeneathWay::Best)
  {
    fd = OpenWithKernel(rootFd, relative.empty() ? "." : relative, kind);
    if (fd != -2)
      fd = Checked(fd, kind);
  }
  if (fd == -2)
    fd = OpenPortably(rootFd, relative, kind);
  close(rootFd);
  return fd;
}

std::string Plat_DescriptorPath(int fd)
{
  if (fd < 0)
    return {};
  char buf[4097];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool Plat_TruncateDescriptor(int fd)
{
  return fd >= 0 && ftruncate(fd, 0) == 0;
}

std::string Plat_ResolvedFolder(const std::string& folder)
{
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr)
    return {};
  std::string out(real);
  free(real);
  if (out.empty() || out.back() != '/')
    out.push_back('/');
  return out;
}

void Plat_CloseDescriptor(int fd)
{
  if (fd >= 0)
    close(fd);
}
