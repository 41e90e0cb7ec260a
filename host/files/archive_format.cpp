// Reading and writing the ZorvArc index. The reader is the only place that turns archive bytes
// into offsets, so every bound is checked here once and the mount code can trust the result.
#include "host/files/archive_format.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
bool RangeInside(uint64_t offset, uint64_t size, uint64_t fileSize)
{
  // Subtracting instead of adding keeps the test free of 64-bit wraparound. With a 100-byte file,
  // offset 40 and size 2^64 - 8, offset + size would wrap to 32 and pass, while here size is
  // compared with 60 and fails. An empty range exactly at the end of the file is accepted.
  return offset <= fileSize && size <= fileSize - offset;
}

bool NameIsTerminated(const std::vector<char>& names, uint32_t offset)
{
  // Must come first, because names.size() - offset below would wrap for a larger offset. With an
  // empty name block every offset fails here.
  if (offset >= names.size())
    return false;
  // The search stops at the end of the block, so a name that passes can later be used as a plain C
  // string without reading beyond the vector.
  return std::memchr(names.data() + offset, 0, names.size() - offset) != nullptr;
}

// Needs the name block already loaded. The first bad entry in table order decides the fault, and
// within one entry the name is tested before the data.
EZorvArcFault CheckEntries(const SZorvArcIndex& index, uint64_t fileSize)
{
  for (const SZorvArcEntry& e : index.entries)
  {
    if (!NameIsTerminated(index.names, e.nameOffset))
      return EZorvArcFault::BadName;
    if (!RangeInside(e.dataOffset, e.size, fileSize))
      return EZorvArcFault::DataOutside;
  }
  return EZorvArcFault::None;
}

// Each step relies on the one before: the header must be read before its fields are tested, both
// ranges must fit before memory is sized from them, and entries are checked last. The result is
// built directly in out, so a failure leaves it partly filled.
EZorvArcFault CheckAndRead(const ZorvArcReadFn& read, uint64_t fileSize, SZorvArcIndex& out)
{
  if (fileSize < kZorvArcHeaderSize)
    return EZorvArcFault::TooShort;
  if (!read(0, &out.header, sizeof(out.header)))
    return EZorvArcFault::Unreadable;
  const SZorvArcHeader& h = out.header;
  if (h.magic != kZorvArcMagic)
    return EZorvArcFault::BadMagic;
  if (h.version != kZorvArcVersion)
    return EZorvArcFault::BadVersion;
  // entryCount is 32 bits, so count * 24 fits easily in 64 bits.
  uint64_t tableBytes = uint64_t(h.entryCount) * kZorvArcEntrySize;
  // The table has no offset field of its own; it starts directly after the header.
  if (!RangeInside(kZorvArcHeaderSize, tableBytes, fileSize))
    return EZorvArcFault::TableOutside;
  if (!RangeInside(h.nameBlockOffset, h.nameBlockSize, fileSize))
    return EZorvArcFault::NamesOutside;
  // Sizing waits until both ranges are known to fit, so the header's counts cannot ask for more
  // than the file could hold. A 1000-byte file, for example, allows at most 40 entries, since 968
  // / 24 rounds down to 40.
  out.entries.resize(h.entryCount);
  out.names.resize(h.nameBlockSize);
  // Empty parts skip the callback, as data() of an empty vector may be null. An archive without
  // entries or names is therefore valid.
  if ((tableBytes != 0 && !read(kZorvArcHeaderSize, out.entries.data(), size_t(tableBytes))) ||
      (h.nameBlockSize != 0 && !read(h.nameBlockOffset, out.names.data(), h.nameBlockSize)))
    return EZorvArcFault::Unreadable;
  return CheckEntries(out, fileSize);
}

// Copies the object's raw bytes, so T must be trivially copyable and out must already reach at +
// sizeof(T). memcpy is used because the target position need not be aligned for T.
template<typename T> void PutBytes(std::vector<uint8_t>& out, size_t at, const T& value)
{
  std::memcpy(out.data() + at, &value, sizeof(T));
}
} // namespace

// The results are string literals, so callers may keep the pointer indefinitely.
const char* ZorvArc_FaultText(EZorvArcFault fault)
{
  switch (fault)
  {
  case EZorvArcFault::None: return "no fault";
  case EZorvArcFault::TooShort: return "too short for an archive header";
  case EZorvArcFault::Unreadable: return "cannot be read";
  case EZorvArcFault::BadMagic: return "not a ZorvArc archive (bad magic)";
  case EZorvArcFault::BadVersion: return "unsupported archive version";
  case EZorvArcFault::TableOutside: return "entry table runs past the end of the file";
  case EZorvArcFault::NamesOutside: return "name block runs past the end of the file";
  case EZorvArcFault::BadName: return "an entry name lies outside the name block";
  case EZorvArcFault::DataOutside: return "an entry's data runs past the end of the file";
  }
  // Reached only by a value that matches none of the cases above.
  return "damaged";
}

