/*
 * Keeps a whole disk image in one flat memory buffer and fills it chunk by chunk, either before
 * returning or on a reader thread. Start and LoadAll share Prepare for the setup and FillChunk for
 * the work. Per-chunk atomic flags publish finished chunks, so sector accesses take no lock here.
 * A sector access whose chunk is missing posts the chunk number in a single request slot and
 * sleeps in short slices until the reader has filled it.
 */
#include "machine_ki/board/disk_chunks.h"

#include <cstring>
#include <new>
#include <vector>

namespace
{
// A wait on the wake event never blocks longer than this: a wake-up consumed by another
// request costs at most one period.
constexpr double kWaitSliceMs = 4.0;
} // namespace

CKIDiskStore::~CKIDiskStore()
{
  Reset();
}

void CKIDiskStore::Reset()
{
  if (m_thread.joinable())
  {
    // The reader tests this flag only between chunks, so the join can last as long as one read and
    // inflate. The buffers may be freed only after it.
    m_stop.store(true, std::memory_order_release);
    m_thread.join();
  }
  // Left set, the flag would make the next reader quit before its first chunk.
  m_stop.store(false);
  m_chunks.reset();
  m_allResident.store(false);
  m_requested.store(-1);
  m_buffer.reset();
  m_resident.reset();
  m_failed.reset();
  m_sectorCount = 0;
  m_chunkCount = m_chunkSize = m_sectorsPerChunk = 0;
  m_wake.Reset();
  m_readerExited.store(false);
  m_readerDone.Reset();
}

bool CKIDiskStore::Prepare(const SZorhardImage& image, PFN_ZorhardInflate inflate, void* inflateUser)
{
  Reset();
  // Zorhard_Load has checked the geometry; these guards keep the store safe on its own.
  if (image.chunkCount < 1 || image.chunkSize < kKIDiskSectorBytes || image.chunkSize % kKIDiskSectorBytes ||
      image.chunks.size() != image.chunkCount ||
      image.sectorCount * kKIDiskSectorBytes > uint64_t{image.chunkSize} * image.chunkCount)
    return false;
  const uint64_t bytes = uint64_t{image.chunkSize} * image.chunkCount;
  m_buffer.reset(new (std::nothrow) uint8_t[bytes]);
  m_chunks.reset(new (std::nothrow) SZorhardChunk[image.chunkCount]);
  m_resident.reset(new (std::nothrow) std::atomic<uint8_t>[image.chunkCount]());
  m_failed.reset(new (std::nothrow) std::atomic<uint8_t>[image.chunkCount]());
  if (!m_buffer || !m_chunks || !m_resident || !m_failed)
  {
    Reset();
    return false;
  }
  std::copy(image.chunks.begin(), image.chunks.end(), m_chunks.get());
  m_sectorCount = image.sectorCount;
  m_chunkCount = image.chunkCount;
  m_chunkSize = image.chunkSize;
  m_sectorsPerChunk = image.chunkSize / kKIDiskSectorBytes;
  m_inflate = inflate ? inflate : Zorhard_InflateZlib;
  m_inflateUser = inflateUser;
  return true;
}

bool CKIDiskStore::Start(const SZorhardImage& image, std::shared_ptr<IZorhardSource> source, PFN_ZorhardInflate inflate,
                         void* inflateUser)
{
  if (!source || !Prepare(image, inflate, inflateUser))
    return false;
  // Started last because the reader uses the fields set by Prepare without a lock.
  m_thread = std::thread(&CKIDiskStore::ReaderThread, this, std::move(source));
  return true;
}

bool CKIDiskStore::LoadAll(const SZorhardImage& image, IZorhardSource& source, PFN_ZorhardInflate inflate,
                           void* inflateUser)
{
  if (!Prepare(image, inflate, inflateUser))
    return false;
  std::vector<uint8_t> input(m_chunkSize);
  // A failed chunk does not stop the loop or change the result; it shows up later through
  // IsSectorFailed.
  for (uint32_t k = 0; k < m_chunkCount; ++k)
    FillChunk(source, k, input.data());
  m_chunks.reset();
  m_allResident.store(true, std::memory_order_release);
  return true;
}

