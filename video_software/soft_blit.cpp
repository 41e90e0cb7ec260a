// The blitter family. Every member steps the source the same way: a destination column k reads
// source column (k * sx) >> 16 with sx = source width * 65536 / destination width + 1 (rows
// likewise), counted from the rectangle's own left and top edge, so a rectangle that starts left
// of or above the surface is cut, not shifted. The accumulators are 64-bit and clamped to the last
// texel, so sources wider than 65,535 texels and very large scales stay inside the source.
#include "video_software/soft_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint64_t kOne = 1ull << 16;

struct SStepper
{
  uint64_t step;
  uint64_t last; ///< the clamped position of the last texel, in 16.16
};

SStepper MakeStepper(uint32_t sourceSize, uint32_t destSize, ESoftBlit member)
{
  // The solid fill reads no texel; its nominal 4 x 4 source keeps the stepping uniform.
  const uint64_t size = member == ESoftBlit::SolidFill ? 4 : sourceSize;
  return {size * kOne / destSize + 1, (size - 1) * kOne};
}

// Position after `count` steps, saturated at the last texel (the product may not fit 64 bits).
uint64_t Advance(const SStepper& s, uint64_t count)
{
  const unsigned __int128 pos = static_cast<unsigned __int128>(s.step) * count;
  return pos > s.last ? s.last : static_cast<uint64_t>(pos);
}

inline uint8_t Mix(uint8_t pixel, uint8_t texel, uint32_t a)
{
  return static_cast<uint8_t>((pixel * (255 - a) + texel * a) >> 8);
}

// One texel (R, G, B, A as a packed word) into one pixel (B, G, R, A bytes).
// Red and blue trade places; one word store rather than four byte stores.
inline void Write(uint8_t* p, uint32_t t)
{
  const uint32_t bgra = SoftTexelToPixel(t);
  std::memcpy(p, &bgra, 4);
}

inline void Blend(uint8_t* p, uint32_t t)
{
  const uint32_t a = t >> 24;
  if (a == 255)
  {
    Write(p, t);
    return;
  }
  if (a != 0)
  {
    p[0] = Mix(p[0], static_cast<uint8_t>(t >> 16), a);
    p[1] = Mix(p[1], static_cast<uint8_t>(t >> 8), a);
    p[2] = Mix(p[2], static_cast<uint8_t>(t), a);
  }
  p[3] = static_cast<uint8_t>(a);
}

inline uint32_t Load(const uint8_t* texel)
{
  uint32_t t;
  std::memcpy(&t, texel, 4);
  return t;
}

uint32_t RowColour(const SSoftPaint& paint, uint32_t row, uint32_t height)
{
  const float t = std::clamp(static_cast<float>(row) / static_cast<float>(height), 0.0f, 1.0f);
  float c[4];
  for (int i = 0; i < 4; ++i)
    c[i] = paint.first[i] + (paint.second[i] - paint.first[i]) * t;
  return SoftPackColour(c);
}

// (texel x colour) >> 8 on each channel; inline here because the tinting members call it per pixel.
inline uint32_t Tint(uint32_t texel, uint32_t colour)
{
  uint32_t out = 0;
#pragma GCC unroll 4
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((texel >> shift) & 0xFF) * ((colour >> shift) & 0xFF)) >> 8) << shift;
  return out;
}

// Per-pixel operations, one per member; `colour` is the row's tint where the member has one.
struct SCopyOp
{
  static void Apply(uint8_t* p, uint32_t t, uint32_t) { Write(p, t); }
};
struct SBlendOp
{
  static void Apply(uint8_t* p, uint32_t t, uint32_t) { Blend(p, t); }
};
struct STintBlendOp
{
  static void Apply(uint8_t* p, uint32_t t, uint32_t c) { Blend(p, Tint(t, c)); }
};
struct STintCopyOp
{
  static void Apply(uint8_t* p, uint32_t t, uint32_t c) { Write(p, Tint(t, c)); }
};

