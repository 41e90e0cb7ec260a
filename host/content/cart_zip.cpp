// The ZIP walk of the cartridge reader.
//
// Deliberate deviations from a plain walk of the directory:
//   - A central directory that reaches past the file, a header without its signature or a name
//     that reaches past the directory ends the walk: nothing after it can be trusted.
//   - An entry whose local header or data reaches past the file is skipped (the directory alone
//     does not prove the data is there), as is one whose uncompressed size exceeds the cap (it
//     would be allocated before inflating) or that inflates to nothing.
#include "host/content/cart_zip.h"

#include "base/utf.h"

#include "host/files/file_path.h"
#include "host/media/zlib_codec.h"

#include <string_view>

namespace
{
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kCentralHeaderBytes = 46;
constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kEndRecordSearchPositions = 65536;
// Entries this small are descriptors or text, never a cartridge.
constexpr uint32_t kMinEntryBytes = 129;

uint16_t Read16(std::span<const uint8_t> b, size_t at)
{
  return uint16_t(b[at] | (b[at + 1] << 8));
}

uint32_t Read32(std::span<const uint8_t> b, size_t at)
{
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

struct SEndRecord
{
  uint64_t directoryOffset = 0;
  uint64_t directorySize = 0;
};

// Backwards from the last place a record fits; the first whose two entry counts agree wins.
bool FindEndRecord(std::span<const uint8_t> file, SEndRecord& out)
{
  const size_t size = file.size();
  for (size_t n = 0; n < kEndRecordSearchPositions; n++)
  {
    if (size < kEndRecordBytes + n || size - kEndRecordBytes - n < 23)
      return false;
    const size_t at = size - kEndRecordBytes - n;
    if (Read32(file, at) == kEndRecordSignature && Read16(file, at + 8) == Read16(file, at + 10))
    {
      out.directoryOffset = Read32(file, at + 16);
      out.directorySize = Read32(file, at + 12);
      return true;
    }
  }
  return false;
}

struct SCentralEntry
{
  uint16_t method = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint64_t localOffset = 0;
  std::string_view name;
};

bool IsCandidate(const SCentralEntry& e, size_t fileSize, bool (*isCartExtension)(const char16_t*))
{
  if (e.name.size() < 4 || e.compressedSize < kMinEntryBytes)
    return false;
  if (e.localOffset + e.compressedSize >= fileSize || (e.method != 0 && e.method != 8))
    return false;
  const size_t dot = e.name.rfind('.');
  if (dot == std::string_view::npos)
    return false;
  const std::u16string extension = Str_Utf8PrefixToUtf16(e.name.substr(dot));
  if (Utf_CompareNoCaseAscii(extension, u".zip") == 0)
    return false;
  return isCartExtension != nullptr && isCartExtension(extension.c_str());
}

// The entry's bytes, or false when its data is not where the headers say or does not inflate.
bool ExtractEntry(std::vector<uint8_t>& out, std::span<const uint8_t> file, const SCentralEntry& e, uint64_t maxBytes)
{
  if (e.localOffset + kLocalHeaderBytes > file.size() || Read32(file, e.localOffset) != kLocalHeaderSignature)
    return false;
  const uint64_t dataAt =
      e.localOffset + kLocalHeaderBytes + Read16(file, e.localOffset + 26) + Read16(file, e.localOffset + 28);
  if (dataAt > file.size() || e.compressedSize > file.size() - dataAt)
    return false;
  const uint8_t* data = file.data() + dataAt;
  if (e.method == 0)
  {
    if (e.compressedSize > maxBytes)
      return false;
    out.assign(data, data + e.compressedSize);
    return true;
  }
  if (e.uncompressedSize == 0 || e.uncompressedSize > maxBytes)
    return false;
  std::vector<uint8_t> inflated(e.uncompressedSize);
  size_t written = 0;
  if (Zlib_Inflate(inflated.data(), data, e.compressedSize, inflated.size(), kZlibRawWindowBits, written) != 0 ||
      written == 0)
    return false;
  inflated.resize(written);
  out = std::move(inflated);
  return true;
}

} // namespace

ECartZipResult Cart_ExtractZipEntry(std::vector<uint8_t>& out, std::span<const uint8_t> file,
                                    bool (*isCartExtension)(const char16_t*), uint64_t maxBytes)
{
  SEndRecord end;
  if (file.size() <= kEndRecordBytes || Read32(file, 0) != kLocalHeaderSignature || !FindEndRecord(file, end))
    return ECartZipResult::NotZip;
  const uint64_t directoryEnd = end.directoryOffset + end.directorySize;
  if (directoryEnd > file.size())
    return ECartZipResult::NoEntry;
  for (uint64_t at = end.directoryOffset; at < directoryEnd;)
  {
    if (directoryEnd - at < kCentralHeaderBytes || Read32(file, at) != kCentralHeaderSignature)
      break;
    const uint16_t nameLength = Read16(file, at + 28);
    const uint64_t next = at + kCentralHeaderBytes + nameLength + Read16(file, at + 30) + Read16(file, at + 32);
    if (at + kCentralHeaderBytes + nameLength > directoryEnd)
      break;
    SCentralEntry e;
    e.method = Read16(file, at + 10);
    e.compressedSize = Read32(file, at + 20);
    e.uncompressedSize = Read32(file, at + 24);
    e.localOffset = Read32(file, at + 42);
    e.name = std::string_view(reinterpret_cast<const char*>(file.data() + at + kCentralHeaderBytes), nameLength);
    if (IsCandidate(e, file.size(), isCartExtension) && ExtractEntry(out, file, e, maxBytes))
      return ECartZipResult::Extracted;
    at = next;
  }
  return ECartZipResult::NoEntry;
}