// `input` is scratch space of m_chunkSize bytes, which the chunk's storedSize must not exceed. A
// storedSize of 0 marks a chunk kept uncompressed, which is read straight into place.
bool CKIDiskStore::FillChunk(IZorhardSource& source, uint32_t k, uint8_t* input)
{
  const SZorhardChunk& c = m_chunks[k];
  uint8_t* dst = m_buffer.get() + uint64_t{k} * m_chunkSize;
  bool ok;
  if (c.storedSize == 0)
    ok = source.ReadAt(c.fileOffset, dst, m_chunkSize);
  else
    ok = source.ReadAt(c.fileOffset, input, c.storedSize) &&
         m_inflate(m_inflateUser, dst, m_chunkSize, input, c.storedSize) == int64_t{m_chunkSize};
  if (!ok)
  {
    // Never hand out half a chunk as disk contents.
    std::memset(dst, 0, m_chunkSize);
    m_failed[k].store(1, std::memory_order_relaxed);
  }
  // This release store comes last: whoever sees the flag through ChunkReady also sees the chunk's
  // bytes and its failed mark, which is why that mark can be relaxed.
  m_resident[k].store(1, std::memory_order_release);
  return ok;
}

void CKIDiskStore::ReaderThread(std::shared_ptr<IZorhardSource> source)
{
  std::vector<uint8_t> input(m_chunkSize);
  uint32_t next = 0;
  uint32_t done = 0;
  while (!m_stop.load(std::memory_order_acquire) && done < m_chunkCount)
  {
    // Taking the request also empties the slot, so a chunk number is served once per posting.
    const int32_t request = m_requested.exchange(-1, std::memory_order_acq_rel);
    const bool isRequest = request >= 0 && static_cast<uint32_t>(request) < m_chunkCount;
    const uint32_t k = isRequest ? static_cast<uint32_t>(request) : next;
    if (!ChunkReady(k))
    {
      FillChunk(*source, k, input.data());
      ++done;
    }
    // Signalled even if the chunk was ready already, since the requester may have gone to sleep
    // meanwhile.
    if (isRequest)
      m_wake.Set();
    // The sweep goes on from the requested chunk and wraps. With 8 chunks and 0 and 1 done, a
    // request for 6 gives the order 6, 7, 0, 1, 2 to 5, where 0 and 1 are skipped as ready.
    next = (k + 1) % m_chunkCount;
  }
  if (done == m_chunkCount)
    m_allResident.store(true, std::memory_order_release);
  // Stored after m_allResident, so a waiter that sees the exit also sees the final residency
  // result.
  m_readerExited.store(true, std::memory_order_release);
  m_readerDone.Set();
}

bool CKIDiskStore::WaitAllResident()
{
  while (!IsAllResident() && m_thread.joinable() && !m_readerExited.load(std::memory_order_acquire))
    m_readerDone.Wait();
  return IsAllResident();
}

void CKIDiskStore::WaitForSector(uint32_t sector)
{
  if (IsAllResident() || sector >= m_sectorCount)
    return;
  // With 65536-byte chunks there are 128 sectors per chunk, so sector 300 lies in chunk 2.
  const uint32_t k = sector / m_sectorsPerChunk;
  while (!ChunkReady(k))
  {
    // Posted again on each turn because another request may have overwritten the slot before the
    // reader took it.
    m_requested.store(static_cast<int32_t>(k), std::memory_order_seq_cst);
    m_wake.Wait(kWaitSliceMs);
  }
}

void CKIDiskStore::Prefetch(uint32_t sector)
{
  if (IsAllResident() || sector >= m_sectorCount)
    return;
  const uint32_t k = sector / m_sectorsPerChunk;
  if (!ChunkReady(k))
    m_requested.store(static_cast<int32_t>(k), std::memory_order_seq_cst);
}

bool CKIDiskStore::IsSectorFailed(uint32_t sector) const
{
  // Also false while the chunk is still unread, so ReadSector and WriteSector wait before asking.
  return sector < m_sectorCount && m_failed[sector / m_sectorsPerChunk].load(std::memory_order_acquire) != 0;
}

uint32_t CKIDiskStore::ReadSector(uint8_t* dst, uint32_t sector)
{
  WaitForSector(sector);
  if (sector >= m_sectorCount || IsSectorFailed(sector))
    return 0;
  std::memcpy(dst, SectorData(sector), kKIDiskSectorBytes);
  return kKIDiskSectorBytes;
}

uint32_t CKIDiskStore::WriteSector(const uint8_t* src, uint32_t sector)
{
  // The wait comes first: the reader never fills a chunk that already holds new data.
  WaitForSector(sector);
  if (sector >= m_sectorCount || IsSectorFailed(sector))
    return 0;
  std::memcpy(SectorData(sector), src, kKIDiskSectorBytes);
  return kKIDiskSectorBytes;
}

void CKIDiskStore::ReleaseIfResident()
{
  // With every chunk resident the reader has left its loop, so this join is brief.
  if (!IsAllResident() || !m_thread.joinable())
    return;
  m_stop.store(true, std::memory_order_release);
  m_thread.join();
  m_stop.store(false);
  m_chunks.reset();
}
