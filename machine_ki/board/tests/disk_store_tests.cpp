// The chunk store on images from the project's writer: raw, deflated and mixed chunks, loaded at
// once or by the reader thread, requests that jump the sweep, and chunks that fail to load.
#include "machine_ki/board/disk_chunks.h"
#include "tools/zorhard/zorhard_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
const SKIContentId kAccepted[] = {{kKIDemoContentIdVariant0, 0}};

// Sector s holds its number in its first four bytes, then bytes that differ per sector.
std::vector<uint8_t> PatternDisk(uint32_t sectors)
{
  std::vector<uint8_t> disk(size_t{sectors} * 512);
  for (uint32_t s = 0; s < sectors; ++s)
  {
    std::memcpy(disk.data() + size_t{s} * 512, &s, 4);
    for (uint32_t i = 4; i < 512; ++i)
      disk[size_t{s} * 512 + i] = static_cast<uint8_t>(s * 7 + i / 16);
  }
  return disk;
}

std::vector<uint8_t> MakeImage(uint32_t sectors, uint32_t chunkSize, EZorhardChunkMode mode)
{
  SZorhardWriterInput in;
  in.disk = PatternDisk(sectors);
  in.chunkSize = chunkSize;
  in.chunkMode = mode;
  in.diskId = 0xD15C;
  std::vector<uint8_t> file = Zorhard_Write(in);
  // The writer counts the padding as disk; this disk ends inside its last chunk.
  std::memcpy(file.data() + kZorhardHeaderBytes + kZorhardDiskEntry * kZorhardEntryBytes + 36, &sectors, 4);
  return file;
}

SZorhardImage Describe(const std::vector<uint8_t>& file)
{
  std::unique_ptr<uint8_t[]> roms(new uint8_t[9 * 0x80000]());
  CZorhardMemorySource src(file);
  SZorhardImage image;
  EXPECT_EQ(Zorhard_Load(src, kAccepted, roms.get(), Zorhard_InflateZlib, nullptr, &image), EZorhardError::None);
  return image;
}

