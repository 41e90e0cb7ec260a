/*
 * Serves the sectors of a disc description from its track files, through two windows of 16 sectors
 * that take turns. The constructor copies the description, maps sectors to tracks, puts stored
 * subchannel data in order and then starts a read-ahead thread. Seek picks the sector and asks for
 * its window; the data getters wait for that window and return pointers into it. Requests pass to
 * the thread one at a time through m_pending, which decides who may touch the requested window's
 * bytes and the request fields.
 */
#include "host/discs/disc_generic.h"

#include "host/discs/disc_parse.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint32_t kRawSubSectorBytes = kCdMainBytes + kCdSubBytes; // 2448: main channel, then raw R-W
constexpr uint8_t kPauseSub = 0x80;                                  // P set, everything else clear

// The CD+G symbol order: positions 1 and 18, 2 and 5, 3 and 23 change places before the delay.
int SwappedSymbol(int i)
{
  switch (i)
  {
  case 1: return 18;
  case 18: return 1;
  case 2: return 5;
  case 5: return 2;
  case 3: return 23;
  case 23: return 3;
  default: return i;
  }
}

// Reads n bytes at offset; whatever the file does not hold reads as zeros.
void ReadZeroFilled(const SDiscFileHooks& hooks, CZorvaneFile* file, int64_t offset, uint8_t* dst, size_t n)
{
  size_t got = 0;
  if (file != nullptr && offset >= 0)
    got = hooks.readAt(hooks.user, *file, static_cast<uint64_t>(offset), dst, n);
  if (got < n)
    std::memset(dst + got, 0, n - got);
}

} // namespace

/// The stored raw R-W of `count` sectors put back in symbol order; P and Q stay where they are.
/// Each sector spills into the next three through the delays, hence four spare sectors.
std::vector<uint8_t> Disc_DeinterleaveSubchannel(const uint8_t* input, size_t count)
{
  std::vector<uint8_t> table((count + 4) * kCdSubBytes, 0);
  for (size_t k = 0; k < count; ++k)
    for (int p = 0; p < 4; ++p)
      for (int i = 0; i < 24; ++i)
      {
        const int s = SwappedSymbol(i);
        // A symbol moves 24 bytes later for each step of s % 8. Symbol 1 of pack 0 has s = 18 and
        // lands at 18 + 24 * 2 = 66, in the same sector; symbol 7 of pack 3 lands at 72 + 7 + 168
        // = 247, which is byte 55 two sectors on.
        table[k * kCdSubBytes + p * 24 + s + 24 * (s % 8)] = input[k * kCdSubBytes + p * 24 + i] & 0x3F;
      }
  // P and Q are merged last because the loop above assigns whole bytes and would wipe them.
  for (size_t b = 0; b < count * kCdSubBytes; ++b)
    table[b] |= input[b] & 0xC0;
  return table;
}

CZorvaneCDImageGeneric::CZorvaneCDImageGeneric(const SCdImageDesc& desc, const SDiscFileHooks& hooks)
    : m_hooks(hooks)
{
  Disc_CopyImageDesc(m_desc, desc);
  int64_t count = 0;
  for (const SCdTrack& t : m_desc.tracks)
    if (t.start >= 0 && t.length >= 0)
      count = std::max<int64_t>(count, int64_t{t.start} + t.length);
  // The readers refuse larger discs; a description built elsewhere must not size the map either.
  m_sectorCount = static_cast<uint32_t>(std::min<int64_t>(count, kDiscMaxSectors));
  BuildSectorMap();
  BuildDeinterleavedTables();
  AllocSectorBuffer();
  m_slotSize = std::max(m_largestSectorSize, kCdMainBytes); // machines always read 2352 bytes
  for (SCdReadBuffer& w : m_windows)
    w.block.assign(kDiscWindowSectors * (m_slotSize + kCdSubBytes), 0);
  m_emptySector.assign(kCdMainBytes + kCdSubBytes, 0);
  std::memset(m_emptySector.data() + kCdMainBytes, kPauseSub, kCdSubBytes);
  // Started last, since the thread reads the map, the tables and the windows without a lock.
  m_thread = std::thread([this] { ReadAheadLoop(); });
}

CZorvaneCDImageGeneric::~CZorvaneCDImageGeneric()
{
  // The stop flag goes up before the event so that the woken loop sees it, and the join keeps the
  // members alive until the thread has left them.
  m_stop.store(true, std::memory_order_release);
  m_requestEvent.Set();
  m_thread.join();
}

