// Building the font cache: the glyph set's outlines from the system font become distance-field
// images, packed onto 1024 x 1024 pages with their mip chains, compressed when that helps.
//
// Deliberate differences from a straight port of the outline-based design:
//   - Outlines come unhinted from the font file in 26.6 units (/ 64); the 16.16 "/ 65,535" rounding
//     of the other outline interface does not exist here.
//   - A glyph whose padded image would exceed a page gets no image before anything is allocated, so
//     a user-edited huge font size cannot exhaust memory.
//   - A font size or scale at or below 0, or not finite, keeps its default.
#include "host/text/font_cache.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/media/zlib_codec.h"
#include "host/text/font_build_private.h"
#include "host/text/text_system.h"

#include <stb_rect_pack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{

// Turns a system font into a complete cache file in memory. FontCache_Build settles the settings,
// makes an entry and, where there is an outline that fits, an image for each character, packs the
// images, then copies them onto pages, adds the mip levels and deflates the block. Entries and
// images are parallel vectors indexed by place in the glyph set, and the packer carries that index
// as the rectangle's id. Packing has to come before the entries get their positions and before the
// pages are filled, as both read what it stored in the images.
constexpr int kPackNodes = 2048;
constexpr int32_t kDefaultFontSize = 14;
constexpr double kDefaultGenScale = 2.0;
constexpr double kDefaultGlyphScale = 1.0;
// Output room beyond the raw size, because deflate can enlarge data that does not compress.
constexpr size_t kDeflateSlack = 65536;

// Units differ: border counts texels, spread is in layout units, and texel is the layout units one
// texel covers.
struct SBuildSettings
{
  int32_t fontSize;
  double genScale, glyphScale;
  uint32_t border;
  double spread, texel;
};

// A padded glyph image: the field sits 4 texels in from the left and top.
struct SGlyphImage
{
  // Stays empty when the glyph has no image, which makes the packer skip it.
  std::vector<uint8_t> texels;
  uint32_t stride = 0, rows = 0;
  int32_t page = -1;
  uint32_t packX = 0, packY = 0;
};

double PositiveOr(double value, double fallback, const char* what)
{
  // The finite test is needed for infinity, which would pass the comparison with 0.
  if (std::isfinite(value) && value > 0.0)
    return value;
  Log_Printf(1, "Font setting %s is not usable (%f); using %f.\n", what, value, fallback);
  return fallback;
}

SBuildSettings Settle(const CZorvaneTextSystem& textSys)
{
  SBuildSettings s{};
  s.fontSize = textSys.m_fontSize;
  if (s.fontSize <= 0)
  {
    Log_Printf(1, "Font setting size is not usable (%d); using %d.\n", s.fontSize, kDefaultFontSize);
    s.fontSize = kDefaultFontSize;
  }
  s.genScale = PositiveOr(textSys.m_genScale, kDefaultGenScale, "generation scale");
  s.glyphScale = PositiveOr(textSys.m_glyphScale, kDefaultGlyphScale, "glyph scale");
  // Capped at a page: a larger border already leaves every glyph without an image.
  double border = std::min(s.fontSize * s.glyphScale * 0.25 * s.genScale + 0.5, double(kFontPageSize));
  // With the defaults, 14 x 1 x 0.25 x 2 + 0.5 = 7.5 gives a border of 7 texels. The cap also
  // keeps the conversion in range.
  s.border = static_cast<uint32_t>(border);
  // FontCache_Build writes the same product into the header as edgeScale; change both together, or
  // the stored distance no longer matches the rendered field.
  s.spread = s.fontSize * s.glyphScale * 0.5;
  s.texel = 1.0 / s.genScale;
  return s;
}

// The metrics take the glyph scale but not the generation scale, so they stay in layout units.
// Width and height, in texels, are left at 0 for RenderGlyph to fill.
SFontGlyphEntry MakeEntry(char16_t unit, const SPlatGlyphOutline& g, double glyphScale)
{
  SFontGlyphEntry e{};
  e.codeUnit = unit;
  e.page = -1;
  e.leftBearing = float(g.originX * glyphScale);
  e.topOffset = float(-g.originY * glyphScale);
  e.boxWidth = float((g.blackBoxWidth + 1) * glyphScale);
  e.boxHeight = float((g.blackBoxHeight + 1) * glyphScale);
  e.advance = float(g.cellIncrement * glyphScale);
  return e;
}

// Image side in texels from the black box and the outline's extent, or -1 when it cannot fit.
int64_t ImageSide(int32_t blackBox, double extent, const SBuildSettings& s)
{
  // With both scales at their defaults, a black box of 9 and an extent of 9.3 give max(10, 9) x 2
  // + 0.5 = 20.5, so 20 texels.
  double side = std::max(double(blackBox) + 1.0, std::floor(extent + 0.5)) * s.glyphScale * s.genScale + 0.5;
  // Written as a negated comparison so that NaN is refused too, before the conversion to an
  // integer.
  if (!(side < double(kFontPageSize)))
    return -1;
  int64_t texels = int64_t(side);
  // The 11 is 4 texels of padding on both sides plus 3 to round up to a multiple of 4: an image of
  // 20 with a border of 7 takes 20 + 14 + 11 = 45, cut to 44. RenderGlyph repeats this formula for
  // the stride and rows.
  return ((texels + 2 * s.border + 11) & ~int64_t(3)) <= kFontPageSize ? texels : -1;
}

