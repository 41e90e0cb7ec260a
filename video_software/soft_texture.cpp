// Textures (slots 38 and 41) and the machine's image and batch lists (slot 100). Every texture is
// kept as RGBA8 levels, except plain one-byte data, which is stored as given: glyph pages are
// turned into texels here and block-compressed levels are decoded by the host.
#include "video_gl/gl_host.h"
#include "video_gl/gl_texture_data.h"
#include "video_software/soft_renderer.h"

#include <algorithm>
#include <cstring>

namespace
{
/// Textures wider or taller than this are refused (no caller makes them; data that size is a fault).
constexpr uint32_t kMaxTextureSide = 16384;
/// Large full chains keep at most this many levels: the biggest ones are never drawn at this size.
constexpr uint32_t kKeptLevelsOfLargeChains = 10;
constexpr uint32_t kLargeChainSide = 513;

uint32_t RoundUp4(uint32_t v)
{
  return (v + 3) & ~3u;
}

struct SLevelPlan
{
  int32_t inFormat;  ///< the data's format as read
  bool glyph;        ///< one coverage byte per texel, turned into RGBA
  bool compressed;   ///< BC1 or BC3 blocks decoded through the host
  int32_t outFormat; ///< what is stored
  uint32_t width;    ///< level-0 size as read (rounded up to whole blocks when compressed)
  uint32_t height;
  uint32_t skipped; ///< leading levels read past, not stored
};

bool MakePlan(SLevelPlan& plan, int32_t format, uint32_t width, uint32_t height, uint32_t levelCount, uint32_t flags)
{
  if (levelCount == 0 || levelCount > kSoftMaxLevels || width > kMaxTextureSide || height > kMaxTextureSide)
    return false;
  if (format < kTextureTypeR8 || format > kTextureTypeBC3)
    return false;
  plan.inFormat = format;
  plan.glyph = (flags & kTextureFlagCoverage) != 0;
  plan.compressed = !plan.glyph && (format == kTextureTypeBC1 || format == kTextureTypeBC3);
  plan.outFormat = (format == kTextureTypeR8 && !plan.glyph) ? kTextureTypeR8 : kTextureTypeRGBA8;
  plan.width = plan.compressed ? RoundUp4(width) : width;
  plan.height = plan.compressed ? RoundUp4(height) : height;
  const bool large = plan.width >= kLargeChainSide && plan.height >= kLargeChainSide;
  plan.skipped = (large && levelCount > kKeptLevelsOfLargeChains) ? levelCount - kKeptLevelsOfLargeChains : 0;
  return true;
}

size_t InputBytes(const SLevelPlan& plan, uint32_t w, uint32_t h)
{
  return GfxTex_LevelBytes(plan.glyph ? kTextureTypeR8 : plan.inFormat, w, h);
}

// Fills one stored level from its input bytes.
void FillLevel(std::vector<uint8_t>& level, const SLevelPlan& plan, const uint8_t* in, uint32_t w, uint32_t h)
{
  const size_t texels = static_cast<size_t>(w) * h;
  if (plan.glyph)
  {
    for (size_t i = 0; i < texels; ++i)
      SoftTex_GlyphToRgba(in[i], &level[i * 4]);
    return;
  }
  if (!plan.compressed)
  {
    std::memcpy(level.data(), in, level.size());
    return;
  }
  const uint32_t pw = RoundUp4(w);
  const uint32_t ph = RoundUp4(h);
  std::vector<uint8_t> scratch(static_cast<size_t>(pw) * ph * 4);
  // A level the host cannot decode keeps what its array held.
  if (!GfxHost_DecodeBCTexture(scratch.data(), in, plan.inFormat, pw, ph))
    return;
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(&level[static_cast<size_t>(y) * w * 4], &scratch[static_cast<size_t>(y) * pw * 4],
                static_cast<size_t>(w) * 4);
}

void StoreLevels(SSoftTexture& tex, const SLevelPlan& plan, const uint8_t* data, uint32_t levelCount)
{
  const size_t texelBytes = plan.outFormat == kTextureTypeRGBA8 ? 4 : 1;
  for (uint32_t i = 0; i < levelCount; ++i)
  {
    const uint32_t w = GfxTex_LevelExtent(plan.width, i);
    const uint32_t h = GfxTex_LevelExtent(plan.height, i);
    if (i >= plan.skipped)
    {
      const uint32_t slot = i - plan.skipped;
      const size_t bytes = static_cast<size_t>(w) * h * texelBytes;
      if (tex.levels[slot].size() != bytes)
        tex.levels[slot].assign(bytes, 0);
      tex.levelBytes[slot] = static_cast<uint32_t>(bytes);
      FillLevel(tex.levels[slot], plan, data, w, h);
    }
    data += InputBytes(plan, w, h);
  }
  for (uint32_t slot = levelCount - plan.skipped; slot < kSoftMaxLevels; ++slot)
  {
    tex.levels[slot] = {};
    tex.levelBytes[slot] = 0;
  }
}

void ReleaseImages()
{
  for (SSoftImage& image : g_soft.images)
  {
    if (!image.notOwned)
      SoftVideo_DestroyTexture(image.texture);
  }
  g_soft.images.clear();
}

template<typename T> bool RangeOk(const SRange<T>* range)
{
  return range && range->first && range->last > range->first;
}
} // namespace

