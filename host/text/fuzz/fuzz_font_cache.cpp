// The font cache loader over arbitrary files: the whole-file check, and for a file that passes,
// installing it (page inflation, index table) and laying text out from it. The CRC the check wants
// is taken from the file itself so that damaged files get past it and into the structure checks.
// Seed: a cache the program built for a one-line strings file (fuzz_seeds/fuzz_font_cache).
#include "host/text/font_cache.h"
#include "host/text/glyph_pages.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  uint32_t crc = 0;
  if (size >= 12)
    std::memcpy(&crc, data + 8, 4);
  if (FontCache_Check(data, size, crc) != EFontCacheCheck::kUsable)
    return 0;
  CZorvaneTextSystem textSys;
  FontCache_Install(textSys, std::make_shared<std::vector<uint8_t>>(data, data + size));
  uint32_t count = 0;
  TextSys_LayoutText(textSys, &count, u"Ab?\t\u00E9 ***(scale=2)*x\ny", nullptr, 1, 2, 0, 0, 1, 1, 0, 40);
  float box[4];
  TextSys_MeasureText(textSys, &box[0], &box[1], &box[2], &box[3], u"Wg", true, 1, 1, 0, 0);
  TextSys_ReleaseGlyphPages(textSys);
  return 0;
}
