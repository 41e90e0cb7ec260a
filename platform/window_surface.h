// Showing a picture made on the CPU in a window, for renderers that draw without a graphics API.
// Main thread only, like the window it presents to.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>

struct SPlatWindow;

/// Byte order of one 32-bit pixel in memory.
enum EPlatPixelFormat : uint32_t
{
  PlatPixels_Bgra8 = 0, ///< blue, green, red, alpha
  PlatPixels_Rgba8 = 1, ///< red, green, blue, alpha
};

/// Copies a width x height picture into the window's client area at (0, 0) and shows it. `stride`
/// is the distance in bytes between the starts of two stored rows; `bottomUp` says the first
/// stored row is the bottom one. Parts outside the client area are cut off; alpha is not shown.
/// False (nothing shown) for a window that is not live, a bad size, stride or format, or when
/// the window has no surface to draw into.
ZORV_PLAT_API bool Plat_PresentPixels(SPlatWindow* window, const void* pixels, int width, int height, size_t stride,
                                      uint32_t format, bool bottomUp);
