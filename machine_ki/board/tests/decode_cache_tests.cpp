// The decode-cache file: written when content is unloaded, read back at reset, and checked
// whole before any of it reaches memory or the decode cache.
#include "base/utf.h"
#include "host/files/file_object.h"
#include "machine_ki/board/le_bytes.h"
#include "machine_ki/board/tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
// One entry for each 32-bit word of 0x900000 bytes: main memory up to 0x880000, then the boot ROM.
// The boot ROM's first word is therefore entry 0x220000.
constexpr uint32_t kEntries = 0x240000;

struct DecodeCacheFile : MachineFixture
{
  std::string dir;

  void SetUp() override
  {
    std::string base = ::testing::TempDir() + "kicache_" + std::to_string(getpid()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_XXXXXX";
    // mkdtemp replaces the X characters in place and returns null on failure, so `base` holds the
    // real name only after this call.
    ASSERT_TRUE(mkdtemp(base.data()));
    dir = base;
    // The directory and the decode array are prepared before the base SetUp runs.
    userDataDir = Utf_ToUtf16(dir);
    cpu.decode.resize(kEntries);
    MachineFixture::SetUp();
    *static_cast<uint8_t*>(settings.Values(kKISettingPreserveCache)) = 1;
    machine->ApplySettings();
    Load();
  }
  void Load()
  {
    SZorhardWriterInput in = DemoInput(kKIDemoContentIdVariant0);
    in.romIds[0] = 0xC0DEC0DE; // the file is keyed by a non-zero image id
    std::vector<uint8_t> image = Zorhard_Write(in);
    CZorhardMemorySource src(image);
    ASSERT_TRUE(machine->LoadContentFrom(src));
    // The reset is the step that looks for a cache file, so it must follow the load that
    // determines the image id.
    machine->Reset();
  }
  void TearDown() override
  {
    // Destroying the machine can write the cache file, so it has to happen while the directory
    // still exists.
    machine.reset();
    std::filesystem::remove_all(dir);
  }
  std::string CachePath() const
  {
    char name[64];
    // The image id is padded to 16 hexadecimal digits. It comes from the live machine, so tests
    // that destroy the machine take the path beforehand.
    std::snprintf(name, sizeof(name), "/kicache%016llX.zormcache",
                  static_cast<unsigned long long>(machine->GetImageId()));
    return dir + name;
  }
  std::vector<uint8_t> ReadCache()
  {
    std::vector<uint8_t> bytes(std::filesystem::file_size(CachePath()));
    EXPECT_EQ(File_ReadToBuffer(bytes.data(), bytes.size(), Utf_ToUtf16(CachePath())), bytes.size());
    return bytes;
  }
  /// A file of the given runs {first word, count}, every word decoded with opcode = its index.
  void WriteCache(std::initializer_list<std::pair<uint32_t, uint32_t>> runs, uint32_t runField = 0)
  {
    std::vector<uint8_t> f;
    LE_Put64(f, 0xFA57A55BC6969696ull);
    LE_Put32(f, 3);
    LE_Put32(f, kEntries);
    for (auto [first, count] : runs)
    {
      // The count has 16 bits, so a run here can hold at most 65535 words. A count of 0 is the end
      // mark written after the last run.
      LE_Put(f, static_cast<uint16_t>(count));
      LE_Put32(f, first);
      for (uint32_t k = 0; k < count; ++k)
      {
        LE_Put32(f, first + k);
        LE_Put32(f, 1);
        LE_Put32(f, runField);
      }
    }
    LE_Put(f, uint16_t{0});
    ASSERT_EQ(File_WriteAll(f.data(), f.size(), Utf_ToUtf16(CachePath())), f.size());
  }
};

TEST_F(DecodeCacheFile, RoundTripSplitsLongRunsAndDropsBreakpointBits)
{
  const uint32_t first = 0x1000;
  // The first entry holds the run's length and the others hold the index of that first entry.
  // Entry 5 also carries the bits 0x600, which must not reach the file.
  for (uint32_t k = 0; k < 70000; ++k)
    cpu.decode[first + k] = {0x24000000u + k, 0x001u | (k == 5 ? 0x600u : 0u), k == 0 ? 70000u : first};
  const uint64_t imageId = machine->GetImageId();
  const std::string path = CachePath();
  machine.reset(); // unloading writes the file
  std::vector<uint8_t> f(std::filesystem::file_size(path));
  ASSERT_EQ(File_ReadToBuffer(f.data(), f.size(), Utf_ToUtf16(path)), f.size());
  // The 16-byte header is followed by two runs, each with a 6-byte head and 12 bytes per word, and
  // the 2-byte end mark. 70000 words exceed a 16-bit count, so they split into 65535 and 4465.
  ASSERT_EQ(f.size(), 16u + 6 + 65535 * 12 + 6 + 4465 * 12 + 2);
  uint16_t n1, n2;
  uint32_t w1, w2, flags5;
  std::memcpy(&n1, f.data() + 16, 2);
  std::memcpy(&w1, f.data() + 18, 4);
  // The first run's entries start at byte 22; flags lie 4 bytes into an entry, after the opcode.
  std::memcpy(&flags5, f.data() + 22 + 5 * 12 + 4, 4);
  std::memcpy(&n2, f.data() + 22 + 65535 * 12, 2);
  std::memcpy(&w2, f.data() + 24 + 65535 * 12, 4);
  EXPECT_EQ(n1, 65535);
  EXPECT_EQ(w1, first);
  EXPECT_EQ(flags5, 1u);
  EXPECT_EQ(n2, 4465);
  EXPECT_EQ(w2, first + 65535);

  // The next machine on the same image decodes the words again at its reset.
  std::fill(cpu.decode.begin(), cpu.decode.end(), SKICodeWord{});
  MachineFixture::SetUp();
  *static_cast<uint8_t*>(settings.Values(kKISettingPreserveCache)) = 1;
  machine->ApplySettings();
  Load();
  ASSERT_EQ(machine->GetImageId(), imageId);
  EXPECT_EQ(cpu.decode[first + 69999].opcode, 0x24000000u + 69999);
  // The length is still 70000 although the file stored the words as two runs, because the split
  // leaves the entries' own fields alone.
  EXPECT_EQ(cpu.decode[first].run, 70000u);
  EXPECT_EQ(cpu.decode[first + 5].flags, 1u);
  uint32_t word;
  // The restore writes the opcodes into machine memory as well as into the decode array.
  std::memcpy(&word, machine->GetMemoryBase() + (first + 7) * 4, 4);
  EXPECT_EQ(word, 0x24000007u);
}

TEST_F(DecodeCacheFile, FilesThatFailACheckAreIgnoredWhole)
{
  struct Case
  {
    const char* name;
    std::initializer_list<std::pair<uint32_t, uint32_t>> runs;
    uint32_t runField;
  };
  // Two words from 0x21FFFF reach 0x220000, the boot ROM's first word; three from 0x23FFFF pass
  // the last entry; and a run field of kEntries is one past the highest index. Each file also
  // starts with a run at 0x100, which must stay unapplied.
  const Case cases[] = {
      {"run into the boot ROM", {{0x100, 2}, {0x21FFFF, 2}}, 0},
      {"run at the last word", {{0x100, 2}, {0x23FFFF, 3}}, 0},
      {"run field past the cache", {{0x100, 2}}, kEntries},
  };
  for (const Case& c : cases)
  {
    WriteCache(c.runs, c.runField);
    logs.clear();
    cpu.restoredRuns.clear();
    machine->Reset();
    EXPECT_TRUE(cpu.restoredRuns.empty()) << c.name;
    EXPECT_EQ(cpu.decode[0x100].opcode, 0u) << c.name;
    // This byte belongs to word 0x21FFFF, whose opcode in the first case would have left 0xFF
    // here.
    EXPECT_EQ(machine->GetMemoryBase()[kKIBootRomOffset - 4], 0) << c.name;
    EXPECT_EQ(logs.size(), 1u) << c.name;
  }
  // A good file with a truncated last run applies the whole runs before it.
  WriteCache({{0x100, 2}, {0x200, 1}});
  std::vector<uint8_t> f = ReadCache();
  // The 8 bytes removed are the end mark and half of the single 12-byte entry at 0x200, so only
  // the run at 0x100 is complete.
  f.resize(f.size() - 8);
  ASSERT_EQ(File_WriteAll(f.data(), f.size(), Utf_ToUtf16(CachePath())), f.size());
  machine->Reset();
  EXPECT_EQ(cpu.restoredRuns, (std::vector<std::pair<uint32_t, uint32_t>>{{0x100, 2}}));
}

TEST_F(DecodeCacheFile, PreserveCacheOffNeitherReadsNorWrites)
{
  WriteCache({{0x100, 2}});
  *static_cast<uint8_t*>(settings.Values(kKISettingPreserveCache)) = 0;
  machine->ApplySettings();
  cpu.restoredRuns.clear();
  machine->Reset();
  EXPECT_TRUE(cpu.restoredRuns.empty());
  // The file written by the test is removed, so one found at the end could only come from
  // unloading. The entry at 0x300 gives the machine something it could have saved.
  std::filesystem::remove(CachePath());
  cpu.decode[0x300] = {1, 1, 1};
  const std::string path = CachePath();
  machine.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}
} // namespace
