// The ZorvArc archive layout: a 32-byte header, a table of 24-byte entries right after it, a block
// of NUL-terminated UTF-8 names and uncompressed entry data anywhere in the file. Little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint64_t kZorvArcMagic = 0x819FA7DA7A910B55ull;
inline constexpr uint32_t kZorvArcVersion = 1;
inline constexpr uint64_t kZorvArcHeaderSize = 32;
inline constexpr uint64_t kZorvArcEntrySize = 24;

struct SZorvArcHeader
{
  uint64_t magic;
  uint32_t version;
  uint32_t entryCount;
  uint64_t nameBlockOffset;
  uint32_t nameBlockSize;
  uint32_t flags;
};
static_assert(sizeof(SZorvArcHeader) == 32);

struct SZorvArcEntry
{
  uint32_t nameOffset;
  uint32_t reserved;
  uint64_t dataOffset;
  uint64_t size;
};
static_assert(sizeof(SZorvArcEntry) == 24);

/// A parsed and checked archive index: every entry's name and data lie inside the file.
struct SZorvArcIndex
{
  SZorvArcHeader header{};
  std::vector<SZorvArcEntry> entries;
  std::vector<char> names; ///< the name block as stored
};

/// Reads `size` bytes at `offset` of the archive into `dst`; false when they cannot all be read.
using ZorvArcReadFn = std::function<bool(uint64_t offset, void* dst, size_t size)>;

/// Why an archive's index was refused.
enum class EZorvArcFault
{
  None,
  TooShort,     ///< shorter than the header
  Unreadable,   ///< a read of the header, table or name block failed
  BadMagic,
  BadVersion,
  TableOutside, ///< the entry table runs past the end of the file
  NamesOutside, ///< the name block runs past the end of the file
  BadName,      ///< a name offset outside the name block, or a name without its NUL
  DataOutside,  ///< an entry's data runs past the end of the file
};

/// The fault as a short English phrase for the log ("not a ZorvArc archive (bad magic)", ...).
const char* ZorvArc_FaultText(EZorvArcFault fault);

/// Reads and checks the header, entry table and name block of an archive of fileSize bytes. Nothing
/// is trusted: the table and name block must lie inside the file (64-bit arithmetic), each name
/// offset must point into the name block with its NUL inside it, and each entry's data must lie
/// inside the file. False (`out` unspecified, `fault` set when not null) on any failure.
bool ZorvArc_ReadIndex(const ZorvArcReadFn& read, uint64_t fileSize, SZorvArcIndex& out,
                       EZorvArcFault* fault = nullptr);

/// One file for the writer: its name in the archive ('/' separators) and its bytes.
struct SZorvArcSource
{
  std::string name;
  std::vector<uint8_t> data;
};

/// Ways the writer can damage an archive on purpose, for tests and fuzz seeds.
enum class EZorvArcDamage
{
  None,
  BadMagic,      ///< magic with one bit flipped
  BadVersion,    ///< version 2
  TableOutside,  ///< an entry count whose table runs past the end of the file
  NamesOutside,  ///< a name block that runs past the end of the file
  NameUnended,   ///< the last name loses its NUL (the name block ends inside it)
  NameOffsetOut, ///< the first entry's name offset points past the name block
  DataOutside,   ///< the last entry's data runs past the end of the file
  Truncated31,   ///< only the first 31 bytes of the header
};

/// Builds an archive holding `sources` in order: header, table, name block, then the data.
std::vector<uint8_t> ZorvArc_Build(const std::vector<SZorvArcSource>& sources,
                                   EZorvArcDamage damage = EZorvArcDamage::None);

/// The damage kind named by text ("bad-magic", "bad-version", ...); false for an unknown name.
bool ZorvArc_ParseDamageName(const std::string& name, EZorvArcDamage& out);
