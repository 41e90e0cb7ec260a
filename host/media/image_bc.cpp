// BC1 and BC3 block decoding. The rounding follows the integer forms that the stored textures were
// made for: each endpoint channel is divided before the sum, not the sum afterwards.
#include "host/media/image_codec.h"

#include <algorithm>
#include <cstring>

namespace
{
// Turns 4x4 blocks into RGBA8 texels and sizes and checks the images that hold them. For each
// block a palette is built from two stored endpoints, per-texel indices pick from it, and the
// texels are copied out clipped to the image. BC3 adds a second palette that replaces only the
// alpha. The size functions are separate from decoding: the decoder takes no input length, so the
// caller must supply as many bytes as Host_BCDataSize reports.
struct SRgba
{
  uint8_t r, g, b, a;
};

SRgba Expand565(uint16_t c)
{
  uint8_t r = uint8_t((c >> 11) & 31), g = uint8_t((c >> 5) & 63), b = uint8_t(c & 31);
  // Repeating the top bits in the low ones stretches the range to the full 0 to 255: 31 becomes
  // 248 | 7 = 255, where a plain shift would stop at 248.
  return {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255};
}

uint8_t Third(uint8_t near, uint8_t far)
{
  // Two thirds of near plus one third of far, each divided first. Near 100 and far 50 give 16 + 66
  // = 82, while dividing the sum would give 83.
  return uint8_t(far / 3 + (near / 3) * 2);
}

void ColourPalette(const uint8_t* block, SRgba palette[4])
{
  uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
  palette[0] = Expand565(c0);
  palette[1] = Expand565(c1);
  const SRgba &p0 = palette[0], &p1 = palette[1];
  // The order of the raw 16-bit endpoints selects the mode: a larger first endpoint gives two
  // blends at thirds, otherwise index 2 is the midpoint and index 3 is opaque black.
  if (c1 < c0)
  {
    palette[2] = {Third(p0.r, p1.r), Third(p0.g, p1.g), Third(p0.b, p1.b), 255};
    palette[3] = {Third(p1.r, p0.r), Third(p1.g, p0.g), Third(p1.b, p0.b), 255};
  }
  else
  {
    palette[2] = {uint8_t(p0.r / 2 + p1.r / 2), uint8_t(p0.g / 2 + p1.g / 2), uint8_t(p0.b / 2 + p1.b / 2), 255};
    palette[3] = {0, 0, 0, 255};
  }
}

void AlphaPalette(const uint8_t* block, uint8_t alpha[8])
{
  int a0 = block[0], a1 = block[1];
  alpha[0] = uint8_t(a0);
  alpha[1] = uint8_t(a1);
  // A larger first endpoint gives six blends in sevenths: 255 and 0 make entry 2 equal 6 * 255 / 7
  // = 218. Otherwise there are four blends in fifths, and the last two entries are fixed at 0 and
  // 255.
  if (a1 < a0)
  {
    for (int k = 1; k <= 6; ++k)
      alpha[k + 1] = uint8_t((k * a1 + (7 - k) * a0) / 7);
    return;
  }
  for (int k = 1; k <= 4; ++k)
    alpha[k + 1] = uint8_t((k * a1 + (5 - k) * a0) / 5);
  alpha[6] = 0;
  alpha[7] = 255;
}

// Texels of one 4x4 block: colour block at `colour`, alpha block at `alphaBlock` or null.
void DecodeBlock(const uint8_t* colour, const uint8_t* alphaBlock, SRgba texels[16])
{
  SRgba palette[4];
  ColourPalette(colour, palette);
  uint32_t indices = uint32_t(colour[4] | colour[5] << 8 | colour[6] << 16 | uint32_t(colour[7]) << 24);
  // Texel 0 sits in the lowest two bits, and texels run left to right, then down.
  for (int i = 0; i < 16; ++i)
    texels[i] = palette[(indices >> (2 * i)) & 3];
  if (!alphaBlock)
    return;
  uint8_t alpha[8];
  AlphaPalette(alphaBlock, alpha);
  uint64_t bits = 0;
  // The sixteen 3-bit indices cross byte boundaries, so the six bytes are joined into one 48-bit
  // number first.
  for (int i = 0; i < 6; ++i)
    bits |= uint64_t(alphaBlock[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i)
    texels[i].a = alpha[(bits >> (3 * i)) & 7];
}

void StoreBlock(uint8_t* out, const SRgba texels[16], uint32_t x0, uint32_t y0, uint32_t width, uint32_t height)
{
  // Edge blocks are clipped here: at width 5 the second block writes only its first column. The
  // copy relies on SRgba being four bytes in r, g, b, a order.
  for (uint32_t y = 0; y < 4 && y0 + y < height; ++y)
  {
    for (uint32_t x = 0; x < 4 && x0 + x < width; ++x)
      std::memcpy(out + (size_t(y0 + y) * width + x0 + x) * 4, &texels[y * 4 + x], 4);
  }
}
} // namespace

uint64_t Host_BCDataSize(int32_t format, uint32_t width, uint32_t height)
{
  // The 64-bit 3 widens the sum before it could wrap. A 5x5 image needs 2x2 blocks, so 32 bytes as
  // BC1.
  uint64_t blocks = uint64_t((width + 3ull) / 4) * ((height + 3ull) / 4);
  if (format == kBcFormatBC1)
    return blocks * 8;
  return format == kBcFormatBC3 ? blocks * 16 : 0;
}

bool Host_DecodeBCTexture(uint8_t* rgbaOut, const void* blocks, int32_t format, uint32_t width, uint32_t height)
{
  if (format != kBcFormatBC1 && format != kBcFormatBC3)
    return false;
  if (!rgbaOut || !blocks)
    return false;
  const size_t blockBytes = format == kBcFormatBC1 ? 8 : 16;
  const uint8_t* in = static_cast<const uint8_t*>(blocks);
  SRgba texels[16];
  // The counters are 64-bit so that adding 4 near the top of the 32-bit range cannot wrap and loop
  // forever.
  for (uint64_t by = 0; by < height; by += 4)
  {
    for (uint64_t bx = 0; bx < width; bx += 4, in += blockBytes)
    {
      if (format == kBcFormatBC1)
        DecodeBlock(in, nullptr, texels);
      else
        DecodeBlock(in + 8, in, texels);
      StoreBlock(rgbaOut, texels, uint32_t(bx), uint32_t(by), width, height);
    }
  }
  return true;
}

uint64_t ZorvTex_DataSize(uint32_t format, uint32_t width, uint32_t height, uint32_t mipCount)
{
  static constexpr int32_t kBcFormatOf[2] = {kBcFormatBC1, kBcFormatBC3};
  uint64_t total = 0;
  // Stopping at 32 levels keeps the shifts below the width of the type, where they are defined.
  for (uint32_t level = 0; level < mipCount && level < 32; ++level)
  {
    uint32_t w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
    if (format == 2)
      total += uint64_t(w) * h * 4;
    else if (format < 2)
      total += Host_BCDataSize(kBcFormatOf[format], std::max(w / 4, 1u) * 4, std::max(h / 4, 1u) * 4);
    else
      return 0;
  }
  return total;
}

// Larger sides than any built-in texture has; a header claiming more is damaged.
constexpr uint32_t kZorvTexMaxSide = 16384;

bool ZorvTex_ReadHeader(const void* image, size_t size, SZorvTexHeader& header)
{
  if (!image || size < sizeof(SZorvTexHeader))
    return false;
  SZorvTexHeader h;
  // Copying avoids reading through a pointer that may not be aligned, and header stays untouched
  // unless every check passes.
  std::memcpy(&h, image, sizeof(h));
  // Fifteen levels are enough to halve the largest side, 16384, down to 1.
  if (h.magic != kZorvTexMagic || h.version != kZorvTexVersion || h.format > 2 || h.width == 0 || h.height == 0 ||
      h.width > kZorvTexMaxSide || h.height > kZorvTexMaxSide || h.mipCount == 0 || h.mipCount > 15)
    return false;
  uint64_t needed = ZorvTex_DataSize(h.format, h.width, h.height, h.mipCount);
  // The subtraction cannot wrap because size was checked against the header above. More data than
  // the levels need is accepted.
  if (needed == 0 || h.dataBytes < needed || h.dataBytes > size - sizeof(SZorvTexHeader))
    return false;
  header = h;
  return true;
}
