// The three rasterisers share one traversal: integer vertices, an integer edge function per edge
// stepped by constant increments, and affine weights (no perspective). What differs (clip
// rectangle, depth, alpha test, blending) is chosen once per call through a table of the three
// instantiations.
//
// Beyond the bare traversal, for safety: the bounding box is cut to the target (and the clip
// rectangle) before it is walked; triangles with a non-finite vertex, a vertex further than
// kCoordinateLimit from the origin or an index at or beyond the vertex count are skipped; edge
// values are 64-bit; textures whose level 0 is not RGBA8 are sampled as white.
#include "video_software/soft_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kCoordinateLimit = 1 << 24;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kAlphaTestMin = 128;

struct SVertex
{
  int64_t x, y;
};

bool ToPixel(float v, int64_t& out)
{
  if (!std::isfinite(v) || std::fabs(v) > kCoordinateLimit)
    return false;
  out = static_cast<int64_t>(v + 0.5f);
  return true;
}

// Level 0 of an RGBA8 texture large enough for its stated size, else null (drawn as white).
const uint8_t* SampleableLevel(const SSoftTexture* tex)
{
  if (!tex || tex->kind != 0 || tex->format != 1 || tex->width == 0 || tex->height == 0)
    return nullptr;
  const uint64_t need = static_cast<uint64_t>(tex->width) * tex->height * 4;
  return tex->levels[0].size() >= need ? tex->levels[0].data() : nullptr;
}

struct SPixelInputs
{
  const SSoftTriangles& tris;
  const uint8_t* texels; ///< null: every texel is opaque white
  uint32_t i[3];
};

uint32_t Texel(const SPixelInputs& in, const float w[3])
{
  uint32_t t = kWhite;
  const float* uv = in.tris.uv;
  if (in.texels && uv)
  {
    const SSoftTexture& tex = *in.tris.texture;
    const float u = w[0] * uv[in.i[0] * 2] + w[1] * uv[in.i[1] * 2] + w[2] * uv[in.i[2] * 2];
    const float v = w[0] * uv[in.i[0] * 2 + 1] + w[1] * uv[in.i[1] * 2 + 1] + w[2] * uv[in.i[2] * 2 + 1];
    const float fx = std::clamp(u * static_cast<float>(tex.width) + 0.5f, 0.0f, static_cast<float>(tex.width - 1));
    const float fy = std::clamp(v * static_cast<float>(tex.height) + 0.5f, 0.0f, static_cast<float>(tex.height - 1));
    // NaN weights (never from a checked triangle) would fail both clamps; they read texel 0.
    const size_t col = fx >= 0.0f ? static_cast<size_t>(fx) : 0;
    const size_t row = fy >= 0.0f ? static_cast<size_t>(fy) : 0;
    std::memcpy(&t, in.texels + (row * tex.width + col) * 4, 4);
  }
  const float* c = in.tris.colours;
  if (!c)
    return t;
  uint32_t out = 0;
  for (int ch = 0; ch < 4; ++ch)
  {
    const float value = (w[0] * c[in.i[0] * 4 + ch] + w[1] * c[in.i[1] * 4 + ch] + w[2] * c[in.i[2] * 4 + ch]) * 255.0f;
    const uint32_t k = value > 0.0f ? static_cast<uint32_t>(std::min(value, 255.0f)) : 0;
    out |= ((((t >> (8 * ch)) & 0xFF) * k) >> 8) << (8 * ch);
  }
  return out;
}

