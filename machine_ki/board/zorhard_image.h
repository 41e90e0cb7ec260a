// Reading a ".zorhard" image: the identification the file browser uses, and the strict load
// that places the nine ROM images in machine memory and describes the chunked disk.
#pragma once

#include "host/files/file_object.h"
#include "machine_ki/board/zorhard_format.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

/// Random-access reader of an image's bytes (a file, an archive entry, or memory in tests).
class IZorhardSource
{
public:
  virtual ~IZorhardSource() = default;
  virtual uint64_t GetSize() = 0;
  /// Reads exactly `n` bytes at `offset`; false when they are not all there.
  virtual bool ReadAt(uint64_t offset, void* dst, size_t n) = 0;
};

/// An image held in memory.
class CZorhardMemorySource final : public IZorhardSource
{
public:
  explicit CZorhardMemorySource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  uint64_t GetSize() override { return m_bytes.size(); }
  bool ReadAt(uint64_t offset, void* dst, size_t n) override;

private:
  std::span<const uint8_t> m_bytes;
};

/// An image opened for reading through the file layer (a disk file or a mounted archive's
/// entry), closed with the object.
class CZorhardFileSource final : public IZorhardSource
{
public:
  bool Open(std::u16string_view path);
  uint64_t GetSize() override { return m_size; }
  bool ReadAt(uint64_t offset, void* dst, size_t n) override;

private:
  CZorvaneFile m_file;
  uint64_t m_size = 0;
};

/// Inflates a zlib stream (window bits 15) into at most `capacity` bytes. Returns the bytes
/// produced, or -1 when the stream is damaged or does not end within the capacity.
using PFN_ZorhardInflate = int64_t (*)(void* user, uint8_t* dst, uint32_t capacity, const uint8_t* src,
                                       uint32_t srcLen);
/// The zlib implementation of `PFN_ZorhardInflate`.
int64_t Zorhard_InflateZlib(void* user, uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t srcLen);

/// Image id (XOR of the entries' ids) and file size, for the file browser. Checks only the
/// header and that the entry table lies inside the file; any failure writes nothing.
bool Zorhard_Identify(IZorhardSource& source, uint64_t* id, uint64_t* size);

/// One accepted content id and the board variant it selects.
struct SKIContentId
{
  uint64_t contentId;
  uint32_t variant;
};

/// One disk chunk: where it starts in the file and its stored size (0 = raw, chunk size bytes).
struct SZorhardChunk
{
  uint64_t fileOffset;
  uint16_t storedSize;
};

/// What a successful load found.
struct SZorhardImage
{
  uint64_t imageId = 0;
  uint64_t soundRomId = 0;
  uint64_t diskId = 0;
  uint32_t variant = 0;
  uint32_t chunkSize = 0;
  uint32_t chunkCount = 0;
  uint32_t sectorSize = 0;
  uint64_t sectorCount = 0;
  uint64_t diskBytes = 0;
  uint32_t cylinders = 0;
  uint32_t heads = 0;
  uint32_t sectorsPerTrack = 0;
  std::vector<SZorhardChunk> chunks;
};

enum class EZorhardError
{
  None,
  Unreadable,
  BadHeader,
  UnknownContent,
  BadEntry,
  RomInflate,
  BadDisk,
};

/// Largest disk the machine holds in memory: a chunk table from a file must not ask for more.
inline constexpr uint64_t kZorhardMaxDiskBytes = 1ull << 31;
inline constexpr uint32_t kZorhardMaxChunkBytes = 1u << 20;

/// Validates the whole image and inflates ROM entry i into `romArea` at i x 0x80000 (the area
/// is 9 x 0x80000 bytes). Every offset, size and count is checked against the file before use;
/// a damaged ROM stream fails the load. `romArea` may be partly written on failure.
EZorhardError Zorhard_Load(IZorhardSource& source, std::span<const SKIContentId> accepted, uint8_t* romArea,
                           PFN_ZorhardInflate inflate, void* inflateUser, SZorhardImage* out);

/// The error as a short English phrase for the log.
const char* Zorhard_ErrorText(EZorhardError error);
