// DXBC's checksum: MD5's compression function over bytes 20 onwards, with its own last block
// (the bit count first, then the tail, 0x80, and (bits >> 2) | 1 in the last word).
#include "base/dxbc_checksum.h"

#include <cstring>

namespace
{
// n must be 1 to 31, since a shift by 32 is undefined; kShift stays within 4 to 23.
uint32_t Rotl(uint32_t x, uint32_t n)
{
  return x << n | x >> (32 - n);
}

// MD5's compression of one 64-byte block (RFC 1321).
void Md5Block(uint32_t state[4], const uint32_t m[16])
{
  static constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                          5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                          4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                          6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  static constexpr uint32_t kSine[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (uint32_t i = 0; i < 64; ++i)
  {
    uint32_t f, g;
    // Each group of 16 steps has its own mixing function and visits the 16 message words in its
    // own order: step 17 reads word (5 * 17 + 1) % 16 = 6.
    if (i < 16)
      f = (b & c) | (~b & d), g = i;
    else if (i < 32)
      f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
    else if (i < 48)
      f = b ^ c ^ d, g = (3 * i + 5) % 16;
    else
      f = c ^ (b | ~d), g = (7 * i) % 16;
    const uint32_t next = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = d, d = c, c = b, b = next;
  }
  // Adding to the old state, not replacing it, chains each block to those before it.
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

} // namespace

void Dxbc_Checksum(const uint8_t* dxbc, size_t size, uint32_t out[4])
{
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  // The skipped bytes hold the container's tag and the checksum itself. A size under 20 would wrap
  // length to a huge value.
  const uint8_t* data = dxbc + 20;
  const size_t length = size - 20;
  const uint32_t bits = static_cast<uint32_t>(length * 8);
  const size_t full = length - length % 64;
  uint32_t block[16];
  for (size_t i = 0; i < full; i += 64)
  {
    std::memcpy(block, data + i, 64);
    Md5Block(state, block);
  }
  const size_t tail = length - full;
  uint8_t last[64] = {};
  // The count, the tail, 0x80 and the closing word share one block only up to a tail of 55: 4 + 55
  // + 1 + 4 = 64. From 56 on, the tail and its 0x80 get a block of their own, and the count opens
  // another that is otherwise zero up to its last word.
  if (tail >= 56)
  {
    std::memcpy(last, data + full, tail);
    last[tail] = 0x80;
    std::memcpy(block, last, 64);
    Md5Block(state, block);
    std::memset(block, 0, 64);
    block[0] = bits;
  }
  else
  {
    std::memcpy(last, &bits, 4);
    std::memcpy(last + 4, data + full, tail);
    last[4 + tail] = 0x80;
    std::memcpy(block, last, 64);
  }
  // Both branches leave word 15 free for this value.
  block[15] = (bits >> 2) | 1;
  Md5Block(state, block);
  std::memcpy(out, state, 16);
}
