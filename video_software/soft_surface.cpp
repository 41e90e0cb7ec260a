// The surface (back buffer), the frame store, frame drawing and present. The back buffer is kept
// the way a 32-bit bottom-up device-independent bitmap is laid out (blue first, bottom row first),
// and the platform layer turns it the right way up when it shows it.
#include "platform/window.h"
#include "platform/window_surface.h"
#include "video_gl/gl_host.h"
#include "video_software/soft_blit.h"
#include "video_software/soft_raster.h"
#include "video_software/soft_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SSoftRenderer g_soft;

namespace
{
constexpr float kUIReferenceHeight = 480.0f;
// Frame rectangles far outside any surface are held here so the integer arithmetic stays exact.
constexpr float kCoordinateLimit = 1 << 24;

void CreateSurface(uint32_t width, uint32_t height)
{
  std::vector<uint8_t> fresh(static_cast<size_t>(width) * height * 4, 0);
  g_soft.backBuffer.swap(fresh);
  g_soft.width = width;
  g_soft.height = height;
  g_soft.clearPending = true;
}

bool SurfaceSizeOk(int64_t width, int64_t height)
{
  return width > 0 && height > 0 && width <= kSoftMaxSurfaceSide && height <= kSoftMaxSurfaceSide;
}

uint8_t* ScreenRow(uint32_t y)
{
  return g_soft.backBuffer.data() + static_cast<size_t>(g_soft.height - 1 - y) * g_soft.width * 4;
}

void ClearSpan(uint32_t y, uint32_t x0, uint32_t x1)
{
  if (x1 > x0)
    std::memset(ScreenRow(y) + static_cast<size_t>(x0) * 4, 0, static_cast<size_t>(x1 - x0) * 4);
}

// Clears what the frame rectangle (known to lie inside) leaves uncovered.
void ClearMargins(const SSoftRect& r)
{
  const uint32_t bottom = static_cast<uint32_t>(r.y) + r.height;
  const uint32_t right = static_cast<uint32_t>(r.x) + r.width;
  for (uint32_t y = 0; y < g_soft.height; ++y)
  {
    if (y < static_cast<uint32_t>(r.y) || y >= bottom)
    {
      ClearSpan(y, 0, g_soft.width);
      continue;
    }
    ClearSpan(y, 0, static_cast<uint32_t>(r.x));
    ClearSpan(y, right, g_soft.width);
  }
}

// floor(v + 0.5) held to the coordinate limit; NaN becomes 0.
int32_t RoundClamped(float v)
{
  if (std::isnan(v))
    return 0;
  return static_cast<int32_t>(std::floor(std::clamp(v, -kCoordinateLimit, kCoordinateLimit) + 0.5f));
}

// v + 0.5 truncated to unsigned, negative (and NaN) giving 0.
uint32_t SizeClamped(float v)
{
  if (!(v > 0.0f))
    return 0;
  return static_cast<uint32_t>(std::min(v, kCoordinateLimit) + 0.5f);
}

SSoftTarget Target()
{
  return {g_soft.backBuffer.data(), g_soft.width, g_soft.height};
}
} // namespace

bool SoftVideo_CreateDevice()
{
  if (!g_soft.window)
    return false;
  int width = 0;
  int height = 0;
  Plat_GetWindowSize(g_soft.window, &width, &height);
  if (!SurfaceSizeOk(width, height))
  {
    GfxHost_Log(2, "Software video: the window's size %i x %i cannot be drawn\n", width, height);
    return false;
  }
  g_soft.blending = true;
  CreateSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  g_soft.deviceExists = true;
  return true;
}

void SoftVideo_DestroyDevice()
{
  // Nothing the machine handed over may outlive the device (the library may be unloaded next).
  SoftVideo_SetImageInputs(nullptr, nullptr, false);
  g_soft.backBuffer = {};
  g_soft.frame = {};
  g_soft.frameWidth = 0;
  g_soft.frameHeight = 0;
  g_soft.depth = {};
  g_soft.depthWidth = 0;
  g_soft.depthHeight = 0;
  g_soft.deviceExists = false;
}

