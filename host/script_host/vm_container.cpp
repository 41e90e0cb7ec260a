// The stored container: a u32 image size, the image as a zlib stream, the whole padded with zeros
// to 64-bit words and scrambled. The scramble only keeps casual eyes off stored modules.
#include "host/script_host/vm_module_image.h"
#include "host/script_host/vm_object.h"

#include "host/media/zlib_codec.h"
#include "tools/zorv_scramble/scramble_keys.h"

#include <cstring>

namespace
{
// Selectors of the module containers; other payloads use other pairs.
constexpr uint32_t kContainerSelectorA = 0x5C17;
constexpr uint32_t kContainerSelectorB = 0xA3D9;
} // namespace

void VMModule_ScrambleContainer(uint8_t* data, size_t size)
{
  Scramble_ApplyWords(data, size, kContainerSelectorA, kContainerSelectorB);
}

std::vector<uint8_t> VMModule_MakeContainer(const uint8_t* image, uint32_t length)
{
  if (length < 1 || length > kVMContainerMaxImage)
    return {};
  const size_t capacity = size_t(length) + length / 1000 + 64;
  std::vector<uint8_t> out(4 + capacity, 0);
  std::memcpy(out.data(), &length, 4);
  const int64_t packed = Zlib_Deflate(out.data() + 4, image, length, 9, kZlibWindowBits, capacity);
  if (packed <= 0)
    return {};
  out.resize((4 + size_t(packed) + 7) / 8 * 8);
  VMModule_ScrambleContainer(out.data(), out.size());
  return out;
}
