// Folder-tree change notices over inotify. inotify watches one folder at a time, so every
// sub-folder gets its own watch, and a folder created later is added when its creation is read.
#include "platform/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <map>

// Keeps one non-blocking inotify descriptor and a map from its watch descriptors to folder paths.
// Opening walks the tree and fills the map; polling drains the queued events, looks up the parent
// of a new sub-folder in the map and adds that branch. Paths in the map end in '/', because names
// are appended to them directly.
struct SPlatFolderWatch
{
  int fd = -1;
  std::map<int, std::string> folders; // watch descriptor -> folder path with '/'
};

namespace
{
constexpr uint32_t kFileEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;

void AddTree(SPlatFolderWatch& watch, const std::string& folder)
{
  // The watch comes before the listing, so a sub-folder made in between is not missed. If it shows
  // up both ways, inotify returns the same descriptor and the entry is merely rewritten.
  const int wd = inotify_add_watch(watch.fd, folder.c_str(), kFileEvents | IN_ONLYDIR);
  if (wd < 0)
    return;
  watch.folders[wd] = folder;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return;
  while (const dirent* entry = readdir(dir))
  {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
      continue;
    if (entry->d_type == DT_DIR)
      AddTree(watch, folder + entry->d_name + "/");
  }
  closedir(dir);
}
} // namespace

SPlatFolderWatch* Plat_OpenFolderWatch(const std::string& folder)
{
  auto* watch = new SPlatFolderWatch;
  watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // An empty name stays empty and fails; adding the slash would watch the root folder.
  if (watch->fd >= 0)
    AddTree(*watch, folder.empty() || folder.back() == '/' ? folder : folder + "/");
  if (watch->folders.empty())
  {
    Plat_CloseFolderWatch(watch);
    return nullptr;
  }
  return watch;
}

void Plat_PollFolderWatch(SPlatFolderWatch* watch, std::vector<std::string>& names)
{
  if (watch == nullptr)
    return;
  alignas(inotify_event) char buffer[4096];
  for (;;)
  {
    const ssize_t got = read(watch->fd, buffer, sizeof buffer);
    if (got <= 0)
      return;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;)
    {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in length, so step by header plus name, before any continue.
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->len == 0 || at > got)
        continue;
      // The name is padded with zeros up to len.
      const std::string name(event->name, strnlen(event->name, event->len));
      const auto folder = watch->folders.find(event->wd);
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && folder != watch->folders.end())
        AddTree(*watch, folder->second + name + "/");
      else if (!(event->mask & IN_ISDIR))
        names.push_back(name);
    }
  }
}

void Plat_CloseFolderWatch(SPlatFolderWatch* watch)
{
  if (watch == nullptr)
    return;
  if (watch->fd >= 0)
    close(watch->fd);
  delete watch;
}
