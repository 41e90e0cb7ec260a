// Whole-file helpers on the disk: reads, writes through a temporary file, copies.
#include "host/files/file_object.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

namespace
{
// Runs the whole-file helpers and the file object against real files in a scratch folder that each
// test makes for itself. Results are read back from the disk by a separate helper where the
// written bytes matter, so a write is not judged by its return value alone. The later tests turn
// to the file object: what each open mode allows, and what a file that never opened answers.
TEST(FileWhole, WriteReplacesThroughATemporaryFile)
{
  CScratchDir dir;
  std::u16string path = dir.Folder() + u"out.bin";
  EXPECT_EQ(File_WriteAll("first", 5, path), 5u);
  EXPECT_EQ(File_WriteAll("second!", 7, path), 7u);
  EXPECT_EQ(ReadDiskFile(dir.Path() / "out.bin"), Bytes("second!"));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    ++files;
  EXPECT_EQ(files, 1u); // no temporary left behind
}

// Runs that were killed mid-save leave their temporary files behind; they must never use up the
// names later saves need.
TEST(FileWhole, LeftoverTemporaryFilesDoNotStopSaving)
{
  CScratchDir dir;
  // Occupies 64 names of the form out.bin.tmpN next to the target before the save runs.
  for (int i = 0; i < 64; ++i)
    dir.Write("out.bin.tmp" + std::to_string(i), "left by a killed run");
  std::u16string path = dir.Folder() + u"out.bin";
  ASSERT_EQ(File_WriteAll("saved", 5, path), 5u);
  EXPECT_EQ(ReadDiskFile(dir.Path() / "out.bin"), Bytes("saved"));
}

TEST(FileWhole, AFailedWriteKeepsTheOldFile)
{
  CScratchDir dir;
  // The folder is missing and is not created on the way, so the write reports 0.
  EXPECT_EQ(File_WriteAll("x", 1, dir.Folder() + u"no-such-folder/out.bin"), 0u);
  std::filesystem::create_directories(dir.Path() / "target-is-a-folder");
  // A folder stands where the file should go; the write must fail and leave the folder in place.
  EXPECT_EQ(File_WriteAll("x", 1, dir.Folder() + u"target-is-a-folder"), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "target-is-a-folder"));
}

TEST(FileWhole, ReadsAndSizes)
{
  CScratchDir dir;
  dir.Write("f.txt", "hello world");
  std::u16string path = dir.Folder() + u"f.txt";
  EXPECT_TRUE(File_Exists(path));
  // A folder is not a file, even though the path exists.
  EXPECT_FALSE(File_Exists(dir.Folder()));
  EXPECT_EQ(File_GetSize(path), 11u);
  char buffer[5];
  EXPECT_EQ(File_ReadToBuffer(buffer, 5, path), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // The 9 is a marker: it must survive the refused read, which shows that the output is left alone
  // on failure.
  std::vector<uint8_t> data = {9};
  uint64_t size = 0;
  // The limit of 10 is one byte below the file's 11.
  EXPECT_FALSE(File_ReadAll(data, size, path, 10));
  EXPECT_EQ(size, 11u); // reported although refused
  EXPECT_EQ(data, std::vector<uint8_t>{9});
  // The size stays 11 while the data grows to 13, the text plus two zero bytes.
  ASSERT_TRUE(File_ReadAllText(data, size, path));
  EXPECT_EQ(size, 11u);
  ASSERT_EQ(data.size(), 13u);
  EXPECT_EQ(data[11], 0);
  EXPECT_EQ(data[12], 0);
  EXPECT_EQ(File_GetSize(dir.Folder() + u"absent"), 0u);
  EXPECT_FALSE(File_ReadAll(data, size, dir.Folder() + u"absent"));
}

TEST(FileWhole, ParentFolder)
{
  CScratchDir dir;
  std::filesystem::create_directories(dir.Path() / "a/b");
  std::u16string out = u"unchanged";
  // The trailing "//" is trimmed first, so the last name is "b" and the parent ends in "a" without
  // a separator.
  ASSERT_TRUE(File_GetParentDir(out, dir.Folder() + u"a/b//"));
  EXPECT_EQ(out, dir.Folder() + u"a");
  // The text has a parent, but that folder does not exist, so the answer is false.
  EXPECT_FALSE(File_GetParentDir(out, dir.Folder() + u"gone/x"));
  // Without a separator there is no parent to name.
  EXPECT_FALSE(File_GetParentDir(out, u"plain"));
  ASSERT_TRUE(File_GetParentDir(out, u"/tmp"));
  EXPECT_EQ(out, u"/");
}

TEST(FileWhole, CopyAndReadWriteMode)
{
  CScratchDir dir;
  dir.Write("src.txt", "abc");
  ASSERT_TRUE(File_Copy(dir.Folder() + u"dst.txt", dir.Folder() + u"src.txt"));
  EXPECT_EQ(ReadDiskFile(dir.Path() / "dst.txt"), Bytes("abc"));
  // The source is read before the destination is touched, so a missing source leaves no empty file
  // behind.
  EXPECT_FALSE(File_Copy(dir.Folder() + u"dst2.txt", dir.Folder() + u"absent"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "dst2.txt"));

  CZorvaneFile file;
  ASSERT_TRUE(file.Open(dir.Folder() + u"dst.txt", CZorvaneFile::kModeReadWrite));
  EXPECT_EQ(file.Tell(), 3u); // positioned at the end
  // Opening for reading and writing kept the three bytes and stood after them, so this write
  // appends and the file becomes "abcd".
  EXPECT_EQ(file.Write("d", 1), 1u);
  EXPECT_EQ(file.GetSize(), 4u);
  file.Close();
  EXPECT_EQ(ReadDiskFile(dir.Path() / "dst.txt"), Bytes("abcd"));
  ASSERT_TRUE(file.Open(dir.Folder() + u"dst.txt", CZorvaneFile::kModeWrite));
  char c;
  EXPECT_EQ(file.Read(&c, 1), 0u); // write-only
  EXPECT_TRUE(file.Flush());
  file.Close();
  ASSERT_TRUE(file.Open(dir.Folder() + u"dst.txt", CZorvaneFile::kModeRead));
  EXPECT_EQ(file.Write("x", 1), 0u); // read-only
  file.Close();
  // This mode needs an existing file and does not create one. The failed open also leaves the
  // reused object closed, with size 0.
  EXPECT_FALSE(file.Open(dir.Folder() + u"absent", CZorvaneFile::kModeReadWrite));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.GetSize(), 0u);
}

// A file that failed to open answers every call without touching a stream.
TEST(FileWhole, AFileThatDidNotOpenDoesNothing)
{
  CScratchDir dir;
  CZorvaneFile file;
  // Opening for writing fails here because the folder is missing; the calls below then have to
  // answer 0 or false.
  EXPECT_FALSE(file.Open(dir.Folder() + u"no-such-folder/out.bin", CZorvaneFile::kModeWrite));
  EXPECT_EQ(file.Write("x", 1), 0u);
  EXPECT_FALSE(file.Seek(1));
  EXPECT_FALSE(file.Flush());
  EXPECT_EQ(file.Tell(), 0u);
  char buffer[4] = {};
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(File_ReadToBuffer(buffer, sizeof(buffer), dir.Folder() + u"absent"), 0u);
}
} // namespace
