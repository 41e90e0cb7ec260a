// The .zorvimg reader.
//
// Differences from a reader that trusts what it probed, kept on purpose:
// - The header, the table sizes, the session indices and the pattern block are checked before
//   anything is sized from them; a file that fails is refused with a log line.
// - Sector records are never trusted to fit: a record past the end of the file, a pattern number
//   past the pattern count and a stream that does not inflate to exactly the stored size all read
//   as zeros.
// - The synthesized P/Q of files without subchannel is made per sector when it is decoded rather
//   than held for the whole disc (the same bytes, without up to 96 MB of table).
#include "host/discs/disc_zorvimg.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/discs/disc_id.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/media/zlib_codec.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

bool ReadExact(const SDiscFileHooks& hooks, CZorvaneFile& file, uint64_t offset, void* dst, size_t n)
{
  return n == 0 || hooks.readAt(hooks.user, file, offset, dst, n) == n;
}

// The header checks shared by the probe and the reader; the reason of a refusal, null when good.
const char* CheckHeader(const SZorvImgHeader& h)
{
  if (h.magic != kZorvImgMagic || h.version != kZorvImgVersion || h.formatMarker != kZorvImgFormatMarker)
    return "not a disc image of this format or version";
  if (h.sessionCount == 0 || h.sessionCount > kZorvImgMaxSessions || h.trackCount > kZorvImgMaxTracks)
    return "session or track count out of range";
  if (h.sessionTableOffset != sizeof(SZorvImgHeader) ||
      h.sectorTableOffset != ZorvImg_SectorTableOffset(h.sessionCount, h.trackCount))
    return "table offsets do not match the counts";
  const bool withSub = (h.flags & kZorvImgFlagSubchannel) != 0;
  if ((h.flags & ~(kZorvImgFlagSubchannel | kZorvImgFlagAlways)) != 0 || (h.flags & kZorvImgFlagAlways) == 0 ||
      h.storedSectorSize != (withSub ? kZorvImgSectorWithSub : kZorvImgSectorMain))
    return "stored sector size does not match the flags";
  if (h.sectorCount > kZorvImgMaxSectors)
    return "more sectors than a disc holds";
  if (h.patternCount > kZorvImgMaxPatterns)
    return "too many patterns";
  return nullptr;
}

void Refuse(const char* reason)
{
  Log_Printf(2, "Refused disc image: %s.\n", reason);
}

// How far a sector's record reaches in the file.
uint64_t RecordBytes(uint16_t entry, bool withSub, uint32_t stored)
{
  if (entry == kZorvImgEntryZero)
    return 0;
  if ((entry & kZorvImgEntryPattern) == 0)
    return entry == 0 ? stored : entry;
  if (!withSub)
    return 0;
  const uint32_t s = entry & 127u;
  return s == 0 ? kCdSubBytes : s;
}

bool ReadPatterns(SZorvImgTables& t, CZorvaneFile& file, const SDiscFileHooks& hooks, uint64_t& position)
{
  const size_t size = size_t{t.header.patternCount} * kCdMainBytes;
  t.patterns.assign(size, 0);
  if (size == 0)
    return true;
  if (t.header.patternPackedSize == 0)
  {
    if (!ReadExact(hooks, file, position, t.patterns.data(), size))
      return false;
    position += size;
    return true;
  }
  // The packed size comes from the file: it is held to what the file has left before it sizes a buffer.
  const uint64_t fileSize = hooks.size(hooks.user, file);
  if (position > fileSize || t.header.patternPackedSize > fileSize - position)
    return false;
  std::vector<uint8_t> packed(t.header.patternPackedSize);
  if (!ReadExact(hooks, file, position, packed.data(), packed.size()))
    return false;
  size_t written = 0;
  if (Zlib_Inflate(t.patterns.data(), packed.data(), packed.size(), size, kZlibRawWindowBits, written) != 0 ||
      written != size)
    return false;
  position += packed.size();
  return true;
}

} // namespace

