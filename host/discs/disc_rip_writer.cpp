// The .zorvimg writer.
//
// Differences from a writer that trusts its source and its disk, kept on purpose:
// - The header's sector count runs past the lead-out (6,750 sectors, 2,250 with several
//   sessions), where a source clamps Seek to its last sector; a sector whose Seek fails is stored
//   as a zero sector rather than as another copy of the last one.
// - The file is written under "<out>.part" and moved to its name only when complete, without
//   replacing anything, so a killed rip never leaves a file that looks finished.
// - Every write is checked; the first that fails ends the rip and removes the partial file.
#include "host/discs/disc_rip_writer.h"

#include "host/discs/zorvimg_format.h"
#include "host/files/file_object.h"
#include "host/media/host_util.h"
#include "host/media/zlib_codec.h"
#include "platform/file_replace.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace
{

// Counts copies after the first, so the same data must occur in at least 11 sectors to become a
// pattern.
constexpr uint32_t kMinPatternRepeats = 10;

// Main data of one distinct non-zero sector met in the survey. The copy is kept through the write
// pass because an equal hash does not prove equal data.
struct SZorvImgPattern
{
  uint64_t hash = 0;
  int64_t firstSector = 0;
  uint64_t repeats = 0;
  // Stays -1 until WritePatterns gives the pattern its place in the pattern block. Entries are
  // computed from it, so a pattern without a number must not reach WritePass.
  int32_t index = -1;
  std::vector<uint8_t> copy;
};

struct SZorvImgPregapMark
{
  int64_t pregapStart;
  int64_t index1Sector;
  int64_t pregapTrack;
  int64_t track;
};

// 0x25 gives 25. Digits above 9 are not rejected: 0xAA gives 110, so Finish checks the track
// number against the table.
int FromBcd(uint8_t v)
{
  return (v >> 4) * 10 + (v & 15);
}

bool AllZero(const uint8_t* p, size_t n)
{
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Lays the file down front to back: header, session and track tables, a zeroed entry table, the
// optional pattern block, then the sector records in sector order. The reader finds a record by
// adding up the lengths of those before it, so nothing else may be appended between them. Values
// known late go over their reserved space in Finish. One object serves one Run, since Setup
// appends to the session and track lists.
class CRipWriter
{
public:
  CRipWriter(CZorvaneCDImageBase& source, uint64_t id, const SDiscRipOptions& options, SDiscRipProgress& progress,
             const std::atomic<bool>& stop)
      : m_source(source), m_options(options), m_progress(progress), m_stop(stop)
  {
    m_header.discId = id;
  }

  EDiscRipResult Run(CZorvaneFile& out);

private:
  void Setup();
  bool WriteAt(uint64_t position, const void* data, size_t n);
  bool Append(const void* data, size_t n);
  bool Survey();
  bool WritePatterns();
  bool WritePass();
  void TrackPregap(int64_t x, const uint8_t* sub);
  bool Finish();
  const uint8_t* ReadSector(uint32_t x, bool& inside);

  CZorvaneCDImageBase& m_source;
  SDiscRipOptions m_options;
  SDiscRipProgress& m_progress;
  const std::atomic<bool>& m_stop;
  CZorvaneFile* m_out = nullptr;
  SZorvImgHeader m_header{};
  std::vector<SZorvImgSession> m_sessions;
  std::vector<SZorvImgTrack> m_tracks;
  std::vector<uint16_t> m_entries;
  std::map<uint64_t, SZorvImgPattern> m_patterns;
  std::vector<SZorvImgPregapMark> m_marks;
  uint64_t m_tablePosition = 0;
  // Still the BCD byte as read from Q; 0 until a track number has been seen.
  int m_lastTrack = 0;
  bool m_pregapPending = false;
  int64_t m_pregapStart = 0;
  int64_t m_pregapTrack = 0;
  uint8_t m_sector[kZorvImgSectorWithSub] = {};
  // Twice the largest record, which leaves room for data that grows when deflated.
  std::vector<uint8_t> m_packed = std::vector<uint8_t>(kZorvImgSectorWithSub * 2);
};

void CRipWriter::Setup()
{
  uint32_t leadOut = 0;
  for (uint32_t s = 0; s < m_source.GetSessionCount(); ++s)
  {
    int first = 0, last = 0, m = 0, sec = 0, f = 0;
    m_source.GetSessionTracks(&first, &last, s);
    m_source.GetSessionLeadOutMSF(&m, &sec, &f, s);
    const uint32_t end = Cd_MsfToLba(m, sec, f);
    m_sessions.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last), end, 0});
    leadOut = std::max(leadOut, end);
  }
  for (uint32_t t = 0; t < m_source.GetTrackCount(); ++t)
  {
    int m = 0, sec = 0, f = 0;
    m_source.GetTrackStartMSF(&m, &sec, &f, t);
    SZorvImgTrack track{};
    track.session = m_source.GetTrackSession(t);
    track.sectorSize = static_cast<uint16_t>(m_source.GetTrackSectorSize(t));
    track.subchannelBytes = m_options.keepSubchannel ? kCdSubBytes : 0;
    track.start = Cd_MsfToLba(m, sec, f);
    m_tracks.push_back(track);
  }
  SZorvImgHeader& h = m_header;
  h.magic = kZorvImgMagic;
  h.version = kZorvImgVersion;
  h.sessionCount = static_cast<uint32_t>(m_sessions.size());
  h.trackCount = static_cast<uint32_t>(m_tracks.size());
  // The reader works out both table offsets from the counts and refuses a file that differs, so
  // the tables must stay packed in this order.
  h.sessionTableOffset = sizeof(SZorvImgHeader);
  h.sectorTableOffset = static_cast<uint32_t>(ZorvImg_SectorTableOffset(h.sessionCount, h.trackCount));
  h.formatMarker = kZorvImgFormatMarker;
  // Size and subchannel flag must change together; the reader refuses a header where they
  // disagree.
  h.storedSectorSize = m_options.keepSubchannel ? kZorvImgSectorWithSub : kZorvImgSectorMain;
  h.flags = kZorvImgFlagAlways | (m_options.keepSubchannel ? kZorvImgFlagSubchannel : 0);
  // A single session with its lead-out at 4500 gives 4500 + 6750 = 11250 sectors.
  h.sectorCount = uint64_t{leadOut} + (m_sessions.size() > 1 ? 2250 : 6750);
  // Run writes these zeros out first, which reserves the exact space that Finish later fills.
  m_entries.assign(h.sectorCount, 0);
}

