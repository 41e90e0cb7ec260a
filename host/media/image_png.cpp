// PNG to RGBA8 over libpng. libpng reports errors by long jump, so everything that lives across
// the jump is plain data in SPngDecode, owned by the caller's frame, and freed after the return.
//
// Deliberate behaviours kept from the stored-image conventions this decoder serves:
// - palette images at bit depth 2 decode to transparent black, and at bit depth 1 ignore tRNS;
// - the single transparent colour of greyscale and truecolour images (tRNS) is not applied;
// - 16-bit samples keep their high byte.
// Differences that make it safe: image size limits, palette indexes checked against the palette
// (an index past it gives transparent black), sizes in size_t, and the decoder state per call, so
// decodes on different threads do not meet.
#include "host/media/image_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <vector>

namespace
{
// Reads a PNG from a file or memory through libpng, keeps its rows in their packed form, then
// converts them to RGBA8 in a second step. One SPngDecode per call carries the libpng handles, the
// rows and the image facts between the steps. Decode fills it, ConvertToRgba picks a row converter
// by colour type and depth, and its destructor releases everything on success and failure alike.
// The caller's outputs are touched only after both steps succeed.
constexpr uint32_t kMaxSide = 16384;
// The side limit alone would admit 2^28 pixels; this cap of 2^26 holds the RGBA output to 256 MiB.
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

struct SMemorySource
{
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
};

struct SPngDecode
{
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
  SMemorySource memory;
  std::vector<uint8_t> image; // rows as libpng gives them
  std::vector<png_bytep> rows;
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0, channels = 0;

  ~SPngDecode()
  {
    // Runs after a failed Start as well, since libpng accepts null handles here. The palette
    // pointers belong to these structures, so conversion must finish first.
    png_destroy_read_struct(&png, &info, nullptr);
    if (file)
      std::fclose(file);
  }
};

void MemoryRead(png_structp png, png_bytep dst, png_size_t count)
{
  auto* source = static_cast<SMemorySource*>(png_get_io_ptr(png));
  // Comparing with the bytes left, rather than adding to position, cannot overflow because
  // position never passes size. png_error does not return; it jumps back into ReadRows.
  if (!source || !source->data || !dst || source->size - source->position < count)
    png_error(png, "Read Error");
  std::memcpy(dst, source->data + source->position, count);
  source->position += count;
}

void QuietWarning(png_structp, png_const_charp) {}

bool ReadRows(SPngDecode& d, bool stripSixteen)
{
  // A libpng error in the calls below lands here a second time. No local in this function has a
  // destructor, so the jump skips none; the vectors belong to the caller's object.
  if (setjmp(png_jmpbuf(d.png)))
    return false;
  // The limits must be set before the header is read, as libpng checks them there.
  png_set_user_limits(d.png, kMaxSide, kMaxSide);
  png_read_info(d.png, d.info);
  d.width = png_get_image_width(d.png, d.info);
  d.height = png_get_image_height(d.png, d.info);
  if (uint64_t(d.width) * d.height > kMaxPixels)
    return false;
  if (stripSixteen)
    png_set_strip_16(d.png);
  // Makes png_read_image run every pass of an interlaced image and deliver complete rows.
  png_set_interlace_handling(d.png);
  // Applies the transformations to the info structure, so the depth, channels and row size read
  // below describe the rows as delivered. Asked earlier, they would still describe the file.
  png_read_update_info(d.png, d.info);
  d.bitDepth = png_get_bit_depth(d.png, d.info);
  d.colourType = png_get_color_type(d.png, d.info);
  d.channels = png_get_channels(d.png, d.info);
  size_t rowBytes = png_get_rowbytes(d.png, d.info);
  d.image.resize(rowBytes * d.height);
  d.rows.resize(d.height);
  // The row pointers point into image, which must not be resized after this.
  for (uint32_t y = 0; y < d.height; ++y)
    d.rows[y] = d.image.data() + rowBytes * y;
  png_read_image(d.png, d.rows.data());
  png_read_end(d.png, nullptr);
  return true;
}

bool Start(SPngDecode& d)
{
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, QuietWarning);
  if (d.png)
    d.info = png_create_info_struct(d.png);
  return d.png && d.info;
}

struct SPalette
{
  png_colorp colours = nullptr;
  int count = 0;
  png_bytep alpha = nullptr;
  int alphaCount = 0;
};

SPalette GetPalette(const SPngDecode& d)
{
  SPalette p;
  // Without a palette libpng leaves the outputs alone, so the null and zero defaults remain and
  // PalettePixel gives transparent black.
  png_get_PLTE(d.png, d.info, &p.colours, &p.count);
  if (d.bitDepth <= 8)
    png_get_tRNS(d.png, d.info, &p.alpha, &p.alphaCount, nullptr);
  return p;
}

void PalettePixel(const SPalette& p, unsigned index, bool useAlpha, uint8_t* out)
{
  if (int(index) >= p.count || !p.colours)
  {
    std::memset(out, 0, 4);
    return;
  }
  out[0] = p.colours[index].red;
  out[1] = p.colours[index].green;
  out[2] = p.colours[index].blue;
  // The tRNS table may be shorter than the palette; entries beyond it are opaque.
  out[3] = useAlpha && p.alpha && int(index) < p.alphaCount ? p.alpha[index] : 255;
}