bool Disc_ProbeZorvImg(uint64_t& id, uint64_t& fileSize, std::u16string_view path, const SDiscFileHooks& hooks)
{
  if (Utf_CompareNoCaseAscii(path.substr(File_FindExtension(path)), u".zorvimg") != 0)
    return false;
  std::shared_ptr<CZorvaneFile> file = hooks.open(hooks.user, path);
  if (!file)
    return false;
  const uint64_t size = hooks.size(hooks.user, *file);
  SZorvImgHeader header{};
  if (size <= sizeof header || !ReadExact(hooks, *file, 0, &header, sizeof header))
    return false;
  if (const char* reason = CheckHeader(header))
  {
    Refuse(reason);
    return false;
  }
  id = header.discId;
  fileSize = size;
  return true;
}

bool Disc_ReadZorvImgTables(SZorvImgTables& t, CZorvaneFile& file, const SDiscFileHooks& hooks)
{
  if (!ReadExact(hooks, file, 0, &t.header, sizeof t.header))
  {
    Refuse("header cut short");
    return false;
  }
  const SZorvImgHeader& h = t.header;
  if (const char* reason = CheckHeader(h))
  {
    Refuse(reason);
    return false;
  }
  t.sessions.resize(h.sessionCount);
  t.tracks.resize(h.trackCount);
  t.entries.resize(h.sectorCount);
  uint64_t position = h.sessionTableOffset;
  const bool tablesRead =
      ReadExact(hooks, file, position, t.sessions.data(), t.sessions.size() * sizeof(SZorvImgSession)) &&
      ReadExact(hooks, file, position + t.sessions.size() * sizeof(SZorvImgSession), t.tracks.data(),
                t.tracks.size() * sizeof(SZorvImgTrack)) &&
      ReadExact(hooks, file, h.sectorTableOffset, t.entries.data(), t.entries.size() * sizeof(uint16_t));
  if (!tablesRead)
  {
    Refuse("tables cut short");
    return false;
  }
  for (const SZorvImgTrack& track : t.tracks)
  {
    if (track.session >= h.sessionCount)
    {
      Refuse("a track names a session that is not there");
      return false;
    }
  }
  position = h.sectorTableOffset + t.entries.size() * sizeof(uint16_t);
  if (!ReadPatterns(t, file, hooks, position))
  {
    Refuse("pattern block does not give its size");
    return false;
  }
  const bool withSub = (h.flags & kZorvImgFlagSubchannel) != 0;
  t.recordOffsets.resize(t.entries.size());
  for (size_t x = 0; x < t.entries.size(); ++x)
  {
    t.recordOffsets[x] = position;
    position += RecordBytes(t.entries[x], withSub, h.storedSectorSize);
  }
  return true;
}

std::shared_ptr<CZorvaneCDImageBase> Disc_OpenZorvImg(std::u16string_view path, const SDiscFileHooks& hooks)
{
  std::shared_ptr<CZorvaneFile> file = hooks.open(hooks.user, path);
  if (!file)
  {
    Log_Printf(2, "Failed to open disc image: '%ls'\n", std::u16string(path).c_str());
    return nullptr;
  }
  SZorvImgTables tables;
  if (!Disc_ReadZorvImgTables(tables, *file, hooks))
    return nullptr;
  return std::make_shared<CZorvaneCDImageZorv>(std::move(file), std::move(tables), hooks);
}

CZorvaneCDImageZorv::CZorvaneCDImageZorv(std::shared_ptr<CZorvaneFile> file, SZorvImgTables tables,
                                         const SDiscFileHooks& hooks)
    : m_file(std::move(file)), m_hooks(hooks), m_tables(std::move(tables)), m_packed(kZorvImgSectorWithSub * 2)
{
}

uint32_t CZorvaneCDImageZorv::GetSessionTrackCount(uint32_t session)
{
  const SZorvImgSession& s = m_tables.sessions[session];
  return s.lastTrack - s.firstTrack + 1;
}

void CZorvaneCDImageZorv::GetSessionTracks(int* first, int* last, uint32_t session)
{
  *first = static_cast<int>(m_tables.sessions[session].firstTrack);
  *last = static_cast<int>(m_tables.sessions[session].lastTrack);
}

