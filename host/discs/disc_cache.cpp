/*
 * A reader thread copies a source image sector by sector into arrays sized once at construction,
 * while the caller seeks and waits for the sector it wants. The two sides meet through atomics and
 * an event: m_priority carries a wanted sector to the reader, m_state tells which sectors are in
 * place, and m_readyEvent wakes the waiter. Seek picks the sector that the data getters return,
 * and those block until it is copied. Disc_CreateCache works out the size first and falls back to
 * the bare source when the copy would not fit.
 */
#include "host/discs/disc_cache.h"

#include "base/log.h"
#include "host/discs/disc_parse.h"

#include <algorithm>
#include <cstring>
#include <new>

CZorvaneCDImageCache::CZorvaneCDImageCache(std::shared_ptr<CZorvaneCDImageBase> source, uint32_t sectorCount,
                                           uint32_t sectorStride)
    : m_sectorStride(sectorStride), m_sectorCount(std::max(sectorCount, 1u)), m_source(std::move(source))
{
  m_state = std::make_unique<std::atomic<uint8_t>[]>(m_sectorCount);
  for (uint32_t i = 0; i < m_sectorCount; ++i)
    m_state[i].store(0, std::memory_order_relaxed);
  m_data.assign(size_t{m_sectorCount} * m_sectorStride, 0);
  m_subchannel.assign(size_t{m_sectorCount} * kCdSubBytes, 0);
  AllocSectorBuffer();
  // Started last, because the reader uses the arrays at once. It also means that a failed
  // allocation above leaves no thread running.
  m_thread = std::thread([this] { ReaderLoop(); });
}

CZorvaneCDImageCache::~CZorvaneCDImageCache()
{
  // The reader tests this flag between sectors, so the join waits for at most the sector being
  // read. The arrays may be freed only after it.
  m_stop.store(true, std::memory_order_release);
  m_thread.join();
}

void CZorvaneCDImageCache::GetSessionTracks(int* first, int* last, uint32_t session)
{
  m_source->GetSessionTracks(first, last, session);
}

void CZorvaneCDImageCache::GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session)
{
  m_source->GetSessionLeadOutMSF(minute, second, frame, session);
}

void CZorvaneCDImageCache::GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track)
{
  m_source->GetTrackStartMSF(minute, second, frame, track);
}

std::shared_ptr<CZorvaneCDImageBase>& CZorvaneCDImageCache::GetSourceImage(std::shared_ptr<CZorvaneCDImageBase>& out)
{
  out = m_source;
  return out;
}

bool CZorvaneCDImageCache::IsCopied(uint32_t sector) const
{
  // The range test comes first so that m_state is not read past its end. The acquire load pairs
  // with the reader's release store: whoever sees the bit also sees the sector's bytes.
  return sector < m_sectorCount && (m_state[sector].load(std::memory_order_acquire) & 1) != 0;
}

void CZorvaneCDImageCache::ReaderLoop()
{
  while (!m_stop.load(std::memory_order_acquire) && GetCopiedCount() < m_sectorCount)
  {
    // Taking the request and clearing it in one step means it is served once, and a request posted
    // later is not lost.
    const int32_t asked = m_priority.exchange(-1, std::memory_order_acq_rel);
    const bool priority = asked >= 0 && static_cast<uint32_t>(asked) < m_sectorCount;
    if (priority)
      m_readerPosition = asked;
    const uint32_t x = static_cast<uint32_t>(m_readerPosition);
    if (!IsCopied(x))
    {
      m_source->Seek(x);
      const uint8_t* data = m_source->GetSectorData();
      const uint8_t* sub = m_source->GetSubchannelData();
      // A null result leaves the zeros from construction. The sector still counts as copied,
      // otherwise its waiter would never be released.
      if (data != nullptr)
        std::memcpy(m_data.data() + size_t{x} * m_sectorStride, data, m_sectorStride);
      if (sub != nullptr)
        std::memcpy(m_subchannel.data() + size_t{x} * kCdSubBytes, sub, kCdSubBytes);
      m_state[x].store(1, std::memory_order_release); // only after the bytes are in place
      m_copiedCount.fetch_add(1, std::memory_order_acq_rel);
    }
    // Reading goes on from the requested sector and wraps at the end, so what a jump passed over
    // is still copied. With 1000 sectors and a jump from 10 to 700, the order is 700 to 999, then
    // 0 onwards, where 0 to 9 are skipped as already copied.
    m_readerPosition = static_cast<int32_t>((x + 1) % m_sectorCount);
    if (priority)
      m_readyEvent.Set();
  }
  // A caller may be waiting for the sector the last sequential step copied.
  m_readyEvent.Set();
}

