// The ".zorhard" disk image layout: a 32-byte header, a table of 64-byte entries (nine ROM images
// and the chunked hard disk), the ROM zlib streams and the disk chunks. Little-endian throughout.
#pragma once

#include <cstdint>

inline constexpr uint64_t kZorhardMagic = 0xEA7DAB00B1E5BEEFull;
inline constexpr uint64_t kZorhardVersion = 3;
inline constexpr uint32_t kZorhardEntryCount = 10;
inline constexpr uint32_t kZorhardMaxIdentifyEntries = 256;
inline constexpr uint32_t kZorhardHeaderBytes = 32;
inline constexpr uint32_t kZorhardEntryBytes = 64;
inline constexpr uint32_t kZorhardRomEntries = 9;
inline constexpr uint32_t kZorhardDiskEntry = 9;
inline constexpr uint32_t kZorhardMaxRomBytes = 0x80000;
inline constexpr uint32_t kZorhardSectorBytes = 512;

/// Content ids of the project's own demo images (one per board variant, and the end-to-end demo).
inline constexpr uint64_t kKIDemoContentIdVariant0 = 0x3030'4F4D'4544'494Bull; // "KIDEMO00"
inline constexpr uint64_t kKIDemoContentIdVariant1 = 0x3130'4F4D'4544'494Bull; // "KIDEMO01"
inline constexpr uint64_t kKIEndToEndContentId = 0x4D45'4445'3245'494Bull;     // "KIE2EDEM"

struct SZorhardHeader
{
  uint64_t magic;
  uint64_t version;
  uint64_t entryCount;
  uint64_t contentId;
};
static_assert(sizeof(SZorhardHeader) == kZorhardHeaderBytes);

/// One entry. ROM entries use offset/storedSize/id/inflatedSize/partCount; the disk entry gives
/// the first chunk's offset, the chunk-size table's offset and the chunk geometry.
struct SZorhardEntry
{
  uint64_t offset;      // ROM: deflated data; disk: first chunk
  uint64_t storedSize;  // ROM: deflated size; disk: chunk-size table offset
  uint64_t id;          // first half of the 16-byte id
  uint32_t size;        // ROM: inflated size; disk: chunk size
  uint32_t count;       // ROM: part count (1); disk: chunk count
  uint32_t sectorSize;  // disk only
  uint32_t sectorCount; // disk only
  uint32_t reserved40;
  uint32_t cylinders;       // disk only
  uint32_t heads;           // disk only
  uint32_t sectorsPerTrack; // disk only
  uint64_t reserved56;
};
static_assert(sizeof(SZorhardEntry) == kZorhardEntryBytes);
