/*
 * Checks the disc cache against an artificial image whose bytes are computed from the sector
 * number, so expected data needs no stored copy. The cache copies from its source on a thread of
 * its own. The fake image therefore records the sectors asked of it and can stop inside its first
 * Seek, which lets a test fix the order in which requests arrive. The tests cover the bytes
 * served, the priority of an asked sector, clamping at the end, and the cases where no cache is
 * made.
 */
#include "host/discs/disc_cache.h"
#include "host/discs/tests/disc_test_files.h"
#include "platform/event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// The factor 29 is odd, so 256 neighbouring sectors all differ at a given index; after that the
// values repeat, and sectors 0 and 256 look alike. Sector 39 begins with 39 * 29 + 7 = 1138, which
// is cut to 114.
uint8_t MainByte(uint32_t sector, uint32_t i) { return static_cast<uint8_t>(sector * 29u + i * 3u + 7u); }
uint8_t SubByte(uint32_t sector, uint32_t i) { return static_cast<uint8_t>(sector * 17u + i + 1u); }

// A one-track disc of `count` sectors whose bytes name their sector. Its first Seek can be held
// until the test opens the gate, and every Seek is recorded, to see the order the reader takes.
class CGatedImage : public CZorvaneCDImageBase
{
public:
  CGatedImage(uint32_t count, bool gated) : m_count(count), m_gated(gated) {}
  uint32_t GetTrackSectorSize(uint32_t) override { return kCdMainBytes; }
  uint32_t GetTrackCount() override { return 1; }
  uint32_t GetSessionCount() override { return 1; }
  bool IsGood() override { return true; }
  void GetSessionTracks(int* first, int* last, uint32_t) override { *first = *last = 1; }
  // The lead-out lies at the sector count, and no other getter of this image tells how large the
  // disc is.
  void GetSessionLeadOutMSF(int* m, int* s, int* f, uint32_t) override { Cd_LbaToMsf(m_count, m, s, f); }
  void GetTrackStartMSF(int* m, int* s, int* f, uint32_t) override { Cd_LbaToMsf(0, m, s, f); }
  uint32_t GetTrackSession(uint32_t) override { return 0; }
  bool Seek(uint32_t sector) override
  {
    {
      // The lock is released before the wait below, so Seeks() does not block while a Seek is held
      // at the gate.
      std::lock_guard<std::mutex> hold(m_lock);
      m_seeks.push_back(sector);
    }
    // Later calls find a longer list and pass straight through, so one opening of the gate is
    // enough for the whole test.
    if (m_gated && m_seeks.size() == 1)
    {
      entered.Set();
      gate.Wait();
    }
    // Past the end the last sector is loaded and false is returned: Seek(40) on 40 sectors leaves
    // position 39. The count must be at least 1, or the subtraction wraps.
    m_position = std::min(sector, m_count - 1);
    for (uint32_t i = 0; i < kCdMainBytes; ++i)
      m_main[i] = MainByte(m_position, i);
    for (uint32_t i = 0; i < kCdSubBytes; ++i)
      m_sub[i] = SubByte(m_position, i);
    return sector < m_count;
  }
  uint32_t GetPosition() override { return m_position; }
  const uint8_t* GetSectorData() override { return m_main; }
  const uint8_t* GetSubchannelData() override { return m_sub; }
  std::vector<uint32_t> Seeks()
  {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_seeks;
  }

  CPlatEvent entered;
  CPlatEvent gate;

private:
  uint32_t m_count;
  bool m_gated;
  uint32_t m_position = 0;
  uint8_t m_main[kCdMainBytes] = {};
  uint8_t m_sub[kCdSubBytes] = {};
  std::mutex m_lock;
  std::vector<uint32_t> m_seeks;
};

void ExpectCachedSector(CZorvaneCDImageBase& cache, uint32_t sector)
{
  // A failed ASSERT leaves just this helper, not the calling test, so the trace is needed to tell
  // which sector went wrong.
  SCOPED_TRACE(sector);
  ASSERT_TRUE(cache.Seek(sector));
  const uint8_t* data = cache.GetSectorData();
  const uint8_t* sub = cache.GetSubchannelData();
  for (uint32_t i = 0; i < kCdMainBytes; ++i)
    ASSERT_EQ(data[i], MainByte(sector, i)) << i;
  for (uint32_t i = 0; i < kCdSubBytes; ++i)
    ASSERT_EQ(sub[i], SubByte(sector, i)) << i;
}