void SoftVideo_SetViewport(int32_t width, int32_t height)
{
  if (!SurfaceSizeOk(width, height))
  {
    if (!g_soft.viewportRefusalLogged)
      GfxHost_Log(1, "Software video: viewport %i x %i refused, keeping %u x %u\n", width, height, g_soft.width,
                  g_soft.height);
    g_soft.viewportRefusalLogged = true;
    return;
  }
  if (!g_soft.deviceExists)
  {
    g_soft.width = static_cast<uint32_t>(width);
    g_soft.height = static_cast<uint32_t>(height);
    return;
  }
  CreateSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

void SoftVideo_UploadFrame(const uint8_t* rgba, uint32_t width, uint32_t height)
{
  const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
  if (!g_soft.deviceExists || !rgba || bytes > kSoftMaxFrameBytes)
  {
    if (g_soft.deviceExists && rgba)
      GfxHost_Log(1, "Software video: frame of %u x %u refused\n", width, height);
    return;
  }
  g_soft.frameWidth = width;
  g_soft.frameHeight = height;
  g_soft.framePresent = 1;
  // The store only grows, so a steady frame size never reallocates.
  if (bytes > g_soft.frame.size())
    g_soft.frame.assign(bytes, 0);
  std::memcpy(g_soft.frame.data(), rgba, bytes);
}

void SoftVideo_BeginFrame(float uiScaleFactor)
{
  g_soft.clearPending = true;
  g_soft.uiScale = g_soft.height != 0 ? static_cast<float>(g_soft.height) / kUIReferenceHeight * uiScaleFactor : 1.0f;
}

void SoftVideo_DrawFrame(const float rect[4])
{
  if (!g_soft.deviceExists || !rect)
    return;
  SSoftRect r;
  r.x = RoundClamped(rect[0]);
  r.y = RoundClamped(rect[1]);
  r.width = SizeClamped(rect[2]);
  r.height = SizeClamped(rect[3]);
  const bool outside = r.x < 0 || r.y < 0 || static_cast<int64_t>(r.x) + r.width > g_soft.width ||
                       static_cast<int64_t>(r.y) + r.height > g_soft.height;
  if (g_soft.clearPending && g_soft.frameWidth != 0 && g_soft.frameHeight != 0)
  {
    if (outside)
      std::fill(g_soft.backBuffer.begin(), g_soft.backBuffer.end(), 0);
    else
      ClearMargins(r);
    g_soft.clearPending = false;
  }
  const bool batchesDrawn = SoftRaster_DrawBatches(r.x, r.y, rect[2], rect[3]);
  if (!g_soft.framePresent)
    return;
  const SSoftSource frame{g_soft.frame.data(), g_soft.frameWidth, g_soft.frameHeight,
                          static_cast<size_t>(g_soft.frameWidth) * 4};
  // Where batches were drawn, the frame's alpha decides where they show through.
  const ESoftBlit member = batchesDrawn ? ESoftBlit::AlphaBlend : outside ? ESoftBlit::ClippedCopy : ESoftBlit::Copy;
  SoftBlit(member, Target(), r, frame);
}

void SoftVideo_BeginUIPass(const SGfxTextureHandle* const* pages, int32_t pageCount)
{
  g_soft.pages = pages;
  g_soft.pageCount = pages ? std::max(pageCount, 0) : 0;
  if (!g_soft.deviceExists || !g_soft.clearPending)
    return;
  std::fill(g_soft.backBuffer.begin(), g_soft.backBuffer.end(), 0);
  g_soft.clearPending = false;
}

void SoftVideo_Present()
{
  if (!g_soft.deviceExists || !g_soft.window)
    return;
  Plat_PresentPixels(g_soft.window, g_soft.backBuffer.data(), static_cast<int>(g_soft.width),
                     static_cast<int>(g_soft.height), static_cast<size_t>(g_soft.width) * 4, PlatPixels_Bgra8, true);
}
