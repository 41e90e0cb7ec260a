#include "video_gl/gl_texture_data.h"

#include <algorithm>
#include <cstring>

uint32_t GfxTex_NextPowerOfTwo(uint32_t value)
{
  if (value <= 1)
    return value;
  if (value > 0x80000000u)
    return 0;
  uint32_t pow2 = 1;
  while (pow2 < value)
    pow2 <<= 1;
  return pow2;
}

uint32_t GfxTex_LevelExtent(uint32_t extent, uint32_t level)
{
  return level >= 32 ? 1u : std::max(1u, extent >> level);
}

size_t GfxTex_LevelBytes(int32_t type, uint32_t width, uint32_t height)
{
  const size_t w = width;
  const size_t h = height;
  const size_t blockArea = ((w + 3) & ~size_t{3}) * ((h + 3) & ~size_t{3});
  switch (type)
  {
  case kTextureTypeR8: return w * h;
  case kTextureTypeRGBA8: return w * h * 4;
  case kTextureTypeBC1: return blockArea / 2;
  case kTextureTypeBC3: return blockArea;
  default: return 0;
  }
}

uint32_t GfxTex_SkippedLevels(uint32_t width, uint32_t height, uint32_t levels, uint32_t maxSize)
{
  if ((width <= maxSize && height <= maxSize) || levels <= 1)
    return 0;
  uint32_t skip = 1;
  while (skip < levels - 1 && (GfxTex_LevelExtent(width, skip) > maxSize || GfxTex_LevelExtent(height, skip) > maxSize))
    ++skip;
  return skip;
}

uint32_t GfxTex_FullChainLength(uint32_t width, uint32_t height)
{
  uint32_t largest = std::max(width, height);
  uint32_t count = 1;
  while (largest > 1)
  {
    largest >>= 1;
    ++count;
  }
  return count;
}

void GfxTex_CoverageToRgba(uint8_t coverage, uint8_t out[4])
{
  const int d = coverage;
  const uint8_t c = static_cast<uint8_t>(std::clamp((d - 245) * 26, 0, 255));
  out[0] = out[1] = out[2] = c;
  out[3] = static_cast<uint8_t>(std::clamp((d - 235) * 13, 0, 255));
}

void GfxTex_PackRows(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, uint32_t bytesPerPixel)
{
  if (width >= pitch)
    return;
  const size_t from = size_t{pitch} * bytesPerPixel, to = size_t{width} * bytesPerPixel;
  // Row 0 stays; each later row moves down to an earlier place, so front to back never
  // overwrites a row not yet moved (memmove: the ranges of neighbouring rows may overlap).
  for (uint32_t y = 1; y < height; ++y)
    std::memmove(pixels + y * to, pixels + y * from, to);
}

void GfxVideo_ResizeImage(uint8_t* dst, uint32_t dstW, uint32_t dstH, const uint8_t* src, uint32_t srcW, uint32_t srcH)
{
  if (!dst || !src || dstW == 0 || dstH == 0 || srcW == 0 || srcH == 0)
    return;
  // The sample position is summed in single precision, step by step, as the uploads always did:
  // the chosen source texel at an exact boundary depends on that rounding.
  const float stepY = 1.0f / static_cast<float>(dstH);
  const float stepX = 1.0f / static_cast<float>(dstW);
  float fy = 0.0f;
  for (uint32_t i = 0; i < dstH; ++i, fy += stepY)
  {
    const uint32_t sy = std::min(static_cast<uint32_t>(static_cast<float>(srcH) * fy), srcH - 1);
    const uint8_t* srcRow = src + static_cast<size_t>(sy) * srcW * 4;
    uint8_t* dstRow = dst + static_cast<size_t>(i) * dstW * 4;
    float fx = 0.0f;
    for (uint32_t j = 0; j < dstW; ++j, fx += stepX)
    {
      const uint32_t sx = std::min(static_cast<uint32_t>(static_cast<float>(srcW) * fx), srcW - 1);
      std::memcpy(dstRow + static_cast<size_t>(j) * 4, srcRow + static_cast<size_t>(sx) * 4, 4);
    }
  }
}
