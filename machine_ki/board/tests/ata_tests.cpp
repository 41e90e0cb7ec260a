// The drive against a bare scheduler and an in-memory disk: command sequences (CHS and LBA), the
// busy and seek model, interrupts, IDENTIFY, and the state block checks.
#include "machine_ki/board/ata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kSectors = 4000;

struct AtaFixture : ::testing::Test
{
  CEventScheduler scheduler;
  CKIATADevice ata;
  std::vector<uint8_t> disk = std::vector<uint8_t>(size_t{kSectors} * 512);
  std::vector<uint32_t> prefetched;
  std::vector<std::string> logs;
  int raises = 0;
  int line = 0;

  static AtaFixture* Of(void* u) { return static_cast<AtaFixture*>(u); }

  void SetUp() override
  {
    // Word 0 and 1 of each sector hold its number; the rest a pattern.
    for (uint32_t s = 0; s < kSectors; ++s)
      for (uint32_t i = 0; i < 256; ++i)
      {
        uint16_t w = i == 0 ? static_cast<uint16_t>(s) : i == 1 ? static_cast<uint16_t>(s >> 16) : uint16_t(i * 3);
        std::memcpy(disk.data() + s * 512 + i * 2, &w, 2);
      }
    SKIATADiskCallbacks cb;
    cb.user = this;
    cb.prefetch = [](uint32_t s, void* u)
    {
      Of(u)->prefetched.push_back(s);
      return s;
    };
    cb.read = [](uint8_t* b, uint32_t s, void* u) -> uint32_t
    {
      if (s >= kSectors)
        return 0;
      std::memcpy(b, Of(u)->disk.data() + size_t{s} * 512, 512);
      return 512;
    };
    cb.write = [](const uint8_t* b, uint32_t s, void* u) -> uint32_t
    {
      if (s >= kSectors)
        return 0;
      std::memcpy(Of(u)->disk.data() + size_t{s} * 512, b, 512);
      return 512;
    };
    ata.Init(&scheduler, cb);
    ata.SetInterruptLine(
        [](void* u, int level)
        {
          Of(u)->line = level;
          Of(u)->raises += level;
        },
        this);
    ata.SetLog([](void* u, int32_t, const char* t) { Of(u)->logs.push_back(t); }, this);
    ata.SetGeometry(100, 10, 10, kSectors);
    ata.Reset();
    RunEvents();
    raises = 0;
    prefetched.clear();
  }

  void RunEvents()
  {
    while (scheduler.RunNextEvent())
    {
    }
  }

  void SetChs(uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t count)
  {
    ata.WriteRegister(2, static_cast<uint16_t>(count));
    ata.WriteRegister(3, static_cast<uint16_t>(sector));
    ata.WriteRegister(4, static_cast<uint16_t>(cylinder & 0xFF));
    ata.WriteRegister(5, static_cast<uint16_t>(cylinder >> 8));
    ata.WriteRegister(6, static_cast<uint16_t>(head & 0x0F));
  }

  void SetLba(uint32_t lba, uint32_t count)
  {
    ata.WriteRegister(2, static_cast<uint16_t>(count));
    ata.WriteRegister(3, static_cast<uint16_t>(lba & 0xFF));
    ata.WriteRegister(4, static_cast<uint16_t>((lba >> 8) & 0xFF));
    ata.WriteRegister(5, static_cast<uint16_t>((lba >> 16) & 0xFF));
    ata.WriteRegister(6, static_cast<uint16_t>(0x40 | ((lba >> 24) & 0x0F)));
  }

  /// Runs a read command to its end; returns the sector numbers found in the data, in order.
  std::vector<uint32_t> ReadAll(uint8_t command = 0x20)
  {
    std::vector<uint32_t> found;
    ata.WriteRegister(7, command);
    for (int guard = 0; guard < 10000; ++guard)
    {
      RunEvents();
      if (!(ata.GetRegisters().status & kATAStatusDRQ))
        break;
      Status(); // the guest's acknowledgement lowers the line
      uint32_t lo = ata.ReadRegister(0), hi = ata.ReadRegister(0);
      for (int i = 2; i < 256; ++i)
        ata.ReadRegister(0);
      found.push_back(lo | hi << 16);
    }
    return found;
  }

  uint8_t Status() { return static_cast<uint8_t>(ata.ReadRegister(7)); }
};