// Returning early leaves the image empty and the size at 0, but the entry keeps its metrics, so
// the glyph still takes up its advance.
void RenderGlyph(const SPlatGlyphOutline& g, const SBuildSettings& s, SFontGlyphEntry& e, SGlyphImage& image)
{
  SFontShape shape = FontBuild_MakeShape(FontBuild_Flatten(g.path, s.glyphScale));
  if (shape.empty)
    return;
  int64_t w = ImageSide(g.blackBoxWidth, shape.maxX - shape.minX, s);
  int64_t h = ImageSide(g.blackBoxHeight, shape.maxY - shape.minY, s);
  if (w < 0 || h < 0)
    return;
  image.stride = uint32_t((w + 2 * s.border + 11) & ~int64_t(3));
  image.rows = uint32_t((h + 2 * s.border + 11) & ~int64_t(3));
  // The zero fill is what the padding around the field consists of, as the renderer writes only
  // the field.
  image.texels.assign(size_t(image.stride) * image.rows, 0);
  uint8_t* origin = image.texels.data() + kFontCachePadding * image.stride + kFontCachePadding;
  FontBuild_RenderField(shape, uint32_t(w + 2 * s.border), uint32_t(h + 2 * s.border), s.border, s.texel, s.spread,
                        origin, image.stride);
  e.width = uint16_t(w);
  e.height = uint16_t(h);
}

// Skyline packing page by page; returns the number of pages that received images.
uint32_t Pack(std::vector<SGlyphImage>& images)
{
  // There are more nodes than the page is wide, so stb_rect_pack can place widths exactly instead
  // of rounding them up.
  std::vector<stbrp_node> nodes(kPackNodes);
  for (uint32_t page = 0;; ++page)
  {
    std::vector<stbrp_rect> rects;
    // Each round offers only the images that earlier pages had no room for.
    for (size_t i = 0; i < images.size(); ++i)
      if (!images[i].texels.empty() && images[i].page < 0)
        rects.push_back({int(i), int(images[i].stride), int(images[i].rows), 0, 0, 0});
    // At the page limit, images still unplaced keep page -1 and end up as entries without an
    // image.
    if (rects.empty() || page == kFontCacheMaxPages)
      return page;
    stbrp_context context;
    stbrp_init_target(&context, kFontPageSize, kFontPageSize, nodes.data(), kPackNodes);
    stbrp_pack_rects(&context, rects.data(), int(rects.size()));
    bool placed = false;
    for (const stbrp_rect& r : rects)
    {
      if (!r.was_packed)
        continue;
      images[size_t(r.id)].page = int32_t(page);
      images[size_t(r.id)].packX = uint32_t(r.x);
      images[size_t(r.id)].packY = uint32_t(r.y);
      placed = true;
    }
    // Returns page and not page + 1, since this page received nothing; without the check the loop
    // would go on opening empty pages.
    if (!placed)
      return page; // what is left fits on no empty page
  }
}

// Level k + 1 texel is the truncated quarter of the four level k texels it covers.
void MakeMips(uint8_t* page)
{
  uint32_t size = kFontPageSize;
  uint8_t* level = page;
  while (size > 1)
  {
    // Levels lie back to back, each a quarter of the one before; from 1024 x 1024 down to 1 x 1
    // they add up to kFontPageBytes.
    uint8_t* next = level + size_t(size) * size;
    uint32_t half = size / 2;
    for (uint32_t y = 0; y < half; ++y)
      for (uint32_t x = 0; x < half; ++x)
      {
        const uint8_t* a = level + size_t(2 * y) * size + 2 * x;
        // For example 255, 255, 0 and 1 sum to 511, which gives 127.
        uint32_t sum = uint32_t(a[0]) + a[1] + a[size] + a[size + 1];
        next[size_t(y) * half + x] = uint8_t(std::min<uint32_t>(sum / 4, 255));
      }
    level = next;
    size = half;
  }
}

std::vector<uint8_t> MakePages(const std::vector<SGlyphImage>& images, uint32_t pageCount)
{
  std::vector<uint8_t> block(size_t(pageCount) * kFontPageBytes, 0);
  for (const SGlyphImage& im : images)
  {
    if (im.page < 0)
      continue;
    uint8_t* page = block.data() + size_t(im.page) * kFontPageBytes;
    for (uint32_t row = 0; row < im.rows; ++row)
      std::memcpy(page + size_t(im.packY + row) * kFontPageSize + im.packX, im.texels.data() + size_t(row) * im.stride,
                  im.stride);
  }
  // Mips come after all the copying, because they are derived from the finished top level.
  for (uint32_t p = 0; p < pageCount; ++p)
    MakeMips(block.data() + size_t(p) * kFontPageBytes);
  return block;
}

