/*
 * Detects when this machine's emulated state has drifted from a peer's. Hashes recorded per frame
 * go into a ring, from which an older entry is taken at intervals as a report, and a received
 * report is compared with the own entry for the same frame. The verdict updates a record per
 * position, and the desync flag and the notice text follow from those records. Ring and records
 * have separate locks; a comparison copies its ring entry and releases the first lock before the
 * second is taken.
 */
#include "host/netplay/net_desync.h"

#include "base/log.h"

#include <mutex>

void CNetDesync::Record(uint64_t frame, uint64_t checksum, uint64_t scriptsHash, uint64_t settingsHash)
{
  std::lock_guard lock(m_hashLock);
  // The mask works as a modulo only while the ring size is a power of two. A frame recorded again
  // lands in the same slot and replaces its earlier hashes.
  const uint32_t index = uint32_t(frame & (kNetSyncHashRing - 1));
  m_latest = int32_t(index);
  m_ring[index] = SNetSyncHashEntry{frame, checksum, scriptsHash, settingsHash};
}

bool CNetDesync::TakeReport(double nowMs, SNetSyncHashEntry& out)
{
  std::lock_guard lock(m_hashLock);
  if (m_latest < 0 || nowMs <= m_nextSend)
    return false;
  // The unsigned subtraction may wrap, and the mask brings it back into the ring: index 2 with an
  // age of 5 would give the third slot from the end.
  const SNetSyncHashEntry& e = m_ring[(uint32_t(m_latest) - kNetSyncReportAge) & (kNetSyncHashRing - 1)];
  if (e.stateChecksum == 0)
    return false;
  out = e;
  // Another report now needs a newly recorded frame as well as the interval to pass.
  m_latest = -1;
  m_nextSend = nowMs + kNetSyncReportIntervalMs;
  return true;
}

void CNetDesync::ClearOwnRing()
{
  std::lock_guard lock(m_hashLock);
  m_ring.fill(SNetSyncHashEntry{});
  m_latest = -1;
}

void CNetDesync::CompareReport(uint32_t position, const SNetSyncHashEntry& received)
{
  SNetSyncHashEntry own{};
  {
    std::lock_guard lock(m_hashLock);
    own = m_ring[received.frame & (kNetSyncHashRing - 1)];
  }
  if (own.stateChecksum == 0 || position >= kNetDesyncRecords)
    return;
  // Frames a whole number of ring lengths apart share a slot, so the own entry may belong to
  // another frame. Nothing is concluded then, and the record stays as it was.
  if (own.frame != received.frame)
  {
    Log_Printf(1, "Sync hash frame doesn't match: %lld vs %lld, %016llX vs %016llX\n", static_cast<long long>(own.frame),
               static_cast<long long>(received.frame), static_cast<unsigned long long>(own.stateChecksum),
               static_cast<unsigned long long>(received.stateChecksum));
    return;
  }
  if (own.stateChecksum == received.stateChecksum)
  {
    RecordResult(position, nullptr, nullptr);
    return;
  }
  Log_Printf(1, "Possible desync detected (%i): %016llX vs %016llX (scripts %016llX vs %016llX, settings %016llX vs %016llX)\n",
             int(position), static_cast<unsigned long long>(own.stateChecksum),
             static_cast<unsigned long long>(received.stateChecksum), static_cast<unsigned long long>(own.scriptsHash),
             static_cast<unsigned long long>(received.scriptsHash), static_cast<unsigned long long>(own.settingsHash),
             static_cast<unsigned long long>(received.settingsHash));
  RecordResult(position, &own, &received);
}

void CNetDesync::RecordResult(uint32_t position, const SNetSyncHashEntry* own, const SNetSyncHashEntry* peer)
{
  if (position >= kNetDesyncRecords)
    return;
  std::lock_guard lock(m_desyncLock);
  SNetDesyncRecord& r = m_records[position];
  // A null pointer stands for agreement, and one agreement drops the count to zero, so only
  // mismatches in a row add up.
  if (own == nullptr || peer == nullptr)
    r.mismatches = 0;
  else
    r = SNetDesyncRecord{r.mismatches + 1, *own, *peer};
  m_flag = false;
  for (const SNetDesyncRecord& x : m_records)
  {
    const bool sameScripts = x.own.scriptsHash == x.peer.scriptsHash && x.own.settingsHash == x.peer.settingsHash;
    // With equal scripts and settings it takes 8 mismatches in a row, otherwise 2. The flag is
    // rebuilt from the whole set, so it falls again once no record reaches its limit.
    if (x.mismatches >= (sameScripts ? 8 : 2))
      m_flag = true;
  }
}

void CNetDesync::ClearRecords()
{
  std::lock_guard lock(m_desyncLock);
  for (SNetDesyncRecord& r : m_records)
    r.mismatches = 0;
  m_flag = false;
}

bool CNetDesync::Flag()
{
  std::lock_guard lock(m_desyncLock);
  return m_flag;
}

SNetDesyncRecord CNetDesync::Record(uint32_t position)
{
  std::lock_guard lock(m_desyncLock);
  return position < kNetDesyncRecords ? m_records[position] : SNetDesyncRecord{};
}

std::u16string CNetDesync::FormatNotice(const char16_t* (*text)(void* context, const char16_t* key), void* context,
                                        uint64_t vmScriptsHash)
{
  auto line = [&](const char16_t* colour, const char16_t* key) {
    const char16_t* t = text != nullptr ? text(context, key) : nullptr;
    return std::u16string(u"***(color=") + colour + u")*" + (t != nullptr ? t : key) + u"***(color=default)*\n";
  };
  std::lock_guard lock(m_desyncLock);
  if (!m_flag)
    return {};
  std::u16string out = line(u"[1.0,1.0,0.0]", u"STR_NETSYNC_DESYNC");
  for (const SNetDesyncRecord& r : m_records)
  {
    if (r.mismatches == 0)
      continue;
    if (r.own.scriptsHash != r.peer.scriptsHash)
      out += line(u"[1.0,0.5,0.0]", u"STR_NETSYNC_SCRIPTMIS");
    else if (r.own.settingsHash != r.peer.settingsHash)
      out += line(u"[1.0,0.5,0.0]", u"STR_NETSYNC_SCRIPSETTMIS");
    if (vmScriptsHash != 0)
      out += line(u"[1.0,0.5,0.0]", u"STR_NETSYNC_NONDET");
    // Only the first record with a mismatch supplies the detail lines.
    break;
  }
  return out;
}
