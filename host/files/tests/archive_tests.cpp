// Mounted ZorvArc archives: archives made by the packer in tools/ at build time (intact and
// damaged) and by the same writer in code.
#include "host/files/archive_format.h"
#include "host/files/file_object.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

namespace
{
// Checks that mounted archives appear as files below the program folder. The fixture points the
// program folder at a scratch directory, so a test can place disk files and archives side by side
// and see which one answers. Mounts and the program folder are state outside the test object,
// which is why teardown resets both. Ready-made archives come from the fixtures folder, while
// tests that need exact bytes or odd names build their own. The last test leaves mounting out and
// hands the index reader bytes from memory.
const std::string kFixtures = ZORV_HOSTCORE_FIXTURES;

std::u16string Fixture(const std::string& name)
{
  return U16(kFixtures + "/" + name);
}

std::string ReadText(std::u16string_view path)
{
  std::vector<uint8_t> data;
  uint64_t size = 0;
  if (!File_ReadAll(data, size, path))
    return "(unreadable)";
  return std::string(data.begin(), data.end());
}

class ArchiveTest : public ::testing::Test
{
protected:
  void SetUp() override { File_SetProgramDir(m_dir.Folder()); }
  // Mounts outlive a single test object, so without this an archive from one test would answer
  // lookups in the next.
  void TearDown() override
  {
    Host_UnmountArchives();
    File_SetProgramDir(u"");
  }
  // Plain concatenation: it relies on Folder() ending in a separator.
  std::u16string InProgramDir(const std::string& relative) const { return m_dir.Folder() + U16(relative); }
  // Writes an archive built in code into the scratch folder and returns its path.
  std::u16string MakeArchive(const std::string& name, const std::vector<SZorvArcSource>& sources,
                             EZorvArcDamage damage = EZorvArcDamage::None)
  {
    m_dir.Write(name, ZorvArc_Build(sources, damage));
    return InProgramDir(name);
  }