TEST_F(AtaFixture, ResetKeepsTheDriveBusyThenLoadsTheSignature)
{
  ata.Reset();
  EXPECT_TRUE(Status() & kATAStatusBSY);
  ASSERT_TRUE(scheduler.RunNextEvent()); // 2,000 us: DRDY and DSC, busy for another 2,000 us
  EXPECT_EQ(ata.GetRegisters().status & (kATAStatusDRDY | kATAStatusDSC), kATAStatusDRDY | kATAStatusDSC);
  EXPECT_TRUE(ata.GetRegisters().status & kATAStatusBSY);
  RunEvents();
  EXPECT_FALSE(Status() & kATAStatusBSY);
  const SKIATARegisters& r = ata.GetRegisters();
  EXPECT_EQ(r.sectorCount, 1);
  EXPECT_EQ(r.sectorNumber, 1);
  // The reset brings back the default geometry for the address arithmetic.
  EXPECT_EQ(r.heads, 13u);
  EXPECT_EQ(r.sectorsPerTrack, 47u);
  EXPECT_EQ(r.cylinders, 419u);
  // IDENTIFY keeps the geometry it was given.
  EXPECT_EQ(ata.GetIdentify()[1], 100);
  EXPECT_EQ(ata.GetIdentify()[54], 100);
}

TEST_F(AtaFixture, AddressesSectorsByChsAndLba)
{
  struct Case
  {
    bool lba;
    uint32_t a, b, c; // CHS: cylinder, head, sector; LBA: address
    uint32_t expected;
  };
  const Case cases[] = {
      {false, 0, 0, 1, 0},                     // the first sector
      {false, 0, 0, 47, 46},                   // end of the first track
      {false, 0, 1, 1, 47},                    // next head
      {false, 2, 3, 5, (2 * 13 + 3) * 47 + 4}, // 13 heads, 47 sectors per track after reset
      {true, 0, 0, 0, 0},
      {true, 1234, 0, 0, 1234},
      {true, 3999, 0, 0, 3999},
  };
  for (const Case& c : cases)
  {
    if (c.lba)
      SetLba(c.a, 1);
    else
      SetChs(c.a, c.b, c.c, 1);
    EXPECT_EQ(ata.CurrentSector(), c.expected);
    EXPECT_EQ(ReadAll(), std::vector<uint32_t>{c.expected}) << c.a << " " << c.b << " " << c.c;
    EXPECT_EQ(ata.GetRegisters().status & (kATAStatusERR | kATAStatusDRQ), 0);
  }
}

TEST_F(AtaFixture, MultiSectorReadsAdvanceAcrossTracksHeadsAndCylinders)
{
  SetChs(0, 12, 46, 4); // last head of cylinder 0, two sectors before the track ends
  const uint32_t first = 12 * 47 + 45;
  EXPECT_EQ(ReadAll(), (std::vector<uint32_t>{first, first + 1, first + 2, first + 3}));
  EXPECT_EQ(raises, 4); // one interrupt per sector
  EXPECT_EQ(ata.GetRegisters().cylinderLow, 1);

  raises = 0;
  SetLba(0x00FF, 3); // the LBA address carries into the next byte
  EXPECT_EQ(ReadAll(), (std::vector<uint32_t>{0xFF, 0x100, 0x101}));
  EXPECT_EQ(raises, 3);
}

TEST_F(AtaFixture, SectorCountZeroReads256Sectors)
{
  SetLba(100, 0);
  std::vector<uint32_t> got = ReadAll();
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got.front(), 100u);
  EXPECT_EQ(got.back(), 355u);
  EXPECT_EQ(raises, 256);
}

TEST_F(AtaFixture, ReadsBeyondTheDiskReportAnErrorAndNeverSectorZero)
{
  SetLba(kSectors, 1);
  EXPECT_TRUE(ReadAll().empty());
  EXPECT_EQ(ata.GetRegisters().error & 0x80, 0x80);
  EXPECT_TRUE(ata.GetRegisters().status & kATAStatusERR);
  EXPECT_EQ(raises, 1);
  // CHS sector number 0 addresses no sector; it must not read sector 0.
  SetChs(0, 0, 0, 1);
  EXPECT_TRUE(ReadAll().empty());
  EXPECT_TRUE(ata.GetRegisters().status & kATAStatusERR);
}

TEST_F(AtaFixture, WritesStoreEverySectorAndInterruptPerSector)
{
  SetLba(700, 2);
  ata.WriteRegister(7, 0x30);
  for (uint32_t s = 0; s < 2; ++s)
  {
    ASSERT_TRUE(ata.GetRegisters().status & kATAStatusDRQ);
    for (uint32_t i = 0; i < 256; ++i)
      ata.WriteRegister(0, static_cast<uint16_t>(0xA000 + s * 256 + i));
    EXPECT_FALSE(ata.GetRegisters().status & kATAStatusDRQ);
    RunEvents(); // 100 us later the sector is written
    Status();
  }
  EXPECT_EQ(raises, 2);
  for (uint32_t s = 0; s < 2; ++s)
  {
    uint16_t w;
    std::memcpy(&w, disk.data() + (700 + s) * 512 + 2 * 255, 2);
    EXPECT_EQ(w, 0xA000 + s * 256 + 255);
  }
  EXPECT_EQ(ata.GetRegisters().sectorCount, 0);
}

