// Well-known folders on Linux: /proc/self/exe and the XDG base directories.
#include "platform/paths.h"

#include "platform/log.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Builds folder paths from environment variables, the password database and /proc, with an empty
// string standing for failure. The config, data and user data folders are only computed, while the
// runtime folder is checked for privacy and may be created under /tmp. The program's path and
// folder are read once and kept; the other lookups run afresh on each call. The list of places
// joins the home folder with the removable and manual mounts found in a mount table.
constexpr const char* kUserDataName = "Harrowquill/";

std::string WithSlash(std::string path)
{
  if (!path.empty() && path.back() != '/')
    path.push_back('/');
  return path;
}

std::string ReadProgramPath()
{
  std::vector<char> buffer(PATH_MAX);
  for (;;)
  {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return {};
    // readlink cuts a long target silently and adds no terminator, so a result that fills the
    // buffer may be incomplete and is read again at twice the size.
    if (static_cast<size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ReadProgramFolder()
{
  const std::string path = ReadProgramPath();
  size_t slash = path.rfind('/');
  // Keeps the slash: "/opt/app/run" gives "/opt/app/".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string HomeFolder()
{
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/')
    return home;
  passwd entry;
  passwd* found = nullptr;
  // The entry's strings live in this buffer, so pw_dir must be copied into the returned string
  // before the buffer goes.
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// A folder is private when it is a real folder (not a link to one), ours, and closed to others.
bool IsPrivateFolder(const std::string& path, bool tighten)
{
  // The checks and the chmod use one descriptor, so they act on the same folder even if the path
  // is renamed meanwhile.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
  // Mode 0755 leaves 055 here and fails unless tighten allows a reset to 0700; mode 0700 leaves 0
  // and passes.
  if (ok && (info.st_mode & 077) != 0)
    ok = tighten && fchmod(fd, 0700) == 0;
  close(fd);
  return ok;
}

std::string FallbackRuntimeFolder()
{
  std::string path = "/tmp/zorvane-runtime-" + std::to_string(getuid());
  // A folder left by an earlier run is fine here; the privacy check below decides whether it is
  // used.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
  {
    Plat_Log(PlatLog_Error, ("cannot create runtime folder " + path).c_str());
    return {};
  }
  // The folder may have been made by someone else before us; only our own private folder will do.
  if (!IsPrivateFolder(path, true))
  {
    Plat_Log(PlatLog_Error, ("runtime folder " + path + " is not a private folder of this user").c_str());
    return {};
  }
  return path + "/";
}
} // namespace

std::string Plat_GetProgramFolder()
{
  // Initialised once, even with several threads calling; a failed read is kept as an empty string
  // too.
  static const std::string s_folder = ReadProgramFolder();
  return s_folder;
}

std::string Plat_GetProgramPath()
{
  static const std::string s_path = ReadProgramPath();
  return s_path;
}

std::string Plat_GetConfigHome()
{
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome && configHome[0] == '/')
    return WithSlash(configHome);
  std::string home = HomeFolder();
  return home.empty() ? std::string() : WithSlash(home) + ".config/";
}

std::string Plat_GetDataHome()
{
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and are ignored.
  if (dataHome && dataHome[0] == '/')
    return WithSlash(dataHome);
  std::string home = HomeFolder();
  return home.empty() ? std::string() : WithSlash(home) + ".local/share/";
}

std::string Plat_GetDefaultUserDataFolder()
{
  std::string dataHome = Plat_GetDataHome();
  return dataHome.empty() ? std::string() : dataHome + kUserDataName;
}

std::string Plat_GetRuntimeFolder()
{
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/')
  {
    // With tighten false, a folder named by the environment is rejected rather than having its
    // mode changed.
    if (IsPrivateFolder(runtime, false))
      return WithSlash(runtime);
    Plat_Log(PlatLog_Warning, "XDG_RUNTIME_DIR is not a private folder of this user; using a folder under /tmp");
  }
  return FallbackRuntimeFolder();
}

bool Plat_CreateFolders(const std::string& path, unsigned mode)
{
  if (path.empty())
    return false;
  // Walk the path left to right so that each missing parent is made before its child.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1))
  {
    // The search starts at 1 to skip a leading slash: "/a/b" makes "/a", then "/a/b", as substr
    // with npos takes the whole path.
    std::string prefix = path.substr(0, end);
    if (!prefix.empty() && mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      return false;
    if (end == std::string::npos)
      break;
  }
  // EEXIST is also reported for a plain file, so only this check proves that the path is a folder.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace
{
// A mount table field: "\ooo" stands for the byte of that octal value.
std::string DecodeMountField(const std::string& field)
{
  std::string out;
  for (size_t i = 0; i < field.size(); ++i)
  {
    // Three digits must remain, and the first stops at 3 so the value fits a byte: "\040" is 4 * 8
    // = 32, a space.
    if (field[i] == '\\' && field.size() - i > 3 && field[i + 1] >= '0' &&
        field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7')
    {
      out.push_back(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    }
    else
    {
      out.push_back(field[i]);
    }
  }
  return out;
}

bool IsBelow(const std::string& path, const char* root)
{
  const std::string prefix = std::string(root) + "/";
  // The added slash keeps "/mnt2" from matching "/mnt", and the size test excludes the root folder
  // itself.
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

std::vector<std::string> Plat_ListPlaces(const char* mountTable)
{
  std::vector<std::string> places{"/"};
  std::string home = HomeFolder();
  // Trimmed to the same form as the mount points, so the duplicate search can match them.
  while (home.size() > 1 && home.back() == '/')
    home.pop_back();
  if (!home.empty() && home != "/")
    places.push_back(home);
  std::FILE* table = mountTable ? std::fopen(mountTable, "re") : nullptr;
  if (table == nullptr)
    return places;
  char line[4096];
  while (std::fgets(line, sizeof line, table) != nullptr)
  {
    // Fields: device, mount point, type, options, ...
    const char* p = line;
    while (*p != 0 && *p != ' ' && *p != '\t')
      ++p;
    while (*p == ' ' || *p == '\t')
      ++p;
    const char* end = p;
    while (*end != 0 && *end != ' ' && *end != '\t' && *end != '\n')
      ++end;
    // Decoded only after the field is cut out, since a decoded space would otherwise end it early.
    std::string point = DecodeMountField(std::string(p, end));
    while (point.size() > 1 && point.back() == '/')
      point.pop_back();
    if (!(IsBelow(point, "/media") || IsBelow(point, "/run/media") || IsBelow(point, "/mnt")))
      continue;
    if (std::find(places.begin(), places.end(), point) == places.end())
      places.push_back(point);
  }
  std::fclose(table);
  return places;
}
