// Slot 38 with any format, size, level count and flags, twice on one handle (the second time
// possibly as an update). The data handed in is always as long as the levels asked for (the slot
// contract), padded from the input; requests whose data would be huge are not made.
#include "plugin_api/plugin_api.h"
#include "video_gl/gl_texture_data.h"
#include "video_software/fuzz/soft_fuzz_input.h"

namespace
{
constexpr size_t kMaxData = size_t{1} << 22;

// Bytes the levels occupy as slot 38 reads them, or 0 when too many to hand in.
size_t DataBytes(int32_t format, uint32_t w, uint32_t h, uint32_t levels, uint32_t flags)
{
  size_t total = 0;
  for (uint32_t i = 0; i < std::min(levels, 40u); ++i)
  {
    const uint32_t lw = GfxTex_LevelExtent(format >= 2 && !(flags & 1) ? (w + 3) & ~3u : w, i);
    const uint32_t lh = GfxTex_LevelExtent(format >= 2 && !(flags & 1) ? (h + 3) & ~3u : h, i);
    total += GfxTex_LevelBytes((flags & 1) ? kTextureTypeR8 : format, lw, lh);
    if (total > kMaxData)
      return 0;
  }
  return total;
}

bool BcDecode(uint8_t* out, const void*, int32_t, uint32_t w, uint32_t h)
{
  std::memset(out, 0x5A, size_t{w} * h * 4);
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static SZorvaneHostApi host = []
  {
    SZorvaneHostApi h{};
    h.HostApi_DecodeBCTexture = BcDecode;
    return h;
  }();
  ZorvanePlugin_Init(nullptr, &host);
  CFuzzInput in(data, size);
  SGfxTextureHandle* tex = nullptr;
  for (int round = 0; round < 2; ++round)
  {
    const int32_t format = in.Take<int8_t>();
    const uint32_t w = in.Take<uint16_t>() % 2100, h = in.Take<uint16_t>() % 2100;
    const uint32_t levels = in.Take<uint8_t>();
    const uint32_t flags = in.Take<uint8_t>();
    const size_t bytes = DataBytes(format, w, h, levels, flags);
    if (bytes == 0 && levels != 0 && format >= 0 && format <= 3)
      continue;
    const std::vector<uint8_t> levelData = in.TakeArray<uint8_t>(std::max<size_t>(bytes, 1));
    // Without the update flag a call makes a new texture and leaves the old one to its owner, as
    // the host does: the harness frees it like the host would.
    SGfxTextureHandle* const before = tex;
    if (SoftVideo_CreateTexture(&tex, levelData.data(), format, w, h, levels, flags) && before && tex != before)
      SoftVideo_DestroyTexture(before);
  }
  SoftVideo_DestroyTexture(tex);
  return 0;
}
