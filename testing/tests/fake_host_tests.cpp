// The fake host table: shape, and the answers other tests rely on.
#include "testing/fake_host/fake_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// m_host is fetched while the fixture is constructed, before SetUp resets the fake, so the table
// pointer has to stay valid across FakeHost_Reset. The reset keeps calls and log lines of one test
// out of the counts of the next.
class FakeHostTest : public ::testing::Test
{
protected:
  void SetUp() override { FakeHost_Reset(); }
  const SZorvaneHostApi* m_host = FakeHost_GetApi();
};

TEST_F(FakeHostTest, FillsEntries0To73AndLeavesTheReservedOnesNull)
{
  // The table is read as a flat array of pointers, so an entry's number is its position in
  // SZorvaneHostApi. That holds only while the struct has nothing but pointer-sized members.
  const void* const* entries = reinterpret_cast<const void* const*>(m_host);
  for (int i = 0; i < kHostApiEntryCount; i++)
  {
    if (i < kHostApiFilledEntryCount)
      EXPECT_NE(entries[i], nullptr) << "entry " << i;
    else
      EXPECT_EQ(entries[i], nullptr) << "entry " << i;
  }
}

TEST_F(FakeHostTest, CountsCallsAndKeepsLogFormats)
{
  m_host->HostApi_LogPrintf(1, "Audio init failure: %ls\n", u"x");
  m_host->HostApi_LogPrintfW(2, u"Video %ls\n", u"y");
  // The numbers are table positions: 13 is HostApi_LogPrintf and 14 is HostApi_LogPrintfW. The log
  // keeps the format unexpanded, and the UTF-16 one is stored as narrow text, so both lines can be
  // compared with plain literals.
  EXPECT_EQ(FakeHost_CallCount(13), 1u);
  EXPECT_EQ(FakeHost_CallCount(14), 1u);
  const std::vector<SFakeHostLogLine> lines = FakeHost_LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(lines[0].format, "Audio init failure: %ls\n");
  EXPECT_EQ(lines[1].format, "Video %ls\n");
  EXPECT_TRUE(FakeHost_LogContains("init failure"));
  FakeHost_Reset();
  EXPECT_EQ(FakeHost_CallCount(13), 0u);
  EXPECT_FALSE(FakeHost_LogContains("init failure"));
}

TEST_F(FakeHostTest, WritesReadsAndMeasuresRealFiles)
{
  const fs::path dir = fs::path(testing::TempDir()) / "fake_host_files";
  fs::create_directories(dir);
  const std::string file8 = (dir / "data.bin").string();
  const std::u16string file(file8.begin(), file8.end()); // the temp folder is ASCII
  const char payload[] = "0123456789";
  // The array holds 11 bytes with its NUL; only the 10 digits are written, which the size check
  // below depends on.
  EXPECT_EQ(m_host->HostApi_WriteFile(payload, 10, file.c_str()), 10u);
  EXPECT_TRUE(m_host->HostApi_FileExists(file.c_str()));
  EXPECT_EQ(m_host->HostApi_GetFileSize(file.c_str()), 10u);
  char back[16] = {};
  EXPECT_EQ(m_host->HostApi_ReadFile(back, 4, file.c_str()), 4u); // at most max bytes
  EXPECT_EQ(std::string(back), "0123");
  // A missing file measures 0 bytes, so the size alone cannot tell it from an empty file;
  // HostApi_FileExists can.
  EXPECT_EQ(m_host->HostApi_GetFileSize(u"/no/such/file"), 0u);
  EXPECT_FALSE(m_host->HostApi_FileExists(u"/no/such/file"));
  fs::remove_all(dir);
}

TEST_F(FakeHostTest, PathPiecesComeBackInHostBuffers)
{
  struct SCase
  {
    const char* name;
    // A pointer to a table member, so one loop can drive each entry that shares this signature.
    SHostBuffer* (*SZorvaneHostApi::*entry)(SHostBuffer*, const char16_t*);
    const char16_t* path;
    std::u16string_view expected;
  };
  const SCase kCases[] = {
      {"folder", &SZorvaneHostApi::HostApi_GetPathDir, u"/a/b/c.png", u"/a/b/"},
      {"folder of a bare name", &SZorvaneHostApi::HostApi_GetPathDir, u"c.png", u""},
      {"file name", &SZorvaneHostApi::HostApi_GetPathFileName, u"/a/b/c.png", u"c.png"},
      {"without extension", &SZorvaneHostApi::HostApi_GetPathNoExt, u"/a/b/c.png", u"/a/b/c"},
      {"dot in a folder only", &SZorvaneHostApi::HostApi_GetPathNoExt, u"/a.d/c", u"/a.d/c"},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SHostBuffer out{};
    ASSERT_EQ((m_host->*c.entry)(&out, c.path), &out);
    ASSERT_NE(out.release, nullptr);
    // Size is in bytes, not characters: "c.png" gives (5 + 1) * 2 = 12, and an empty result still
    // takes 2.
    ASSERT_EQ(out.size, (c.expected.size() + 1) * 2); // the NUL is counted
    EXPECT_EQ(std::u16string_view(static_cast<const char16_t*>(out.data)), c.expected);
    // The buffer brings its own release function, and the caller has to pass data back to it.
    out.release(out.data);
  }
  // The extension comes back with its dot and its case unchanged. A dot in a folder name does not
  // count, and no extension gives an empty string, not null.
  EXPECT_EQ(std::u16string_view(m_host->HostApi_FindPathExt(u"/a.d/c.PNG")), u".PNG");
  EXPECT_EQ(std::u16string_view(m_host->HostApi_FindPathExt(u"/a.d/c")), u"");
}

