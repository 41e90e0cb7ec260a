/*
 * Checks a disk image and takes it apart through a source that delivers bytes at an offset, from
 * memory or from a file. Zorhard_Identify reads only the header and the entry table and folds the
 * entry ids into one. Zorhard_Load goes on to unpack the ROMs into the caller's area, but for the
 * disk it reads just the chunk-size table and records where the chunks lie. Sizes and offsets from
 * the file are checked against its length before they are used to read.
 */
#include "machine_ki/board/zorhard_image.h"

#include <zlib.h>

#include <cstring>

bool CZorhardMemorySource::ReadAt(uint64_t offset, void* dst, size_t n)
{
  // The order matters: once offset is known to be within the size, the subtraction cannot wrap,
  // whereas offset + n could. With 100 bytes, offset 90 and n 20, 20 > 10 refuses the read.
  if (offset > m_bytes.size() || n > m_bytes.size() - offset)
    return false;
  // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
  if (n)
    std::memcpy(dst, m_bytes.data() + offset, n);
  return true;
}

bool CZorhardFileSource::Open(std::u16string_view path)
{
  // Cleared first so that a failed open leaves no size from an earlier file.
  m_size = 0;
  if (path.empty() || !m_file.Open(path, CZorvaneFile::kModeRead))
    return false;
  m_size = m_file.GetSize();
  return true;
}

bool CZorhardFileSource::ReadAt(uint64_t offset, void* dst, size_t n)
{
  if (!m_file.IsOpen() || offset > m_size || n > m_size - offset)
    return false;
  // A short read counts as failure, so true means that all n bytes arrived.
  return m_file.Seek(offset) && m_file.Read(dst, n) == n;
}