/// An image the reader thread owns; a test may hold its reads at a gate and see their order.
class CGatedSource final : public IZorhardSource
{
public:
  explicit CGatedSource(std::vector<uint8_t> bytes, bool open = true) : m_bytes(std::move(bytes)), m_open(open) {}
  uint64_t GetSize() override { return m_bytes.size(); }
  bool ReadAt(uint64_t offset, void* dst, size_t n) override
  {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_open; });
    offsets.push_back(offset);
    if (offset == failOffset)
      return false;
    return CZorhardMemorySource(m_bytes).ReadAt(offset, dst, n);
  }
  void Open()
  {
    std::lock_guard lock(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  std::vector<uint64_t> Offsets()
  {
    std::lock_guard lock(m_lock);
    return offsets;
  }
  uint64_t failOffset = ~0ull;

private:
  std::vector<uint8_t> m_bytes;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open;
  std::vector<uint64_t> offsets;
};

void ExpectSector(CKIDiskStore& store, uint32_t sector)
{
  uint8_t buf[512];
  ASSERT_EQ(store.ReadSector(buf, sector), 512u) << sector;
  uint32_t n;
  std::memcpy(&n, buf, 4);
  EXPECT_EQ(n, sector);
  EXPECT_EQ(buf[511], static_cast<uint8_t>(sector * 7 + 511 / 16)) << sector;
}

struct SStoreCase
{
  EZorhardChunkMode mode;
  bool background;
};

class DiskStore : public ::testing::TestWithParam<SStoreCase>
{
};

TEST_P(DiskStore, ServesEverySectorThenReleasesTheReader)
{
  const uint32_t sectors = 70; // 4.4 chunks of 16 sectors: the last chunk is partly disk
  std::vector<uint8_t> file = MakeImage(sectors, 8192, GetParam().mode);
  SZorhardImage image = Describe(file);
  CKIDiskStore store;
  if (GetParam().background)
    ASSERT_TRUE(store.Start(image, std::make_shared<CGatedSource>(file), nullptr, nullptr));
  else
    ASSERT_TRUE(store.LoadAll(image, *std::make_unique<CZorhardMemorySource>(file), nullptr, nullptr));
  // The last sector first: its chunk is served ahead of the sweep.
  ExpectSector(store, sectors - 1);
  for (uint32_t s = 0; s < sectors; ++s)
    ExpectSector(store, s);
  uint8_t buf[512];
  EXPECT_EQ(store.ReadSector(buf, sectors), 0u);
  EXPECT_EQ(store.WriteSector(buf, sectors), 0u);
  while (!store.IsAllResident())
    std::this_thread::yield();
  store.ReleaseIfResident();
  EXPECT_FALSE(store.HasReader());
  // Writes land after the release as before it.
  std::memset(buf, 0xAB, sizeof(buf));
  EXPECT_EQ(store.WriteSector(buf, 17), 512u);
  uint8_t back[512];
  EXPECT_EQ(store.ReadSector(back, 17), 512u);
  EXPECT_EQ(0, std::memcmp(buf, back, 512));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DiskStore,
    ::testing::Values(SStoreCase{EZorhardChunkMode::Raw, false}, SStoreCase{EZorhardChunkMode::Zlib, false},
                      SStoreCase{EZorhardChunkMode::Mixed, false}, SStoreCase{EZorhardChunkMode::Raw, true},
                      SStoreCase{EZorhardChunkMode::Zlib, true}, SStoreCase{EZorhardChunkMode::Mixed, true}));

TEST(DiskStoreReader, TheLatestRequestJumpsAheadOfTheSweep)
{
  std::vector<uint8_t> file = MakeImage(160, 1024, EZorhardChunkMode::Raw); // 80 chunks of 2 sectors
  SZorhardImage image = Describe(file);
  auto source = std::make_shared<CGatedSource>(file, false);
  CKIDiskStore store;
  ASSERT_TRUE(store.Start(image, source, nullptr, nullptr));
  // Two hints before the reader has taken either: only the later one is served first.
  store.Prefetch(2 * 30);
  store.Prefetch(2 * 60);
  source->Open();
  ExpectSector(store, 2 * 60);
  while (!store.IsAllResident())
    std::this_thread::yield();
  std::vector<uint64_t> order = source->Offsets();
  ASSERT_EQ(order.size(), 80u); // every chunk read once
  // The reader may have taken chunk 0 before the hints arrived; nothing else comes first.
  const size_t at = order[0] == image.chunks[0].fileOffset ? 1 : 0;
  EXPECT_EQ(order[at], image.chunks[60].fileOffset);
  EXPECT_EQ(order[at + 1], image.chunks[61].fileOffset); // the sweep continues after the request
  EXPECT_EQ(order[at + 19], image.chunks[79].fileOffset);
  EXPECT_EQ(order[at + 20], image.chunks[at].fileOffset); // and wraps, skipping chunk 0 once read
}

TEST(DiskStoreReader, WaitingForTheWholeDiskEndsWhenTheReaderHasEveryChunk)
{
  std::vector<uint8_t> file = MakeImage(64, 1024, EZorhardChunkMode::Zlib);
  SZorhardImage image = Describe(file);
  auto source = std::make_shared<CGatedSource>(file, false);
  CKIDiskStore store;
  ASSERT_TRUE(store.Start(image, source, nullptr, nullptr));
  std::atomic<bool> returned{false};
  bool whole = false;
  std::thread waiter(
      [&]
      {
        whole = store.WaitAllResident();
        returned = true;
      });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(returned.load()) << "the reader has read nothing yet";
  source->Open();
  waiter.join();
  EXPECT_TRUE(whole);
  EXPECT_TRUE(store.IsAllResident());
  EXPECT_TRUE(store.WaitAllResident()) << "at once when the disk is in";
  store.ReleaseIfResident();
  EXPECT_TRUE(store.WaitAllResident()) << "and after the reader is gone";
  CKIDiskStore empty;
  EXPECT_FALSE(empty.WaitAllResident()) << "an empty store has no disk to wait for";
}

TEST(DiskStoreReader, AChunkThatFailsToLoadIsRefusedNotServedAsData)
{
  struct Case
  {
    const char* name;
    EZorhardChunkMode mode;
    bool damageStream; // else the read of the chunk fails
  };
  for (const Case c :
       {Case{"short read", EZorhardChunkMode::Raw, false}, Case{"damaged zlib", EZorhardChunkMode::Zlib, true}})
  {
    std::vector<uint8_t> file = MakeImage(64, 4096, c.mode); // 8 chunks of 8 sectors
    SZorhardImage image = Describe(file);
    ASSERT_NE(image.chunks[3].storedSize == 0, c.damageStream) << c.name;
    auto source = std::make_shared<CGatedSource>(file, true);
    if (c.damageStream)
    {
      std::vector<uint8_t> bad = file;
      bad[image.chunks[3].fileOffset + image.chunks[3].storedSize / 2] ^= 0xFF;
      bad[image.chunks[3].fileOffset + image.chunks[3].storedSize - 2] ^= 0xFF; // the checksum
      source = std::make_shared<CGatedSource>(bad, true);
    }
    else
      source->failOffset = image.chunks[3].fileOffset;
    CKIDiskStore store;
    ASSERT_TRUE(store.Start(image, source, nullptr, nullptr));
    uint8_t buf[512] = {};
    EXPECT_EQ(store.ReadSector(buf, 3 * 8 + 1), 0u) << c.name; // the wait ends
    EXPECT_EQ(store.WriteSector(buf, 3 * 8 + 1), 0u) << c.name;
    EXPECT_TRUE(store.IsSectorFailed(3 * 8));
    ExpectSector(store, 4 * 8);
    while (!store.IsAllResident())
      std::this_thread::yield();
    store.ReleaseIfResident();
    EXPECT_EQ(store.ReadSector(buf, 3 * 8 + 1), 0u) << c.name; // outlives the chunk table
  }
}

TEST(DiskStoreReader, ResetStopsAReaderThatIsStillFilling)
{
  std::vector<uint8_t> file = MakeImage(64, 1024, EZorhardChunkMode::Zlib);
  SZorhardImage image = Describe(file);
  auto source = std::make_shared<CGatedSource>(file, true);
  CKIDiskStore store;
  ASSERT_TRUE(store.Start(image, source, nullptr, nullptr));
  store.Reset();
  EXPECT_FALSE(store.HasReader());
  EXPECT_EQ(store.GetSectorCount(), 0u);
  uint8_t buf[512];
  EXPECT_EQ(store.ReadSector(buf, 0), 0u);
  // The same store takes the next image.
  ASSERT_TRUE(store.Start(image, source, nullptr, nullptr));
  ExpectSector(store, 63);
}
} // namespace