void CZorvaneCDImageGeneric::BuildSectorMap()
{
  m_sectorMap.assign(m_sectorCount, kDiscNoTrack);
  int64_t previousEnd = 0;
  // Indices are stored in one byte and 0xFF means no track, so at most tracks 0 to 254 are mapped.
  for (size_t i = 0; i < m_desc.tracks.size() && i < kDiscNoTrack; ++i)
  {
    const SCdTrack& t = m_desc.tracks[i];
    if (t.start < 0 || t.length < 0)
      continue;
    int64_t from = t.start;
    // With start 150, 2352-byte sectors and file offset 352800, 150 stored sectors come before the
    // start and the track claims from 0; if the previous track ends at 100, it claims from 100.
    if (t.sectorSize > 0) // sectors of its file that come before its start, such as a stored pregap
      from = std::max<int64_t>(previousEnd, int64_t{t.start} - static_cast<int64_t>(t.fileOffset / t.sectorSize));
    const int64_t end = std::min<int64_t>(int64_t{t.start} + t.length, m_sectorCount);
    for (int64_t x = std::max<int64_t>(from, 0); x < end; ++x)
      m_sectorMap[static_cast<size_t>(x)] = static_cast<uint8_t>(i);
    previousEnd = int64_t{t.start} + t.length;
  }
}

void CZorvaneCDImageGeneric::BuildDeinterleavedTables()
{
  for (size_t i = 0; i < m_desc.tracks.size(); ++i)
  {
    SCdTrack& t = m_desc.tracks[i];
    if (!(t.flags & kCdTrackFlag_DeinterleaveSub) || t.sectorSize != static_cast<int32_t>(kRawSubSectorBytes) ||
        t.dataFile < 0 || static_cast<size_t>(t.dataFile) >= m_desc.dataFiles.size() || t.start < 0)
      continue;
    // The table runs on to the next track's start, or to the session's lead-out for the last
    // track, so it covers a gap after the track: start 0, length 1000 and next start 1150 give
    // 1150 sectors.
    int64_t next = t.start + int64_t{t.length};
    if (i + 1 < m_desc.tracks.size())
      next = m_desc.tracks[i + 1].start;
    else if (t.session >= 0 && static_cast<size_t>(t.session) < m_desc.sessions.size())
      next = m_desc.sessions[t.session].leadOut;
    const int64_t n = std::clamp<int64_t>(std::max<int64_t>(t.length, next - t.start), 0, kDiscMaxSectors);
    std::vector<uint8_t> input(static_cast<size_t>(n) * kCdSubBytes);
    CZorvaneFile* file = m_desc.dataFiles[t.dataFile].get();
    for (int64_t k = 0; k < n; ++k)
      ReadZeroFilled(m_hooks, file, static_cast<int64_t>(t.fileOffset) + kCdMainBytes + k * kRawSubSectorBytes,
                     input.data() + k * kCdSubBytes, kCdSubBytes);
    t.subchannel = std::make_shared<std::vector<uint8_t>>(Disc_DeinterleaveSubchannel(input.data(), n));
  }
}

uint32_t CZorvaneCDImageGeneric::GetTrackSectorSize(uint32_t track)
{
  return track < m_desc.tracks.size() ? static_cast<uint32_t>(std::max(m_desc.tracks[track].sectorSize, 0)) : 0;
}

uint32_t CZorvaneCDImageGeneric::GetSessionTrackCount(uint32_t session)
{
  if (session >= m_desc.sessions.size())
    return 0;
  const SCdSession& s = m_desc.sessions[session];
  return s.lastTrack >= s.firstTrack ? static_cast<uint32_t>(s.lastTrack - s.firstTrack + 1) : 0;
}

uint32_t CZorvaneCDImageGeneric::GetSessionFirstTrack(uint32_t session)
{
  return session < m_desc.sessions.size() ? static_cast<uint32_t>(m_desc.sessions[session].firstTrack) : 0;
}

uint32_t CZorvaneCDImageGeneric::GetTrackCount() { return static_cast<uint32_t>(m_desc.tracks.size()); }
uint32_t CZorvaneCDImageGeneric::GetSessionCount() { return static_cast<uint32_t>(m_desc.sessions.size()); }

void CZorvaneCDImageGeneric::GetSessionTracks(int* first, int* last, uint32_t session)
{
  *first = 0;
  *last = 0;
  if (session < m_desc.sessions.size())
  {
    *first = m_desc.sessions[session].firstTrack;
    *last = m_desc.sessions[session].lastTrack;
  }
}

void CZorvaneCDImageGeneric::GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session)
{
  const int32_t leadOut = session < m_desc.sessions.size() ? m_desc.sessions[session].leadOut : 0;
  Cd_LbaToMsf(static_cast<uint32_t>(std::max(leadOut, 0)), minute, second, frame);
}

void CZorvaneCDImageGeneric::GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track)
{
  const int32_t start = track < m_desc.tracks.size() ? m_desc.tracks[track].start : 0;
  Cd_LbaToMsf(static_cast<uint32_t>(std::max(start, 0)), minute, second, frame);
}

