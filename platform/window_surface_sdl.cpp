// Plat_PresentPixels over SDL's window surface: the CPU picture is turned the right way up and
// into the surface's own pixel format row by row, then the surface is shown.
#include "platform/sdl_private.h"
#include "platform/test_support.h"
#include "platform/window_surface.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int kBytesPerPixel = 4;

Uint32 SdlFormatOf(uint32_t format)
{
  // SDL names packed formats by their 32-bit value; on a little-endian host ARGB8888 is the byte
  // order B, G, R, A and ABGR8888 is R, G, B, A.
  static_assert(SDL_BYTEORDER == SDL_LIL_ENDIAN, "pixel byte orders assume a little-endian host");
  switch (format)
  {
  case PlatPixels_Bgra8: return SDL_PIXELFORMAT_ARGB8888;
  case PlatPixels_Rgba8: return SDL_PIXELFORMAT_ABGR8888;
  default: return SDL_PIXELFORMAT_UNKNOWN;
  }
}

const uint8_t* StoredRow(const void* pixels, int height, size_t stride, bool bottomUp, int y)
{
  const int row = bottomUp ? height - 1 - y : y;
  return static_cast<const uint8_t*>(pixels) + static_cast<size_t>(row) * stride;
}

// The test support's copy: rows packed, top row first, converted only when asked for (a plain
// copy keeps the cost per present low).
void KeepPresented(SPlatWindow* window, const void* pixels, int width, int height, size_t stride, uint32_t format,
                   bool bottomUp)
{
  const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
  window->presented.resize(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(window->presented.data() + rowBytes * static_cast<size_t>(y),
                StoredRow(pixels, height, stride, bottomUp, y), rowBytes);
  window->presentedWidth = width;
  window->presentedHeight = height;
  window->presentedFormat = format;
}

bool CopyToSurface(SDL_Surface* surface, const void* pixels, int width, int height, size_t stride, Uint32 sdlFormat,
                   bool bottomUp)
{
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
    return false;
  const int w = std::min(width, surface->w);
  const int h = std::min(height, surface->h);
  bool ok = true;
  for (int y = 0; y < h && ok; ++y)
  {
    uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
    ok = SDL_ConvertPixels(w, 1, sdlFormat, StoredRow(pixels, height, stride, bottomUp, y), static_cast<int>(stride),
                           surface->format->format, dst, surface->pitch) == 0;
  }
  if (SDL_MUSTLOCK(surface))
    SDL_UnlockSurface(surface);
  return ok;
}
} // namespace

bool Plat_PresentPixels(SPlatWindow* window, const void* pixels, int width, int height, size_t stride, uint32_t format,
                        bool bottomUp)
{
  const Uint32 sdlFormat = SdlFormatOf(format);
  if (!Plat_IsWindow(window) || !pixels || width <= 0 || height <= 0 || sdlFormat == SDL_PIXELFORMAT_UNKNOWN)
    return false;
  // SDL takes pitches as int; a stride shorter than a row would read rows into each other.
  if (stride < static_cast<size_t>(width) * kBytesPerPixel || stride > static_cast<size_t>(INT32_MAX))
    return false;
  KeepPresented(window, pixels, width, height, stride, format, bottomUp);
  // Left to itself SDL backs a window surface with a GL texture; the CPU picture goes straight to
  // the display system's own framebuffer instead (X11 shared memory), which needs no GL driver
  // and works whether or not the window was made for OpenGL. SDL reads the hint once.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
  if (!surface)
    return false;
  if (!CopyToSurface(surface, pixels, width, height, stride, sdlFormat, bottomUp))
    return false;
  return SDL_UpdateWindowSurface(window->sdl) == 0;
}

bool Plat_GetLastPresentedFrame(SPlatWindow* window, std::vector<uint8_t>* rgba, int* width, int* height)
{
  if (!Plat_IsWindow(window) || window->presented.empty())
    return false;
  if (rgba)
  {
    const int pitch = window->presentedWidth * kBytesPerPixel;
    rgba->resize(window->presented.size());
    SDL_ConvertPixels(window->presentedWidth, window->presentedHeight, SdlFormatOf(window->presentedFormat),
                      window->presented.data(), pitch, SDL_PIXELFORMAT_ABGR8888, rgba->data(), pitch);
  }
  if (width)
    *width = window->presentedWidth;
  if (height)
    *height = window->presentedHeight;
  return true;
}