// Moves the file position, so it belongs after the last Append; a later Append would land in the
// middle of the file.
bool CRipWriter::WriteAt(uint64_t position, const void* data, size_t n)
{
  return m_out->Seek(position) && m_out->Write(data, n) == n;
}

// Zero bytes count as success without a write, as for a pattern sector stored without subchannel.
bool CRipWriter::Append(const void* data, size_t n)
{
  return n == 0 || m_out->Write(data, n) == n;
}

// The pointer is returned even when the seek failed, so callers test both `inside` and null before
// using the data.
const uint8_t* CRipWriter::ReadSector(uint32_t x, bool& inside)
{
  inside = m_source.Seek(x);
  return m_source.GetSectorData();
}

// Returns false for a stop request and nothing else, which Run relies on when it picks the result.
bool CRipWriter::Survey()
{
  for (uint64_t x = 0; x < m_header.sectorCount; ++x)
  {
    if (m_stop.load(std::memory_order_acquire))
      return false;
    bool inside = false;
    const uint8_t* data = ReadSector(static_cast<uint32_t>(x), inside);
    if (inside && data != nullptr && !AllZero(data, kCdMainBytes))
    {
      const uint64_t hash = Host_HashFNV1a64(data, kCdMainBytes);
      // The first data seen under a hash keeps the slot. Different data with the same hash is
      // neither counted nor kept, and is later stored as an ordinary sector.
      auto [it, added] = m_patterns.try_emplace(hash);
      if (added)
      {
        it->second.hash = hash;
        it->second.firstSector = static_cast<int64_t>(x);
        it->second.copy.assign(data, data + kCdMainBytes);
      }
      else if (std::memcmp(it->second.copy.data(), data, kCdMainBytes) == 0)
        ++it->second.repeats;
    }
    m_progress.processed.store(x + 1, std::memory_order_release);
  }
  return true;
}

bool CRipWriter::WritePatterns()
{
  std::vector<SZorvImgPattern*> order;
  for (auto& [hash, pattern] : m_patterns)
    order.push_back(&pattern);
  // The tie-breaks give equal counts a fixed order, so the same disc yields the same pattern
  // numbers.
  std::sort(order.begin(), order.end(), [](const SZorvImgPattern* a, const SZorvImgPattern* b) {
    if (a->repeats != b->repeats)
      return a->repeats > b->repeats;
    if (a->firstSector != b->firstSector)
      return a->firstSector < b->firstSector;
    return a->hash < b->hash;
  });
  std::map<uint64_t, SZorvImgPattern> kept;
  std::vector<uint8_t> block;
  for (SZorvImgPattern* p : order)
  {
    // The list is sorted by repeats, so the first pattern that is too rare ends the search.
    if (p->repeats < kMinPatternRepeats || kept.size() >= kZorvImgMaxPatterns)
      break;
    p->index = static_cast<int32_t>(kept.size());
    // Must come before the move below, which takes the copy's bytes away.
    block.insert(block.end(), p->copy.begin(), p->copy.end());
    kept.emplace(p->hash, std::move(*p));
  }
  // Drops every pattern left without a number, so a lookup in WritePass finds only those present
  // in the block.
  m_patterns = std::move(kept);
  m_header.patternCount = static_cast<uint32_t>(m_patterns.size());
  if (block.empty())
    return true;
  std::vector<uint8_t> packed(block.size() * 2);
  const int64_t n = Zlib_Deflate(packed.data(), block.data(), block.size(), 9, kZlibRawWindowBits, packed.size());
  // When deflating fails or saves nothing, patternPackedSize stays 0, which the reader takes as a
  // raw block.
  if (n > 0 && static_cast<size_t>(n) < block.size())
  {
    m_header.patternPackedSize = static_cast<uint32_t>(n);
    return Append(packed.data(), static_cast<size_t>(n));
  }
  return Append(block.data(), block.size());
}

