// Displays, modes, full screen and the cursor over SDL2.
#include "platform/display.h"
#include "platform/sdl_private.h"

namespace
{
// Answers questions about displays and changes window, cursor and mouse state by passing each call
// on to SDL2. Functions that take a display index go through ValidDisplay and those that take a
// window through Plat_IsWindow, so a bad argument gives false, 0, -1, Off or no action. Nothing is
// cached here: each query asks SDL again, so an index holds only while the set of displays stays
// the same. Modes are listed by taking the count and then asking for each index, and FromSdl turns
// SDL's signed fields into the platform's unsigned ones.
SPlatDisplayMode FromSdl(const SDL_DisplayMode& m)
{
  SPlatDisplayMode out;
  out.width = uint32_t(m.w > 0 ? m.w : 0);
  out.height = uint32_t(m.h > 0 ? m.h : 0);
  out.frequency = uint32_t(m.refresh_rate > 0 ? m.refresh_rate : 0);
  // Formats without a size of their own (unknown) count as the common 32-bit desktop.
  uint32_t bits = SDL_BITSPERPIXEL(m.format);
  // A format with 24 colour bits stored in 4 bytes, such as XRGB8888, is reported as 32, while
  // packed 3-byte RGB stays 24 and an unknown format with 0 bits becomes 32.
  out.bitsPerPixel = bits == 24 && SDL_BYTESPERPIXEL(m.format) == 4 ? 32 : (bits ? bits : 32);
  return out;
}

bool ValidDisplay(int display)
{
  // The order matters: SDL is asked for its display count only once video is up.
  return Sdl_EnsureVideo(nullptr) && display >= 0 && display < SDL_GetNumVideoDisplays();
}
} // namespace

int Plat_GetDisplayCount()
{
  if (!Sdl_EnsureVideo(nullptr))
    return 0;
  int count = SDL_GetNumVideoDisplays();
  return count > 0 ? count : 0;
}

bool Plat_GetDisplayInfo(int display, SPlatDisplayInfo* out)
{
  SDL_Rect bounds{};
  if (!out || !ValidDisplay(display) || SDL_GetDisplayBounds(display, &bounds) != 0)
    return false;
  const char* name = SDL_GetDisplayName(display);
  // Names alone may repeat (two identical monitors), so the index keeps them apart.
  out->name = std::string(name ? name : "display") + " #" + std::to_string(display);
  out->x = bounds.x;
  out->y = bounds.y;
  out->width = bounds.w;
  out->height = bounds.h;
  return true;
}

int Plat_GetDisplayModeCount(int display)
{
  if (!ValidDisplay(display))
    return 0;
  int count = SDL_GetNumDisplayModes(display);
  return count > 0 ? count : 0;
}

