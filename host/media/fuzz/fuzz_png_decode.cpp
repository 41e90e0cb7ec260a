// PNG decoding of arbitrary bytes from memory.
#include "host/media/image_codec.h"

#include <climits>
#include <cstdlib>

// Feeds each fuzz input to the in-memory PNG path and, on success, reads the final RGBA byte so an
// undersized buffer is touched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > INT_MAX)
    return 0;
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  if (Png_DecodeToRGBA(&pixels, data, int32_t(size), 4, &width, &height))
  {
    volatile uint8_t last = pixels[size_t(width) * height * 4 - 1];
    (void)last;
  }
  std::free(pixels);
  return 0;
}
