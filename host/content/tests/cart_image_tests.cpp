// The cartridge reader: plain files and the size cap, the built-in boot stub, and the ZIP walk over
// archives written by Python's zipfile module (and damaged copies of them).
#include "host/content/cart_zip.h"
#include "host/content/content_mount.h"

#include "host/plugins/host_api.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string_view>

namespace
{

// Checks the cartridge reader at two levels: the ZIP walk is called directly on archives held in
// memory, while the image and companion loaders go through real files in a scratch folder. Table
// cases run in loops under SCOPED_TRACE, so a failure names its case. Output vectors mostly start
// with junk bytes, which shows whether a call replaced, kept or emptied them. The 4096-byte
// pattern built here is what the cart entry in mixed.zip must unpack to, and it also serves as
// dummy content for the companion test.
std::vector<uint8_t> CartBytes()
{
  std::vector<uint8_t> bytes(4096);
  // The cast keeps the low byte: i = 36 gives 255, i = 37 gives 262, stored as 6.
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = uint8_t(7 * i + 3);
  return bytes;
}

// The extension arrives with its dot. Only ASCII capitals are folded, by adding 32, so ".FCART"
// matches as well.
bool AcceptFcart(const char16_t* extension)
{
  std::u16string e(extension);
  for (char16_t& c : e)
    c = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  return e == u".fcart";
}

// Also accepts ".zip" and ".txt", to show the walk itself rules those entries out.
bool AcceptAnything(const char16_t*)
{
  return true;
}

std::vector<uint8_t> Fixture(const char* name)
{
  return ReadDiskFile(std::filesystem::path(ZORV_CONTENT_FIXTURES) / name);
}

// Stores the value low byte first, as ZIP fields are: 0x7FFFFFFF becomes FF FF FF 7F. The caller
// must leave four bytes from `at`.
void PutWord32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
  for (int i = 0; i < 4; i++)
    bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Offset of the end-of-central-directory record (the archives here carry no archive comment
// unless named).
size_t EndRecordAt(const std::vector<uint8_t>& zip)
{
  // The record is 22 bytes long without its comment, so the last place it can start is size - 22.
  // The archive must hold at least 22 bytes, because the subtraction is unsigned.
  for (size_t at = zip.size() - 22;; at--)
  {
    if (zip[at] == 0x50 && zip[at + 1] == 0x4B && zip[at + 2] == 0x05 && zip[at + 3] == 0x06)
      return at;
    // Tested before the decrement, since an unsigned offset would wrap below 0. A result of 0
    // therefore also means that no signature was found.
    if (at == 0)
      return 0;
  }
}

TEST(CartZipTest, FirstSuitableEntryIsExtracted)
{
  struct Case
  {
    const char* name;
    const char* fixture;
    bool (*accept)(const char16_t*);
    ECartZipResult result;
    // Compared only for extracted entries; the other cases leave it empty.
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"text file passed over, deflated cart with comments taken", "mixed.zip", AcceptFcart, ECartZipResult::Extracted,
       CartBytes()},
      {"an entry of 128 bytes is skipped, one of 129 taken", "sizes.zip", AcceptFcart, ECartZipResult::Extracted,
       std::vector<uint8_t>(129, 0xBB)},
      {"archives inside an archive are never taken", "nested.zip", AcceptAnything, ECartZipResult::NoEntry, {}},
      {"no accepted extension", "mixed.zip", [](const char16_t*) { return false; }, ECartZipResult::NoEntry, {}},
      {"no extension test at all", "mixed.zip", nullptr, ECartZipResult::NoEntry, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> zip = Fixture(c.fixture);
    ASSERT_FALSE(zip.empty());
    // Junk that has to survive every result except Extracted.
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(Cart_ExtractZipEntry(out, zip, c.accept), c.result);
    if (c.result == ECartZipResult::Extracted)
    {
      EXPECT_EQ(out, c.expected);
    }
    else
    {
      EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << "the output is replaced only by an extracted entry";
    }
  }
}

TEST(CartZipTest, DamagedArchivesAreRefusedWithoutReadingOutside)
{
  const std::vector<uint8_t> zip = Fixture("mixed.zip");
  ASSERT_FALSE(zip.empty());
  // mixed.zip ends with a 15-character comment, so its end record starts 37 bytes before the end
  // of the file.
  const size_t end = zip.size() - 22 - std::strlen("archive comment");
  // The damage offsets below count from this record, so the computed place is first confirmed by
  // searching for the signature.
  ASSERT_EQ(EndRecordAt(zip), end);
  struct Case
  {
    const char* name;
    void (*damage)(std::vector<uint8_t>& zip, size_t end);
    ECartZipResult result;
  };
  // Offsets from the end record: +8 is the entry count for this disk, which must agree with the
  // total at +10; +12 is the directory's size and +16 its offset. The first two cases stop the
  // file from being taken for an archive at all (NotZip); the others still count as archives but
  // yield no entry.
  static const Case kCases[] = {
      {"no end record: a plain image", [](std::vector<uint8_t>& z, size_t e) { z[e] = 0; }, ECartZipResult::NotZip},
      {"entry counts disagree: a plain image", [](std::vector<uint8_t>& z, size_t e) { z[e + 8] = 9; },
       ECartZipResult::NotZip},
      {"directory beyond the file", [](std::vector<uint8_t>& z, size_t e) { PutWord32(z, e + 16, 0xFFFFFF00); },
       ECartZipResult::NoEntry},
      {"directory size beyond the file", [](std::vector<uint8_t>& z, size_t e) { PutWord32(z, e + 12, 0x7FFFFFFF); },
       ECartZipResult::NoEntry},
      {"cart data truncated",
       [](std::vector<uint8_t>& z, size_t)
       {
         // The cart's local header follows the text entry; pretend its name runs to the file's end.
         const size_t second = 30 + 10 + 394;
         // The text entry takes 30 header bytes, 10 name bytes and 394 data bytes, so the cart's
         // header starts at 434 and its name length sits at 460 and 461. A length of 65535 puts
         // the data at 65999 or later.
         z[second + 26] = 0xFF, z[second + 27] = 0xFF;
       },
       ECartZipResult::NoEntry},
      {"deflate data damaged",
       [](std::vector<uint8_t>& z, size_t)
       {
         const size_t data = 30 + 10 + 394 + 30 + 10;
         // The cart's data starts at 434 + 30 + 10 = 474. A first byte of 0xFF selects deflate
         // block type 3, which is reserved, so unpacking has to fail.
         std::memset(z.data() + data, 0xFF, 16);
       },
       ECartZipResult::NoEntry},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so the damage does not add up.
    std::vector<uint8_t> damaged = zip;
    c.damage(damaged, end);
    std::vector<uint8_t> out;
    EXPECT_EQ(Cart_ExtractZipEntry(out, damaged, AcceptFcart), c.result);
  }
}

TEST(CartZipTest, UncompressedSizeAboveTheCapIsNotAllocated)
{
  const std::vector<uint8_t> zip = Fixture("mixed.zip");
  std::vector<uint8_t> out;
  // The cap is inclusive: the 4096-byte entry is refused at 4095 and taken at 4096.
  EXPECT_EQ(Cart_ExtractZipEntry(out, zip, AcceptFcart, 4095), ECartZipResult::NoEntry);
  EXPECT_EQ(Cart_ExtractZipEntry(out, zip, AcceptFcart, 4096), ECartZipResult::Extracted);
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// by the next.
class CartImageTest : public ::testing::Test
{
protected:
  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    m_dir.Write(name, bytes);
    return U16((m_dir.Path() / name).string());
  }
  CScratchDir m_dir;
};

TEST_F(CartImageTest, BootStubIsBuiltInAndItsNameExact)
{
  std::vector<uint8_t> image = {9};
  ASSERT_TRUE(Cart_LoadImage(image, u"*VirtualCart_BootStub"));
  std::vector<uint8_t> expected(16384, 0xFF);
  std::fill(expected.begin() + 1024, expected.begin() + 1028, 0x04);
  // The first 8 bytes belong at 1028 and the last 4 at 8192.
  const uint8_t header[] = {0x00, 0x80, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x71, 0x60, 0xFC};
  std::memcpy(expected.data() + 1028, header, 8);
  std::memcpy(expected.data() + 8192, header + 8, 4);
  // Fills 8196 up to 16384 in pairs; the 8188 bytes are an even count, so i + 1 stays inside.
  for (size_t i = 8196; i < expected.size(); i += 2)
    expected[i] = 0x4E, expected[i + 1] = 0x71;
  EXPECT_EQ(image, expected);
  // These two spot checks use literal offsets, independent of how `expected` was put together.
  EXPECT_EQ(image[1028], 0x00);
  EXPECT_EQ(image[8194], 0x60);
  // Any other spelling is an ordinary (here missing) file.
  EXPECT_FALSE(Cart_LoadImage(image, u"*virtualcart_bootstub"));
  // A failed load also drops the stub image that the vector still held.
  EXPECT_TRUE(image.empty());
}

TEST_F(CartImageTest, PlainFilesLoadWholeUpToTheCap)
{
  struct Case
  {
    const char* name;
    uint64_t size;
    bool loads;
  };
  static constexpr Case kCases[] = {
      {"exactly 256 MiB", kCartMaxBytes, true},
      {"one byte more", kCartMaxBytes + 1, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // A sparse file: only its last byte is written.
    const std::filesystem::path path = m_dir.Path() / "big.bin";
    {
      // The inner scope closes the stream before the load, so the file has its full size by then.
      // Truncating discards the previous case's file of the same name.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      // Writing one byte at size - 1 makes the file exactly `size` bytes long.
      out.seekp(std::streamoff(c.size - 1));
      out.put('\x5A');
    }
    std::vector<uint8_t> image = {1};
    EXPECT_EQ(Cart_LoadImage(image, U16(path.string()).c_str()), c.loads);
    EXPECT_EQ(image.size(), c.loads ? c.size : 0);
    if (c.loads)
    {
      // The marker at the very end shows that the file was read to its last byte.
      EXPECT_EQ(image.back(), 0x5A);
    }
  }
}

TEST_F(CartImageTest, FilesThatAreNotUsableArchives)
{
  // Starts with a local header signature but has no end record, so it is treated as a plain image.
  std::vector<uint8_t> lookalike = {0x50, 0x4B, 0x03, 0x04};
  lookalike.resize(300, 0x11);
  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
    std::vector<uint8_t> expected;
  };
  // A real archive without a usable entry fails outright; it does not fall back to loading as a
  // plain image.
  const Case cases[] = {
      {"a file that only looks like a ZIP loads as it is", lookalike, true, lookalike},
      {"a ZIP of ZIPs fails", Fixture("nested.zip"), false, {}},
      // No machine interface is loaded here, so no entry has an accepted extension.
      {"a ZIP without a cartridge the machine accepts fails", Fixture("mixed.zip"), false, {}},
      {"a tiny file loads", {7}, true, {7}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // All cases share one file name, so the outcome depends on the bytes and not on the extension.
    const std::u16string path = Write("cart.any", c.bytes);
    std::vector<uint8_t> image = {1, 2};
    EXPECT_EQ(Cart_LoadImage(image, path.c_str()), c.loads);
    EXPECT_EQ(image, c.expected);
  }
  std::vector<uint8_t> image = {1};
  EXPECT_FALSE(Cart_LoadImage(image, U16((m_dir.Path() / "missing.bin").string()).c_str()));
  EXPECT_FALSE(Cart_LoadImage(image, nullptr));
  EXPECT_FALSE(Cart_LoadImage(image, m_dir.Folder().c_str())) << "a folder is no cartridge";
  EXPECT_TRUE(image.empty());
}

TEST(UserDataPathTest, JoinsWithOneSeparator)
{
  struct Case
  {
    const char16_t* folder;
    const char16_t* name;
    const char16_t* joined;
  };
  // A folder ending in either kind of slash gets no second one, and an empty folder gives the bare
  // name without a leading slash.
  static constexpr Case kCases[] = {
      {u"/home/u/data/", u"a.tga", u"/home/u/data/a.tga"},
      {u"/home/u/data", u"a.tga", u"/home/u/data/a.tga"},
      {u"C:\\data\\", u"a.tga", u"C:\\data\\a.tga"},
      {u"", u"a.tga", u"a.tga"},
  };
  for (const Case& c : kCases)
  {
    Host_SetUserDataDir(c.folder);
    EXPECT_EQ(UserData_PathJoin(c.name), c.joined);
  }
  // The folder outlives this test, so it is set back to empty.
  Host_SetUserDataDir(u"");
}

} // namespace

TEST_F(CartImageTest, TheMrqCompanionIsReadBesideTheContent)
{
  struct Case
  {
    const char* name;
    size_t size; // 0: no companion file
    bool read;
  };
  // The sizes sit on both sides of each limit: 107 and 108 bytes, then 65536 and 65537.
  static constexpr Case kCases[] = {
      {"no companion", 0, false},
      {"107 bytes hold nothing", 107, false},
      {"108 bytes are read", 108, true},
      {"layout A", 31788, true},
      {"exactly 64 KiB", kMrqMaxBytes, true},
      {"one byte past the cap", kMrqMaxBytes + 1, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Clears the previous case's companion; removing a file that does not exist is no error here.
    std::filesystem::remove(m_dir.Path() / "game.mrq");
    std::vector<uint8_t> bytes(c.size);
    for (size_t i = 0; i < bytes.size(); i++)
      bytes[i] = uint8_t(i * 13);
    if (c.size != 0)
      Write("game.mrq", bytes);
    // The loader gets the content's path and must find "game.mrq" by swapping the extension.
    const std::u16string content = Write("game.fcart", CartBytes());
    std::vector<uint8_t> out = {1};
    EXPECT_EQ(Cart_LoadMrqCompanion(out, content.c_str()), c.read);
    // The junk byte must be gone even when nothing was read, so no earlier companion lingers in
    // the buffer.
    EXPECT_EQ(out, c.read ? bytes : std::vector<uint8_t>{});
  }
  std::vector<uint8_t> out = {1};
  EXPECT_FALSE(Cart_LoadMrqCompanion(out, nullptr));
  EXPECT_FALSE(Cart_LoadMrqCompanion(out, u""));
  EXPECT_TRUE(out.empty());
}