bool Plat_GetDisplayMode(int display, int index, SPlatDisplayMode* out)
{
  SDL_DisplayMode mode{};
  // Some virtual displays count a mode they cannot describe (0 x 0): it is not offered.
  if (!out || !ValidDisplay(display) || SDL_GetDisplayMode(display, index, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
    return false;
  *out = FromSdl(mode);
  return true;
}

bool Plat_GetCurrentDisplayMode(int display, SPlatDisplayMode* out)
{
  SDL_DisplayMode mode{};
  if (!out || !ValidDisplay(display) || SDL_GetCurrentDisplayMode(display, &mode) != 0)
    return false;
  *out = FromSdl(mode);
  return true;
}

bool Plat_SetWindowFullscreen(SPlatWindow* window, EPlatFullscreen kind, const SPlatDisplayMode* mode,
                              std::string* error)
{
  auto fail = [&](const char* what)
  {
    if (error)
      *error = std::string(what) + SDL_GetError();
    return false;
  };
  if (!Plat_IsWindow(window))
    return fail("not a window: ");
  // Zero is the value for Off: SDL_SetWindowFullscreen with no flags returns the window to
  // windowed mode.
  Uint32 flags = 0;
  if (kind == EPlatFullscreen::Desktop)
    flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
  else if (kind == EPlatFullscreen::Exclusive)
  {
    if (!mode)
      return fail("no mode given: ");
    // The pixel format stays 0, which SDL reads as the desktop's format; a refresh rate of 0
    // likewise means the desktop's rate.
    SDL_DisplayMode wanted{};
    wanted.w = int(mode->width);
    wanted.h = int(mode->height);
    wanted.refresh_rate = int(mode->frequency);
    SDL_DisplayMode closest{};
    int display = SDL_GetWindowDisplayIndex(window->sdl);
    // SDL may answer with a larger mode than the one asked for, for example 1024 x 768 for 1000 x
    // 700, so the size must match exactly. The refresh rate is not compared, and the nearest one
    // is accepted.
    if (display < 0 || !SDL_GetClosestDisplayMode(display, &wanted, &closest) || closest.w != wanted.w ||
        closest.h != wanted.h)
      return fail("the display has no such mode: ");
    // The mode has to be set before the switch below, because SDL applies the window's stored mode
    // when it enters exclusive full screen.
    if (SDL_SetWindowDisplayMode(window->sdl, &closest) != 0)
      return fail("cannot set the mode: ");
    flags = SDL_WINDOW_FULLSCREEN;
  }
  if (SDL_SetWindowFullscreen(window->sdl, flags) != 0)
    return fail("cannot switch full screen: ");
  return true;
}

EPlatFullscreen Plat_GetWindowFullscreen(SPlatWindow* window)
{
  if (!Plat_IsWindow(window))
    return EPlatFullscreen::Off;
  Uint32 flags = SDL_GetWindowFlags(window->sdl);
  // SDL's desktop flag contains the plain full-screen bit plus one more, so both bits are
  // compared, and this test comes before the exclusive one. A simple non-zero test would report
  // exclusive windows as Desktop.
  if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP)
    return EPlatFullscreen::Desktop;
  return (flags & SDL_WINDOW_FULLSCREEN) ? EPlatFullscreen::Exclusive : EPlatFullscreen::Off;
}

void Plat_SetWindowBordered(SPlatWindow* window, bool bordered)
{
  if (Plat_IsWindow(window))
    SDL_SetWindowBordered(window->sdl, bordered ? SDL_TRUE : SDL_FALSE);
}

bool Plat_IsWindowBordered(SPlatWindow* window)
{
  return Plat_IsWindow(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_BORDERLESS) == 0;
}

void Plat_SetWindowAlwaysOnTop(SPlatWindow* window, bool onTop)
{
  if (Plat_IsWindow(window))
    SDL_SetWindowAlwaysOnTop(window->sdl, onTop ? SDL_TRUE : SDL_FALSE);
}

int Plat_GetWindowDisplay(SPlatWindow* window)
{
  return Plat_IsWindow(window) ? SDL_GetWindowDisplayIndex(window->sdl) : -1;
}

int Plat_FindDisplayAt(int x, int y)
{
  SDL_Point point{x, y};
  for (int i = 0; i < Plat_GetDisplayCount(); ++i)
  {
    SDL_Rect bounds{};
    // The right and bottom edges are outside the rectangle: with two 1920-wide displays side by
    // side, x = 1919 is on the first and x = 1920 on the second. Where displays overlap, as when
    // mirrored, the lowest index wins.
    if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&point, &bounds))
      return i;
  }
  return -1;
}

void Plat_ShowCursor(bool show)
{
  if (Sdl_EnsureVideo(nullptr))
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void Plat_SetMouseGrab(SPlatWindow* window, bool grab)
{
  if (Plat_IsWindow(window))
    SDL_SetWindowMouseGrab(window->sdl, grab ? SDL_TRUE : SDL_FALSE);
}

void Plat_WarpMouse(SPlatWindow* window, int x, int y)
{
  if (Plat_IsWindow(window))
    SDL_WarpMouseInWindow(window->sdl, x, y);
}

bool Plat_GetMousePosition(SPlatWindow* window, int* x, int* y)
{
  // SDL gives the mouse position relative to the window that has mouse focus, so for another
  // window the numbers would be meaningless. On false, x and y are left untouched.
  if (!Plat_IsWindow(window) || SDL_GetMouseFocus() != window->sdl)
    return false;
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  if (x)
    *x = mx;
  if (y)
    *y = my;
  return true;
}