  CScratchDir m_dir;
};

TEST_F(ArchiveTest, ReadsAnEntryBelowTheProgramFolder)
{
  // The archive itself lies in the fixtures folder, yet its entries are looked up below the
  // program folder.
  ASSERT_TRUE(Host_MountArchive(Fixture("first.zarc")));
  CZorvaneFile file;
  // The scratch folder holds no such file on the disk, so a successful open has to come from the
  // archive.
  ASSERT_TRUE(file.Open(InProgramDir("Strings/strings_en.txt"), CZorvaneFile::kModeRead));
  EXPECT_TRUE(file.IsArchiveEntry());
  EXPECT_EQ(ReadText(InProgramDir("Strings/strings_en.txt")), "STR_HELLO=Hello from the first archive\n");
  // A name written with '\' after the program folder finds the same entry.
  EXPECT_TRUE(File_Exists(InProgramDir("Strings\\strings_en.txt")));
}

TEST_F(ArchiveTest, WritingGoesToTheDisk)
{
  ASSERT_TRUE(Host_MountArchive(Fixture("first.zarc")));
  // The archive's "Strings" folder does not exist on the disk, so it is created first to give the
  // write open a place for the file.
  std::filesystem::create_directories(m_dir.Path() / "Strings");
  CZorvaneFile file;
  ASSERT_TRUE(file.Open(InProgramDir("Strings/strings_en.txt"), CZorvaneFile::kModeWrite));
  EXPECT_FALSE(file.IsArchiveEntry());
  EXPECT_EQ(file.Write("disk", 4), 4u);
  // Closed before the disk is read back, so the check does not depend on data the file object may
  // still hold.
  file.Close();
  EXPECT_EQ(ReadDiskFile(m_dir.Path() / "Strings/strings_en.txt"), Bytes("disk"));
}

TEST_F(ArchiveTest, NamesMatchExactlyAndOnlyBelowTheProgramFolder)
{
  ASSERT_TRUE(Host_MountArchive(Fixture("first.zarc")));
  m_dir.Write("strings/STRINGS_EN.txt", "on disk");
  // This spelling matches neither the archive entry nor the disk file just written. The check
  // needs a case-sensitive disk, since otherwise the disk file would answer.
  EXPECT_FALSE(File_Exists(InProgramDir("Strings/Strings_en.txt")));
  EXPECT_EQ(ReadText(InProgramDir("strings/STRINGS_EN.txt")), "on disk");
  // The same entry name below another root must not reach the archive.
  EXPECT_FALSE(File_Exists(U16("/nonexistent-root/Strings/strings_en.txt")));
}

TEST_F(ArchiveTest, LaterMountWins)
{
  ASSERT_TRUE(Host_MountArchive(Fixture("first.zarc")));
  ASSERT_TRUE(Host_MountArchive(Fixture("later.zarc")));
  // Both archives hold this name. The later one hides the earlier entry but does not replace its
  // archive, so the count below is 2.
  EXPECT_EQ(ReadText(InProgramDir("Strings/strings_en.txt")), "STR_HELLO=Hello from the later archive\n");
  EXPECT_EQ(Host_GetMountedArchiveCount(), 2u);
}

TEST_F(ArchiveTest, DamagedArchivesAreNotMounted)
{
  // Each damage is refused for its own reason, which the command line logs.
  struct Case
  {
    const char* kind;
    EZorvArcFault fault;
  };
  // Two kinds share BadName: a name without an end, and a name offset that points outside.
  static constexpr Case kDamaged[] = {
      {"bad-magic", EZorvArcFault::BadMagic},         {"bad-version", EZorvArcFault::BadVersion},
      {"table-outside", EZorvArcFault::TableOutside}, {"names-outside", EZorvArcFault::NamesOutside},
      {"name-unended", EZorvArcFault::BadName},       {"name-offset-out", EZorvArcFault::BadName},
      {"data-outside", EZorvArcFault::DataOutside},   {"truncated-31", EZorvArcFault::TooShort},
  };
  for (const Case& c : kDamaged)
  {
    SCOPED_TRACE(c.kind);
    const char* reason = nullptr;
    EXPECT_FALSE(Host_MountArchive(Fixture(std::string("damaged-") + c.kind + ".zarc"), &reason));
    EXPECT_STREQ(reason, ZorvArc_FaultText(c.fault));
    // A refused archive must leave nothing behind, neither a place in the mount list nor entries
    // that can be found.
    EXPECT_EQ(Host_GetMountedArchiveCount(), 0u);
    EXPECT_FALSE(File_Exists(InProgramDir("Strings/strings_en.txt")));
  }
  const char* reason = nullptr;
  EXPECT_FALSE(Host_MountArchive(InProgramDir("missing.zarc"), &reason));
  EXPECT_STREQ(reason, "the file does not open");
  // reason still holds the text of the failed mount above, so this also shows that a successful
  // mount sets it back to null.
  ASSERT_TRUE(Host_MountArchive(Fixture("first.zarc"), &reason));
  EXPECT_EQ(reason, nullptr);
}

TEST_F(ArchiveTest, NamesConvertUpToTheirFirstInvalidSequence)
{
  // The bytes C0 80 are not valid UTF-8, so the first name is cut to "ok" and its tail is lost. C3
  // A9 is a valid pair and becomes the single unit U+00E9.
  ASSERT_TRUE(
      Host_MountArchive(MakeArchive("n.zarc", {{"ok\xC0\x80tail", Bytes("cut")}, {"caf\xC3\xA9", Bytes("e")}})));
  EXPECT_EQ(ReadText(InProgramDir("ok")), "cut");
  EXPECT_EQ(ReadText(m_dir.Folder() + u"caf\u00E9"), "e");
}

// The entry lies before another one, so a read past its end would find the next entry's bytes
// rather than the end of the file.
TEST_F(ArchiveTest, RangedReadStopsAtTheEntryEnd)
{
  std::vector<uint8_t> data(120);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(i);
  // Filled with a value that blob.bin does not contain, because its bytes run from 0 to 119.
  const std::vector<uint8_t> after(200, 0xEE);
  ASSERT_TRUE(Host_MountArchive(MakeArchive("r.zarc", {{"blob.bin", data}, {"after.bin", after}})));
  CZorvaneFile file;
  ASSERT_TRUE(file.Open(InProgramDir("blob.bin"), CZorvaneFile::kModeRead));
  EXPECT_EQ(file.GetSize(), 120u);
  // From 90 in an entry of 120 bytes, a request for 100 can give 30: the values 90 to 119.
  ASSERT_TRUE(file.Seek(90));
  uint8_t buffer[100] = {};
  ASSERT_EQ(file.Read(buffer, 100), 30u);
  EXPECT_EQ(buffer[0], 90);
  EXPECT_EQ(buffer[29], 119);
  EXPECT_EQ(buffer[30], 0); // nothing of the next entry
  // The position moves by the 30 bytes delivered, not by the 100 requested, so the next read finds
  // the end.
  EXPECT_EQ(file.Tell(), 120u);
  EXPECT_EQ(file.Read(buffer, 100), 0u);
  // The last byte is still readable: one position before the end gives exactly one byte.
  ASSERT_TRUE(file.Seek(119));
  EXPECT_EQ(file.Read(buffer, 100), 1u);
}

TEST_F(ArchiveTest, TrackRangeReadPutsThePositionBack)
{
  std::vector<uint8_t> data(64);
  // Values start at 1, so no byte of the track is 0 and a zero in the buffer can only mean that
  // nothing was read.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(i + 1);
  ASSERT_TRUE(Host_MountArchive(MakeArchive("t.zarc", {{"track.bin", data}})));
  CZorvaneFile file;
  ASSERT_TRUE(file.Open(InProgramDir("track.bin"), CZorvaneFile::kModeRead));
  struct Case
  {
    const char* name;
    uint64_t trackOffset, skip, length, limit;
    uint64_t count;
    uint8_t first; ///< the first byte read (0: nothing read)
  };
  // In the first case the read starts at 40 - 10 = 30, where 34 bytes remain, and the limit cuts
  // that to 20; the byte at 30 holds 31. In the second, 10 - 20 is clamped to 0 and all 64 bytes
  // are read.
  static constexpr Case kCases[] = {
      {"start 30, limit 20", 40, 10, 100, 20, 20, 31},
      {"start clamps to 0", 10, 20, 100, 100, 64, 1},
      {"start at the end", 64, 0, 100, 100, 0, 0},
      {"length 0", 0, 0, 0, 100, 0, 0},
      {"limit 0", 0, 0, 100, 0, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    uint8_t buffer[64] = {};
    EXPECT_EQ(File_ReadTrackRange(file, buffer, c.trackOffset, c.skip, c.length, c.limit), c.count);
    EXPECT_EQ(buffer[0], c.first);
    // The cases share one open file, and the position must be 0 after each of them, including
    // those that read nothing.
    EXPECT_EQ(file.Tell(), 0u);
  }
}

TEST_F(ArchiveTest, ListsAFolderOnce)
{
  ASSERT_TRUE(Host_MountArchive(Fixture("first.zarc")));
  ASSERT_TRUE(Host_MountArchive(Fixture("later.zarc"))); // holds Data/a.png again
  std::vector<SArchiveDirItem> items;
  // Starts as true so that the test notices if the call does not clear it.
  bool isProgramDir = true;
  File_ListArchiveDir(items, isProgramDir, InProgramDir("Data/"));
  EXPECT_FALSE(isProgramDir);
  // Checked on the list itself, because the map below would merge a duplicate a.png and hide it.
  ASSERT_EQ(items.size(), 2u);
  std::map<std::u16string, bool> seen;
  for (const SArchiveDirItem& item : items)
  {
    // nameOffset splits fullPath into the folder, which keeps its trailing separator, and the bare
    // name.
    seen[item.fullPath.substr(item.nameOffset)] = item.isDirectory;
    EXPECT_EQ(item.fullPath.substr(0, item.nameOffset), InProgramDir("Data/"));
  }
  EXPECT_EQ(seen, (std::map<std::u16string, bool>{{u"a.png", false}, {u"Sub", true}}));
}

// Separators doubled after the folder are skipped, all of them and nothing more.
TEST_F(ArchiveTest, ListingSkipsDoubledSeparators)
{
  // The extra separators differ in number, one and two. Skipping too few would leave a '/' before
  // a name, and skipping too many would eat its first letter.
  ASSERT_TRUE(Host_MountArchive(MakeArchive("s.zarc", {{"Data//c.png", Bytes("c")}, {"Data///dd.png", Bytes("d")}})));
  std::vector<SArchiveDirItem> items;
  bool isProgramDir = true;
  // Asked for without a trailing separator here, unlike the listing test above.
  File_ListArchiveDir(items, isProgramDir, InProgramDir("Data"));
  std::vector<std::u16string> names;
  for (const SArchiveDirItem& item : items)
    names.push_back(item.fullPath.substr(item.nameOffset));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"c.png", u"dd.png"}));
}