// Q's index 0 marks a pregap; the next index-1 sector at relative time 0 closes it.
void CRipWriter::TrackPregap(int64_t x, const uint8_t* sub)
{
  // Q is bit 6 of each subchannel byte, first bit highest: bit 6 of sub[7] becomes the lowest bit
  // of q[0]. 80 bits cover everything before the CRC, which is not checked.
  uint8_t q[10] = {};
  for (int bit = 0; bit < 80; ++bit)
    q[bit / 8] |= static_cast<uint8_t>(((sub[bit] >> 6) & 1) << (7 - bit % 8));
  // Other Q modes carry no position, so they leave the pregap state as it was.
  if ((q[0] & 7) != 1)
    return;
  if (q[2] != 0)
  {
    if (q[1] != 0)
      m_lastTrack = q[1];
    if (m_pregapPending && q[3] == 0 && q[4] == 0 && q[5] == 0 && m_pregapStart < x)
      m_marks.push_back({m_pregapStart, x, m_pregapTrack, FromBcd(static_cast<uint8_t>(m_lastTrack))});
    // Any non-zero index ends the wait, even when no mark was recorded.
    m_pregapPending = false;
  }
  else if (!m_pregapPending)
  {
    m_pregapPending = true;
    m_pregapStart = x;
    // Index 0 sectors do not update m_lastTrack, so this is the track before the pregap.
    m_pregapTrack = FromBcd(static_cast<uint8_t>(m_lastTrack));
  }
}

bool CRipWriter::WritePass()
{
  const size_t stored = m_header.storedSectorSize;
  for (uint64_t x = 0; x < m_header.sectorCount; ++x)
  {
    if (m_stop.load(std::memory_order_acquire))
      return false;
    bool inside = false;
    const uint8_t* data = ReadSector(static_cast<uint32_t>(x), inside);
    const uint8_t* sub = m_source.GetSubchannelData();
    // Clears the previous sector, so one without data or subchannel is stored as zeros.
    std::memset(m_sector, 0, sizeof m_sector);
    if (inside && data != nullptr)
    {
      std::memcpy(m_sector, data, kCdMainBytes);
      if (sub != nullptr)
      {
        // Runs even when subchannel is not kept, because the track table still needs the pregaps.
        TrackPregap(static_cast<int64_t>(x), sub);
        if (m_options.keepSubchannel)
          std::memcpy(m_sector + kCdMainBytes, sub, kCdSubBytes);
      }
    }
    uint16_t entry = 0;
    const uint8_t* rest = m_sector;
    size_t n = stored;
    if (AllZero(m_sector, stored))
    {
      m_entries[x] = kZorvImgEntryZero;
      m_progress.processed.store(x + 1, std::memory_order_release);
      continue;
    }
    if (m_options.compPrePass && !m_patterns.empty())
    {
      // Compares the bytes just read, so a source that answers differently on this pass merely
      // misses the pattern.
      auto it = m_patterns.find(Host_HashFNV1a64(m_sector, kCdMainBytes));
      if (it != m_patterns.end() && std::memcmp(it->second.copy.data(), m_sector, kCdMainBytes) == 0)
      {
        // The pattern number sits above the 7 length bits: number 3 with a 40-byte subchannel
        // stream adds 3 * 128 + 40 = 424, and the reader gets back 424 >> 7 = 3 and 424 & 127 =
        // 40. Length 0 means raw subchannel.
        entry = static_cast<uint16_t>(kZorvImgEntryPattern + it->second.index * 128);
        rest += kCdMainBytes;
        n -= kCdMainBytes;
      }
    }
    if (n > 0)
    {
      const int64_t packed = Zlib_Deflate(m_packed.data(), rest, n, 9, kZlibRawWindowBits, m_packed.size());
      // A pattern's subchannel stream must fit in the entry's 7 bits; a sector's in its 15.
      const int64_t fits = (entry & kZorvImgEntryPattern) != 0 ? 127 : 0x7FFF;
      if (packed > 0 && static_cast<size_t>(packed) < n && packed <= fits)
      {
        entry = static_cast<uint16_t>(entry + packed);
        rest = m_packed.data();
        n = static_cast<size_t>(packed);
      }
    }
    if (!Append(rest, n))
      return false;
    m_entries[x] = entry;
    m_progress.processed.store(x + 1, std::memory_order_release);
  }
  return true;
}

