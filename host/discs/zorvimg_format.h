// The system's own disc-image file (".zorvimg"): a fixed header, session and track tables, one
// 16-bit entry per sector, an optional block of frequently repeated sectors ("patterns") and the
// sector records in sector order, each raw-deflated on its own so any sector decodes alone.
// All integers little-endian; the records below are the file's bytes.
#pragma once

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the records are the file's little-endian bytes");

inline constexpr uint64_t kZorvImgMagic = 0x5819F47CD7177135ull;
inline constexpr uint32_t kZorvImgVersion = 1;
inline constexpr uint32_t kZorvImgFormatMarker = 1;
inline constexpr uint32_t kZorvImgFlagSubchannel = 1u; ///< sectors stored with their 96 subchannel bytes
inline constexpr uint32_t kZorvImgFlagAlways = 2u;
inline constexpr uint32_t kZorvImgSectorWithSub = 2448;
inline constexpr uint32_t kZorvImgSectorMain = 2352;

/// Per-sector table entries: 0 raw, 1..0x7FFF a raw-deflate stream of that many bytes, this value
/// for an all-zero sector, and kZorvImgEntryPattern + p * 128 + s for pattern p (s: the packed
/// size of the subchannel that follows, 0 for 96 raw bytes or none).
inline constexpr uint16_t kZorvImgEntryZero = 0xFFFF;
inline constexpr uint16_t kZorvImgEntryPattern = 0x8000;
inline constexpr uint32_t kZorvImgMaxPatterns = 250;

// What a reader accepts; anything larger is refused before it sizes a table.
inline constexpr uint32_t kZorvImgMaxSessions = 99;
inline constexpr uint32_t kZorvImgMaxTracks = 99;
inline constexpr uint64_t kZorvImgMaxSectors = 1000000;

struct SZorvImgHeader
{
  uint64_t magic;
  uint32_t version;
  uint32_t sessionCount;
  uint32_t trackCount;
  uint32_t sessionTableOffset; ///< 80
  uint32_t sectorTableOffset;  ///< 80 + 16 * sessions + 28 * tracks
  uint32_t formatMarker;
  uint32_t storedSectorSize; ///< 2448 with subchannel, 2352 without
  uint32_t flags;
  uint64_t sectorCount;
  uint64_t discId;
  uint32_t patternCount;
  uint32_t patternPackedSize; ///< 0: the pattern block is stored raw
  uint8_t reserved[16];
};
static_assert(sizeof(SZorvImgHeader) == 80);

struct SZorvImgSession
{
  uint32_t firstTrack;
  uint32_t lastTrack;
  uint32_t leadOut;
  uint32_t reserved;
};
static_assert(sizeof(SZorvImgSession) == 16);

#pragma pack(push, 4)
struct SZorvImgTrack
{
  uint32_t session;        ///< 0-based
  uint16_t sectorSize;     ///< of the source track
  uint16_t subchannelBytes; ///< 96 or 0
  uint32_t start;
  uint32_t reserved0;
  uint32_t pregap; ///< sectors before start that the subchannel marked as pregap
  uint8_t reserved1[8];
};
#pragma pack(pop)
static_assert(sizeof(SZorvImgTrack) == 28);

/// The table offset a header with these counts must give.
inline constexpr uint64_t ZorvImg_SectorTableOffset(uint64_t sessions, uint64_t tracks)
{
  return sizeof(SZorvImgHeader) + sizeof(SZorvImgSession) * sessions + sizeof(SZorvImgTrack) * tracks;
}
