// The file-backed disc image: serves the sectors of a parsed description straight from its track
// files, one 16-sector window ahead of the reader on a read-ahead thread.
#pragma once

#include "host/discs/disc_files.h"
#include "platform/event.h"
#include "plugin_api/disc_image.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

inline constexpr uint32_t kDiscWindowSectors = 16;
inline constexpr uint8_t kDiscNoTrack = 0xFF;

/// One window of consecutive sectors: slots of the slot size, then a 96-byte subchannel block per
/// sector. Its bounds are kept by the reading thread, which names them when it asks for a fill.
struct SCdReadBuffer
{
  int32_t first = -1;
  int32_t last = -1;
  std::vector<uint8_t> block;
};

/// Raw R-W of `count` 96-byte sectors put back in CD+G symbol order (P and Q bits kept in place);
/// (count + 4) sectors long, as the delays spill into the following sectors.
std::vector<uint8_t> Disc_DeinterleaveSubchannel(const uint8_t* input, size_t count);

class CZorvaneCDImageGeneric : public CZorvaneCDImageBase
{
public:
  /// Copies the description and starts the read-ahead thread. Files are read through `hooks`,
  /// whose user data must outlive the image.
  explicit CZorvaneCDImageGeneric(const SCdImageDesc& desc, const SDiscFileHooks& hooks = Disc_GetFileLayerHooks());
  ~CZorvaneCDImageGeneric() override;
  CZorvaneCDImageGeneric(const CZorvaneCDImageGeneric&) = delete;
  CZorvaneCDImageGeneric& operator=(const CZorvaneCDImageGeneric&) = delete;

  uint32_t GetTrackSectorSize(uint32_t track) override;
  uint32_t GetSessionTrackCount(uint32_t session) override;
  uint32_t GetSessionFirstTrack(uint32_t session) override;
  uint32_t GetTrackCount() override;
  uint32_t GetSessionCount() override;
  bool IsGood() override { return true; }
  void GetSessionTracks(int* first, int* last, uint32_t session) override;
  void GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session) override;
  void GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track) override;
  uint32_t GetTrackSession(uint32_t track) override;
  bool Seek(uint32_t sector) override;
  uint32_t GetPosition() override { return m_current; }
  const uint8_t* GetSectorData() override;
  const uint8_t* GetSubchannelData() override;

  uint32_t GetSectorCount() const { return m_sectorCount; }
  /// Index of the track serving an absolute sector, kDiscNoTrack for none.
  uint8_t GetSectorTrack(uint32_t sector) const;
  /// Fill requests made so far (read-ahead and misses), for checking the batching.
  uint32_t GetRequestCount() const { return m_requestCount; }

private:
  void BuildSectorMap();
  void BuildDeinterleavedTables();
  void EnsureBuffered(uint32_t sector);
  void Request(uint32_t first, int32_t window);
  void WaitIdle();
  void WaitForWindow(int32_t window);
  void ReadAheadLoop();
  void FillWindow(int32_t window, int32_t first);
  void FillRun(SCdReadBuffer& buffer, const SCdTrack& track, int32_t k, int32_t run, int64_t r);
  void FillSubchannel(uint8_t* dst, const SCdTrack& track, const uint8_t* slot, int64_t r);
  const uint8_t* Slot(bool subchannel);

  SCdImageDesc m_desc;
  SDiscFileHooks m_hooks;
  uint32_t m_sectorCount = 0;
  uint32_t m_current = 0;
  uint32_t m_slotSize = kCdMainBytes;
  SCdReadBuffer m_windows[2];
  int32_t m_currentWindow = 0;
  std::vector<uint8_t> m_sectorMap;
  std::vector<uint8_t> m_emptySector; // served when the disc has no sectors at all
  // Written by the reading thread before the pending flag is raised (release), read by the
  // read-ahead thread after it sees the flag (acquire).
  int32_t m_requestFirst = -1;
  int32_t m_requestWindow = -1;
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_stop{false};
  uint32_t m_requestCount = 0;
  CPlatEvent m_requestEvent;
  CPlatEvent m_doneEvent;
  std::thread m_thread;
};
