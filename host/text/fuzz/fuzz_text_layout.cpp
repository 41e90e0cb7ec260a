// Layout with markup over arbitrary UTF-16 text on a small hand-made font with controller glyphs:
// markers, wrapping, alignment, rotation and measuring. The first bytes choose the call's options.
#include "host/text/font_cache.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Installs a three-glyph font with no page block. FontCache_Install skips FontCache_Check, which
// would refuse it because rawSize must equal pageCount times kFontPageBytes.
void MakeFont(CZorvaneTextSystem& ts)
{
  SFontCacheHeader h{kFontCacheMagic,
                     kFontCacheVersion,
                     0,
                     3,
                     1,
                     kFontPageBytes,
                     kFontPageSize,
                     kFontPageSize,
                     kFontPageLevels,
                     0,
                     0,
                     2,
                     2,
                     4,
                     5.0f,
                     20.0f,
                     2.0f,
                     0.5f,
                     7.0f};
  // The space has page -1, the mark of a glyph with no image.
  const SFontGlyphEntry entries[3] = {{u'A', 100, 200, 16, 32, 0, 0, 1, -15, 8, 16, 10},
                                      {u'?', 140, 200, 14, 32, 0, 0, 0, -15, 7, 16, 9},
                                      {u' ', 0, 0, 0, 0, 0, -1, 0, 0, 1, 1, 5}};
  auto data = std::make_shared<std::vector<uint8_t>>(sizeof(h) + sizeof(entries));
  std::memcpy(data->data(), &h, sizeof(h));
  std::memcpy(data->data() + sizeof(h), entries, sizeof(entries));
  FontCache_Install(ts, data);
  // This must follow the install, because uploading the pages clears m_controllerGlyphs. Texture
  // index 1 is the atlas slot after the single page.
  for (uint32_t n = 0; n < 26; ++n)
    ts.m_controllerGlyphs.push_back({1, 0, -15, 0, 0, 0.125f, 0.125f, 20, 20});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Built on the first call and kept for the whole run, so later inputs share one font.
  static CZorvaneTextSystem* s_text = []
  {
    auto* ts = new CZorvaneTextSystem;
    MakeFont(*ts);
    return ts;
  }();
  if (size < 4)
    return 0;
  // Bit 2 of the first byte stays out of flags and picks the measuring option below.
  int32_t flags = data[0] & 3, align = data[1] % 4;
  // Wrap runs from 0 to 127.5 and scale from 0.25 to 4; a fourth byte of 19 gives 0.25 + 3 * 0.25
  // = 1.
  float wrap = float(data[2]) * 0.5f, scale = 0.25f + float(data[3] % 16) * 0.25f;
  size_t units = (size - 4) / 2;
  // The extra zero unit ends the text; an odd last byte is dropped.
  std::vector<char16_t> text(units + 1, 0);
  std::memcpy(text.data(), data + 4, units * 2);
  const float base[4] = {0.5f, 0.25f, 1.0f, 0.75f};
  uint32_t count = 0;
  TextSys_LayoutText(*s_text, &count, text.data(), base, flags, align, 3, 7, scale, 1, 0.5f, wrap);
  float m[4], box[4];
  const float pivot[2] = {1, 2};
  TextSys_LayoutTextRotated(*s_text, m, &count, text.data(), nullptr, pivot, 0, 0, scale, 1, 0, wrap, 33);
  TextSys_MeasureText(*s_text, &box[0], &box[1], &box[2], &box[3], text.data(), (data[0] & 4) != 0, scale, 1, 0, wrap);
  return 0;
}
