/*
 * Builds an image as one growing byte vector: header and entry table come first, then the deflated
 * ROMs, the disk's chunks and the table of chunk sizes. Offsets are taken from the vector's length
 * as it grows, so the order of the appends fixes the layout. A requested fault is applied last, to
 * the finished bytes, so the building steps know nothing of it.
 */
#include "tools/zorhard/zorhard_writer.h"

#include "machine_ki/board/le_bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace
{
// An empty result means zlib failed: even empty input deflates to a few bytes of header and
// checksum.
std::vector<uint8_t> Deflate(const uint8_t* data, size_t n)
{
  // Goes in as the buffer's capacity and comes back as the stream's real length, which then trims
  // the buffer.
  uLongf bound = compressBound(static_cast<uLong>(n));
  std::vector<uint8_t> out(bound);
  if (compress2(out.data(), &bound, data, static_cast<uLong>(n), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  out.resize(bound);
  return out;
}

void Append(std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes)
{
  file.insert(file.end(), bytes.begin(), bytes.end());
}

// The pointer goes into the vector's own storage, so an append that reallocates leaves it
// dangling; fetch it after appending.
SZorhardEntry* EntryAt(std::vector<uint8_t>& file, uint32_t index)
{
  return reinterpret_cast<SZorhardEntry*>(file.data() + kZorhardHeaderBytes + index * kZorhardEntryBytes);
}

// Appends the disk's chunks and chunk-size table; fills entry 9.
void WriteDisk(std::vector<uint8_t>& file, const SZorhardWriterInput& in)
{
  // Also keeps the division below from dividing by zero.
  const uint32_t chunkSize = std::max<uint32_t>(in.chunkSize, kZorhardSectorBytes);
  // Rounds up: with 65536-byte chunks, 65537 bytes of disk make 2. An empty disk makes 0, which
  // minChunks then raises.
  uint32_t chunks = static_cast<uint32_t>((in.disk.size() + chunkSize - 1) / chunkSize);
  chunks = std::max(chunks, in.minChunks);
  std::vector<uint8_t> padded(in.disk);
  padded.resize(uint64_t{chunks} * chunkSize, 0);
  // A size left at 0 marks a chunk stored raw, at the full chunk size.
  std::vector<uint16_t> sizes(chunks, 0);
  const uint64_t first = file.size();
  for (uint32_t k = 0; k < chunks; ++k)
  {
    const uint8_t* chunk = padded.data() + uint64_t{k} * chunkSize;
    bool tryZlib = in.chunkMode == EZorhardChunkMode::Zlib || (in.chunkMode == EZorhardChunkMode::Mixed && k % 2 == 0);
    std::vector<uint8_t> packed = tryZlib ? Deflate(chunk, chunkSize) : std::vector<uint8_t>{};
    // The length must also fit the table's 16 bits: a 1 MiB chunk that deflates to 70000 bytes is
    // still stored raw.
    if (!packed.empty() && packed.size() < chunkSize && packed.size() <= 0xFFFF)
    {
      sizes[k] = static_cast<uint16_t>(packed.size());
      Append(file, packed);
    }
    else
      file.insert(file.end(), chunk, chunk + chunkSize);
  }
  // The table holds lengths, not offsets, so chunk k is found by adding up the stored lengths
  // before it.
  const uint64_t table = file.size();
  for (uint16_t s : sizes)
    LE_Put(file, s);
  SZorhardEntry e{};
  e.offset = first;
  // For the disk this field carries the offset of the chunk-size table, not a length.
  e.storedSize = table;
  e.id = in.diskId;
  e.size = chunkSize;
  e.count = chunks;
  e.sectorSize = kZorhardSectorBytes;
  e.sectorCount = static_cast<uint32_t>(padded.size() / kZorhardSectorBytes);
  e.cylinders = in.cylinders;
  e.heads = in.heads;
  e.sectorsPerTrack = in.sectorsPerTrack;
  *EntryAt(file, kZorhardDiskEntry) = e;
}

// No case makes the file longer, so the three pointers stay good until the one that cuts it.
void ApplyFault(std::vector<uint8_t>& file, EZorhardBreak fault)
{
  auto* h = reinterpret_cast<SZorhardHeader*>(file.data());
  SZorhardEntry* boot = EntryAt(file, 0);
  SZorhardEntry* disk = EntryAt(file, kZorhardDiskEntry);
  switch (fault)
  {
  case EZorhardBreak::None: break;
  case EZorhardBreak::BadMagic: h->magic ^= 1; break;
  case EZorhardBreak::BadVersion: h->version = 2; break;
  case EZorhardBreak::NineEntries: h->entryCount = 9; break;
  case EZorhardBreak::ManyEntries: h->entryCount = 257; break;
  case EZorhardBreak::ZeroStoredSize: boot->storedSize = 0; break;
  case EZorhardBreak::RomOffsetPastEnd: boot->offset = file.size() + 16; break;
  // Ends one byte past the file: with 1000 bytes and the ROM at 400, the size becomes 601.
  case EZorhardBreak::RomSizePastEnd: boot->storedSize = file.size() - boot->offset + 1; break;
  case EZorhardBreak::RomTooLarge: boot->size = kZorhardMaxRomBytes + 1; break;
  case EZorhardBreak::RomDamaged:
    // Byte 2 is the first after the two-byte zlib header and the last byte belongs to the
    // checksum, so both data and checksum are hit.
    file[boot->offset + 2] ^= 0xFF, file[boot->offset + boot->storedSize - 1] ^= 0xFF;
    break;
  case EZorhardBreak::RomShort: boot->size += 16; break;
  case EZorhardBreak::PartCount: boot->count = 2; break;
  case EZorhardBreak::OneChunk: disk->count = 1; break;
  case EZorhardBreak::ZeroSectorSize: disk->sectorSize = 0; break;
  case EZorhardBreak::ChunkTablePastEnd: disk->storedSize = file.size(); break;
  // Chunk data now starts at the size table, the last thing in the file, so the chunks run off the
  // end.
  case EZorhardBreak::ChunkPastEnd: disk->offset = disk->storedSize; break;
  case EZorhardBreak::DiskLargerThanChunks:
    disk->sectorCount = disk->size / kZorhardSectorBytes * disk->count + 1;
    break;
  // Entries 0 to 4 survive; the rest of the table, the disk's entry and all data are gone.
  case EZorhardBreak::Truncated: file.resize(kZorhardHeaderBytes + 5 * kZorhardEntryBytes); break;
  }
}
} // namespace

std::optional<EZorhardBreak> Zorhard_ParseBreak(std::string_view name)
{
  // A new break needs a row here as well as a case in ApplyFault.
  static constexpr std::pair<std::string_view, EZorhardBreak> kNames[] = {
      {"none", EZorhardBreak::None},
      {"bad-magic", EZorhardBreak::BadMagic},
      {"bad-version", EZorhardBreak::BadVersion},
      {"nine-entries", EZorhardBreak::NineEntries},
      {"many-entries", EZorhardBreak::ManyEntries},
      {"zero-stored-size", EZorhardBreak::ZeroStoredSize},
      {"rom-offset-past-end", EZorhardBreak::RomOffsetPastEnd},
      {"rom-size-past-end", EZorhardBreak::RomSizePastEnd},
      {"rom-too-large", EZorhardBreak::RomTooLarge},
      {"rom-damaged", EZorhardBreak::RomDamaged},
      {"rom-short", EZorhardBreak::RomShort},
      {"part-count", EZorhardBreak::PartCount},
      {"one-chunk", EZorhardBreak::OneChunk},
      {"zero-sector-size", EZorhardBreak::ZeroSectorSize},
      {"chunk-table-past-end", EZorhardBreak::ChunkTablePastEnd},
      {"chunk-past-end", EZorhardBreak::ChunkPastEnd},
      {"disk-larger-than-chunks", EZorhardBreak::DiskLargerThanChunks},
      {"truncated", EZorhardBreak::Truncated},
  };
  for (const auto& [n, b] : kNames)
    if (n == name)
      return b;
  return std::nullopt;
}

std::vector<uint8_t> Zorhard_Write(const SZorhardWriterInput& in, EZorhardBreak fault)
{
  // Header and table are reserved as zeros, so the first ROM's offset is fixed before any entry is
  // known.
  std::vector<uint8_t> file(kZorhardHeaderBytes + kZorhardEntryCount * kZorhardEntryBytes, 0);
  SZorhardHeader h{kZorhardMagic, kZorhardVersion, kZorhardEntryCount, in.contentId};
  std::memcpy(file.data(), &h, sizeof(h));
  for (uint32_t i = 0; i < kZorhardRomEntries; ++i)
  {
    std::vector<uint8_t> packed = Deflate(in.roms[i].data(), in.roms[i].size());
    SZorhardEntry e{};
    e.offset = file.size();
    e.storedSize = packed.size();
    e.id = in.romIds[i];
    e.size = static_cast<uint32_t>(in.roms[i].size());
    e.count = 1;
    // Appended before the entry is stored, since growing the vector may move the table.
    Append(file, packed);
    *EntryAt(file, i) = e;
  }
  WriteDisk(file, in);
  // Must stay last: several faults are worked out from the final file size and the filled entries.
  ApplyFault(file, fault);
  return file;
}