bool ZorvArc_ReadIndex(const ZorvArcReadFn& read, uint64_t fileSize, SZorvArcIndex& out, EZorvArcFault* fault)
{
  const EZorvArcFault found = CheckAndRead(read, fileSize, out);
  if (fault != nullptr)
    *fault = found;
  return found == EZorvArcFault::None;
}

// Lays everything out first, then applies the damage, then writes the bytes. For "a" with 3 bytes
// and "bc" with 5, the names start at 0 and 2 in a 5-byte block at 32 + 48 = 80, the data goes to
// 85 and 88, and the file is 93 bytes long.
std::vector<uint8_t> ZorvArc_Build(const std::vector<SZorvArcSource>& sources, EZorvArcDamage damage)
{
  const size_t count = sources.size();
  std::vector<SZorvArcEntry> entries(count);
  std::string names;
  for (size_t i = 0; i < count; ++i)
  {
    entries[i].nameOffset = uint32_t(names.size());
    names += sources[i].name;
    names += '\0';
  }
  // Done before the layout so that the header and data offsets agree with the shortened block,
  // leaving the missing NUL as the only defect.
  if (damage == EZorvArcDamage::NameUnended && !names.empty())
    names.pop_back();
  uint64_t nameOffset = kZorvArcHeaderSize + count * kZorvArcEntrySize;
  uint64_t dataOffset = nameOffset + names.size();
  for (size_t i = 0; i < count; ++i)
  {
    entries[i].reserved = 0;
    entries[i].dataOffset = dataOffset;
    entries[i].size = sources[i].data.size();
    dataOffset += sources[i].data.size();
  }
  SZorvArcHeader header{kZorvArcMagic, kZorvArcVersion, uint32_t(count), nameOffset, uint32_t(names.size()), 0};
  // Only stored fields change from here on; count, nameOffset and the data offsets stay true, so
  // the writes below remain inside the buffer. The cases that alter an entry do nothing for an
  // empty source list.
  switch (damage)
  {
  case EZorvArcDamage::BadMagic: header.magic ^= 1; break;
  case EZorvArcDamage::BadVersion: header.version = 2; break;
  // This count gives a table of 4294967280 bytes, which still fits in 32 bits, but adding the
  // 32-byte header would wrap a 32-bit sum to 16.
  case EZorvArcDamage::TableOutside: header.entryCount = 0x0AAAAAAAu; break;
  // dataOffset has by now advanced to the file's full length, so a block of at least that size
  // starting after the header must overrun.
  case EZorvArcDamage::NamesOutside: header.nameBlockSize = uint32_t(names.size() + dataOffset); break;
  case EZorvArcDamage::NameOffsetOut:
    if (count > 0)
      entries[0].nameOffset = uint32_t(names.size() + 1);
    break;
  case EZorvArcDamage::DataOutside:
    // The last entry's data ends exactly at the end of the file, so one extra byte is enough.
    if (count > 0)
      entries[count - 1].size += 1;
    break;
  default: break;
  }
  std::vector<uint8_t> out(dataOffset);
  PutBytes(out, 0, header);
  for (size_t i = 0; i < count; ++i)
  {
    PutBytes(out, size_t(kZorvArcHeaderSize + i * kZorvArcEntrySize), entries[i]);
    std::copy(sources[i].data.begin(), sources[i].data.end(), out.begin() + ptrdiff_t(entries[i].dataOffset));
  }
  std::copy(names.begin(), names.end(), out.begin() + ptrdiff_t(nameOffset));
  // Cut last, since the writes above need the full buffer. 31 bytes is one short of a header,
  // which the reader reports as TooShort.
  if (damage == EZorvArcDamage::Truncated31)
    out.resize(31);
  return out;
}

// Matching is exact and case-sensitive, and out keeps its value when no name matches.
bool ZorvArc_ParseDamageName(const std::string& name, EZorvArcDamage& out)
{
  static const std::pair<const char*, EZorvArcDamage> kNames[] = {
      {"none", EZorvArcDamage::None},
      {"bad-magic", EZorvArcDamage::BadMagic},
      {"bad-version", EZorvArcDamage::BadVersion},
      {"table-outside", EZorvArcDamage::TableOutside},
      {"names-outside", EZorvArcDamage::NamesOutside},
      {"name-unended", EZorvArcDamage::NameUnended},
      {"name-offset-out", EZorvArcDamage::NameOffsetOut},
      {"data-outside", EZorvArcDamage::DataOutside},
      {"truncated-31", EZorvArcDamage::Truncated31},
  };
  for (const auto& [text, value] : kNames)
  {
    if (name == text)
    {
      out = value;
      return true;
    }
  }
  return false;
}