void SoftTex_GlyphToRgba(uint8_t coverage, uint8_t out[4])
{
  const int c = coverage;
  const uint8_t grey = static_cast<uint8_t>(std::clamp((c - 245) * 26, 0, 255));
  out[0] = out[1] = out[2] = grey;
  out[3] = static_cast<uint8_t>(std::clamp((c - 215) * 13, 0, 255));
}

bool SoftVideo_CreateTexture(SGfxTextureHandle** handle, const void* data, int32_t format, uint32_t width,
                             uint32_t height, uint32_t levelCount, uint32_t flags)
{
  SLevelPlan plan;
  if (!handle || !data || !MakePlan(plan, format, width, height, levelCount, flags))
    return false;
  SSoftTexture* tex = *handle;
  const bool reuse = (flags & kTextureFlagUpdate) && tex && tex->kind == 0 && tex->valid;
  if (!reuse)
  {
    tex = new SSoftTexture;
    tex->kind = 0;
    tex->valid = true;
  }
  StoreLevels(*tex, plan, static_cast<const uint8_t*>(data), levelCount);
  tex->format = plan.outFormat;
  tex->width = GfxTex_LevelExtent(plan.width, plan.skipped);
  tex->height = GfxTex_LevelExtent(plan.height, plan.skipped);
  tex->levelCount = levelCount - plan.skipped;
  *handle = tex;
  return true;
}

void SoftVideo_DestroyTexture(SGfxTextureHandle* handle)
{
  if (handle && handle->kind == 0)
    delete handle;
}

void SoftVideo_SetImageInputs(const SMachineDrawBatchRange* batches, const SMachineImageInputRange* inputs,
                              bool scissorToTarget)
{
  ReleaseImages();
  g_soft.batches.clear();
  g_soft.scissorToTarget = scissorToTarget;
  if (RangeOk(batches))
    g_soft.batches.assign(batches->first, batches->last);
  if (!RangeOk(inputs))
    return;
  for (const SMachineImageInput* in = inputs->first; in != inputs->last; ++in)
  {
    SSoftImage image{nullptr, in->alphaTest, 1, in->cry};
    if (in->texture)
      image.texture = const_cast<SSoftTexture*>(in->texture);
    else
    {
      image.notOwned = 0;
      const uint32_t flags = in->linear ? 0 : kTextureFlagNearest;
      if (!SoftVideo_CreateTexture(&image.texture, in->texels, kTextureTypeRGBA8, in->width, in->height, 1, flags))
        image.texture = nullptr;
    }
    g_soft.images.push_back(image);
  }
}
