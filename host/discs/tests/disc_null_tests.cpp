/*
 * Checks that CZorvaneCDImageNull acts as an empty tray: no tracks, not good, yet seekable and
 * with a readable sector of zeros.
 */
#include "host/discs/disc_null.h"

#include <gtest/gtest.h>

namespace
{

TEST(DiscNull, EmptyTrayHasNoTracksAndAZeroSector)
{
  CZorvaneCDImageNull tray;
  EXPECT_EQ(tray.GetTrackCount(), 0u);
  EXPECT_EQ(tray.GetSessionCount(), 0u);
  EXPECT_FALSE(tray.IsGood());
  EXPECT_TRUE(tray.Seek(1234));
  EXPECT_EQ(tray.GetPosition(), 0u);
  EXPECT_EQ(tray.GetSubchannelData(), nullptr);
  const uint8_t* sector = tray.GetSectorData(); // before any AllocSectorBuffer call by a user
  ASSERT_NE(sector, nullptr);
  for (uint32_t i = 0; i < kCdMainBytes; ++i)
    ASSERT_EQ(sector[i], 0) << i;
  tray.AllocSectorBuffer();
  // The pointer taken earlier must stay valid, so allocating may not move the sector.
  EXPECT_EQ(tray.GetSectorData(), sector);
  EXPECT_EQ(tray.GetLargestSectorSize(), kCdMainBytes);
  // Nines, so that zeros afterwards must have come from the call.
  int m = 9, s = 9, f = 9;
  tray.GetTrackStartMSF(&m, &s, &f, 0);
  EXPECT_EQ(m + s + f, 0);
  m = s = f = 9;
  tray.GetSessionLeadOutMSF(&m, &s, &f, 0);
  EXPECT_EQ(m + s + f, 0);
  std::shared_ptr<CZorvaneCDImageBase> source = std::make_shared<CZorvaneCDImageNull>();
  EXPECT_EQ(tray.GetSourceImage(source), nullptr);
}

} // namespace