template<typename Op>
void BlitRows(const SSoftTarget& target, const SSoftRect& rect, const SSoftSource& source, ESoftBlit member,
              const SSoftPaint& paint)
{
  const SStepper cols = MakeStepper(source.width, rect.width, member);
  const SStepper rows = MakeStepper(source.height, rect.height, member);
  const bool gradient = member == ESoftBlit::GradientBlend || member == ESoftBlit::GradientCopy;
  const bool solid = member == ESoftBlit::SolidFill;
  static constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
  const int64_t x = rect.x;
  const int64_t y = rect.y;
  const uint64_t skipCols = x < 0 ? static_cast<uint64_t>(-x) : 0;
  const uint64_t endCol = static_cast<uint64_t>(std::min<int64_t>(x + rect.width, target.width) - x);
  const uint64_t firstRow = y < 0 ? static_cast<uint64_t>(-y) : 0;
  const uint64_t endRow = static_cast<uint64_t>(std::min<int64_t>(y + rect.height, target.height) - y);
  const size_t stride = static_cast<size_t>(target.width) * 4;
  const uint32_t flat = paint.colour;
  for (uint64_t r = firstRow; r < endRow; ++r)
  {
    const uint64_t screenRow = static_cast<uint64_t>(y + static_cast<int64_t>(r));
    uint8_t* out = target.pixels + (target.height - 1 - screenRow) * stride + (x + skipCols) * 4;
    const uint8_t* srcRow = solid ? nullptr : source.texels + (Advance(rows, r) >> 16) * source.stride;
    const uint32_t colour = gradient ? RowColour(paint, static_cast<uint32_t>(r), rect.height) : flat;
    uint64_t pos = Advance(cols, skipCols);
    for (uint64_t k = skipCols; k < endCol; ++k, out += 4)
    {
      Op::Apply(out, Load(solid ? kWhite : srcRow + (pos >> 16) * 4), colour);
      pos = std::min(pos + cols.step, cols.last);
    }
  }
}

using BlitFn = void (*)(const SSoftTarget&, const SSoftRect&, const SSoftSource&, ESoftBlit, const SSoftPaint&);

constexpr BlitFn kBlitters[static_cast<size_t>(ESoftBlit::Count)] = {
    /* Copy          */ BlitRows<SCopyOp>,
    /* ClippedCopy   */ BlitRows<SCopyOp>,
    /* AlphaBlend    */ BlitRows<SBlendOp>,
    /* TintBlend     */ BlitRows<STintBlendOp>,
    /* GradientBlend */ BlitRows<STintBlendOp>,
    /* GradientCopy  */ BlitRows<STintCopyOp>,
    /* SolidFill     */ BlitRows<STintCopyOp>,
};
} // namespace

uint32_t SoftPackColour(const float rgba[4])
{
  uint32_t packed = 0;
  for (int i = 0; i < 4; ++i)
  {
    const float v = rgba[i] * 255.0f;
    const uint32_t byte = v > 0.0f ? static_cast<uint32_t>(std::min(v, 255.0f)) : 0; // NaN fails v > 0
    packed |= byte << (8 * i);
  }
  return packed;
}

uint32_t SoftTint(uint32_t texel, uint32_t colour)
{
  return Tint(texel, colour);
}

void SoftBlit(ESoftBlit member, const SSoftTarget& target, const SSoftRect& rect, const SSoftSource& source,
              const SSoftPaint& paint)
{
  if (!target.pixels || rect.width == 0 || rect.height == 0 || member >= ESoftBlit::Count)
    return;
  if (member != ESoftBlit::SolidFill && (!source.texels || source.width == 0 || source.height == 0))
    return;
  if (rect.x >= static_cast<int64_t>(target.width) || rect.y >= static_cast<int64_t>(target.height))
    return;
  // Entirely left of or above the surface: no column or row to visit.
  if (static_cast<int64_t>(rect.x) + rect.width <= 0 || static_cast<int64_t>(rect.y) + rect.height <= 0)
    return;
  kBlitters[static_cast<size_t>(member)](target, rect, source, member, paint);
}