TEST_F(ArchiveTest, DirExistsSeesArchiveFoldersAndTheProgramFolder)
{
  EXPECT_TRUE(File_DirExists(m_dir.Folder())); // the disk folder itself
  EXPECT_FALSE(File_DirExists(InProgramDir("Data")));
  // Mounting an archive without entries must not stop the program folder from being found.
  ASSERT_TRUE(Host_MountArchive(MakeArchive("empty.zarc", {})));
  EXPECT_TRUE(File_DirExists(m_dir.Folder()));
  ASSERT_TRUE(Host_MountArchive(Fixture("first.zarc")));
  EXPECT_TRUE(File_DirExists(InProgramDir("Data")));
  // A folder exists in an archive because entries lie below it; the name of a file entry, checked
  // next, is not a folder.
  EXPECT_TRUE(File_DirExists(InProgramDir("Data/Sub")));
  EXPECT_FALSE(File_DirExists(InProgramDir("Data/a.png")));
}

TEST_F(ArchiveTest, ArchiveInsideAnEarlierArchive)
{
  std::vector<uint8_t> inner = ZorvArc_Build({{"inner/deep.txt", Bytes("deep text")}});
  ASSERT_TRUE(Host_MountArchive(MakeArchive("outer.zarc", {{"pack/inner.zarc", inner}})));
  // This path exists only as an entry of the outer archive, so mounting has to read through the
  // archives already mounted. The inner names still start at the program folder, not at "pack/".
  ASSERT_TRUE(Host_MountArchive(InProgramDir("pack/inner.zarc")));
  EXPECT_EQ(ReadText(InProgramDir("inner/deep.txt")), "deep text");
}