bool CZorvaneCDImageCache::Seek(uint32_t sector)
{
  // A sector past the end is clamped but reported: with 1000 sectors, Seek(1200) moves to 999 and
  // returns false.
  m_current = std::min(sector, m_sectorCount - 1);
  if (m_seekAhead && !IsCopied(m_current))
    m_priority.store(static_cast<int32_t>(m_current), std::memory_order_release);
  return sector < m_sectorCount;
}

void CZorvaneCDImageCache::WaitCopied()
{
  // The request is posted again before each wait: every priority step signals, so a signal
  // left over from an earlier request only costs one more turn.
  while (!IsCopied(m_current))
  {
    m_priority.store(static_cast<int32_t>(m_current), std::memory_order_release);
    // The reader may have copied the sector since the loop test, and then there is nothing to wait
    // for.
    if (IsCopied(m_current))
      break;
    m_readyEvent.Wait();
  }
}

const uint8_t* CZorvaneCDImageCache::GetSectorData()
{
  WaitCopied();
  // The pointer stays valid as long as the cache lives: the array is not resized after
  // construction and each sector is written once.
  return m_data.data() + size_t{m_current} * m_sectorStride;
}

const uint8_t* CZorvaneCDImageCache::GetSubchannelData()
{
  WaitCopied();
  return m_subchannel.data() + size_t{m_current} * kCdSubBytes;
}

std::shared_ptr<CZorvaneCDImageBase> Disc_CreateCache(const std::shared_ptr<CZorvaneCDImageBase>& source,
                                                      uint64_t memoryLimit)
{
  if (!source)
    return source;
  // Must come before the cache is built, as its reader thread starts reading the source from the
  // constructor.
  source->AllocSectorBuffer();
  // Machines read 2352 bytes from every sector, whatever the track stores.
  const uint32_t stride = std::max(source->GetLargestSectorSize(), kCdMainBytes);
  // Starting at 1 keeps the cache from being empty when no session gives a lead-out.
  uint64_t count = 1;
  for (uint32_t s = 0; s < source->GetSessionCount(); ++s)
  {
    int m = 0, sec = 0, f = 0;
    source->GetSessionLeadOutMSF(&m, &sec, &f, s);
    count = std::max<uint64_t>(count, Cd_MsfToLba(static_cast<uint32_t>(m), static_cast<uint32_t>(sec),
                                                  static_cast<uint32_t>(f)));
  }
  // The extra byte is the sector's entry in m_state. The sum is done in 64 bits, so a huge count
  // cannot wrap and slip under memoryLimit.
  const uint64_t bytes = count * (uint64_t{stride} + kCdSubBytes + 1);
  auto unwrapped = [&] {
    Log_Printf(1, "Disc cache: %llu bytes for %llu sectors cannot be had; the disc is read directly.\n",
               static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(count));
    return source;
  };
  if (count > static_cast<uint64_t>(kDiscMaxSectors) || bytes > memoryLimit)
  {
    return unwrapped();
  }
  try
  {
    return std::make_shared<CZorvaneCDImageCache>(source, static_cast<uint32_t>(count), stride);
  }
  catch (const std::bad_alloc&)
  {
    return unwrapped();
  }
}
