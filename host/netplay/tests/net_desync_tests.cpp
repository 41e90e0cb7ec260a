// Desync detection: the client's reports, the host's count of mismatches in a row, the flag and
// the overlay's lines.
#include "host/netplay/net_desync.h"

#include <gtest/gtest.h>

namespace
{
const char16_t* Key(void*, const char16_t* key)
{
  return key;
}

// Both sides record the same frames; the client's checksum differs from frame `driftFrom` on.
void RecordBoth(CNetDesync& host, CNetDesync& client, uint64_t frames, uint64_t driftFrom, uint64_t clientScripts = 0)
{
  for (uint64_t f = 1; f <= frames; ++f)
  {
    host.Record(f, 0x1000 + f, 0, 0);
    client.Record(f, 0x1000 + f + (f >= driftFrom ? 1 : 0), clientScripts, 0);
  }
}

TEST(NetDesync, AClientReportsTheSettledEntryAtMostEveryTwoSeconds)
{
  CNetDesync client;
  SNetSyncHashEntry e{};
  for (uint64_t f = 1; f <= 63; ++f)
    client.Record(f, 0x1000 + f, 0, 0);
  // The entry 64 frames back was never recorded.
  EXPECT_FALSE(client.TakeReport(5000.0, e));
  client.Record(64, 0x1040, 0, 0);
  client.Record(65, 0x1041, 0, 0);
  ASSERT_TRUE(client.TakeReport(5000.0, e));
  EXPECT_EQ(e.frame, 1u);
  client.Record(66, 0x1042, 0, 0);
  EXPECT_FALSE(client.TakeReport(6999.0, e));
  ASSERT_TRUE(client.TakeReport(7000.5, e));
  EXPECT_EQ(e.frame, 2u);
  // Nothing new recorded since: nothing to send.
  EXPECT_FALSE(client.TakeReport(9500.0, e));
}

TEST(NetDesync, TheFlagRisesAfterMismatchesInARow)
{
  struct SCase
  {
    const char* name;
    uint64_t clientScripts; // differs from the host's 0 when not 0
    int flaggedAt;          // the compare that raises the flag
    const char16_t* cause;  // the overlay's second line
  };
  const SCase cases[] = {
      {"machine drift", 0, 8, nullptr},
      {"different scripts", 0x77, 2, u"STR_NETSYNC_SCRIPTMIS"},
  };
  for (const SCase& c : cases)
  {
    CNetDesync host, client;
    RecordBoth(host, client, 200, 1, c.clientScripts);
    for (int compare = 1; compare <= 10; ++compare)
    {
      SNetSyncHashEntry e{};
      client.Record(200, 0x1000 + 200 + 1, c.clientScripts, 0);
      ASSERT_TRUE(client.TakeReport(10000.0 * compare, e));
      e.frame = uint64_t(100 + compare);
      e.stateChecksum = 0x1000 + e.frame + 1;
      host.CompareReport(3, e);
      EXPECT_EQ(host.Flag(), compare >= c.flaggedAt) << c.name << " compare " << compare;
    }
    const std::u16string notice = host.FormatNotice(Key, nullptr, 0);
    EXPECT_NE(notice.find(u"STR_NETSYNC_DESYNC"), std::u16string::npos) << c.name;
    EXPECT_EQ(c.cause != nullptr && notice.find(c.cause) != std::u16string::npos, c.cause != nullptr) << c.name;
    EXPECT_NE(host.FormatNotice(Key, nullptr, 5).find(u"STR_NETSYNC_NONDET"), std::u16string::npos);
    host.ClearRecords();
    EXPECT_FALSE(host.Flag());
    EXPECT_TRUE(host.FormatNotice(Key, nullptr, 0).empty());
  }
}

TEST(NetDesync, AMatchResetsTheCountAndOnlyKnownPositionsAreCompared)
{
  CNetDesync host;
  for (uint64_t f = 1; f <= 300; ++f)
    host.Record(f, 0x1000 + f, 0, 0);
  auto report = [](uint64_t frame, bool same) {
    return SNetSyncHashEntry{frame, 0x1000 + frame + (same ? 0 : 1), 0, 0};
  };
  for (int i = 0; i < 7; ++i)
    host.CompareReport(15, report(uint64_t(10 + i), false));
  EXPECT_EQ(host.Record(15).mismatches, 7);
  host.CompareReport(15, report(20, true));
  EXPECT_EQ(host.Record(15).mismatches, 0);
  for (int i = 0; i < 8; ++i)
    host.CompareReport(15, report(uint64_t(30 + i), false));
  // Client 15 is checked too: its eighth mismatch raises the flag.
  EXPECT_TRUE(host.Flag());
  host.ClearRecords();
  for (int i = 0; i < 20; ++i)
    host.CompareReport(16, report(uint64_t(30 + i), false));
  EXPECT_FALSE(host.Flag());
  // A report for a frame whose slot holds a frame 1024 away changes nothing.
  host.CompareReport(2, report(300 + 1024, false));
  EXPECT_EQ(host.Record(2).mismatches, 0);
}

TEST(NetDesync, AReRunFrameOverwritesTheHostsEntry)
{
  CNetDesync host;
  host.Record(50, 0xBAD, 0, 0);
  host.Record(50, 0x600D, 0, 0); // the same frame after a rollback
  host.CompareReport(0, SNetSyncHashEntry{50, 0x600D, 0, 0});
  EXPECT_EQ(host.Record(0).mismatches, 0);
  host.CompareReport(0, SNetSyncHashEntry{50, 0xBAD, 0, 0});
  EXPECT_EQ(host.Record(0).mismatches, 1);
}
} // namespace
