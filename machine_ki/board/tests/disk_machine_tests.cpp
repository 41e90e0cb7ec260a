// The disk inside the machine: a guest reading and writing sectors through the drive's ports,
// the dirty bitmap and disk state blocks, and the delta file in the user data folder.
#include "host/files/file_object.h"
#include "machine_ki/board/le_bytes.h"
#include "machine_ki/board/tests/machine_fixture.h"

#include "base/utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
constexpr uint32_t kSectors = 300; // 5 bitmap words, the last one partly past the disk
constexpr uint32_t kReg = 0x10000100;

uint32_t TaskFile(uint32_t n)
{
  return kReg + 8 * n;
}

struct DiskMachine : MachineFixture
{
  std::string dir;

  void SetUp() override
  {
    std::string base = ::testing::TempDir() + "kidisk_" + std::to_string(getpid()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_XXXXXX";
    ASSERT_TRUE(mkdtemp(base.data()));
    dir = base;
    userDataDir = Utf_ToUtf16(dir);
    MachineFixture::SetUp();
  }
  void TearDown() override
  {
    machine.reset();
    std::filesystem::remove_all(dir);
  }

  static std::vector<uint8_t> Image()
  {
    SZorhardWriterInput in = DemoInput(kKIDemoContentIdVariant0);
    in.disk.assign(size_t{kSectors} * 512, 0);
    for (uint32_t s = 0; s < kSectors; ++s)
      std::memcpy(in.disk.data() + size_t{s} * 512, &s, 4);
    in.chunkSize = 512 * 60; // 5 chunks of 60 sectors
    in.diskId = 0x1234ABCD;
    return Zorhard_Write(in);
  }

  void Load()
  {
    std::vector<uint8_t> image = Image();
    CZorhardMemorySource src(image);
    ASSERT_TRUE(machine->LoadContentFrom(src));
    machine->Reset();
  }

  std::string DeltaPath() const { return dir + "/kihdd000000001234ABCD.zorhardchunk"; }

  void WriteSector(uint32_t sector, uint8_t fill)
  {
    std::vector<uint8_t> b(512, fill);
    ASSERT_EQ(CKIMachine::WriteDiskSector(b.data(), sector, machine.get()), 512u);
  }
  uint8_t SectorByte(uint32_t sector, uint32_t at = 100)
  {
    uint8_t b[512];
    EXPECT_EQ(CKIMachine::ReadDiskSector(b, sector, machine.get()), 512u);
    return b[at];
  }
  std::vector<uint8_t> Block()
  {
    std::vector<uint8_t> out;
    machine->SaveDiskState(out);
    return out;
  }
  /// Runs events until the drive's power-on busy time has passed.
  void PassResetBusy()
  {
    while (machine->GetScheduler().GetCurrentTime() < 4000.0)
      ASSERT_TRUE(machine->GetScheduler().RunNextEvent());
  }
  bool* HdFlush() { return reinterpret_cast<bool*>(settings.Values(kKISettingHDFlush)); }
};

TEST_F(DiskMachine, GuestReadsAndWritesSectorsThroughThePorts)
{
  Load();
  EXPECT_TRUE(PortRead(TaskFile(7), 1) & kATAStatusBSY); // busy after reset
  PassResetBusy();
  EXPECT_FALSE(PortRead(TaskFile(7), 1) & kATAStatusBSY);
  // LBA read of sectors 150 and 151 with 32-bit stores, as a guest's sw would do.
  const uint32_t setup[][2] = {{2, 2}, {3, 150}, {4, 0}, {5, 0}, {6, 0x40}, {7, 0x20}};
  for (auto [n, v] : setup)
    PortWrite(TaskFile(n), v, 4);
  for (uint32_t s = 150; s < 152; ++s)
  {
    while (!(cpu.GetCause() & kCauseIP3))
      ASSERT_TRUE(machine->GetScheduler().RunNextEvent());
    EXPECT_TRUE(PortRead(TaskFile(7), 4) & kATAStatusDRQ);
    EXPECT_FALSE(cpu.GetCause() & kCauseIP3); // the status read acknowledged it
    uint32_t lo = static_cast<uint32_t>(PortRead(kReg, 2));
    uint32_t hi = static_cast<uint32_t>(PortRead(kReg, 2));
    for (int i = 2; i < 256; ++i)
      PortRead(kReg, 2);
    EXPECT_EQ(lo | hi << 16, s);
  }
  // A CHS write of sector 5 (13 heads, 47 sectors per track after reset: head 0, sector 6).
  const uint32_t write[][2] = {{2, 1}, {3, 6}, {4, 0}, {5, 0}, {6, 0}, {7, 0x30}};
  for (auto [n, v] : write)
    PortWrite(TaskFile(n), v, 1);
  for (int i = 0; i < 256; ++i)
    PortWrite(kReg, 0x7777, 2);
  while (!(cpu.GetCause() & kCauseIP3))
    ASSERT_TRUE(machine->GetScheduler().RunNextEvent());
  EXPECT_EQ(SectorByte(5), 0x77);
  EXPECT_EQ(machine->GetDirtyBitmap()[0], 1ull << 5);
  // Other addresses in the drive's slots read 0.
  EXPECT_EQ(PortRead(0x10000180, 4), 0u);
}

TEST_F(DiskMachine, StateBlocksCarryTheDirtyWordsAndSectors)
{
  Load();
  std::vector<uint8_t> clean = Block();
  EXPECT_EQ(clean.size(), 32u); // header and word 0
  WriteSector(130, 0x42);
  EXPECT_EQ(machine->GetDirtyBitmap()[2], 1ull << 2);
  std::vector<uint8_t> block = Block();
  ASSERT_EQ(block.size(), 24u + 3 * 8 + 512);
  uint32_t first, last;
  std::memcpy(&first, block.data() + 12, 4);
  std::memcpy(&last, block.data() + 16, 4);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(last, 2u);
  EXPECT_EQ(block[24 + 24 + 100], 0x42);

  // A state saved before the write keeps the later write and its dirty bit.
  WriteSector(5, 0x55);
  size_t at = 0;
  ASSERT_TRUE(machine->LoadDiskState(clean, &at));
  EXPECT_EQ(at, clean.size());
  EXPECT_EQ(machine->GetDirtyBitmap()[0], 1ull << 5);
  EXPECT_EQ(SectorByte(5), 0x55);

  // The block with sector 130 brings it back after it was overwritten.
  WriteSector(130, 0x99);
  at = 0;
  ASSERT_TRUE(machine->LoadDiskState(block, &at));
  EXPECT_EQ(SectorByte(130), 0x42);
  EXPECT_EQ(machine->GetLastDirtyWord(), 2u);
}

TEST_F(DiskMachine, ForeignOrDamagedStateBlocksChangeNothing)
{
  Load();
  WriteSector(7, 0x11);
  auto header = [](uint32_t count, uint32_t first, uint32_t last)
  {
    std::vector<uint8_t> b;
    LE_Put64(b, 0);
    LE_Put32(b, count);
    LE_Put32(b, first);
    LE_Put32(b, last);
    LE_Put32(b, 0);
    return b;
  };
  struct Case
  {
    const char* name;
    std::vector<uint8_t> block;
  };
  std::vector<Case> cases = {
      {"other disk", header(6, 0, 0)},
      {"no bitmap on a disk with one", header(0, 0, 0)},
      {"first after last", header(5, 3, 2)},
      {"last past the bitmap", header(5, 0, 5)},
  };
  // A bit for sector 300, past the end of the 300-sector disk, in the last word.
  Case past{"sector past the disk", header(5, 4, 4)};
  LE_Put64(past.block, 1ull << (300 - 256));
  past.block.resize(past.block.size() + 512, 0xEE);
  cases.push_back(past);
  for (const Case& c : cases)
  {
    size_t at = 0;
    EXPECT_FALSE(machine->LoadDiskState(c.block, &at)) << c.name;
    EXPECT_EQ(machine->GetDirtyBitmap().size(), 5u) << c.name;
    EXPECT_EQ(machine->GetDirtyBitmap()[0], 1ull << 7) << c.name;
  }
  // A stream that ends before the block keeps the bitmap.
  std::vector<uint8_t> shortBlock(10, 0);
  size_t at = 0;
  EXPECT_TRUE(machine->LoadDiskState(shortBlock, &at));
  EXPECT_EQ(machine->GetDirtyBitmap()[0], 1ull << 7);
  WriteSector(8, 0x12); // the bitmap is still there to take it
  EXPECT_EQ(machine->GetDirtyBitmap()[0], (1ull << 7) | (1ull << 8));
}

TEST_F(DiskMachine, DeltasAreWritten200msAfterTheLastWriteAndReloaded)
{
  Load();
  hostMs = 1000.0;
  WriteSector(42, 0x5A);
  hostMs = 1150.0;
  WriteSector(299, 0x6B); // the last sector; pushes the deadline to 1350
  EXPECT_EQ(machine->GetFlushDeadline(), 1350.0);
  hostMs = 1300.0;
  machine->RunFrame();
  EXPECT_FALSE(std::filesystem::exists(DeltaPath()));
  hostMs = 1400.0;
  machine->RunFrame();
  EXPECT_EQ(machine->GetFlushDeadline(), 0.0);
  ASSERT_TRUE(std::filesystem::exists(DeltaPath()));
  EXPECT_EQ(std::filesystem::file_size(DeltaPath()), 24u + 24 + 5 * 8 + 2 * 512);

  // The next load of the same disk starts from the image plus the deltas.
  machine.reset();
  MachineFixture::SetUp();
  Load();
  EXPECT_EQ(SectorByte(42), 0x5A);
  EXPECT_EQ(SectorByte(299), 0x6B);
  EXPECT_EQ(SectorByte(43), 0);
  EXPECT_EQ(machine->GetDirtyBitmap()[4], 1ull << (299 - 256));
}

TEST_F(DiskMachine, DamagedDeltaFilesAreIgnored)
{
  Load();
  WriteSector(42, 0x5A);
  machine.reset(); // flushes the pending write
  std::vector<uint8_t> good(std::filesystem::file_size(DeltaPath()));
  ASSERT_EQ(File_ReadToBuffer(good.data(), good.size(), Utf_ToUtf16(DeltaPath())), good.size());
  struct Case
  {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"magic", 0, 0x00},
      {"version", 8, 3},
      {"size beyond the file", 16, 0xFF},
      {"word count", 24 + 8, 9},
      {"last word past the bitmap", 24 + 16, 7},
  };
  for (const Case& c : cases)
  {
    std::vector<uint8_t> bad = good;
    bad[c.offset] = c.value;
    ASSERT_EQ(File_WriteAll(bad.data(), bad.size(), Utf_ToUtf16(DeltaPath())), bad.size());
    MachineFixture::SetUp();
    Load();
    EXPECT_EQ(SectorByte(42), 0) << c.name;
    EXPECT_EQ(machine->GetDirtyBitmap()[0], 0u) << c.name;
    machine.reset();
  }
}