TEST_F(FakeHostTest, DeflateInflateAndHashesAreReal)
{
  std::vector<uint8_t> input(1000);
  for (size_t i = 0; i < input.size(); i++)
    input[i] = static_cast<uint8_t>(i % 7);
  for (bool raw : {false, true})
  {
    SCOPED_TRACE(raw ? "raw" : "zlib");
    std::vector<uint8_t> packed(2000);
    // The return value is the packed length, which HostApi_Inflate needs as its input size; 2000
    // is only the room available.
    const int32_t packedSize =
        m_host->HostApi_Deflate(packed.data(), input.data(), 2000, static_cast<uint32_t>(input.size()), false, raw);
    ASSERT_GT(packedSize, 0);
    std::vector<uint8_t> unpacked(1000);
    EXPECT_EQ(m_host->HostApi_Inflate(unpacked.data(), packed.data(), 1000, static_cast<uint32_t>(packedSize), raw),
              1000);
    EXPECT_EQ(unpacked, input);
    // A destination one byte short is a failure, not a truncated success.
    EXPECT_EQ(m_host->HostApi_Inflate(unpacked.data(), packed.data(), 999, static_cast<uint32_t>(packedSize), raw), -1);
  }
  EXPECT_EQ(m_host->HostApi_HashFNV1a64("KI", 2), 0x092A5707B5BDBDF9ull);
  EXPECT_EQ(m_host->HostApi_Crc32(0, "123456789", 9), 0xCBF43926u);
}

TEST_F(FakeHostTest, ConversionsAndNumbersFollowTheContract)
{
  char narrow[16];
  EXPECT_TRUE(m_host->HostApi_Utf16ToUtf8(narrow, u"h\u00e9"));
  EXPECT_STREQ(narrow, "h\xc3\xa9");
  // 0xD800 opens a surrogate pair, but 'b' cannot close it, so the conversion must report failure.
  const char16_t brokenPair[] = {u'a', 0xD800, u'b', 0};
  EXPECT_FALSE(m_host->HostApi_Utf16ToUtf8(narrow, brokenPair));
  char16_t wide[16];
  EXPECT_FALSE(m_host->HostApi_Utf8ToUtf16(wide, "\xc0\x80")); // overlong NUL
  struct SCase
  {
    const char* text;
    uint32_t value;
  };
  // "0x" and "$" select hex, plain digits are decimal, and text without a number gives 0. Of nine
  // hex digits the first eight count: 0x123456789 gives 0x12345678, not the wrapped 0x23456789.
  static constexpr SCase kNumbers[] = {
      {"0x1F", 0x1F}, {"$ff", 0xFF}, {"42", 42}, {"x", 0}, {"0x123456789", 0x12345678}};
  for (const SCase& c : kNumbers)
    EXPECT_EQ(m_host->HostApi_ParseNumber(c.text), c.value) << c.text;
  EXPECT_EQ(m_host->HostApi_ParseNumberW(u"$10"), 16u);
}

TEST_F(FakeHostTest, AudioHelpersSaturateAndFillExactly)
{
  int16_t dst[3] = {32000, -32000, 5};
  const int16_t src[3] = {1000, -1000, 5};
  // 32000 + 1000 = 33000 is clamped to 32767 and -33000 to -32768, while 5 + 5 = 10 passes
  // through.
  m_host->HostApi_MixSaturate16(dst, src, 3);
  EXPECT_EQ(dst[0], 32767);
  EXPECT_EQ(dst[1], -32768);
  EXPECT_EQ(dst[2], 10);

  const int16_t in[4] = {1, 2, 3, 4}; // two stereo frames
  int16_t out[9];
  std::memset(out, 0x7F, sizeof(out));
  // Both counts are in values, not frames: 4 values (two stereo frames) are stretched to 8 (four
  // frames).
  m_host->HostApi_ResampleAudio(out, 8, in, 4);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[7], 4);
  EXPECT_EQ(out[8], 0x7F7F); // nothing past outCount
}

TEST_F(FakeHostTest, FrameBuffersAreSizedPerRequest)
{
  uint8_t* a = static_cast<uint8_t*>(m_host->HostApi_GetFrameBuffer(0, 4, 2, 4, false));
  ASSERT_NE(a, nullptr);
  std::memset(a, 0xAB, 4 * 2 * 4);
  uint8_t* b = static_cast<uint8_t*>(m_host->HostApi_GetFrameBuffer(1, 8, 8, 4, false));
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Byte 31 is the last of the 4 * 2 * 4 = 32 bytes, so the larger second request must not have
  // moved into or overwritten the first buffer.
  EXPECT_EQ(a[31], 0xAB);
}

} // namespace