// Copies the items' memory as it is, so T must be trivially copyable and its layout becomes the
// file format.
template<typename T> void Append(std::vector<uint8_t>& out, const T* items, size_t count)
{
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(items);
  out.insert(out.end(), bytes, bytes + sizeof(T) * count);
}

} // namespace

std::vector<char16_t> FontCache_GlyphSet(const CZorvaneTextSystem& textSys)
{
  std::vector<char16_t> set;
  // One flag for every possible char16_t value, so the lookup needs no range check.
  std::vector<bool> seen(65536, false);
  auto add = [&](char16_t c)
  {
    if (!seen[c])
    {
      seen[c] = true;
      set.push_back(c);
    }
  };
  // The fixed ranges give 96 + 2 + 64 = 162 units before the strings add theirs.
  for (char16_t c = 32; c <= 127; ++c)
    add(c);
  add(169);
  add(174);
  for (char16_t c = 192; c <= 255; ++c)
    add(c);
  for (const char16_t* value : textSys.m_values)
    for (const char16_t* p = value; *p != 0; ++p)
      add(*p);
  return set;
}

// A font that cannot be opened returns before file is touched, so the caller's old contents
// survive a failure.
bool FontCache_Build(const CZorvaneTextSystem& textSys, std::vector<uint8_t>& file)
{
  SBuildSettings s = Settle(textSys);
  std::unique_ptr<SPlatFont, void (*)(SPlatFont*)> font(
      Plat_OpenFont(Utf_ToUtf8(textSys.m_fontFace), s.fontSize, textSys.m_charset), Plat_CloseFont);
  if (!font)
  {
    Log_PrintfW(2, u"Failed to create native font '%ls'\n", textSys.m_fontFace);
    return false;
  }
  float spaceWidth = 0, spaceHeight = 0;
  Plat_GetSpaceExtent(font.get(), spaceWidth, spaceHeight);
  std::vector<char16_t> set = FontCache_GlyphSet(textSys);
  std::vector<SFontGlyphEntry> entries(set.size());
  std::vector<SGlyphImage> images(set.size());
  SPlatGlyphOutline outline;
  for (size_t i = 0; i < set.size(); ++i)
  {
    // Set before the outline is asked for, so a character the font cannot deliver still has its
    // entry, with zero metrics, and the order of the glyph set holds.
    entries[i] = SFontGlyphEntry{set[i], 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0};
    if (!Plat_GetGlyphOutline(font.get(), set[i], outline))
      continue;
    entries[i] = MakeEntry(set[i], outline, s.glyphScale);
    if (!outline.path.empty())
      RenderGlyph(outline, s, entries[i], images[i]);
  }
  uint32_t pageCount = Pack(images);
  for (size_t i = 0; i < set.size(); ++i)
  {
    SFontGlyphEntry& e = entries[i];
    e.page = images[i].page;
    // Also covers glyphs that were rendered but found no page, whose size would otherwise remain
    // set.
    if (e.page < 0)
      e.width = e.height = 0;
    else
    {
      // The position is that of the image proper, past padding and border: packed at 0 with a
      // border of 7, x is 11.
      e.x = uint16_t(images[i].packX + s.border + kFontCachePadding);
      e.y = uint16_t(images[i].packY + s.border + kFontCachePadding);
    }
  }
  std::vector<uint8_t> raw = MakePages(images, pageCount);
  std::vector<uint8_t> packed(raw.size() + kDeflateSlack);
  // Without pages there is nothing to deflate; -1 then leads to an empty raw block.
  int64_t stored =
      raw.empty() ? -1 : Zlib_Deflate(packed.data(), raw.data(), raw.size(), 9, kZlibWindowBits, packed.size());
  // Must be strictly smaller, because equal stored and raw sizes in the header mean that the block
  // is not compressed.
  bool compressed = stored > 0 && uint64_t(stored) < raw.size();
  SFontCacheHeader h{kFontCacheMagic,
                     kFontCacheVersion,
                     TextSys_GetStringsCrc(textSys),
                     uint32_t(set.size()),
                     pageCount,
                     kFontPageBytes,
                     kFontPageSize,
                     kFontPageSize,
                     kFontPageLevels,
                     uint32_t(compressed ? stored : int64_t(raw.size())),
                     uint32_t(raw.size()),
                     s.border,
                     s.border,
                     kFontCachePadding,
                     float(spaceWidth * s.glyphScale),
                     float(spaceHeight * s.glyphScale),
                     float(s.genScale),
                     float(s.texel),
                     float(s.fontSize * s.glyphScale * 0.5)};
  file.clear();
  Append(file, &h, 1);
  Append(file, entries.data(), entries.size());
  if (compressed)
    file.insert(file.end(), packed.begin(), packed.begin() + stored);
  else
    file.insert(file.end(), raw.begin(), raw.end());
  return true;
}