TEST_F(AtaFixture, IdentifyDescribesTheDiskWithBytesExchanged)
{
  ata.WriteRegister(7, 0xEC);
  EXPECT_TRUE(Status() & kATAStatusBSY);
  RunEvents();
  EXPECT_EQ(raises, 1);
  uint16_t w[256];
  for (uint16_t& v : w)
    v = ata.ReadRegister(0);
  auto swap = [](uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); };
  EXPECT_EQ(swap(w[0]), 0x045A);
  EXPECT_EQ(swap(w[1]), 100);
  EXPECT_EQ(swap(w[3]), 10);
  EXPECT_EQ(swap(w[49]), 0x0F03);
  EXPECT_EQ(swap(w[60]), kSectors);
  // Strings come out in the drive's order: high byte first.
  std::string model;
  for (int i = 27; i < 31; ++i)
  {
    model += static_cast<char>(w[i] >> 8);
    model += static_cast<char>(w[i] & 0xFF);
  }
  EXPECT_EQ(model, "ST9150AG");
  // Serial, firmware and model fill their words exactly, zero bytes after the text.
  auto text = [&](int first, int words)
  {
    std::string out;
    for (int i = first; i < first + words; ++i)
    {
      out += static_cast<char>(w[i] >> 8);
      out += static_cast<char>(w[i] & 0xFF);
    }
    return out;
  };
  EXPECT_EQ(text(10, 10), "00ST9150AG0000000000");
  EXPECT_EQ(text(23, 4), std::string("6.666\0\0\0", 8));
  EXPECT_EQ(text(27, 20), "ST9150AG    " + std::string(28, '\0'));
  EXPECT_EQ(w[22], swap(4));
  EXPECT_EQ(w[47], swap(0x8010));
  EXPECT_FALSE(ata.GetRegisters().status & kATAStatusDRQ);
}

TEST_F(AtaFixture, InitialiseDeviceParametersSetsTheGeometry)
{
  ata.WriteRegister(2, 10);
  ata.WriteRegister(6, 9);
  ata.WriteRegister(7, 0x91);
  RunEvents();
  EXPECT_EQ(ata.GetRegisters().sectorsPerTrack, 10u);
  EXPECT_EQ(ata.GetRegisters().heads, 10u);
  EXPECT_EQ(raises, 1);
  SetChs(3, 2, 4, 1);
  EXPECT_EQ(ata.CurrentSector(), (3u * 10 + 2) * 10 + 3);
}

TEST_F(AtaFixture, SeekTimeFollowsCylinderDistance)
{
  SetLba(0, 1);
  ReadAll();
  // 5 cylinders of 13 x 47 sectors away.
  SetChs(5, 0, 1, 1);
  ata.WriteRegister(7, 0x20);
  ASSERT_EQ(scheduler.GetEvents().size(), 1u);
  EXPECT_NEAR(scheduler.GetEvents()[0].time - scheduler.Now(), 5 * 13000.0 / 419 + 1300, 1e-6);
  RunEvents();
  for (int i = 0; i < 256; ++i)
    ata.ReadRegister(0);
  // The same sector again completes before the command write returns.
  ata.WriteRegister(7, 0x20);
  EXPECT_TRUE(ata.GetRegisters().status & kATAStatusDRQ);
  EXPECT_TRUE(ata.IsInterruptPending());
}

TEST_F(AtaFixture, CommandsWhileBusyOrTransferringAreIgnored)
{
  SetLba(5, 1);
  ReadAll();
  ata.WriteRegister(7, 0x20); // same sector: data ready at once, DRQ set
  ata.WriteRegister(7, 0xEC);
  EXPECT_EQ(ata.GetRegisters().command, 0x20);
  for (const uint8_t unknown : {0x40, 0xC4, 0xC5, 0xC6, 0x10})
  {
    for (int i = 0; i < 256 && (ata.GetRegisters().status & kATAStatusDRQ); ++i)
      ata.ReadRegister(0);
    logs.clear();
    raises = 0;
    ata.WriteRegister(7, unknown);
    RunEvents();
    EXPECT_EQ(raises, 0);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "ATA command unimplemented: " + std::to_string(unknown) + "\n");
  }
}

