// The software renderer's fuzz helpers, over the shared fuzz input reader.
#pragma once

#include "video_gl/fuzz/gl_fuzz_input.h"
#include "video_software/soft_renderer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

/// A device-less back buffer of w x h, as CreateDevice would leave it.
inline void FuzzSoft_OpenSurface(uint32_t w, uint32_t h)
{
  g_soft = SSoftRenderer{};
  g_soft.width = w;
  g_soft.height = h;
  g_soft.backBuffer.assign(size_t{w} * h * 4, 0);
  g_soft.deviceExists = true;
  g_soft.blending = true;
}
