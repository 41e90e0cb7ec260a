// Synthesized subchannel. Q is a mode-1 position frame (ADR 1): track, index, the position inside
// the track and on the disc, then the CD's CRC-16 (polynomial 0x1021, stored inverted). The index
// written is the session index + 1 for every sector, pause included, which is what the disc-image
// writer stores as well; P marks the pause before index 1.
#include "host/discs/disc_id.h"

#include <cstring>

namespace
{

uint8_t Bcd(uint32_t value)
{
  return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

// Values above 99 cannot be BCD; they are written as they are.
uint8_t BcdOrBinary(uint32_t value)
{
  return value <= 99 ? Bcd(value) : static_cast<uint8_t>(value);
}

uint16_t QCrc(const uint8_t* data, size_t n)
{
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i)
  {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

void PutPosition(uint8_t* q, uint32_t sector)
{
  q[0] = BcdOrBinary(sector / kCdFramesPerMinute);
  q[1] = Bcd((sector / kCdFramesPerSecond) % 60);
  q[2] = Bcd(sector % kCdFramesPerSecond);
}

} // namespace

void Cd_BuildSubchannel(uint8_t out[96], int track, int index, uint32_t relativeSector, uint32_t absoluteSector,
                        bool pause)
{
  std::memset(out, pause ? 0x80 : 0, kCdSubBytes);
  uint8_t q[12] = {0x01, BcdOrBinary(static_cast<uint32_t>(track)), BcdOrBinary(static_cast<uint32_t>(index))};
  PutPosition(q + 3, relativeSector);
  q[6] = 0;
  PutPosition(q + 7, absoluteSector);
  const uint16_t crc = QCrc(q, 10);
  q[10] = static_cast<uint8_t>(crc >> 8);
  q[11] = static_cast<uint8_t>(crc);
  for (uint32_t bit = 0; bit < 96; ++bit)
  {
    if (q[bit / 8] & (0x80 >> (bit % 8)))
      out[bit] |= 0x40;
  }
}

void Disc_CompleteDescription(SCdImageDesc& desc)
{
  for (SCdTrack& track : desc.tracks)
  {
    if (track.subFile >= 0 || track.length <= 0)
      continue;
    auto table = std::make_shared<std::vector<uint8_t>>(size_t(track.length) * kCdSubBytes);
    for (int32_t i = 0; i < track.length; ++i)
      Cd_BuildSubchannel(table->data() + size_t(i) * kCdSubBytes, track.number, track.session + 1,
                         static_cast<uint32_t>(i), static_cast<uint32_t>(track.start + i), i < track.pregap);
    track.subchannel = std::move(table);
  }
  for (SCdSession& session : desc.sessions)
  {
    if (session.leadOut >= 0)
      continue;
    for (const SCdTrack& track : desc.tracks)
    {
      if (track.number == session.lastTrack)
      {
        session.leadOut = track.start + track.length;
        break;
      }
    }
  }
}