bool CRipWriter::Finish()
{
  if (!WriteAt(m_tablePosition, m_entries.data(), m_entries.size() * sizeof(uint16_t)))
    return false;
  // The pattern count and packed size were unknown when the header was first written; without the
  // pre-pass nothing in it has changed.
  if (m_options.compPrePass && !WriteAt(0, &m_header, sizeof m_header))
    return false;
  bool changed = false;
  for (const SZorvImgPregapMark& mark : m_marks)
  {
    if (mark.track <= 0 || mark.track > static_cast<int64_t>(m_tracks.size()))
      continue;
    SZorvImgTrack& t = m_tracks[static_cast<size_t>(mark.track - 1)];
    // The track's start must lie after the pregap's first sector and no later than the index 1
    // sector. A pregap from 20000 before a start of 20150 gives 150.
    if (mark.pregapStart < t.start && t.start <= mark.index1Sector)
    {
      t.pregap = static_cast<uint32_t>(t.start - mark.pregapStart);
      changed = true;
    }
  }
  if (changed && !WriteAt(m_header.sessionTableOffset + m_sessions.size() * sizeof(SZorvImgSession), m_tracks.data(),
                          m_tracks.size() * sizeof(SZorvImgTrack)))
    return false;
  return m_out->Flush();
}

EDiscRipResult CRipWriter::Run(CZorvaneFile& out)
{
  m_out = &out;
  Setup();
  m_tablePosition = m_header.sectorTableOffset;
  m_progress.processed.store(0, std::memory_order_release);
  m_progress.total.store(m_header.sectorCount, std::memory_order_release);
  if (!Append(&m_header, sizeof m_header) || !Append(m_sessions.data(), m_sessions.size() * sizeof(SZorvImgSession)) ||
      !Append(m_tracks.data(), m_tracks.size() * sizeof(SZorvImgTrack)) ||
      !Append(m_entries.data(), m_entries.size() * sizeof(uint16_t)))
    return EDiscRipResult::kWriteFailed;
  if (m_options.compPrePass)
  {
    if (!Survey())
      return EDiscRipResult::kStopped;
    if (!WritePatterns())
      return EDiscRipResult::kWriteFailed;
    // The write pass counts from zero again, so progress runs through the total twice with the
    // pre-pass.
    m_progress.processed.store(0, std::memory_order_release);
  }
  // WritePass returns false for a stop and for a failed write alike, so the flag is read again to
  // tell them apart.
  if (!WritePass())
    return m_stop.load(std::memory_order_acquire) ? EDiscRipResult::kStopped : EDiscRipResult::kWriteFailed;
  return Finish() ? EDiscRipResult::kDone : EDiscRipResult::kWriteFailed;
}

} // namespace

EDiscRipResult DiscRip_WriteImage(CZorvaneCDImageBase& source, uint64_t id, const std::u16string& outPath,
                                  const SDiscRipOptions& options, SDiscRipProgress& progress,
                                  const std::atomic<bool>& stop)
{
  std::string native;
  std::string partNative;
  const std::u16string part = outPath + u".part";
  if (!File_ToNativePath(outPath, native) || !File_ToNativePath(part, partNative))
    return EDiscRipResult::kWriteFailed;
  // Checked before any work, so a taken name does not cost a whole rip.
  if (File_Exists(outPath))
    return EDiscRipResult::kExists;
  // The inner scope closes the partial file before it is renamed or removed.
  EDiscRipResult result = EDiscRipResult::kWriteFailed;
  {
    CZorvaneFile out;
    if (!out.Open(part, CZorvaneFile::kModeWrite))
      return EDiscRipResult::kWriteFailed;
    CRipWriter writer(source, id, options, progress, stop);
    result = writer.Run(out);
    out.Close();
  }
  // The name may have been taken during the rip, so a failed move looks again to choose the
  // result.
  if (result == EDiscRipResult::kDone && !Plat_RenameNoReplace(partNative, native))
    result = File_Exists(outPath) ? EDiscRipResult::kExists : EDiscRipResult::kWriteFailed;
  if (result != EDiscRipResult::kDone)
    Plat_RemoveFile(partNative);
  return result;
}
