// Slot 22 with arrays from the input: any indices, any floats (NaN, infinities, huge values),
// with and without texture coordinates, colours and a texture. Nothing may read outside the
// arrays or write outside the back buffer.
#include "video_software/fuzz/soft_fuzz_input.h"
#include "video_software/soft_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CFuzzInput in(data, size);
  const uint32_t triangles = in.Take<uint8_t>();
  const uint32_t vertices = in.Take<uint8_t>();
  const uint8_t flags = in.Take<uint8_t>();
  FuzzSoft_OpenSurface(1 + in.Take<uint8_t>() % 64, 1 + in.Take<uint8_t>() % 64);
  const std::vector<uint16_t> indices = in.TakeArray<uint16_t>(triangles * 3);
  const std::vector<float> positions = in.TakeArray<float>(vertices * 3);
  const std::vector<float> uv = in.TakeArray<float>(vertices * 2);
  const std::vector<float> colours = in.TakeArray<float>(vertices * 4);
  const std::vector<uint8_t> texels = in.TakeArray<uint8_t>(4 * 3 * 4);
  SGfxTextureHandle* tex = nullptr;
  if (flags & 4)
    SoftVideo_CreateTexture(&tex, texels.data(), (flags & 8) ? kTextureTypeR8 : kTextureTypeRGBA8, 4, 3, 1, 0);
  SoftUI_DrawTriangles(tex, triangles, indices.data(), vertices, positions.data(), (flags & 1) ? uv.data() : nullptr,
                       (flags & 2) ? colours.data() : nullptr);
  SoftVideo_DestroyTexture(tex);
  g_soft = SSoftRenderer{};
  return 0;
}
