// The UI slots. The software renderer does less than the GL one here: polylines are plain strokes
// (no joins, caps, colour split, sharpness or fade), sprites are always blended, and textures are
// drawn with nearest sampling from one mip level chosen by the linear size ratio.
//
// Beyond the slot contract, for safety: coordinates that are not finite draw nothing and the
// others are held within kCoordinateLimit before they become integers; a sprite's source
// rectangle is cut to its level; sprite pages outside the page table, or null, skip the record;
// textures whose levels are not RGBA8 are drawn as white.
#include "video_software/soft_ui.h"

#include "video_software/soft_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kCoordinateLimit = 1 << 24;
constexpr float kSpriteMarginUnits = 20.0f;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr float kWhiteColour[4] = {1, 1, 1, 1};
// Polyline segments this close to an axis are filled as rectangles.
constexpr float kAxisAligned = 0.9999f;
constexpr float kCoincident = 0.001f;

// The built-in 4 x 4 opaque white texture.
constexpr uint8_t kWhiteTexels[4 * 4 * 4] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, //
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, //
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, //
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
constexpr SSoftSource kWhiteSource{kWhiteTexels, 4, 4, 16};

SSoftTarget Target()
{
  return {g_soft.backBuffer.data(), g_soft.width, g_soft.height};
}

