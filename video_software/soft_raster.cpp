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

// Four floats or ints handled together; each lane is the same IEEE operation the scalar code
// would do, so the results match it bit for bit.
typedef float V4 __attribute__((vector_size(16)));
typedef int32_t V4i __attribute__((vector_size(16)));

// One triangle's vertex attributes and texture, copied out of the caller's arrays so the per-pixel
// work reads locals (pixel stores through a byte pointer would otherwise make the compiler reload
// every attribute at every pixel), laid out per vertex as u, v, z and r, g, b, a.
struct STriangleInputs
{
  bool textured;
  bool coloured;
  const uint8_t* texels;
  size_t texWidth;
  float texW, texH, texMaxX, texMaxY;
  V4 uvz[3];
  V4 rgba[3];
};

STriangleInputs GatherInputs(const SPixelInputs& in)
{
  STriangleInputs t{};
  const float* uv = in.tris.uv;
  t.textured = in.texels && uv;
  t.coloured = in.tris.colours != nullptr;
  t.texels = in.texels;
  if (t.textured)
  {
    const SSoftTexture& tex = *in.tris.texture;
    t.texWidth = tex.width;
    t.texW = static_cast<float>(tex.width);
    t.texH = static_cast<float>(tex.height);
    t.texMaxX = static_cast<float>(tex.width - 1);
    t.texMaxY = static_cast<float>(tex.height - 1);
  }
  for (int k = 0; k < 3; ++k)
  {
    const size_t i = in.i[k];
    t.uvz[k] = V4{t.textured ? uv[i * 2] : 0.0f, t.textured ? uv[i * 2 + 1] : 0.0f, in.tris.positions[i * 3 + 2], 0.0f};
    if (t.coloured)
    {
      const float* c = in.tris.colours + i * 4;
      t.rgba[k] = V4{c[0], c[1], c[2], c[3]};
    }
  }
  return t;
}

// The sums keep the order w0 + w1 + w2 so every pixel matches the straightforward evaluation.
inline V4 Interpolate(const float w[3], const V4 a[3])
{
  return w[0] * a[0] + w[1] * a[1] + w[2] * a[2];
}

inline uint32_t Texel(const STriangleInputs& in, const V4& uvz, const float w[3])
{
  uint32_t t = kWhite;
  if (in.textured)
  {
    const float fx = std::clamp(uvz[0] * in.texW + 0.5f, 0.0f, in.texMaxX);
    const float fy = std::clamp(uvz[1] * in.texH + 0.5f, 0.0f, in.texMaxY);
    // NaN weights (never from a checked triangle) would fail both clamps; they read texel 0.
    // Both lie in [0, size - 1] here; the signed conversion is one instruction, the unsigned one
    // a branch.
    const size_t col = fx >= 0.0f ? static_cast<size_t>(static_cast<int64_t>(fx)) : 0;
    const size_t row = fy >= 0.0f ? static_cast<size_t>(static_cast<int64_t>(fy)) : 0;
    std::memcpy(&t, in.texels + (row * in.texWidth + col) * 4, 4);
  }
  if (!in.coloured)
    return t;
  // Each channel: clamp(colour x 255) to 0..255, NaN to 0, then texel x that >> 8.
  const V4 value = Interpolate(w, in.rgba) * 255.0f;
  const V4 capped = value > 255.0f ? V4{255.0f, 255.0f, 255.0f, 255.0f} : value;
  const V4i k = __builtin_convertvector(capped, V4i) & (value > 0.0f);
  const V4i texel = V4i{static_cast<int32_t>(t & 0xFF), static_cast<int32_t>((t >> 8) & 0xFF),
                        static_cast<int32_t>((t >> 16) & 0xFF), static_cast<int32_t>(t >> 24)};
  const V4i tinted = (texel * k) >> 8;
  return static_cast<uint32_t>(tinted[0]) | static_cast<uint32_t>(tinted[1]) << 8 |
         static_cast<uint32_t>(tinted[2]) << 16 | static_cast<uint32_t>(tinted[3]) << 24;
}

