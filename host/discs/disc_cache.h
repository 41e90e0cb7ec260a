// The full-image cache: copies a whole disc image into memory on a reader thread, so a slow source
// (a physical drive) is read once; sectors asked for before the copy reaches them jump the queue.
#pragma once

#include "platform/event.h"
#include "plugin_api/disc_image.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class CZorvaneCDImageCache : public CZorvaneCDImageBase
{
public:
  /// Starts copying at once. Use Disc_CreateCache, which checks that the memory can be had.
  CZorvaneCDImageCache(std::shared_ptr<CZorvaneCDImageBase> source, uint32_t sectorCount, uint32_t sectorStride);
  ~CZorvaneCDImageCache() override;
  CZorvaneCDImageCache(const CZorvaneCDImageCache&) = delete;
  CZorvaneCDImageCache& operator=(const CZorvaneCDImageCache&) = delete;

  uint32_t GetTrackSectorSize(uint32_t track) override { return m_source->GetTrackSectorSize(track); }
  uint32_t GetSessionTrackCount(uint32_t session) override { return m_source->GetSessionTrackCount(session); }
  uint32_t GetSessionFirstTrack(uint32_t session) override { return m_source->GetSessionFirstTrack(session); }
  uint32_t GetTrackCount() override { return m_source->GetTrackCount(); }
  uint32_t GetSessionCount() override { return m_source->GetSessionCount(); }
  bool IsGood() override { return true; }
  void GetSessionTracks(int* first, int* last, uint32_t session) override;
  void GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session) override;
  void GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track) override;
  uint32_t GetTrackSession(uint32_t track) override { return m_source->GetTrackSession(track); }
  bool Seek(uint32_t sector) override;
  uint32_t GetPosition() override { return m_current; }
  const uint8_t* GetSectorData() override;
  const uint8_t* GetSubchannelData() override;
  std::shared_ptr<CZorvaneCDImageBase>& GetSourceImage(std::shared_ptr<CZorvaneCDImageBase>& out) override;

  /// When set, a Seek to a sector not copied yet asks the reader for it at once (physical drives).
  void SetSeekAhead(bool on) { m_seekAhead = on; }
  uint32_t GetSectorCount() const { return m_sectorCount; }
  bool IsCopied(uint32_t sector) const;
  uint32_t GetCopiedCount() const { return m_copiedCount.load(std::memory_order_acquire); }

private:
  void ReaderLoop();
  void WaitCopied();

  uint32_t m_sectorStride;
  uint32_t m_sectorCount;
  std::atomic<int32_t> m_priority{-1};
  int32_t m_readerPosition = 0;
  std::atomic<uint32_t> m_copiedCount{0};
  uint32_t m_current = 0;
  bool m_seekAhead = false;
  std::shared_ptr<CZorvaneCDImageBase> m_source;
  std::atomic<bool> m_stop{false};
  CPlatEvent m_readyEvent;
  std::unique_ptr<std::atomic<uint8_t>[]> m_state; // bit 0: the sector's bytes are in place
  std::vector<uint8_t> m_data;
  std::vector<uint8_t> m_subchannel;
  std::thread m_thread;
};

/// Puts `source` behind a full-image cache sized by its largest session lead-out. When the disc is
/// larger than any disc can be or the memory cannot be had (more than `memoryLimit` bytes, or the
/// allocation fails), logs a warning and hands back `source` itself, which still reads the disc.
std::shared_ptr<CZorvaneCDImageBase> Disc_CreateCache(const std::shared_ptr<CZorvaneCDImageBase>& source,
                                                      uint64_t memoryLimit = UINT64_MAX);
