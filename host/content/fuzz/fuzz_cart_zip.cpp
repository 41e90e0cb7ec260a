// The cartridge reader's ZIP walk over arbitrary bytes: every entry with a ".bin" extension counts
// as a cartridge, and extraction is capped low so one input cannot ask for a huge buffer.
#include "host/content/cart_zip.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{
bool AcceptBin(const char16_t* extension)
{
  return std::u16string_view(extension) == u".bin";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<uint8_t> out;
  Cart_ExtractZipEntry(out, std::span<const uint8_t>(data, size), AcceptBin, 1u << 20);
  return 0;
}