TEST(DiscCache, ServesTheSourceBytesInAnyOrder)
{
  struct Case
  {
    const char* name;
    std::vector<uint32_t> sectors;
    bool seekAhead;
  };
  const Case kCases[] = {
      {"sequential", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
      {"from the end backwards", {299, 298, 297, 150, 149, 0}, false},
      {"jumps with seek-ahead", {250, 3, 180, 299, 0, 250}, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<CGatedImage>(300, false);
    std::shared_ptr<CZorvaneCDImageBase> image = Disc_CreateCache(source);
    auto* cache = dynamic_cast<CZorvaneCDImageCache*>(image.get());
    ASSERT_NE(cache, nullptr);
    cache->SetSeekAhead(c.seekAhead);
    EXPECT_EQ(cache->GetSectorCount(), 300u);
    for (uint32_t x : c.sectors)
      ExpectCachedSector(*cache, x);
    std::shared_ptr<CZorvaneCDImageBase> wrapped;
    EXPECT_EQ(cache->GetSourceImage(wrapped).get(), source.get());
  }
}

TEST(DiscCache, AskedSectorIsCopiedAheadOfTheSequence)
{
  auto source = std::make_shared<CGatedImage>(1000, true);
  std::shared_ptr<CZorvaneCDImageBase> image = Disc_CreateCache(source);
  auto* cache = dynamic_cast<CZorvaneCDImageCache*>(image.get());
  ASSERT_NE(cache, nullptr);
  // Without this wait the request for 900 could reach the reader before it starts on sector 0, and
  // the order checked below would depend on timing.
  source->entered.Wait(); // the reader is held inside its copy of sector 0
  cache->SetSeekAhead(true);
  // Called while the reader is still held, so Seek has to return without waiting for the copy. The
  // request is then already pending when the gate opens.
  ASSERT_TRUE(cache->Seek(900));
  source->gate.Set();
  ExpectCachedSector(*cache, 900);
  // Taken after sector 900 has been served, so both seeks are in the list by now.
  const std::vector<uint32_t> seeks = source->Seeks();
  ASSERT_GE(seeks.size(), 2u);
  EXPECT_EQ(seeks[0], 0u);
  EXPECT_EQ(seeks[1], 900u);
  ExpectCachedSector(*cache, 1); // the sequential copy goes on from 901 and wraps; 1 is asked for again
}

TEST(DiscCache, SeekClampsAndReportsTheEnd)
{
  auto source = std::make_shared<CGatedImage>(40, false);
  std::shared_ptr<CZorvaneCDImageBase> image = Disc_CreateCache(source);
  EXPECT_FALSE(image->Seek(40));
  EXPECT_EQ(image->GetPosition(), 39u);
  EXPECT_EQ(image->GetSectorData()[0], MainByte(39, 0));
}

TEST(DiscCache, WithoutTheMemoryTheImageStaysUnwrapped)
{
  struct Case
  {
    const char* name;
    uint32_t leadOut;
    uint64_t limit;
    bool wrapped;
  };
  // The memory limit is counted as main bytes, subchannel bytes and one more byte for each sector;
  // a change to what the cache stores per sector has to be repeated here.
  constexpr uint64_t kPerSector = kCdMainBytes + kCdSubBytes + 1;
  // The first two cases sit on either side of the limit for 100 sectors. The third has all the
  // memory it could ask for, so it is the sector count alone that gets it refused.
  const Case kCases[] = {
      {"fits exactly", 100, 100 * kPerSector, true},
      {"one byte short", 100, 100 * kPerSector - 1, false},
      {"larger than any disc", 450001, UINT64_MAX, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    CLogCapture log;
    auto source = std::make_shared<CGatedImage>(c.leadOut, false);
    std::shared_ptr<CZorvaneCDImageBase> image = Disc_CreateCache(source, c.limit);
    EXPECT_EQ(image.get() != source.get(), c.wrapped);
    // The message must appear exactly when no cache was made. The source itself then comes back,
    // and the reads below must work on it just the same.
    EXPECT_EQ(log.Text().find("cannot be had") == std::string::npos, c.wrapped) << log.Text();
    EXPECT_TRUE(image->Seek(c.leadOut - 1));
    EXPECT_EQ(image->GetSectorData()[5], MainByte(c.leadOut - 1, 5));
  }
}

} // namespace