uint32_t CZorvaneCDImageGeneric::GetTrackSession(uint32_t track)
{
  return track < m_desc.tracks.size() ? static_cast<uint32_t>(std::max(m_desc.tracks[track].session, 0)) : 0;
}

uint8_t CZorvaneCDImageGeneric::GetSectorTrack(uint32_t sector) const
{
  return sector < m_sectorMap.size() ? m_sectorMap[sector] : kDiscNoTrack;
}

// A sector past the end is clamped, so with 100 sectors Seek(120) moves to 99 and returns false. A
// fill started here for the new sector is not waited for; Slot does that.
bool CZorvaneCDImageGeneric::Seek(uint32_t sector)
{
  if (m_sectorCount == 0)
  {
    m_current = 0;
    return false;
  }
  m_current = std::min(sector, m_sectorCount - 1);
  EnsureBuffered(m_current);
  return sector < m_sectorCount;
}

const uint8_t* CZorvaneCDImageGeneric::GetSectorData() { return Slot(false); }
const uint8_t* CZorvaneCDImageGeneric::GetSubchannelData() { return Slot(true); }

// Pointers returned here stay good while the position is unchanged, because read-ahead then writes
// to the other window; a later Seek may have this one refilled.
const uint8_t* CZorvaneCDImageGeneric::Slot(bool subchannel)
{
  if (m_sectorCount == 0) // no window can ever hold a sector
    return m_emptySector.data() + (subchannel ? kCdMainBytes : 0);
  EnsureBuffered(m_current);
  WaitForWindow(m_currentWindow);
  const SCdReadBuffer& w = m_windows[m_currentWindow];
  const uint32_t k = m_current - static_cast<uint32_t>(w.first);
  return w.block.data() + (subchannel ? kDiscWindowSectors * m_slotSize + k * kCdSubBytes : k * m_slotSize);
}

void CZorvaneCDImageGeneric::WaitIdle()
{
  // The flag is rechecked after each wake-up, because the flag and not the event says that the
  // fill is done. The acquire pairs with the thread's release store and makes the filled bytes
  // visible.
  while (m_pending.load(std::memory_order_acquire))
    m_doneEvent.Wait();
}

void CZorvaneCDImageGeneric::WaitForWindow(int32_t window)
{
  // A fill of the other window does not hold the reader up, so reading goes on during read-ahead.
  if (m_requestWindow == window)
    WaitIdle();
}

void CZorvaneCDImageGeneric::Request(uint32_t first, int32_t window)
{
  WaitIdle(); // one request at a time: the read-ahead thread owns the named window until done
  SCdReadBuffer& w = m_windows[window];
  // The bounds are set at the request, not after the fill, so EnsureBuffered can see that a window
  // is on its way. The disc's end cuts a window short: with 100 sectors, first 96 gives last 99.
  w.first = static_cast<int32_t>(first);
  w.last = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + kDiscWindowSectors - 1, m_sectorCount - 1));
  m_requestFirst = static_cast<int32_t>(first);
  m_requestWindow = window;
  ++m_requestCount;
  // Raised after the fields are written, so that the thread's acquire load sees them, and before
  // the event, so that the woken thread finds the flag set.
  m_pending.store(true, std::memory_order_release);
  m_requestEvent.Set();
}

void CZorvaneCDImageGeneric::EnsureBuffered(uint32_t x)
{
  WaitForWindow(m_currentWindow);
  const SCdReadBuffer& cur = m_windows[m_currentWindow];
  const int32_t otherIndex = 1 - m_currentWindow;
  const SCdReadBuffer& other = m_windows[otherIndex];
  auto holds = [x](const SCdReadBuffer& w) {
    return w.first >= 0 && static_cast<int64_t>(x) >= w.first && static_cast<int64_t>(x) <= w.last;
  };
  if (holds(cur))
  {
    // Past the middle of the window, the next one is fetched unless it already is (or is on its way).
    const int64_t next = int64_t{cur.last} + 1;
    // In window 0 to 15, sectors 0 to 7 return here and sector 8 asks for 16 to 31 in the other
    // window.
    if (x - static_cast<uint32_t>(cur.first) < kDiscWindowSectors / 2 || next >= m_sectorCount || other.first == next)
      return;
    Request(static_cast<uint32_t>(next), otherIndex);
    return;
  }
  WaitIdle();
  if (holds(other))
  {
    // The switch makes no request; the window just left keeps its sectors until a later request
    // names it.
    m_currentWindow = otherIndex;
    return;
  }
  // A miss starts the window at x itself, without alignment: sector 500 loads 500 to 515.
  Request(x, m_currentWindow);
}

