// zlib wrappers: whole-buffer deflate and inflate into a caller's buffer of fixed capacity.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kZlibWindowBits = 15;     ///< zlib stream
inline constexpr int kZlibRawWindowBits = -15; ///< raw deflate (ZIP entries)

/// Compresses len bytes of src at level (1..9) with windowBits (15 or -15) into dst. Bytes written,
/// or -1 when the stream cannot start or the result does not fit in capacity. Empty input gives 0.
int64_t Zlib_Deflate(void* dst, const void* src, size_t len, int level, int windowBits, size_t capacity);

/// Inflates srcLen bytes of src with windowBits into dst. 0 on success with `written` the size; a
/// negative zlib status on failure: Z_DATA_ERROR for damaged or truncated input (a dictionary
/// request counts as damaged), Z_MEM_ERROR, and Z_BUF_ERROR when the output does not fit in
/// dstCapacity (then `written` is dstCapacity and dst holds the part that fits). An exact fit is a
/// success.
int Zlib_Inflate(void* dst, const void* src, size_t srcLen, size_t dstCapacity, int windowBits, size_t& written);

/// Host entry 22: level 1 when fast, else 9; raw deflate when raw. Size or -1.
int32_t Host_Deflate(void* dst, const void* src, uint32_t capacity, uint32_t len, bool fast, bool raw);
/// Host entry 23: size or -1.
int32_t Host_Inflate(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen, bool raw);
/// Host entry 24: unscrambles a copy of src (padded with zeros to whole 64-bit words) with the
/// selector words, then inflates it as Host_Inflate. Size or -1.
int32_t Host_InflateScrambled(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen, bool raw,
                              uint32_t selectorA, uint32_t selectorB);
/// Host entry 27: zlib CRC-32 continued from crc; null data gives 0.
uint32_t Host_Crc32(uint32_t crc, const void* data, uint32_t len);
