// Windows over SDL2, and the start of SDL's video system.
#include "platform/keep_loaded.h"
#include "platform/message.h"
#include "platform/sdl_private.h"

#include "platform/log.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
std::mutex s_initLock;
bool s_videoReady = false;
std::string s_initError;
// Main thread only, as the windows themselves.
std::vector<SPlatWindow*> s_windows;

void StartSdl()
{
  // The host handles its own signals and decides itself when the last window's closing ends it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Joystick arrival and input must reach the program even without keyboard focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK) != 0)
  {
    bool firstFailure = s_initError.empty();
    s_initError = std::string("cannot start the video system: ") + SDL_GetError();
    if (firstFailure)
      Plat_Log(PlatLog_Error, s_initError.c_str());
    return;
  }
  s_videoReady = true;
}

void SetGLAttributes()
{
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

Uint32 SdlWindowFlags(uint32_t flags)
{
  Uint32 sdlFlags = (flags & PlatWindow_Shown) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (flags & PlatWindow_OpenGL)
    sdlFlags |= SDL_WINDOW_OPENGL;
  if (flags & PlatWindow_Resizable)
    sdlFlags |= SDL_WINDOW_RESIZABLE;
  if (flags & PlatWindow_Borderless)
    sdlFlags |= SDL_WINDOW_BORDERLESS;
  return sdlFlags;
}
} // namespace

bool Sdl_EnsureVideo(std::string* error)
{
  std::lock_guard lock(s_initLock);
  if (!s_videoReady)
    StartSdl();
  if (!s_videoReady && error)
    *error = s_initError;
  return s_videoReady;
}

bool Sdl_HasDisplay()
{
  if (!Sdl_EnsureVideo(nullptr))
    return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

SPlatWindow* Sdl_FindWindow(uint32_t sdlId)
{
  for (SPlatWindow* window : s_windows)
  {
    if (window->sdlId == sdlId)
      return window;
  }
  return nullptr;
}

std::vector<SPlatWindow*> Sdl_LiveWindows()
{
  return s_windows;
}

SPlatWindow* Plat_CreateWindow(const SPlatWindowDesc& desc, std::string* error)
{
  if (!Sdl_EnsureVideo(error))
    return nullptr;
  if (desc.width <= 0 || desc.height <= 0)
  {
    if (error)
      *error = "window size must be positive";
    return nullptr;
  }
  if (desc.flags & PlatWindow_OpenGL)
    SetGLAttributes();
  SDL_Window* sdl = nullptr;
  // SDL loads the GL libraries with the first OpenGL window and unloads them with the last, and
  // the GL driver does not free what it allocated while loaded (about 7 KB of names and tables):
  // every re-created window (a display mode change, a video plug-in reload) lost that much. What
  // the load brings in stays for the life of the process instead.
  Dl_KeepWhatLoads([&] {
    sdl = SDL_CreateWindow(desc.utf8Title ? desc.utf8Title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                           desc.width, desc.height, SdlWindowFlags(desc.flags));
  });
  if (!sdl)
  {
    if (error)
      *error = std::string("cannot create a window: ") + SDL_GetError();
    return nullptr;
  }
  auto* window = new SPlatWindow;
  window->sdl = sdl;
  window->sdlId = SDL_GetWindowID(sdl);
  window->proc = desc.proc;
  window->user = desc.user;
  s_windows.push_back(window);
  return window;
}

bool Plat_IsWindow(const SPlatWindow* window)
{
  return window && std::find(s_windows.begin(), s_windows.end(), window) != s_windows.end();
}

void Plat_DestroyWindow(SPlatWindow* window)
{
  // A procedure may destroy its window again from inside PlatMsg_Destroy; only the first counts.
  if (!Plat_IsWindow(window) || window->destroying)
    return;
  window->destroying = true;
  Plat_SendMessage(window, PlatMsg_Destroy, 0, 0);
  Events_ForgetWindow(window);
  s_windows.erase(std::find(s_windows.begin(), s_windows.end(), window));
  SDL_DestroyWindow(window->sdl);
  delete window;
}

void Plat_SetWindowProc(SPlatWindow* window, PlatWindowProc proc, void* user)
{
  if (!Plat_IsWindow(window))
    return;
  window->proc = proc;
  window->user = user;
}

void Plat_ShowWindow(SPlatWindow* window, bool show)
{
  if (!Plat_IsWindow(window))
    return;
  if (show)
    SDL_ShowWindow(window->sdl);
  else
    SDL_HideWindow(window->sdl);
}

bool Plat_IsWindowShown(SPlatWindow* window)
{
  return Plat_IsWindow(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
}

void Plat_SetWindowSize(SPlatWindow* window, int width, int height)
{
  if (Plat_IsWindow(window) && width > 0 && height > 0)
    SDL_SetWindowSize(window->sdl, width, height);
}

void Plat_GetWindowSize(SPlatWindow* window, int* width, int* height)
{
  int w = 0, h = 0;
  if (Plat_IsWindow(window))
    SDL_GetWindowSize(window->sdl, &w, &h);
  if (width)
    *width = w;
  if (height)
    *height = h;
}

void Plat_SetWindowPosition(SPlatWindow* window, int x, int y)
{
  if (Plat_IsWindow(window))
    SDL_SetWindowPosition(window->sdl, x, y);
}

void Plat_GetWindowPosition(SPlatWindow* window, int* x, int* y)
{
  int px = 0, py = 0;
  if (Plat_IsWindow(window))
    SDL_GetWindowPosition(window->sdl, &px, &py);
  if (x)
    *x = px;
  if (y)
    *y = py;
}

void Plat_SetWindowTitle(SPlatWindow* window, const char* utf8Title)
{
  if (Plat_IsWindow(window))
    SDL_SetWindowTitle(window->sdl, utf8Title ? utf8Title : "");
}

void Plat_MinimizeWindow(SPlatWindow* window)
{
  if (Plat_IsWindow(window))
    SDL_MinimizeWindow(window->sdl);
}

void Plat_ShutdownVideo()
{
  while (!s_windows.empty())
    Plat_DestroyWindow(s_windows.back());
  std::lock_guard lock(s_initLock);
  if (s_videoReady)
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK);
  s_videoReady = false;
}