void ConvertPaletteRow(const SPngDecode& d, const SPalette& p, const uint8_t* row, uint8_t* out)
{
  for (uint32_t x = 0; x < d.width; ++x, out += 4)
  {
    switch (d.bitDepth)
    {
    case 8: PalettePixel(p, row[x], true, out); break;
    // The left pixel is in the high half of the byte: 0xA3 holds index 10, then index 3.
    case 4: PalettePixel(p, (row[x / 2] >> (x % 2 ? 0 : 4)) & 15, true, out); break;
    case 1: PalettePixel(p, (row[x / 8] >> (7 - x % 8)) & 1, false, out); break;
    default: std::memset(out, 0, 4); break;
    }
  }
}

uint8_t ReadSample(SBitReader& reader, int depth)
{
  uint8_t bytes[2] = {0, 0};
  BitReader_ReadBits(&reader, bytes, depth);
  // The bits are read most significant first but stored as a little-endian number, so the high
  // byte is the second one.
  if (depth == 16)
    return bytes[1];
  // Shallow samples move to the top of the byte with zeros below: a 2-bit 3 becomes 192 and a
  // 4-bit 15 becomes 240.
  return depth < 8 ? uint8_t(bytes[0] << (8 - depth)) : bytes[0];
}

void ConvertSampleRow(const SPngDecode& d, uint8_t* row, size_t rowBytes, uint8_t* out)
{
  const bool hasAlpha = (d.colourType & PNG_COLOR_MASK_ALPHA) != 0;
  const int colourSamples = hasAlpha ? d.channels - 1 : d.channels;
  // This reader lives on the stack and borrows the row, so it must not go to BitReader_Destroy,
  // which would free it.
  SBitReader reader{std::malloc, std::realloc, std::free, row, uint32_t(rowBytes), 0, 0, false, true};
  for (uint32_t x = 0; x < d.width; ++x, out += 4)
  {
    uint8_t samples[8] = {};
    // The position is computed anew for each pixel, in 64 bits. With 2 channels of 16 bits, pixel
    // 3 starts at bit 96, byte 12.
    uint64_t bit = uint64_t(x) * d.channels * d.bitDepth;
    reader.position = uint32_t(bit / 8);
    reader.bitOffset = uint32_t(bit % 8);
    for (int c = 0; c < d.channels && c < 8; ++c)
      samples[c] = d.bitDepth == 8 ? row[size_t(x) * d.channels + c] : ReadSample(reader, d.bitDepth);
    // A single colour sample is repeated to make grey; otherwise the first three samples are red,
    // green and blue.
    for (int c = 0; c < 3; ++c)
      out[c] = colourSamples == 1 ? samples[0] : samples[std::min(c, 3)];
    out[3] = hasAlpha ? samples[d.channels - 1] : 255;
  }
}

void ConvertGreyBitRow(const SPngDecode& d, const uint8_t* row, uint8_t* out)
{
  for (uint32_t x = 0; x < d.width; ++x, out += 4)
  {
    // A set bit must become full white; the shift in ReadSample would give only 128.
    uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    out[0] = out[1] = out[2] = v;
    out[3] = 255;
  }
}

uint8_t* ConvertToRgba(SPngDecode& d)
{
  size_t pixels = size_t(d.width) * d.height;
  // malloc matches the free that the caller uses, and the minimum of one byte keeps null meaning
  // failure.
  auto* out = static_cast<uint8_t*>(std::malloc(std::max<size_t>(pixels * 4, 1)));
  if (!out)
    return nullptr;
  const size_t rowBytes = d.height ? d.image.size() / d.height : 0;
  const SPalette palette = GetPalette(d);
  for (uint32_t y = 0; y < d.height; ++y)
  {
    uint8_t* dst = out + size_t(y) * d.width * 4;
    // The palette test comes first because its samples are indexes, not intensities, at every
    // depth.
    if (d.colourType == PNG_COLOR_TYPE_PALETTE)
      ConvertPaletteRow(d, palette, d.rows[y], dst);
    else if (d.colourType == PNG_COLOR_TYPE_GRAY && d.bitDepth == 1 && d.channels == 1)
      ConvertGreyBitRow(d, d.rows[y], dst);
    else
      ConvertSampleRow(d, d.rows[y], rowBytes, dst);
  }
  return out;
}

bool Decode(SPngDecode& d, const void* source, int32_t size)
{
  if (!Start(d))
    return false;
  if (size == -1)
  {
    d.file = std::fopen(static_cast<const char*>(source), "rb");
    if (!d.file)
      return false;
    png_init_io(d.png, d.file);
    // File input keeps 16-bit samples, which ReadSample reduces later; memory input has libpng
    // strip them while reading.
    return ReadRows(d, false);
  }
  d.memory = {static_cast<const uint8_t*>(source), size_t(size), 0};
  // libpng keeps the address of d.memory, so d must stay in place while rows are read.
  png_set_read_fn(d.png, &d.memory, MemoryRead);
  return ReadRows(d, true);
}
} // namespace

bool Png_DecodeToRGBA(uint8_t** pixels, const void* source, int32_t size, int32_t components, uint32_t* width,
                      uint32_t* height)
{
  if (!pixels || !source || size < -1)
    return false;
  SPngDecode d;
  if (!Decode(d, source, size))
    return false;
  uint8_t* out = ConvertToRgba(d);
  if (!out)
    return false;
  // The old buffer is released only now, so a failed decode leaves the caller's picture intact.
  std::free(*pixels);
  *pixels = out;
  if (width)
    *width = d.width;
  if (height)
    *height = d.height;
  return true;
}