int64_t Zorhard_InflateZlib(void*, uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t srcLen)
{
  z_stream zs{};
  if (inflateInit2(&zs, 15) != Z_OK)
    return -1;
  zs.next_in = const_cast<Bytef*>(src);
  zs.avail_in = srcLen;
  zs.next_out = dst;
  zs.avail_out = capacity;
  // The whole stream has to unpack in this one call. Z_STREAM_END comes only when its end was
  // reached within capacity, so a cut, damaged or oversized stream gives -1 rather than a partial
  // count.
  int rc = inflate(&zs, Z_FINISH);
  int64_t produced = static_cast<int64_t>(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? produced : -1;
}

namespace
{
bool ReadHeader(IZorhardSource& source, SZorhardHeader* header)
{
  // The struct is filled straight from the file's little-endian bytes. A failed read and a wrong
  // magic or version look the same to the caller.
  return source.ReadAt(0, header, sizeof(*header)) && header->magic == kZorhardMagic &&
         header->version == kZorhardVersion;
}

// True when [offset, offset + length) lies inside a file of `fileSize` bytes (no overflow).
bool InsideFile(uint64_t offset, uint64_t length, uint64_t fileSize)
{
  return offset <= fileSize && length <= fileSize - offset;
}

EZorhardError LoadRom(IZorhardSource& source, const SZorhardEntry& e, uint64_t fileSize, uint8_t* dst,
                      std::vector<uint8_t>& input, PFN_ZorhardInflate inflate, void* user)
{
  // The size limit keeps the output inside this ROM's slot, and the file check bounds the buffer
  // allocated below. The last test is there because inflate takes a 32-bit source length.
  if (e.count != 1 || e.size > kZorhardMaxRomBytes || !InsideFile(e.offset, e.storedSize, fileSize) ||
      e.storedSize > UINT32_MAX)
    return EZorhardError::BadEntry;
  // The buffer is shared by the ROMs and only grows, so it may be longer than this one's data; the
  // length passed on must be storedSize.
  if (input.size() < e.storedSize)
    input.resize(e.storedSize);
  if (!source.ReadAt(e.offset, input.data(), e.storedSize))
    return EZorhardError::Unreadable;
  int64_t produced = inflate(user, dst, e.size, input.data(), static_cast<uint32_t>(e.storedSize));
  // A ROM that inflates short or not at all would boot garbage that looked like success.
  return produced == e.size ? EZorhardError::None : EZorhardError::RomInflate;
}

bool DiskGeometryValid(const SZorhardEntry& e)
{
  if (e.count < 2 || e.sectorSize != kZorhardSectorBytes || e.size == 0 || e.size > kZorhardMaxChunkBytes ||
      e.size % kZorhardSectorBytes != 0)
    return false;
  // Widened to 64 bits before multiplying so that large fields cannot wrap past the limits. Five
  // chunks of 1024 hold 5120 bytes: ten sectors of 512 fit, eleven (5632) are refused.
  uint64_t bufferBytes = static_cast<uint64_t>(e.size) * e.count;
  uint64_t diskBytes = static_cast<uint64_t>(e.sectorSize) * e.sectorCount;
  return bufferBytes <= kZorhardMaxDiskBytes && diskBytes <= bufferBytes;
}

EZorhardError LoadDisk(IZorhardSource& source, const SZorhardEntry& e, uint64_t fileSize, SZorhardImage* out)
{
  if (!DiskGeometryValid(e) || !InsideFile(e.storedSize, uint64_t{e.count} * 2, fileSize))
    return EZorhardError::BadDisk;
  std::vector<uint16_t> sizes(e.count);
  if (!source.ReadAt(e.storedSize, sizes.data(), sizes.size() * 2))
    return EZorhardError::Unreadable;
  out->chunks.resize(e.count);
  // The file stores only chunk sizes, so each offset is the sum of the lengths before it. With
  // chunk size 1024, first chunk at 1000 and sizes 300, 0, 200, the chunks start at 1000, 1300 and
  // 2324.
  uint64_t offset = e.offset;
  for (uint32_t k = 0; k < e.count; ++k)
  {
    uint64_t length = sizes[k] ? sizes[k] : e.size;
    // A stored chunk is smaller than the chunk size; every chunk lies inside the file.
    if ((sizes[k] && sizes[k] >= e.size) || !InsideFile(offset, length, fileSize))
      return EZorhardError::BadDisk;
    out->chunks[k] = {offset, sizes[k]};
    offset += length;
  }
  out->diskId = e.id;
  out->chunkSize = e.size;
  out->chunkCount = e.count;
  out->sectorSize = e.sectorSize;
  out->sectorCount = e.sectorCount;
  out->diskBytes = uint64_t{e.sectorSize} * e.sectorCount;
  out->cylinders = e.cylinders;
  out->heads = e.heads;
  out->sectorsPerTrack = e.sectorsPerTrack;
  return EZorhardError::None;
}

const SKIContentId* FindContentId(std::span<const SKIContentId> accepted, uint64_t id)
{
  for (const SKIContentId& c : accepted)
    if (c.contentId == id)
      return &c;
  return nullptr;
}
} // namespace

bool Zorhard_Identify(IZorhardSource& source, uint64_t* id, uint64_t* size)
{
  uint64_t fileSize = source.GetSize();
  SZorhardHeader h;
  if (fileSize <= kZorhardHeaderBytes || !ReadHeader(source, &h))
    return false;
  // The count is capped before it is multiplied, so the product cannot overflow. At least one byte
  // must follow the table.
  if (h.entryCount < 1 || h.entryCount > kZorhardMaxIdentifyEntries ||
      h.entryCount * kZorhardEntryBytes + kZorhardHeaderBytes >= fileSize)
    return false;
  std::vector<SZorhardEntry> entries(h.entryCount);
  if (!source.ReadAt(kZorhardHeaderBytes, entries.data(), entries.size() * kZorhardEntryBytes))
    return false;
  // XOR does not depend on entry order, and for a ten-entry image that loads it equals the imageId
  // from Zorhard_Load.
  uint64_t x = 0;
  for (const SZorhardEntry& e : entries)
    x ^= e.id;
  if (id)
    *id = x;
  if (size)
    *size = fileSize;
  return true;
}

// The ROM area must hold 9 * 0x80000 bytes. After an error both it and the image may be partly
// filled, so the result counts only when None is returned.
EZorhardError Zorhard_Load(IZorhardSource& source, std::span<const SKIContentId> accepted, uint8_t* romArea,
                           PFN_ZorhardInflate inflate, void* inflateUser, SZorhardImage* out)
{
  *out = SZorhardImage{};
  uint64_t fileSize = source.GetSize();
  SZorhardHeader h;
  if (fileSize <= kZorhardHeaderBytes)
    return EZorhardError::Unreadable;
  if (!ReadHeader(source, &h) || h.entryCount != kZorhardEntryCount)
    return EZorhardError::BadHeader;
  const SKIContentId* known = FindContentId(accepted, h.contentId);
  if (!known)
    return EZorhardError::UnknownContent;
  if (fileSize <= kZorhardHeaderBytes + kZorhardEntryCount * kZorhardEntryBytes)
    return EZorhardError::BadHeader;
  SZorhardEntry entries[kZorhardEntryCount];
  if (!source.ReadAt(kZorhardHeaderBytes, entries, sizeof(entries)))
    return EZorhardError::Unreadable;
  out->variant = known->variant;
  std::vector<uint8_t> input;
  for (uint32_t i = 0; i < kZorhardEntryCount; ++i)
  {
    const SZorhardEntry& e = entries[i];
    // For the disk entry this field is the chunk-size table's offset, so a zero there is reported
    // as BadEntry, not BadDisk.
    if (e.storedSize == 0)
      return EZorhardError::BadEntry;
    out->imageId ^= e.id;
    EZorhardError err = i < kZorhardRomEntries ? LoadRom(source, e, fileSize, romArea + i * kZorhardMaxRomBytes, input,
                                                         inflate, inflateUser)
                                               : LoadDisk(source, e, fileSize, out);
    if (err != EZorhardError::None)
      return err;
    // ROM 0 and the disk count towards imageId but not towards soundRomId.
    if (i >= 1 && i < kZorhardRomEntries)
      out->soundRomId ^= e.id;
  }
  return EZorhardError::None;
}

const char* Zorhard_ErrorText(EZorhardError error)
{
  switch (error)
  {
  case EZorhardError::None: return "no error";
  case EZorhardError::Unreadable: return "the image cannot be read";
  case EZorhardError::BadHeader: return "not a disk image of this machine (bad header)";
  case EZorhardError::UnknownContent: return "content this machine does not run";
  case EZorhardError::BadEntry: return "a ROM entry lies outside the image";
  case EZorhardError::RomInflate: return "a ROM entry does not unpack";
  case EZorhardError::BadDisk: return "the disk's chunk table is damaged";
  }
  // Reached only by a value outside the enumerators above, so the caller gets a text in that case
  // too.
  return "damaged";
}
