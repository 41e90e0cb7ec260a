// CDI image reader: a footer at the end of the file points at a header that lists sessions and
// tracks; the tracks' sectors lie packed from the start of the file in the order listed. The header
// layout differs by version (the low 16 bits of the footer's version word): 4 and below, 5, and 6
// and above. Every count, length and position read is checked against the file before use.
#include "host/discs/disc_parse.h"

#include "host/discs/disc_id.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/files/file_path.h"

#include <cstring>

namespace
{

uint32_t ReadU32(const uint8_t* p)
{
  // Little-endian: 78 56 34 12 reads as 0x12345678. Each byte is widened before its shift, since a
  // top byte of 0x80 or more would not fit a signed int when shifted by 24.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadU16(const uint8_t* p)
{
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A bounded read position in the file. Read and Skip move pos only on success and log the failure
// themselves, so callers just return false.
struct SCdiCursor
{
  const SDiscFileHooks& hooks;
  CZorvaneFile& file;
  uint64_t size = 0;
  uint64_t pos = 0;

  bool Read(void* dst, size_t n)
  {
    // Comparing n with size - pos avoids the overflow that pos + n could have, and testing pos
    // first keeps the subtraction from wrapping. A short read counts as a failure too.
    if (pos > size || n > size - pos || hooks.readAt(hooks.user, file, pos, dst, n) != n)
    {
      Log_Printf(2, "CDI header runs past the end of the file.\n");
      return false;
    }
    pos += n;
    return true;
  }

  bool Skip(uint64_t n)
  {
    if (pos > size || n > size - pos)
    {
      Log_Printf(2, "CDI header runs past the end of the file.\n");
      return false;
    }
    pos += n;
    return true;
  }
};

// What carries over from one track to the next: dataOffset is where the next track's sectors begin
// in the file, and nextTrack runs on across sessions. headerPos is the limit that track data may
// not pass.
struct SCdiState
{
  SCdImageDesc& desc;
  SCdiCursor cursor;
  uint32_t version = 0;
  uint64_t headerPos = 0;
  uint64_t dataOffset = 0;
  int32_t nextTrack = 1;
  int64_t totalSectors = 0;
};

// Returns 0 for a code that is not listed, which ReadTrack refuses.
int32_t SectorSizeOfCode(uint32_t code)
{
  switch (code)
  {
  case 1: return 2336;
  case 2: return 2352;
  case 4: return 2448;
  default: return 0;
  }
}

// Name, version-dependent fields and the index lengths; `pregap` is index 0's length (0 when none).
bool ReadTrackPreamble(SCdiState& s, uint32_t& pregap)
{
  // Sized for the longer of the two reads into it, 31 bytes. In the first read, byte 16 is the
  // length of a variable part that is skipped unread.
  uint8_t head[31];
  if (!s.cursor.Read(head, 17) || !s.cursor.Skip(head[16]))
    return false;
  if (s.version >= 6)
  {
    if (!s.cursor.Read(head, 31))
      return false;
    if (ReadU16(head + 29) != 0x0098)
    {
      Log_Printf(2, "Bad type in CDI track header: %04X\n", ReadU16(head + 29));
      return false;
    }
  }
  else if (!s.cursor.Skip(23))
    return false;
  uint8_t word[4];
  if (!s.cursor.Read(word, 2))
    return false;
  // Read as signed, so a word of 0x8000 or more turns negative and is refused.
  const int16_t indexCount = static_cast<int16_t>(ReadU16(word));
  if (indexCount < 0)
  {
    Log_Printf(2, "Bad index count in CDI track header.\n");
    return false;
  }
  pregap = 0;
  // All the lengths must be read to bring the cursor to the next field, though only the first is
  // kept.
  for (int16_t i = 0; i < indexCount; ++i)
  {
    if (!s.cursor.Read(word, 4))
      return false;
    if (i == 0)
      pregap = ReadU32(word);
  }
  if (!s.cursor.Read(word, 4))
    return false;
  // A nonzero word is refused rather than skipped, as the fields after it could then not be
  // located.
  if (ReadU32(word) > 0)
  {
    Log_Printf(2, "Unsupported data in CDI track header.\n");
    return false;
  }
  return true;
}

bool ReadTrack(SCdiState& s, int32_t sessionIndex)
{
  uint32_t pregap = 0;
  if (!ReadTrackPreamble(s, pregap))
    return false;
  uint8_t block[174];
  // The block must be read at its exact size for the version, or the next track's header would be
  // read from the wrong place. The fields used below end at byte 80, inside even the shortest
  // block of 87.
  const size_t blockBytes = s.version >= 6 ? 174 : s.version == 5 ? 96 : 87;
  if (!s.cursor.Read(block, blockBytes))
    return false;
  const uint32_t first = ReadU32(block + 0x12);
  const uint32_t length = ReadU32(block + 0x16);
  const int32_t sectorSize = SectorSizeOfCode(ReadU32(block + 0x2a));
  if (sectorSize == 0)
  {
    Log_Printf(2, "Unsupported track mode in CDI.\n");
    return false;
  }
  if (s.version <= 4 && static_cast<int32_t>(ReadU32(block + 0x4c)) < 0 && !s.cursor.Skip(9))
    return false;
  // These bounds make the casts and the subtraction below valid: the start and length fit the disc
  // limit, and length - pregap cannot go negative.
  if (s.nextTrack > kDiscMaxTracks || uint64_t{first} + length > kDiscMaxSectors || pregap > length)
  {
    Log_Printf(2, "CDI track %i out of range (start %u, length %u, pregap %u).\n", s.nextTrack, first, length, pregap);
    return false;
  }
  s.totalSectors += length;
  if (s.totalSectors > kDiscMaxSectors)
  {
    Log_Printf(2, "CDI image holds more than %lld sectors.\n", static_cast<long long>(kDiscMaxSectors));
    return false;
  }
  const uint64_t bytes = uint64_t{length} * static_cast<uint32_t>(sectorSize);
  // Track data lies in front of the header, so a track that would reach past headerPos means that
  // the lengths are wrong.
  if (s.dataOffset + bytes > s.headerPos)
  {
    Log_Printf(2, "CDI track data would extend beyond footer.\n");
    return false;
  }
  SCdTrack track;
  // The stored length includes the pregap, which is cut off the front here. With first 0, length
  // 10150, pregap 150 and 2352-byte sectors, the track starts at 150, holds 10000 sectors and
  // begins 352,800 bytes into its data.
  track.start = static_cast<int32_t>(first + pregap);
  track.length = static_cast<int32_t>(length - pregap);
  track.fileOffset = s.dataOffset + uint64_t{pregap} * static_cast<uint32_t>(sectorSize);
  track.number = s.nextTrack++;
  track.session = sessionIndex;
  track.sectorSize = sectorSize;
  track.kind = sectorSize == 2336 ? 0 : 1;
  // Disc_ParseCdi adds the one image file to desc.dataFiles after the tracks are read, so index 0
  // relies on that list being empty at the start.
  track.dataFile = 0;
  track.fileSize = s.cursor.size;
  s.desc.tracks.push_back(track);
  // Moves on by the full length, pregap included, because the pregap's sectors are stored in the
  // file as well.
  s.dataOffset += bytes;
  return true;
}

bool ReadSessions(SCdiState& s)
{
  uint8_t count = 0;
  if (!s.cursor.Read(&count, 1))
    return false;
  if (count == 0)
  {
    Log_Printf(2, "Not a CDI image: no session.\n");
    return false;
  }
  for (uint8_t i = 0; i < count; ++i)
  {
    uint8_t head[15];
    if (!s.cursor.Read(head, sizeof head))
      return false;
    // A session without tracks ends the list, whatever the count said, and is not added.
    if (head[1] == 0)
      break;
    SCdSession session{s.nextTrack, 0, -1};
    // The session is pushed only after its tracks, so the present size is the index it will get.
    const int32_t sessionIndex = static_cast<int32_t>(s.desc.sessions.size());
    for (uint8_t t = 0; t < head[1]; ++t)
    {
      if (!ReadTrack(s, sessionIndex))
        return false;
    }
    if (s.version <= 4)
      s.cursor.pos -= 1; // these versions end a session one byte early
    session.lastTrack = s.nextTrack - 1;
    s.desc.sessions.push_back(session);
  }
  return true;
}

} // namespace

// Adds sessions and tracks to desc while reading, so after a false return desc may be partly
// filled and must not be used as a disc.
bool Disc_ParseCdi(SCdImageDesc& desc, std::u16string_view path, const SDiscFileHooks& hooks)
{
  std::shared_ptr<CZorvaneFile> file = hooks.open(hooks.user, path);
  if (!file)
  {
    Log_Printf(2, "Failed to open CDI: '%ls'\n", std::u16string(path).c_str());
    return false;
  }
  SCdiState s{desc, SCdiCursor{hooks, *file, hooks.size(hooks.user, *file), 0}};
  // Also keeps the size - 8 below from wrapping.
  if (s.cursor.size <= 24)
  {
    Log_Printf(2, "CDI image too small.\n");
    return false;
  }
  uint8_t footer[8];
  s.cursor.pos = s.cursor.size - 8;
  if (!s.cursor.Read(footer, sizeof footer))
    return false;
  s.version = ReadU32(footer) & 0xFFFFu;
  const uint32_t offset = ReadU32(footer + 4);
  // With the offset between 1 and size - 1, the header position lies inside the file whichever end
  // it is counted from.
  if (offset == 0 || offset >= s.cursor.size)
  {
    Log_Printf(2, "Bad header offset in CDI footer.\n");
    return false;
  }
  // Versions above 5 count the offset back from the end of the file, older ones from its start.
  // For a file of 1,000,000 bytes and offset 5,000, version 6 gives 995,000 and version 5 gives
  // 5,000.
  s.headerPos = s.version > 5 ? s.cursor.size - offset : offset;
  s.cursor.pos = s.headerPos;
  if (!ReadSessions(s))
    return false;
  Disc_CompleteDescription(desc);
  // Ownership passes to desc only on success. After an earlier return the file is released with
  // the local pointer.
  desc.dataFiles.push_back(std::move(file));
  return true;
}

bool Disc_ParseCdi(SCdImageDesc& desc, std::u16string_view path)
{
  return Disc_ParseCdi(desc, path, Disc_GetFileLayerHooks());
}

// Chooses the reader by the extension alone, ignoring ASCII case, without looking at the contents.
// Any other extension returns false with no log line.
bool Disc_ParseDescription(SCdImageDesc& desc, std::u16string_view path, const SDiscFileHooks& hooks)
{
  std::u16string_view ext = path.substr(File_FindExtension(path));
  if (Utf_CompareNoCaseAscii(ext, u".cdi") == 0)
    return Disc_ParseCdi(desc, path, hooks);
  if (Utf_CompareNoCaseAscii(ext, u".cue") == 0)
    return Disc_ParseCue(desc, path, hooks);
  return false;
}

bool Disc_ParseDescription(SCdImageDesc& desc, std::u16string_view path)
{
  return Disc_ParseDescription(desc, path, Disc_GetFileLayerHooks());
}
