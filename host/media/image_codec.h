// Image decoding: PNG to RGBA8 over libpng, block-compressed texels (BC1, BC3), the bit reader
// for packed samples and the ZorvTex header of the built-in textures.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kBcFormatBC1 = 2;
inline constexpr int32_t kBcFormatBC3 = 3;

/// Host entry 31: decodes width x height texels of BC1 (format 2, 8 bytes per 4x4 block) or BC3
/// (format 3, 16 bytes) into RGBA8 rows of width * 4 bytes. Blocks are read row by row of blocks
/// covering the size rounded up to whole blocks; texels outside width x height are not written.
/// False (nothing written) for any other format.
bool Host_DecodeBCTexture(uint8_t* rgbaOut, const void* blocks, int32_t format, uint32_t width, uint32_t height);

/// Bytes of block data for a width x height BC image (format 2 or 3); 0 for other formats.
uint64_t Host_BCDataSize(int32_t format, uint32_t width, uint32_t height);

inline constexpr uint32_t kZorvTexMagic = 0x80087175;
inline constexpr uint32_t kZorvTexVersion = 1;

/// The 32-byte header of a ZorvTex image, followed by every mip level's texels, largest first.
struct SZorvTexHeader
{
  uint32_t magic;     ///< kZorvTexMagic
  uint32_t version;   ///< kZorvTexVersion
  uint32_t format;    ///< 0 BC1, 1 BC3, 2 RGBA8
  uint32_t width;     ///< of level 0
  uint32_t height;    ///< of level 0
  uint32_t mipCount;  ///< levels, each halving width and height (at least 1)
  uint32_t dataBytes; ///< bytes of all levels after the header
  uint32_t reserved;
};
static_assert(sizeof(SZorvTexHeader) == 32);

/// Bytes of all mip levels of a ZorvTex image with this header's format, size and level count;
/// 0 for an unknown format.
uint64_t ZorvTex_DataSize(uint32_t format, uint32_t width, uint32_t height, uint32_t mipCount);

/// Checks a ZorvTex image of `size` bytes: magic, version, a known format, a level count that fits
/// the size, and dataBytes covering every level inside the buffer. Fills `header` when it passes.
bool ZorvTex_ReadHeader(const void* image, size_t size, SZorvTexHeader& header);

/// Reads bits from a byte buffer, most significant bit first or least significant bit first.
struct SBitReader
{
  void* (*alloc)(size_t bytes);
  void* (*realloc)(void* block, size_t bytes);
  void (*free)(void* block);
  uint8_t* data;
  uint32_t size;      ///< bytes
  uint32_t position;  ///< byte position
  uint32_t bitOffset; ///< 0..7 within the current byte
  bool ownsData;
  bool msbFirst;
};

/// Wraps data (not copied) or, when data is null, allocates size zero bytes that the reader owns.
/// Null when that allocation fails. The reader starts most-significant-bit first.
SBitReader* BitReader_Create(const uint8_t* data, uint32_t size);
/// Releases the reader (and its data when it owns it); null is ignored.
void BitReader_Destroy(SBitReader* reader);
/// Reads 8 bits; false when they would pass the end.
bool BitReader_ReadByte(SBitReader* reader, uint8_t* out);
/// Reads count bits into out as a little-endian number of whole bytes; false (position unchanged)
/// when they would pass the end.
bool BitReader_ReadBits(SBitReader* reader, uint8_t* out, int32_t count);

/// Decodes a PNG into RGBA8 rows (top to bottom, no padding) in a buffer from the C allocator that
/// the caller frees. With size -1, source is a NUL-terminated UTF-8 file path; otherwise size bytes
/// of PNG data. On success the old *pixels (when not null) is freed and replaced, and width and
/// height are written; on failure nothing changes. Images above 16384 pixels on a side or 64 Mpixel
/// are refused. Safe from any thread.
bool Png_DecodeToRGBA(uint8_t** pixels, const void* source, int32_t size, int32_t components, uint32_t* width,
                      uint32_t* height);