TEST_F(AtaFixture, StatusReadsLowerTheLineAndShowTheIndexPulseOncePerRevolution)
{
  const uint32_t tick = scheduler.RegisterHandler([](void*, uint64_t, double) {}, nullptr);
  scheduler.InsertEvent(tick, 0, 12000.0);
  RunEvents();
  ata.WriteRegister(7, 0xF9);
  EXPECT_EQ(line, 1);
  EXPECT_TRUE(Status() & kATAStatusIDX); // first read more than a revolution after time 0
  EXPECT_EQ(line, 0);
  EXPECT_FALSE(Status() & kATAStatusIDX);
  EXPECT_FALSE(ata.ReadAltStatus() & kATAStatusIDX);
}

TEST_F(AtaFixture, IndexPulseShowsExactlyOneRevolutionAfterTheLast)
{
  // No status was read since time 0, so the last pulse is at 0; one revolution is 11,111.1 us.
  const uint32_t tick = scheduler.RegisterHandler([](void*, uint64_t, double) {}, nullptr);
  scheduler.InsertEvent(tick, 0, 11111.111111111111);
  RunEvents();
  EXPECT_TRUE(Status() & kATAStatusIDX);
}

TEST_F(AtaFixture, UnservedRegistersAndTheOtherDriveRead0xFFFF)
{
  EXPECT_EQ(ata.ReadRegister(2), 0xFFFF);
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), "ATA cs0 unimplemented: 2\n");
  ata.WriteRegister(6, 0x10);
  EXPECT_EQ(logs.back(), "ATA drv unimplemented\n");
  ata.WriteRegister(6, 0x00);
  logs.clear();
  // A guest polling an unserved register is told once per register; the rest are counted.
  for (int i = 0; i < 1000; ++i)
    for (uint32_t n : {2u, 5u})
      EXPECT_EQ(ata.ReadRegister(n), 0xFFFF);
  EXPECT_EQ(logs, (std::vector<std::string>{"ATA cs0 unimplemented: 5\n"}));
  EXPECT_EQ(ata.GetUnservedReads(2), 1001u);
  EXPECT_EQ(ata.GetUnservedReads(5), 1000u);
  EXPECT_EQ(ata.GetUnservedReads(3), 0u);
  ata.WriteRegister(6, 0x10);
  EXPECT_EQ(logs.back(), "ATA drv unimplemented\n");
  EXPECT_EQ(ata.ReadRegister(7), 0xFFFF);
  EXPECT_EQ(ata.ReadAltStatus(), 0xFFFF);
}

TEST_F(AtaFixture, StateBlocksAreCheckedBeforeUse)
{
  SKIATARegisters good = ata.GetRegisters();
  good.bufferPosition = 64;
  good.sectorCount = 3;
  struct Case
  {
    const char* name;
    void (*breakIt)(SKIATARegisters&);
  };
  const Case cases[] = {
      {"odd position", [](SKIATARegisters& r) { r.bufferPosition = 7; }},
      {"position 512", [](SKIATARegisters& r) { r.bufferPosition = 512; }},
      {"sector count 257", [](SKIATARegisters& r) { r.sectorCount = 257; }},
      {"no heads", [](SKIATARegisters& r) { r.heads = 0; }},
      {"no sectors per track", [](SKIATARegisters& r) { r.sectorsPerTrack = 0; }},
      {"no cylinders", [](SKIATARegisters& r) { r.cylinders = 0; }},
      {"multiple count 0", [](SKIATARegisters& r) { r.multipleCount = 0; }},
  };
  for (const Case& c : cases)
  {
    SKIATARegisters bad = good;
    c.breakIt(bad);
    std::vector<uint8_t> bytes(sizeof(bad));
    std::memcpy(bytes.data(), &bad, sizeof(bad));
    EXPECT_FALSE(ata.LoadRegisters(bytes)) << c.name;
    EXPECT_NE(ata.GetRegisters().sectorCount, 3) << c.name;
  }
  std::vector<uint8_t> bytes(sizeof(good));
  std::memcpy(bytes.data(), &good, sizeof(good));
  EXPECT_FALSE(ata.LoadRegisters(std::span(bytes).first(100)));
  // A finished transfer counts down to 0, and the drive's own state must load back.
  SKIATARegisters finished = good;
  finished.sectorCount = 0;
  std::vector<uint8_t> finishedBytes(sizeof(finished));
  std::memcpy(finishedBytes.data(), &finished, sizeof(finished));
  EXPECT_TRUE(ata.LoadRegisters(finishedBytes));
  EXPECT_TRUE(ata.LoadRegisters(bytes));
  EXPECT_EQ(ata.GetRegisters().sectorCount, 3);
}
} // namespace