bool Finite(std::initializer_list<float> values)
{
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

float Held(float v)
{
  return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

// Truncation toward zero of a finite value held to the limit.
int32_t Trunc(float v)
{
  return static_cast<int32_t>(Held(v));
}

// (unsigned)(v) for a value that may be negative or huge: 0 below zero, held above.
uint32_t TruncUnsigned(float v)
{
  return v > 0.0f ? static_cast<uint32_t>(std::min(v, kCoordinateLimit)) : 0;
}

// Level `level` of an RGBA8 texture as a blitter source, or nothing when it does not hold the
// texels its size needs.
bool LevelSource(const SSoftTexture* tex, uint32_t level, SSoftSource& out)
{
  if (!tex || tex->kind != 0 || !tex->valid || tex->format != kTextureTypeRGBA8 || level >= tex->levelCount ||
      level >= kSoftMaxLevels)
    return false;
  const uint32_t lw = std::max(tex->width >> level, 1u);
  const uint32_t lh = std::max(tex->height >> level, 1u);
  if (tex->levels[level].size() < static_cast<size_t>(lw) * lh * 4)
    return false;
  out = {tex->levels[level].data(), lw, lh, static_cast<size_t>(lw) * 4};
  return true;
}

const SSoftTexture* PageOf(int32_t index)
{
  // The host's table holds the button atlas right after the font pages.
  if (!g_soft.pages || index < 0 || index > g_soft.pageCount)
    return nullptr;
  return g_soft.pages[index];
}

void DrawSprite(const SDrawChar& c, float s)
{
  if (!Finite({c.x, c.y, c.w, c.h, c.u0, c.v0, c.u1, c.v1}))
    return;
  const SSoftTexture* tex = PageOf(c.textureIndex);
  if (!tex)
    return;
  const float m = kSpriteMarginUnits * s;
  const float left = Held(c.x * s), top = Held(c.y * s);
  const float right = Held((c.x + c.w) * s), bottom = Held((c.y + c.h) * s);
  const float W = static_cast<float>(g_soft.width), H = static_cast<float>(g_soft.height);
  if (!(right >= -m && bottom >= -m && left <= W + m && top <= H + m))
    return;
  const int32_t dw = Trunc(right - left + 0.5f);
  const int32_t dh = Trunc(bottom - top + 0.5f);
  if (dw < 1 || dh < 1)
    return;
  // The level follows the linear size ratio, two levels finer than it.
  const uint32_t ratio =
      TruncUnsigned(static_cast<float>(tex->width) * (c.u1 - c.u0) + 0.5f) / static_cast<uint32_t>(dw);
  const uint32_t level = ratio <= 2 ? 0 : std::min(ratio, tex->levelCount + 1) - 2;
  SSoftSource src;
  if (!LevelSource(tex, level, src))
    src = kWhiteSource;
  else
  {
    const uint32_t sx = static_cast<uint32_t>(
        std::clamp(Trunc(static_cast<float>(src.width) * c.u0 + 0.5f), 0, static_cast<int32_t>(src.width) - 1));
    const uint32_t sy = static_cast<uint32_t>(
        std::clamp(Trunc(static_cast<float>(src.height) * c.v0 + 0.5f), 0, static_cast<int32_t>(src.height) - 1));
    const uint32_t sw = TruncUnsigned(static_cast<float>(src.width) * (c.u1 - c.u0) + 0.5f);
    const uint32_t sh = TruncUnsigned((c.v1 - c.v0) * static_cast<float>(src.height) + 0.5f);
    src.texels += static_cast<size_t>(sy) * src.stride + static_cast<size_t>(sx) * 4;
    src.width = std::min(sw, src.width - sx);
    src.height = std::min(sh, src.height - sy);
  }
  const SSoftRect rect{Trunc(left + 0.5f), Trunc(top + 0.5f), static_cast<uint32_t>(dw), static_cast<uint32_t>(dh)};
  const float colour[4] = {c.r, c.g, c.b, c.a};
  SSoftPaint paint;
  paint.colour = SoftPackColour(colour);
  SoftBlit(paint.colour == kOpaqueWhite ? ESoftBlit::AlphaBlend : ESoftBlit::TintBlend, Target(), rect, src, paint);
}

SSoftSource QuadSource(const SSoftTexture* tex, int32_t width)
{
  SSoftSource src;
  if (!tex || tex->levelCount == 0)
    return kWhiteSource;
  const uint32_t level = std::min(tex->width / static_cast<uint32_t>(width), tex->levelCount - 1);
  return LevelSource(tex, level, src) ? src : kWhiteSource;
}

void DrawSegment(float px, float py, float pz, float qx, float qy, float qz, float w, uint32_t c, const float* colour)
{
  float dx = qx - px, dy = qy - py;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len < kCoincident)
    return;
  dx /= len;
  dy /= len;
  const float nx = -dy * w * 0.5f, ny = dx * w * 0.5f; // half the normal
  if (std::fabs(dx) >= kAxisAligned || std::fabs(dy) >= kAxisAligned)
  {
    const float xs[4] = {px - nx, px + nx, qx - nx, qx + nx};
    const float ys[4] = {py - ny, py + ny, qy - ny, qy + ny};
    const int32_t x0 = Trunc(*std::min_element(xs, xs + 4) + 0.5f), x1 = Trunc(*std::max_element(xs, xs + 4) + 0.5f);
    const int32_t y0 = Trunc(*std::min_element(ys, ys + 4) + 0.5f), y1 = Trunc(*std::max_element(ys, ys + 4) + 0.5f);
    if (x1 <= x0 || y1 <= y0)
      return;
    SSoftPaint paint;
    paint.colour = c;
    const SSoftRect rect{x0, y0, static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)};
    SoftBlit((c >> 24) == 255 ? ESoftBlit::SolidFill : ESoftBlit::TintBlend, Target(), rect, kWhiteSource, paint);
    return;
  }
  const float positions[12] = {px - nx, py - ny, pz, px + nx, py + ny, pz, qx - nx, qy - ny, qz, qx + nx, qy + ny, qz};
  float colours[16];
  for (int v = 0; v < 4; ++v)
    std::memcpy(colours + v * 4, colour, sizeof(float) * 4);
  static constexpr uint16_t kIndices[6] = {0, 2, 3, 0, 3, 1}; // (A, C, D) and (A, D, B)
  SSoftTriangles tris;
  tris.triangleCount = 2;
  tris.indices = kIndices;
  tris.vertexCount = 4;
  tris.positions = positions;
  tris.colours = colours;
  SSoftRasterState state;
  state.blendMode = kSoftBlendAlpha;
  SoftRaster_Draw((c >> 24) == 255 ? ESoftRaster::Plain : ESoftRaster::Blending, Target(), tris, state);
}
} // namespace