// The texel (R, G, B, A word) into the pixel (B, G, R, A bytes) by blend mode.
void Put(uint8_t* p, uint32_t t, int32_t mode)
{
  const uint32_t a = t >> 24;
  const uint32_t src[3] = {(t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF};
  for (int ch = 0; ch < 3; ++ch)
  {
    uint32_t v = src[ch];
    if (mode == kSoftBlendAlpha)
      v = std::min<uint32_t>((p[ch] * (255 - a) + v * a) >> 8, 255);
    else if (mode == kSoftBlendAdditive)
      v = std::min<uint32_t>(p[ch] + v, 255);
    p[ch] = static_cast<uint8_t>(v);
  }
  p[3] = static_cast<uint8_t>(a);
}

struct SBox
{
  int64_t x0, y0, x1, y1; ///< half-open
};

SBox ClipBox(const SVertex v[3], const SSoftTarget& target, const SSoftRasterState& state, ESoftRaster kind)
{
  SBox b{std::min({v[0].x, v[1].x, v[2].x}), std::min({v[0].y, v[1].y, v[2].y}), std::max({v[0].x, v[1].x, v[2].x}),
         std::max({v[0].y, v[1].y, v[2].y})};
  b.x0 = std::max<int64_t>(b.x0, 0);
  b.y0 = std::max<int64_t>(b.y0, 0);
  b.x1 = std::min<int64_t>(b.x1, target.width);
  b.y1 = std::min<int64_t>(b.y1, target.height);
  if (kind != ESoftRaster::Plain && state.hasClip)
  {
    b.x0 = std::max<int64_t>(b.x0, state.clip[0]);
    b.y0 = std::max<int64_t>(b.y0, state.clip[1]);
    b.x1 = std::min<int64_t>(b.x1, state.clip[2]);
    b.y1 = std::min<int64_t>(b.y1, state.clip[3]);
  }
  return b;
}

template<ESoftRaster Kind>
void DrawTriangle(const SSoftTarget& target, const SPixelInputs& in, const SVertex v[3], int64_t area,
                  const SSoftRasterState& state, float* depth)
{
  const SBox box = ClipBox(v, target, state, Kind);
  if (box.x0 >= box.x1 || box.y0 >= box.y1)
    return;
  // e_k = c_k + x * a_k + y * b_k over the edges opposite vertex k.
  const int order[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  int64_t a[3], b[3], rowStart[3];
  for (int k = 0; k < 3; ++k)
  {
    const SVertex& p = v[order[k][0]];
    const SVertex& q = v[order[k][1]];
    a[k] = p.y - q.y;
    b[k] = q.x - p.x;
    rowStart[k] = (p.x * q.y - p.y * q.x) + box.x0 * a[k] + box.y0 * b[k];
  }
  const float invArea = 1.0f / static_cast<float>(area);
  const float* pos = in.tris.positions;
  const size_t stride = static_cast<size_t>(target.width) * 4;
  for (int64_t y = box.y0; y < box.y1; ++y)
  {
    const size_t row = static_cast<size_t>(target.height - 1 - y);
    int64_t e[3] = {rowStart[0], rowStart[1], rowStart[2]};
    for (int64_t x = box.x0; x < box.x1; ++x, e[0] += a[0], e[1] += a[1], e[2] += a[2])
    {
      if ((e[0] | e[1] | e[2]) < 0)
        continue;
      const float w[3] = {static_cast<float>(e[0]) * invArea, static_cast<float>(e[1]) * invArea,
                          static_cast<float>(e[2]) * invArea};
      float* stored = nullptr;
      float before = 0.0f;
      if constexpr (Kind == ESoftRaster::Depth)
      {
        stored = depth + row * target.width + static_cast<size_t>(x);
        const float z = w[0] * pos[in.i[0] * 3 + 2] + w[1] * pos[in.i[1] * 3 + 2] + w[2] * pos[in.i[2] * 3 + 2];
        if (state.depthTest && z > *stored)
          continue;
        before = *stored;
        if (state.depthWrite)
          *stored = z;
      }
      const uint32_t t = Texel(in, w);
      uint8_t* p = target.pixels + row * stride + static_cast<size_t>(x) * 4;
      if constexpr (Kind == ESoftRaster::Plain)
      {
        Put(p, t, 0);
        continue;
      }
      if (state.alphaTest && (t >> 24) < kAlphaTestMin)
      {
        // A discarded pixel leaves the depth it found.
        if (stored)
          *stored = before;
        continue;
      }
      Put(p, t, state.blendMode);
    }
    for (int k = 0; k < 3; ++k)
      rowStart[k] += b[k];
  }
}

template<ESoftRaster Kind>
void DrawAll(const SSoftTarget& target, const SSoftTriangles& tris, const SSoftRasterState& state, float* depth)
{
  SPixelInputs in{tris, SampleableLevel(tris.texture), {}};
  for (uint32_t t = 0; t < tris.triangleCount; ++t)
  {
    SVertex v[3];
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k)
    {
      in.i[k] = tris.indices[static_cast<size_t>(t) * 3 + k];
      ok = in.i[k] < tris.vertexCount && ToPixel(tris.positions[in.i[k] * 3], v[k].x) &&
           ToPixel(tris.positions[in.i[k] * 3 + 1], v[k].y);
    }
    if (!ok)
      continue;
    const int64_t area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (area > 0)
      DrawTriangle<Kind>(target, in, v, area, state, depth);
  }
}

using DrawFn = void (*)(const SSoftTarget&, const SSoftTriangles&, const SSoftRasterState&, float*);
constexpr DrawFn kRasterisers[static_cast<size_t>(ESoftRaster::Count)] = {
    /* Plain    */ DrawAll<ESoftRaster::Plain>,
    /* Blending */ DrawAll<ESoftRaster::Blending>,
    /* Depth    */ DrawAll<ESoftRaster::Depth>,
};
} // namespace

void SoftRaster_Draw(ESoftRaster kind, const SSoftTarget& target, const SSoftTriangles& tris,
                     const SSoftRasterState& state, float* depth)
{
  if (!target.pixels || !tris.indices || !tris.positions || kind >= ESoftRaster::Count)
    return;
  if (kind == ESoftRaster::Depth && !depth)
    return;
  kRasterisers[static_cast<size_t>(kind)](target, tris, state, depth);
}
