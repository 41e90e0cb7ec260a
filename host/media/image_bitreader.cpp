// SBitReader: sequential bit reads over a byte buffer in either bit order.
#include "host/media/image_codec.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Hands out bits one at a time from a byte position and a bit offset, and packs them into
// little-endian bytes. Reads check the remaining length before any bit is taken, so a refused read
// leaves the position alone; taking a bit has no check of its own.
bool TakeBit(SBitReader* r)
{
  uint8_t byte = r->data[r->position];
  bool bit = r->msbFirst ? (byte >> (7 - r->bitOffset)) & 1 : (byte >> r->bitOffset) & 1;
  if (++r->bitOffset == 8)
  {
    r->bitOffset = 0;
    ++r->position;
  }
  return bit;
}

uint64_t BitsLeft(const SBitReader* r)
{
  // The unsigned subtraction needs position to be at most size, which BitReader_ReadBits tests
  // first.
  return (uint64_t(r->size) - r->position) * 8 - r->bitOffset;
}
} // namespace

SBitReader* BitReader_Create(const uint8_t* data, uint32_t size)
{
  auto* r = static_cast<SBitReader*>(std::calloc(1, sizeof(SBitReader)));
  if (!r)
    return nullptr;
  r->alloc = std::malloc;
  r->realloc = std::realloc;
  r->free = std::free;
  r->size = size;
  r->msbFirst = true;
  if (data)
  {
    r->data = const_cast<uint8_t*>(data);
    return r;
  }
  // Asking for at least one byte makes a null result mean failure even when size is 0.
  r->data = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  r->ownsData = true;
  if (!r->data)
  {
    std::free(r);
    return nullptr;
  }
  return r;
}

void BitReader_Destroy(SBitReader* reader)
{
  if (!reader)
    return;
  // The data goes first because its pointer lives in the reader.
  if (reader->ownsData)
    reader->free(reader->data);
  reader->free(reader);
}

bool BitReader_ReadBits(SBitReader* reader, uint8_t* out, int32_t count)
{
  if (!reader || !out || count < 0 || count > 64 || reader->position > reader->size ||
      uint64_t(count) > BitsLeft(reader))
    return false;
  uint64_t value = 0;
  for (int32_t i = 0; i < count; ++i)
  {
    uint64_t bit = TakeBit(reader);
    // For the byte 0xB4 and count 3, most significant first collects 1, 0, 1 and gives 5; least
    // significant first collects 0, 0, 1 and gives 4.
    value = reader->msbFirst ? (value << 1 | bit) : (value | bit << i);
  }
  for (int32_t i = 0; i < (count + 7) / 8; ++i)
    out[i] = uint8_t(value >> (8 * i));
  return true;
}

bool BitReader_ReadByte(SBitReader* reader, uint8_t* out)
{
  return BitReader_ReadBits(reader, out, 8);
}