void SoftUI_DrawSpriteList(const SDrawChar* items, uint32_t count)
{
  if (!g_soft.deviceExists || !g_soft.pages || !items)
    return;
  for (uint32_t i = 0; i < count; ++i)
    DrawSprite(items[i], g_soft.uiScale);
}

void SoftUI_DrawQuad(const SGfxTextureHandle* texture, const float* colour, const float* colour2, float x, float y,
                     float w, float h)
{
  const float s = g_soft.uiScale;
  if (!g_soft.deviceExists || !Finite({x, y, w, h, s}))
    return;
  const int32_t left = Trunc(x * s + 0.5f), top = Trunc(y * s + 0.5f);
  const int32_t right = Trunc((x + w) * s + 0.5f), bottom = Trunc((y + h) * s + 0.5f);
  if (right < 0 || bottom < 0 || left >= static_cast<int64_t>(g_soft.width) ||
      top >= static_cast<int64_t>(g_soft.height) || left >= right || top >= bottom)
    return;
  const SSoftSource src = QuadSource(texture, right - left);
  const SSoftRect rect{left, top, static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)};
  const float* first = colour ? colour : kWhiteColour;
  SSoftPaint paint;
  const bool firstWhite = SoftPackColour(first) == kOpaqueWhite;
  const bool gradient = !firstWhite || (colour2 && std::memcmp(colour2, first, sizeof(float) * 4) != 0);
  if (!gradient)
  {
    const bool copy = !texture || !g_soft.blending;
    SoftBlit(copy ? ESoftBlit::ClippedCopy : ESoftBlit::AlphaBlend, Target(), rect, src, paint);
    return;
  }
  std::memcpy(paint.first, first, sizeof(paint.first));
  std::memcpy(paint.second, colour2 ? colour2 : first, sizeof(paint.second));
  SoftBlit(g_soft.blending ? ESoftBlit::GradientBlend : ESoftBlit::GradientCopy, Target(), rect, src, paint);
}

void SoftUI_DrawPolyline(const float (*points)[3], uint32_t count, const float* colour, float width)
{
  const float s = g_soft.uiScale;
  if (!g_soft.deviceExists || !points || count < 2 || !Finite({width, s}) || Trunc(width * s + 0.5f) <= 0)
    return;
  const float w = Held(width * s);
  float rgba[4];
  std::memcpy(rgba, colour ? colour : kWhiteColour, sizeof(rgba));
  uint32_t c = SoftPackColour(rgba);
  if (!g_soft.blending)
  {
    c |= 0xFF000000u;
    rgba[3] = 1.0f;
  }
  if (!Finite({points[0][0], points[0][1], points[0][2]}))
    return;
  float px = std::floor(Held(points[0][0] * s)), py = std::floor(Held(points[0][1] * s)), pz = points[0][2] * s;
  for (uint32_t i = 1; i < count; ++i)
  {
    if (!Finite({points[i][0], points[i][1], points[i][2]}))
      return;
    const float qx = std::floor(Held(points[i][0] * s)), qy = std::floor(Held(points[i][1] * s));
    const float qz = points[i][2] * s;
    const float dx = qx - px, dy = qy - py;
    if (std::sqrt(dx * dx + dy * dy) < kCoincident)
      continue; // passed over: the next segment still starts at P
    DrawSegment(px, py, pz, qx, qy, qz, w, c, rgba);
    px = qx;
    py = qy;
    pz = qz;
  }
}

void SoftUI_DrawTriangles(const SGfxTextureHandle* texture, uint32_t triangleCount, const uint16_t* indices,
                          uint32_t vertexCount, const float* positions, const float* uv, const float* colours)
{
  if (!g_soft.deviceExists)
    return;
  SSoftTriangles tris{texture, triangleCount, indices, vertexCount, positions, uv, colours};
  SoftRaster_Draw(ESoftRaster::Plain, Target(), tris, SSoftRasterState{});
}