// The texel (R, G, B, A word) into the pixel (B, G, R, A bytes) by blend mode (any mode but alpha
// and additive replaces); the mode is a template argument so the pixel loop carries no branch on it.
template<int32_t Mode>
inline void Put(uint8_t* p, uint32_t t)
{
  if constexpr (Mode != kSoftBlendAlpha && Mode != kSoftBlendAdditive)
  {
    // Replacing: red and blue trade places and the word is stored whole.
    const uint32_t bgra = SoftTexelToPixel(t);
    std::memcpy(p, &bgra, 4);
    return;
  }
  const uint32_t a = t >> 24;
  const uint32_t src[3] = {(t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF};
#pragma GCC unroll 3
  for (int ch = 0; ch < 3; ++ch)
  {
    uint32_t v = src[ch];
    if constexpr (Mode == kSoftBlendAlpha)
      v = std::min<uint32_t>((p[ch] * (255 - a) + v * a) >> 8, 255);
    else if constexpr (Mode == kSoftBlendAdditive)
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

// Floor division for a positive divisor.
inline int64_t FloorDiv(int64_t n, int64_t d)
{
  const int64_t q = n / d;
  return q * d > n ? q - 1 : q;
}

// Cuts [x0, x1) (offsets from the box's left edge) to where e + x * a >= 0 holds.
inline void CutSpan(int64_t e, int64_t a, int64_t& x0, int64_t& x1)
{
  if (a > 0)
    x0 = std::max(x0, -FloorDiv(e, a)); // first x with x * a >= -e
  else if (a < 0)
    x1 = std::min(x1, FloorDiv(e, -a) + 1); // past the last x with x * -a <= e
  else if (e < 0)
    x1 = x0;
}

template<ESoftRaster Kind, int32_t Mode>
void DrawTriangle(const SSoftTarget& target, const SPixelInputs& pixelInputs, const SVertex v[3], int64_t area,
                  const SSoftRasterState& state, float* depth)
{
  const SBox box = ClipBox(v, target, state, Kind);
  if (box.x0 >= box.x1 || box.y0 >= box.y1)
    return;
  const STriangleInputs in = GatherInputs(pixelInputs);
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
  const size_t stride = static_cast<size_t>(target.width) * 4;
  const bool alphaTest = state.alphaTest;
  const bool depthTest = state.depthTest;
  const bool depthWrite = state.depthWrite;
  for (int64_t y = box.y0; y < box.y1; ++y)
  {
    // The columns where all three edge values are non-negative, found exactly in integers, so
    // the loop below visits only covered pixels.
    int64_t first = 0;
    int64_t end = box.x1 - box.x0;
    for (int k = 0; k < 3; ++k)
      CutSpan(rowStart[k], a[k], first, end);
    const size_t row = static_cast<size_t>(target.height - 1 - y);
    int64_t e[3] = {rowStart[0] + first * a[0], rowStart[1] + first * a[1], rowStart[2] + first * a[2]};
    uint8_t* p = target.pixels + row * stride + static_cast<size_t>(box.x0 + first) * 4;
    float* stored = Kind == ESoftRaster::Depth ? depth + row * target.width + static_cast<size_t>(box.x0 + first) : nullptr;
    for (int64_t x = first; x < end; ++x, e[0] += a[0], e[1] += a[1], e[2] += a[2], p += 4)
    {
      const float w[3] = {static_cast<float>(e[0]) * invArea, static_cast<float>(e[1]) * invArea,
                          static_cast<float>(e[2]) * invArea};
      const V4 uvz = Interpolate(w, in.uvz);
      const float z = uvz[2];
      if constexpr (Kind == ESoftRaster::Depth)
      {
        if (depthTest && z > stored[x - first])
          continue;
      }
      const uint32_t t = Texel(in, uvz, w);
      if constexpr (Kind == ESoftRaster::Plain)
      {
        Put<0>(p, t);
        continue;
      }
      // A discarded pixel leaves the depth it found.
      if (alphaTest && (t >> 24) < kAlphaTestMin)
        continue;
      if constexpr (Kind == ESoftRaster::Depth)
      {
        if (depthWrite)
          stored[x - first] = z;
      }
      Put<Mode>(p, t);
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
    if (area <= 0)
      continue;
    if (Kind != ESoftRaster::Plain && state.blendMode == kSoftBlendAlpha)
      DrawTriangle<Kind, kSoftBlendAlpha>(target, in, v, area, state, depth);
    else if (Kind != ESoftRaster::Plain && state.blendMode == kSoftBlendAdditive)
      DrawTriangle<Kind, kSoftBlendAdditive>(target, in, v, area, state, depth);
    else
      DrawTriangle<Kind, 0>(target, in, v, area, state, depth);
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
