// The scaled rectangle blitters: a source of RGBA texels stepped in 16.16 fixed point over a
// destination rectangle of the back buffer (bytes blue, green, red, alpha; rows bottom-up).
#pragma once

#include <cstddef>
#include <cstdint>

/// A back buffer: width x height pixels of 4 bytes, screen row y stored at row height - 1 - y.
struct SSoftTarget
{
  uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
};

/// RGBA8 texels (red first), `stride` bytes from one row start to the next.
struct SSoftSource
{
  const uint8_t* texels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
};

/// Destination rectangle in screen pixels (top-left origin); may reach outside the target.
struct SSoftRect
{
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

enum class ESoftBlit : uint8_t
{
  Copy,          ///< write the texel; the caller guarantees the rectangle lies inside
  ClippedCopy,   ///< write the texel
  AlphaBlend,    ///< blend the texel
  TintBlend,     ///< tint by `colour`, then blend
  GradientBlend, ///< tint by the row's colour between `first` and `second`, then blend
  GradientCopy,  ///< the same, then write
  SolidFill,     ///< write the white texel tinted by `colour` (the source is not read)
  Count
};

/// What tints the texels: a packed colour (red in the lowest byte) or two float colours.
struct SSoftPaint
{
  uint32_t colour = 0xFFFFFFFFu;
  float first[4] = {1, 1, 1, 1};
  float second[4] = {1, 1, 1, 1};
};

void SoftBlit(ESoftBlit member, const SSoftTarget& target, const SSoftRect& rect, const SSoftSource& source,
              const SSoftPaint& paint = {});

/// clamp(component x 255, 0, 255) per channel, red in the lowest byte; NaN packs to 0.
uint32_t SoftPackColour(const float rgba[4]);

/// A texel word (red in the lowest byte) as the pixel word (blue in the lowest byte): red and
/// blue trade places.
inline uint32_t SoftTexelToPixel(uint32_t texel)
{
  return (texel & 0xFF00FF00u) | ((texel >> 16) & 0xFFu) | ((texel & 0xFFu) << 16);
}

/// (texel x colour) >> 8 on each of the four channels of two packed colours.
uint32_t SoftTint(uint32_t texel, uint32_t colour);
