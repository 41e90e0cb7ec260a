// The movie input-stream decoder.
#include "host/states/movie.h"

#include <algorithm>
#include <cstring>

namespace
{
// Flags of a record, in the order their fields follow.
constexpr uint8_t kFlagExtraPlayers = 0x01;
constexpr uint8_t kFlagPlayerCount = 0x02;
constexpr uint8_t kFlagButtons0 = 0x04;
constexpr uint8_t kFlagButtons1 = 0x08;
constexpr uint8_t kFlagButtons2 = 0x10;
constexpr uint8_t kFlagAxes = 0x20;
constexpr uint8_t kFlagSystem = 0x40;
constexpr uint8_t kFlagFlags = 0x80;

// Byte offsets inside SMachineInput of the recorded fields.
constexpr size_t kAxesOffset = 8;
constexpr size_t kAxesBytes = 16;
constexpr size_t kSystemOffset = 24;
constexpr size_t kFlagsOffset = 28;

// A single byte; past the end it reads as 0 (and the position still moves on).
uint8_t ReadByte(SMovieDecoder& d)
{
  const uint8_t value = d.position < d.size ? d.stream[d.position] : 0;
  d.position++;
  return value;
}

// A wide field is taken only when it fits whole.
bool ReadBytes(SMovieDecoder& d, void* out, size_t n)
{
  if (d.position > d.size || d.size - d.position < n)
    return false;
  std::memcpy(out, d.stream + d.position, n);
  d.position += n;
  return true;
}

uint8_t* BytesOf(SMachineInput& record)
{
  return reinterpret_cast<uint8_t*>(&record);
}

void ReadAxes(SMovieDecoder& d, SMachineInput& record)
{
  ReadBytes(d, BytesOf(record) + kAxesOffset, kAxesBytes);
}

// Player 1's fields named by the flags byte.
void ReadFirstPlayer(SMovieDecoder& d, uint8_t flags)
{
  uint8_t* p = BytesOf(d.players[0]);
  if (flags & kFlagPlayerCount)
    d.playerCount = std::min<uint32_t>(ReadByte(d), kMachineInputMaxRecords);
  if (flags & kFlagButtons0)
    p[0] = ReadByte(d);
  if (flags & kFlagButtons1)
    p[1] = ReadByte(d);
  if (flags & kFlagButtons2)
    p[2] = ReadByte(d);
  if (flags & kFlagAxes)
    ReadAxes(d, d.players[0]);
  if (flags & kFlagSystem)
    p[kSystemOffset] = ReadByte(d);
  if (flags & kFlagFlags)
    p[kFlagsOffset] = ReadByte(d);
}

// One extra player's fields named by its nibble: buttons, axes, system byte, flags byte.
void ReadExtraPlayer(SMovieDecoder& d, SMachineInput& record, uint32_t nibble)
{
  uint8_t* p = BytesOf(record);
  if (nibble & 0x1)
  {
    for (int i = 0; i < 3; i++)
      p[i] = ReadByte(d);
  }
  if (nibble & 0x2)
    ReadAxes(d, record);
  if (nibble & 0x4)
    p[kSystemOffset] = ReadByte(d);
  if (nibble & 0x8)
    p[kFlagsOffset] = ReadByte(d);
}
} // namespace

bool Movie_DecodeRecord(SMovieDecoder& d)
{
  const uint8_t flags = ReadByte(d);
  ReadFirstPlayer(d, flags);
  if (flags & kFlagExtraPlayers)
  {
    // A mask that does not fit keeps the previous record's mask.
    ReadBytes(d, &d.mask, 4);
    for (uint32_t player = 2; player <= d.playerCount; player++)
      ReadExtraPlayer(d, d.players[player - 1], (d.mask >> ((4 * (player - 2)) % 32)) & 0xF);
  }
  return d.position < d.size;
}