TEST_F(DiskMachine, FlushOffStillClearsTheDeadlineButWritesNothing)
{
  *HdFlush() = 0;
  machine->ApplySettings();
  Load();
  hostMs = 10.0;
  WriteSector(1, 1);
  EXPECT_EQ(machine->GetFlushDeadline(), 210.0);
  hostMs = 500.0;
  machine->RunFrame();
  EXPECT_EQ(machine->GetFlushDeadline(), 0.0);
  EXPECT_FALSE(std::filesystem::exists(DeltaPath()));
}

TEST_F(DiskMachine, AFailedFlushIsRetriedAndLoggedOnce)
{
  Load();
  userDataDir = Utf_ToUtf16(dir + "/missing/folder");
  hostMs = 0.0;
  WriteSector(1, 1);
  for (double t : {300.0, 1400.0, 2500.0})
  {
    hostMs = t;
    machine->RunFrame();
    EXPECT_EQ(machine->GetFlushDeadline(), t + 1000.0);
  }
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const std::string& s) { return s.find("delta") != s.npos; }), 1);
  userDataDir = Utf_ToUtf16(dir);
  hostMs = 3600.0;
  machine->RunFrame();
  EXPECT_EQ(machine->GetFlushDeadline(), 0.0);
  EXPECT_TRUE(std::filesystem::exists(DeltaPath()));
}
} // namespace
