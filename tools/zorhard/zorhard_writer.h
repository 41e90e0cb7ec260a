// Writing ".zorhard" images: the project's own demo content and deliberately broken images
// for the loader's tests and fuzz seeds.
#pragma once

#include "machine_ki/board/zorhard_format.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

enum class EZorhardChunkMode
{
  Raw,   // every chunk stored as is
  Zlib,  // every chunk deflated (raw when deflating does not make it smaller)
  Mixed, // even chunks deflated, odd chunks raw
};

/// What goes into an image. Empty ROMs are written as empty zlib streams.
struct SZorhardWriterInput
{
  uint64_t contentId = kKIDemoContentIdVariant0;
  std::vector<uint8_t> roms[kZorhardRomEntries];
  uint64_t romIds[kZorhardRomEntries] = {};
  std::vector<uint8_t> disk; // padded with zeros to whole chunks
  uint64_t diskId = 0;
  uint32_t chunkSize = 0x10000;
  uint32_t minChunks = 2;
  EZorhardChunkMode chunkMode = EZorhardChunkMode::Zlib;
  uint32_t cylinders = 419;
  uint32_t heads = 13;
  uint32_t sectorsPerTrack = 47;
};

/// Ways to break an otherwise valid image, one fault each.
enum class EZorhardBreak
{
  None,
  BadMagic,
  BadVersion,
  NineEntries,          // entry count 9 (the table still holds ten)
  ManyEntries,          // entry count 257
  ZeroStoredSize,       // boot ROM entry's deflated size 0
  RomOffsetPastEnd,     // boot ROM data offset beyond the file
  RomSizePastEnd,       // boot ROM deflated size reaching past the file
  RomTooLarge,          // boot ROM inflated size 0x80001
  RomDamaged,           // boot ROM zlib stream corrupted
  RomShort,             // boot ROM inflated size larger than the stream produces
  PartCount,            // boot ROM part count 2
  OneChunk,             // disk chunk count 1
  ZeroSectorSize,       // disk sector size 0
  ChunkTablePastEnd,    // chunk-size table offset beyond the file
  ChunkPastEnd,         // a chunk's stored size reaching past the file
  DiskLargerThanChunks, // sector count beyond chunk size x chunk count
  Truncated,            // file cut inside the entry table
};

/// Parses a break name ("bad-magic", "rom-damaged", ...); nullopt for an unknown name.
std::optional<EZorhardBreak> Zorhard_ParseBreak(std::string_view name);

/// The whole image file.
std::vector<uint8_t> Zorhard_Write(const SZorhardWriterInput& input, EZorhardBreak fault = EZorhardBreak::None);
