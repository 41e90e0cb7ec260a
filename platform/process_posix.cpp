// Programs started with posix_spawnp (an argv, no shell), the screensaver through SDL, and the
// user's desktop folder from the XDG variables.
#include "platform/process.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
bool Spawn(const std::string& program, const std::vector<std::string>& arguments, pid_t& pid)
{
  if (program.empty())
    return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

// The exit status of `pid` once it ends; false when it cannot be waited for.
bool Reap(pid_t pid, int& status)
{
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return false;
  return true;
}

bool IsOpenableUrl(const std::string& url)
{
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
    return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F)
      return false;
  return true;
}
} // namespace

bool Plat_LaunchProgram(const std::string& program, const std::vector<std::string>& arguments, int* exitCode)
{
  pid_t pid = 0;
  if (!Spawn(program, arguments, pid))
    return false;
  if (exitCode == nullptr)
    return true;
  int status = 0;
  if (!Reap(pid, status))
    return false;
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

bool Plat_OpenUrl(const std::string& url)
{
  pid_t pid = 0;
  if (!IsOpenableUrl(url) || !Spawn("xdg-open", {url}, pid))
    return false;
  // xdg-open returns once the browser has the address; nothing here waits for it.
  std::thread([pid] {
    int status = 0;
    Reap(pid, status);
  }).detach();
  return true;
}

void Plat_InhibitScreensaver(bool on)
{
  if (on)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

bool Plat_IsScreensaverInhibited()
{
  return SDL_IsScreenSaverEnabled() == SDL_FALSE;
}

namespace
{
bool IsFolder(const std::string& path)
{
  struct stat info{};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithSlash(std::string path)
{
  if (!path.empty() && path.back() != '/')
    path.push_back('/');
  return path;
}

// The desktop named in the user's XDG_DESKTOP_DIR="..." line of user-dirs.dirs: an absolute path
// or one starting with "$HOME/"; empty when there is none.
std::string DesktopFromUserDirs(const std::string& home)
{
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string file = (config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config") +
                           "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=\"";
  while (std::getline(in, line))
  {
    if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"')
      continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.compare(0, 6, "$HOME/") == 0)
      value = home.empty() ? std::string() : home + value.substr(5);
    return value.find('"') == std::string::npos && value.find('\\') == std::string::npos ? value : std::string();
  }
  return std::string();
}
} // namespace

std::string Plat_GetUserDesktopOrHome()
{
  const char* home = std::getenv("HOME");
  const char* desktop = std::getenv("XDG_DESKTOP_DIR");
  if (desktop != nullptr && IsFolder(desktop))
    return WithSlash(desktop);
  const std::string listed = DesktopFromUserDirs(home != nullptr ? home : "");
  if (IsFolder(listed))
    return WithSlash(listed);
  if (home != nullptr && IsFolder(std::string(home) + "/Desktop"))
    return WithSlash(std::string(home) + "/Desktop");
  if (home != nullptr && IsFolder(home))
    return WithSlash(home);
  return std::string();
}