void CZorvaneCDImageZorv::GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session)
{
  Cd_LbaToMsf(m_tables.sessions[session].leadOut, minute, second, frame);
}

void CZorvaneCDImageZorv::GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track)
{
  Cd_LbaToMsf(m_tables.tracks[track].start, minute, second, frame);
}

bool CZorvaneCDImageZorv::Seek(uint32_t sector)
{
  const uint64_t count = m_tables.header.sectorCount;
  m_current = count == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(sector, count - 1));
  return sector < count;
}

const uint8_t* CZorvaneCDImageZorv::GetSectorData()
{
  Decode();
  return m_sector;
}

const uint8_t* CZorvaneCDImageZorv::GetSubchannelData()
{
  Decode();
  return m_sector + kCdMainBytes;
}

bool CZorvaneCDImageZorv::ReadRecord(uint64_t offset, uint8_t* dst, size_t bytes)
{
  return ReadExact(m_hooks, *m_file, offset, dst, bytes);
}

bool CZorvaneCDImageZorv::InflateRecord(uint64_t offset, size_t packed, uint8_t* dst, size_t size)
{
  if (!ReadRecord(offset, m_packed.data(), packed))
    return false;
  size_t written = 0;
  return Zlib_Inflate(dst, m_packed.data(), packed, size, kZlibRawWindowBits, written) == 0 && written == size;
}

void CZorvaneCDImageZorv::Decode()
{
  if (m_decoded == static_cast<int64_t>(m_current))
    return;
  m_decoded = m_current;
  std::memset(m_sector, 0, sizeof m_sector);
  if (m_current >= m_tables.entries.size())
    return; // a disc without sectors
  const SZorvImgHeader& h = m_tables.header;
  const bool withSub = (h.flags & kZorvImgFlagSubchannel) != 0;
  const size_t stored = h.storedSectorSize;
  const uint16_t entry = m_tables.entries[m_current];
  const uint64_t offset = m_tables.recordOffsets[m_current];
  bool ok = true;
  if (entry == kZorvImgEntryZero)
  {
  }
  else if ((entry & kZorvImgEntryPattern) == 0)
    ok = entry == 0 ? ReadRecord(offset, m_sector, stored) : InflateRecord(offset, entry, m_sector, stored);
  else
  {
    const uint32_t pattern = (entry & 0x7FFFu) >> 7;
    const uint32_t s = entry & 127u;
    ok = pattern < h.patternCount;
    if (ok)
      std::memcpy(m_sector, m_tables.patterns.data() + size_t{pattern} * kCdMainBytes, kCdMainBytes);
    if (ok && withSub)
      ok = s == 0 ? ReadRecord(offset, m_sector + kCdMainBytes, kCdSubBytes)
                  : InflateRecord(offset, s, m_sector + kCdMainBytes, kCdSubBytes);
  }
  if (!ok)
    std::memset(m_sector, 0, sizeof m_sector);
  if (!withSub)
    Synthesize(m_current, m_sector + kCdMainBytes);
}

// P and Q as a disc without stored subchannel would carry them: track i + 1 from its start, the
// pause bit over the next track's pregap, index = session index + 1 throughout.
void CZorvaneCDImageZorv::Synthesize(uint32_t x, uint8_t* dst) const
{
  std::memset(dst, 0, kCdSubBytes);
  const std::vector<SZorvImgTrack>& tracks = m_tables.tracks;
  for (size_t i = 0; i < tracks.size(); ++i)
  {
    const uint32_t j = tracks[i].start;
    const bool last = i + 1 == tracks.size();
    const uint32_t end = last ? m_tables.sessions[tracks[i].session].leadOut : tracks[i + 1].start;
    if (x < j || x >= end)
      continue;
    const uint32_t nextPregap = last ? 0 : tracks[i + 1].pregap;
    const uint32_t pauseFrom = nextPregap != 0 && nextPregap < end - j ? end - nextPregap : end;
    Cd_BuildSubchannel(dst, static_cast<int>(i + 1), static_cast<int>(tracks[i].session + 1), x - j, x, x >= pauseFrom);
    return;
  }
}
