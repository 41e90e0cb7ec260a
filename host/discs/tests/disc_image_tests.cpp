/*
 * Tests the parts shared by disc images: time conversion, the sector buffer of the base class, and
 * copying and freeing a description. A small image with a list of sector sizes counts size queries
 * and allocation hooks, so the tests can see how often the base class calls back.
 */
#include "plugin_api/disc_image.h"

#include <gtest/gtest.h>

namespace
{

// A minimal image over a list of sector sizes, to drive the base class's shared parts.
class CSizedImage : public CZorvaneCDImageBase
{
public:
  explicit CSizedImage(std::vector<uint32_t> sizes) : m_sizes(std::move(sizes)) {}
  uint32_t GetTrackSectorSize(uint32_t track) override
  {
    ++calls;
    return track < m_sizes.size() ? m_sizes[track] : 2352;
  }
  uint32_t GetTrackCount() override { return static_cast<uint32_t>(m_sizes.size()); }
  void GetSessionTracks(int*, int*, uint32_t) override {}
  void GetSessionLeadOutMSF(int*, int*, int*, uint32_t) override {}
  void GetTrackStartMSF(int*, int*, int*, uint32_t) override {}
  uint32_t GetTrackSession(uint32_t) override { return 0; }
  bool Seek(uint32_t) override { return true; }
  uint32_t GetPosition() override { return 0; }
  const uint8_t* GetSectorData() override { return GetSectorBuffer(); }
  const uint8_t* GetSubchannelData() override { return nullptr; }
  void OnSectorBufferAllocated() override { ++hooked; }
  int calls = 0;
  int hooked = 0;

private:
  std::vector<uint32_t> m_sizes;
};

TEST(DiscImage, MsfConversions)
{
  struct Case
  {
    uint32_t lba;
    int m, s, f;
  };
  // The conversion adds no 150-sector offset: 150 is 0:02:00. 449999 is 99 * 4500 + 59 * 75 + 74.
  constexpr Case kCases[] = {{150, 0, 2, 0}, {4500, 1, 0, 0}, {0, 0, 0, 0}, {449999, 99, 59, 74}, {74, 0, 0, 74}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.lba);
    int m = -1, s = -1, f = -1;
    Cd_LbaToMsf(c.lba, &m, &s, &f);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(f, c.f);
    EXPECT_EQ(Cd_MsfToLba(c.m, c.s, c.f), c.lba);
  }
  EXPECT_EQ(Cd_MsfToLba(0, 0, 150), 150u); // a frame need not be below 75
}

TEST(DiscImage, SectorBufferTakesTheLargestSizeOnce)
{
  // The largest size stands in the middle, so taking the first or last track's size would fail. A
  // second allocation must keep the buffer and not call the hook again.
  CSizedImage image({2352, 2448, 2336});
  EXPECT_EQ(image.GetSectorBuffer(), nullptr);
  image.AllocSectorBuffer();
  ASSERT_NE(image.GetSectorBuffer(), nullptr);
  EXPECT_EQ(image.GetLargestSectorSize(), 2448u);
  EXPECT_EQ(image.hooked, 1);
  const uint8_t* first = image.GetSectorBuffer();
  image.AllocSectorBuffer();
  EXPECT_EQ(image.GetSectorBuffer(), first);
  EXPECT_EQ(image.hooked, 1);
  for (uint32_t i = 0; i < 2448; ++i)
    ASSERT_EQ(first[i], 0) << i;
}

TEST(DiscImage, SectorBufferWithoutTracksAsksTrackZero)
{
  // With no tracks the base class still asks for track 0 once, and the fallback of 2352 becomes
  // the size.
  CSizedImage image({});
  image.AllocSectorBuffer();
  EXPECT_EQ(image.GetLargestSectorSize(), 2352u);
  EXPECT_EQ(image.calls, 1);
}

TEST(DiscImage, CopySharesFilesAndTablesAndFreeEmptiesAll)
{
  SCdImageDesc desc;
  desc.sessions.push_back({1, 1, 4000});
  SCdTrack track;
  track.subchannel = std::make_shared<std::vector<uint8_t>>(96, uint8_t{0x40});
  // Moved, so the local track keeps no reference to the table. After desc is freed the copy is
  // then the only owner, as the count of 1 below requires.
  desc.tracks.push_back(std::move(track));
  SCdImageDesc copy;
  Disc_CopyImageDesc(copy, desc);
  ASSERT_EQ(copy.tracks.size(), 1u);
  EXPECT_EQ(copy.tracks[0].subchannel.get(), desc.tracks[0].subchannel.get());
  EXPECT_EQ(copy.sessions[0].leadOut, 4000);
  Disc_FreeImageDesc(desc);
  EXPECT_TRUE(desc.sessions.empty());
  EXPECT_TRUE(desc.tracks.empty());
  EXPECT_EQ(copy.tracks[0].subchannel.use_count(), 1);
}

} // namespace