void CZorvaneCDImageGeneric::ReadAheadLoop()
{
  while (!m_stop.load(std::memory_order_acquire))
  {
    if (m_pending.load(std::memory_order_acquire))
    {
      FillWindow(m_requestWindow, m_requestFirst);
      // Cleared before the event is set, or a waiter could wake, find the flag still up and wait
      // again.
      m_pending.store(false, std::memory_order_release);
      m_doneEvent.Set();
    }
    m_requestEvent.Wait();
  }
}

void CZorvaneCDImageGeneric::FillWindow(int32_t window, int32_t first)
{
  SCdReadBuffer& w = m_windows[window];
  const int32_t last = w.last;
  for (int32_t x = first; x <= last;)
  {
    const int32_t k = x - first;
    const uint8_t index = m_sectorMap[static_cast<size_t>(x)];
    if (index == kDiscNoTrack)
    {
      std::memset(w.block.data() + k * m_slotSize, 0, m_slotSize);
      std::memset(w.block.data() + kDiscWindowSectors * m_slotSize + k * kCdSubBytes, kPauseSub, kCdSubBytes);
      ++x;
      continue;
    }
    const SCdTrack& t = m_desc.tracks[index];
    // The rest of the window goes as one run when the track reaches past it: for window 32 to 47,
    // a track from 0 with length 48 gives 16 sectors at once, while length 40 gives single steps
    // for 32 to 39.
    const int32_t run = int64_t{t.start} + t.length > last ? last - x + 1 : 1;
    FillRun(w, t, k, run, int64_t{x} - t.start);
    x += run;
  }
}

void CZorvaneCDImageGeneric::FillRun(SCdReadBuffer& w, const SCdTrack& t, int32_t k, int32_t run, int64_t r)
{
  CZorvaneFile* file = t.dataFile >= 0 && static_cast<size_t>(t.dataFile) < m_desc.dataFiles.size()
                           ? m_desc.dataFiles[t.dataFile].get()
                           : nullptr;
  const size_t size = std::min<size_t>(static_cast<size_t>(std::max(t.sectorSize, 0)), m_slotSize);
  uint8_t* slots = w.block.data() + static_cast<size_t>(k) * m_slotSize;
  // A negative r reaches stored sectors before the start: file offset 352800 and r = -150 at 2352
  // bytes give offset 0.
  const int64_t offset = std::max<int64_t>(0, static_cast<int64_t>(t.fileOffset) + r * t.sectorSize);
  if (size == m_slotSize)
    ReadZeroFilled(m_hooks, file, offset, slots, size * run); // one read for the run
  else
    for (int32_t j = 0; j < run; ++j)
    {
      // A short read must not leave an earlier sector's bytes behind in the slot.
      ReadZeroFilled(m_hooks, file, offset + int64_t{j} * t.sectorSize, slots + j * m_slotSize, size);
      std::memset(slots + j * m_slotSize + size, 0, m_slotSize - size);
    }
  uint8_t* subs = w.block.data() + kDiscWindowSectors * m_slotSize + static_cast<size_t>(k) * kCdSubBytes;
  for (int32_t j = 0; j < run; ++j, ++r)
  {
    if (r < 0) // before the track's start: pause
      std::memset(subs + j * kCdSubBytes, kPauseSub, kCdSubBytes);
    else
      FillSubchannel(subs + j * kCdSubBytes, t, slots + j * m_slotSize, r);
  }
}

void CZorvaneCDImageGeneric::FillSubchannel(uint8_t* dst, const SCdTrack& t, const uint8_t* slot, int64_t r)
{
  const bool raw = t.sectorSize == static_cast<int32_t>(kRawSubSectorBytes);
  // A table wins, except that a raw 2448-byte track without the deinterleave flag takes the bytes
  // stored in its slot. With neither, the separate subchannel file is read.
  const bool useTable = t.subchannel && (!raw || (t.flags & kCdTrackFlag_DeinterleaveSub));
  if (useTable)
  {
    const std::vector<uint8_t>& table = *t.subchannel;
    const size_t at = static_cast<size_t>(r) * kCdSubBytes;
    const size_t n = at < table.size() ? std::min<size_t>(kCdSubBytes, table.size() - at) : 0;
    if (n > 0)
      std::memcpy(dst, table.data() + at, n);
    std::memset(dst + n, 0, kCdSubBytes - n);
    return;
  }
  if (raw)
  {
    std::memcpy(dst, slot + kCdMainBytes, kCdSubBytes);
    return;
  }
  CZorvaneFile* file = t.subFile >= 0 && static_cast<size_t>(t.subFile) < m_desc.subFiles.size()
                           ? m_desc.subFiles[t.subFile].get()
                           : nullptr;
  // The offset counts from the track's start, 96 bytes a sector, without the track's file offset:
  // r = 2 reads at 192. A missing file gives zeros.
  ReadZeroFilled(m_hooks, file, r * kCdSubBytes, dst, kCdSubBytes);
}