TEST_F(ArchiveTest, FilesOpenOnEntriesReadNothingAfterUnmount)
{
  ASSERT_TRUE(Host_MountArchive(Fixture("first.zarc")));
  CZorvaneFile file;
  ASSERT_TRUE(file.Open(InProgramDir("Data/a.png"), CZorvaneFile::kModeRead));
  // Unmounts while the file is still open on an entry. The handle must then act as closed instead
  // of reading from an archive that is gone.
  Host_UnmountArchives();
  EXPECT_FALSE(file.IsOpen());
  char c;
  EXPECT_EQ(file.Read(&c, 1), 0u);
  EXPECT_EQ(file.GetSize(), 0u);
  // A new mount does not revive the old handle, even at the same archive index.
  ASSERT_TRUE(Host_MountArchive(Fixture("later.zarc")));
  // The later archive also holds Data/a.png, so neither the same index nor the same name may bring
  // the handle back.
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(ArchiveTest, FourThreadsReadEntriesEachWithItsOwnFile)
{
  std::vector<SZorvArcSource> sources;
  for (int i = 0; i < 4; ++i)
  {
    std::vector<uint8_t> data(200000);
    for (size_t k = 0; k < data.size(); ++k)
      data[k] = uint8_t(k * 31 + i * 7);
    sources.push_back({"e" + std::to_string(i), data});
  }
  ASSERT_TRUE(Host_MountArchive(MakeArchive("mt.zarc", sources)));
  // Each thread writes its own element, and the array is read after the joins, so no lock is
  // needed.
  bool ok[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
  {
    threads.emplace_back(
        [&, t]
        {
          bool same = true;
          for (int round = 0; round < 20; ++round)
          {
            // A new file object for each round repeats the open and the lookup under contention,
            // not just the reads.
            CZorvaneFile file;
            same &= file.Open(InProgramDir("e" + std::to_string(t)), CZorvaneFile::kModeRead);
            std::vector<uint8_t> got(sources[t].data.size());
            size_t at = 0;
            // 4099 does not divide 200000, so the last piece is short: 48 full reads and one of
            // 3248 bytes. Once the buffer is full the request is 0 bytes, which ends the loop. An
            // early end leaves zeros in the buffer and fails the comparison.
            while (size_t n = file.Read(got.data() + at, std::min<size_t>(4099, got.size() - at)))
              at += n;
            same &= got == sources[t].data;
          }
          ok[t] = same;
        });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (bool b : ok)
    EXPECT_TRUE(b);
}

TEST(ArchiveIndex, ChecksEveryBound)
{
  std::vector<uint8_t> good = ZorvArc_Build({{"a", Bytes("xyz")}, {"b/c", Bytes("")}});
  auto readFrom = [](const std::vector<uint8_t>& bytes)
  {
    // Holds a reference to the bytes, so the vector passed to readFrom must outlive the reader.
    return [&bytes](uint64_t offset, void* dst, size_t size)
    {
      // Testing the offset first keeps the subtraction from wrapping.
      if (offset > bytes.size() || size > bytes.size() - offset)
        return false;
      std::memcpy(dst, bytes.data() + offset, size);
      return true;
    };
  };
  SZorvArcIndex index;
  ASSERT_TRUE(ZorvArc_ReadIndex(readFrom(good), good.size(), index));
  ASSERT_EQ(index.entries.size(), 2u);
  // Entries keep the order of the sources, so index 1 is "b/c", the entry without data.
  EXPECT_STREQ(index.names.data() + index.entries[1].nameOffset, "b/c");
  EXPECT_EQ(index.entries[0].size, 3u);
  // A file size that cuts into the data is refused even though the table itself is intact.
  EXPECT_FALSE(ZorvArc_ReadIndex(readFrom(good), good.size() - 1, index));
}
} // namespace
