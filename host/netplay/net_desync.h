// Desync detection: every instance records a hash entry per frame that ran on exchanged inputs;
// a client reports one settled entry (64 frames old) to its host at most every 2 s, and the host
// counts, per client, the reports in a row whose machine checksum differs from its own. Eight in
// a row raise the desync flag; two do when the scripts or their settings differ, which also names
// them as the likely cause.
//
// Records are kept for 16 clients (every state-sync slot), not 8, so no client goes unchecked.
#pragma once

#include "base/lock_rank.h"
#include "host/netplay/net_protocol.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

inline constexpr uint32_t kNetSyncHashRing = 1024;
inline constexpr uint32_t kNetSyncReportAge = 64;
inline constexpr double kNetSyncReportIntervalMs = 2000.0;
inline constexpr uint32_t kNetDesyncRecords = 16;

struct SNetDesyncRecord
{
  int32_t mismatches = 0;
  SNetSyncHashEntry own{};
  SNetSyncHashEntry peer{};
};

class CNetDesync
{
public:
  // ---- The own ring (the sync-hash lock) ----
  /// After a frame that ran on exchanged inputs: `frame` is the frame number after it.
  void Record(uint64_t frame, uint64_t checksum, uint64_t scriptsHash, uint64_t settingsHash);
  /// A client's report when one is due: the entry 64 frames back, at most every 2 s; false when
  /// nothing is due (also while that entry was never recorded).
  bool TakeReport(double nowMs, SNetSyncHashEntry& out);
  /// A new mode or a restored state: nothing recorded.
  void ClearOwnRing();

  // ---- The host's comparison (the desync lock for the records) ----
  /// A client's report from peer list position `position`; positions past the records are not
  /// compared.
  void CompareReport(uint32_t position, const SNetSyncHashEntry& received);
  /// Null entries: a match.
  void RecordResult(uint32_t position, const SNetSyncHashEntry* own, const SNetSyncHashEntry* peer);
  /// A peer left or every socket closed: counts 0, flag clear.
  void ClearRecords();
  bool Flag();
  SNetDesyncRecord Record(uint32_t position);
  /// The overlay's lines ("" while the flag is clear). `text` gives a STR_ key's text;
  /// `vmScriptsHash` not 0 adds the line about scripts that may not be deterministic.
  std::u16string FormatNotice(const char16_t* (*text)(void* context, const char16_t* key), void* context,
                              uint64_t vmScriptsHash);

private:
  CRankedMutex m_hashLock{ELockRank::NetplaySyncHash};
  std::array<SNetSyncHashEntry, kNetSyncHashRing> m_ring{};
  int32_t m_latest = -1;
  double m_nextSend = 0.0;

  CRankedMutex m_desyncLock{ELockRank::NetplayDesync};
  std::array<SNetDesyncRecord, kNetDesyncRecords> m_records{};
  bool m_flag = false;
};
