// The cartridge reader's ZIP walk over arbitrary bytes: an entry with the extension ".fcart" (any
// case, as in the test archives that seed it) counts as a cartridge, and extraction is capped low
// so one input cannot ask for a huge buffer. The seeds in fuzz_seeds/fuzz_cart_zip are the archives
// host/content/tests/gen_cart_zips.py writes.
#include "host/content/cart_zip.h"

#include "base/utf.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{
bool AcceptFcart(const char16_t* extension)
{
  return Utf_CompareNoCaseAscii(extension, u".fcart") == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<uint8_t> out;
  Cart_ExtractZipEntry(out, std::span<const uint8_t>(data, size), AcceptFcart, 1u << 20);
  return 0;
}