namespace
{
TEST(DiskImage, DiskEntriesTheStoreCannotServeAreRefused)
{
  const std::vector<uint8_t> good = MakeImage(64, 4096, EZorhardChunkMode::Zlib);
  const size_t entry = kZorhardHeaderBytes + kZorhardDiskEntry * kZorhardEntryBytes;
  uint64_t table;
  std::memcpy(&table, good.data() + entry + 8, 8);
  struct Case
  {
    const char* name;
    size_t offset;
    uint32_t value;
    size_t bytes;
  };
  const Case cases[] = {
      {"sector size 1024", entry + 32, 1024, 4},
      {"chunk size not whole sectors", entry + 24, 4000, 4},
      {"stored chunk as long as a chunk", table, 4096, 2},
      {"buffer above the largest disk", entry + 28, 0x80001, 4}, // 0x80001 chunks of 4 KiB
  };
  for (const Case& c : cases)
  {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + c.offset, &c.value, c.bytes);
    std::unique_ptr<uint8_t[]> roms(new uint8_t[9 * 0x80000]());
    CZorhardMemorySource src(bad);
    SZorhardImage image;
    EXPECT_EQ(Zorhard_Load(src, kAccepted, roms.get(), Zorhard_InflateZlib, nullptr, &image), EZorhardError::BadDisk)
        << c.name;
  }
}
} // namespace
