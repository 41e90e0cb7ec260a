// The chunk store: the hard disk of a ".zorhard" image held in memory, filled chunk by chunk by a
// reader thread that sweeps the chunks in order and jumps to any chunk a sector access asks for.
//
// Deliberate deviations:
// - A chunk the reader cannot produce (short read, damaged zlib stream, wrong inflated size) is
//   counted as done so that waits end, but it is marked failed: reads of its sectors and writes
//   to them report 0 bytes (the drive turns that into an error status). The failed marks outlive
//   the chunk table.
// - The reader thread is a std::thread and the wake event the platform's auto-reset event.
#pragma once

#include "machine_ki/board/zorhard_image.h"
#include "platform/event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

inline constexpr uint32_t kKIDiskSectorBytes = 512;

class CKIDiskStore
{
public:
  CKIDiskStore() = default;
  ~CKIDiskStore();
  CKIDiskStore(const CKIDiskStore&) = delete;
  CKIDiskStore& operator=(const CKIDiskStore&) = delete;

  /// Empties the store: stops and joins the reader, frees the buffer, the table and the file.
  void Reset();
  /// Sets the store up for a validated image (`Zorhard_Load`) and starts the reader thread, which
  /// keeps `source` until every chunk is resident. False (store empty) when the buffer cannot be
  /// allocated.
  bool Start(const SZorhardImage& image, std::shared_ptr<IZorhardSource> source, PFN_ZorhardInflate inflate,
             void* inflateUser);
  /// As `Start`, but fills every chunk before returning (the source need not outlive the call).
  bool LoadAll(const SZorhardImage& image, IZorhardSource& source, PFN_ZorhardInflate inflate, void* inflateUser);

  /// Blocks until the chunk of `sector` is resident (nothing for sectors beyond the disk).
  void WaitForSector(uint32_t sector);
  /// Blocks until the reader has produced every chunk (at once when it already has, or when no
  /// reader runs); true when the whole disk is resident.
  bool WaitAllResident();
  /// Asks the reader to fetch the chunk of `sector` next, without waiting.
  void Prefetch(uint32_t sector);
  /// 512 bytes copied, or 0 for a sector beyond the disk or in a chunk that failed to load.
  uint32_t ReadSector(uint8_t* dst, uint32_t sector);
  /// 512 bytes stored, or 0 as for `ReadSector`. Dirty tracking is the caller's.
  uint32_t WriteSector(const uint8_t* src, uint32_t sector);
  /// At frame start: once every chunk is resident, joins the reader and drops file and table.
  void ReleaseIfResident();

  bool IsAllResident() const { return m_allResident.load(std::memory_order_acquire); }
  bool HasReader() const { return m_thread.joinable(); }
  bool IsSectorFailed(uint32_t sector) const;
  uint64_t GetSectorCount() const { return m_sectorCount; }
  uint64_t GetDiskBytes() const { return m_sectorCount * kKIDiskSectorBytes; }
  uint32_t GetChunkCount() const { return m_chunkCount; }
  /// The 512 bytes of a sector below the sector count (the caller waits first).
  uint8_t* SectorData(uint32_t sector) { return m_buffer.get() + uint64_t{sector} * kKIDiskSectorBytes; }

private:
  bool Prepare(const SZorhardImage& image, PFN_ZorhardInflate inflate, void* inflateUser);
  /// Reads chunk k into the buffer and publishes it; false when it failed.
  bool FillChunk(IZorhardSource& source, uint32_t k, uint8_t* input);
  void ReaderThread(std::shared_ptr<IZorhardSource> source);
  bool ChunkReady(uint32_t k) const { return m_resident[k].load(std::memory_order_acquire) != 0; }

  std::unique_ptr<uint8_t[]> m_buffer;
  std::unique_ptr<SZorhardChunk[]> m_chunks;
  std::unique_ptr<std::atomic<uint8_t>[]> m_resident; // lives as long as the buffer
  std::unique_ptr<std::atomic<uint8_t>[]> m_failed;   // lives as long as the buffer
  uint64_t m_sectorCount = 0;
  uint32_t m_chunkCount = 0;
  uint32_t m_chunkSize = 0;
  uint32_t m_sectorsPerChunk = 0;
  PFN_ZorhardInflate m_inflate = nullptr;
  void* m_inflateUser = nullptr;
  std::atomic<int32_t> m_requested{-1};
  std::atomic<bool> m_allResident{false};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_readerExited{false};
  CPlatEvent m_wake;
  CPlatEvent m_readerDone; // set when the reader leaves, with or without every chunk
  std::thread m_thread;
};
