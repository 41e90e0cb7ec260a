// zlib wrappers: streams made by Python's zlib, round trips, and the capacity edge cases.
#include "host/media/zlib_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

#include "zlib_vectors.inc"

namespace
{
// Runs the zlib wrappers over stored streams and over data they compress themselves. Each vector
// holds the plain bytes, the packed stream and its window bits, whose sign tells raw deflate from
// the zlib format. The failure tests pin down both error styles: Zlib_Inflate returns zlib status
// codes, while the Host_ functions return -1.
TEST(Zlib, InflatesStreamsFromPythonZlib)
{
  for (const SZlibVector& v : kZlibVectors)
  {
    SCOPED_TRACE(v.name);
    std::vector<uint8_t> out(v.inSize);
    size_t written = 0;
    ASSERT_EQ(Zlib_Inflate(out.data(), v.stream, v.streamSize, out.size(), v.windowBits, written), 0);
    EXPECT_EQ(written, v.inSize);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), v.in));
  }
}

TEST(Zlib, DeflateRoundTripsAtBothLevelsAndFormats)
{
  for (const SZlibVector& v : kZlibVectors)
  {
    SCOPED_TRACE(v.name);
    for (bool fast : {false, true})
    {
      // Data that does not compress grows a little, so the buffer has room beyond the input size.
      std::vector<uint8_t> packed(v.inSize + 1024);
      bool raw = v.windowBits < 0;
      int32_t size = Host_Deflate(packed.data(), v.in, uint32_t(packed.size()), uint32_t(v.inSize), fast, raw);
      ASSERT_GT(size, 0);
      std::vector<uint8_t> back(v.inSize);
      ASSERT_EQ(Host_Inflate(back.data(), packed.data(), uint32_t(back.size()), uint32_t(size), raw),
                int32_t(v.inSize));
      EXPECT_TRUE(std::equal(back.begin(), back.end(), v.in));
    }
  }
}

TEST(Zlib, OutputThatDoesNotFitIsAFailure)
{
  const SZlibVector& v = kZlibVectors[0];
  // One byte short, so the output fills while the stream still has data to give.
  std::vector<uint8_t> out(v.inSize - 1);
  size_t written = 0;
  EXPECT_EQ(Zlib_Inflate(out.data(), v.stream, v.streamSize, out.size(), v.windowBits, written), Z_BUF_ERROR);
  EXPECT_EQ(written, out.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), v.in)); // the part that fits is there
  EXPECT_EQ(Host_Inflate(out.data(), v.stream, uint32_t(out.size()), uint32_t(v.streamSize), false), -1);
}

// The buffer can fill before zlib has seen the end of the stream, and a full buffer alone must not
// count as a failure.
TEST(Zlib, ExactFitIsASuccess)
{
  for (const SZlibVector& v : kZlibVectors)
  {
    SCOPED_TRACE(v.name);
    std::vector<uint8_t> out(v.inSize);
    EXPECT_EQ(Host_Inflate(out.data(), v.stream, uint32_t(out.size()), uint32_t(v.streamSize), v.windowBits < 0),
              int32_t(v.inSize));
  }
}

TEST(Zlib, DamagedAndTruncatedStreamsFail)
{
  const SZlibVector& v = kZlibVectors[0];
  std::vector<uint8_t> out(v.inSize);
  size_t written = 0;
  // Running out of input is reported as damaged data, not as Z_BUF_ERROR, which is kept for output
  // that does not fit.
  EXPECT_EQ(Zlib_Inflate(out.data(), v.stream, v.streamSize / 2, out.size(), v.windowBits, written), Z_DATA_ERROR);
  EXPECT_LT(written, v.inSize);
  std::vector<uint8_t> bad(v.stream, v.stream + v.streamSize);
  bad[0] ^= 0xFF;
  EXPECT_LT(Zlib_Inflate(out.data(), bad.data(), bad.size(), out.size(), v.windowBits, written), 0);
  // A null source with a length is refused; no stream is opened.
  EXPECT_EQ(Host_Inflate(out.data(), nullptr, uint32_t(out.size()), 10, false), -1);
}

TEST(Zlib, DeflateReportsACapacityThatIsTooSmall)
{
  const SZlibVector& v = kZlibVectors[2]; // "pattern", hard to compress
  std::vector<uint8_t> packed(16);
  EXPECT_EQ(Host_Deflate(packed.data(), v.in, uint32_t(packed.size()), uint32_t(v.inSize), false, false), -1);
  // Empty input is a success of 0 bytes, distinct from the -1 above.
  EXPECT_EQ(Host_Deflate(packed.data(), v.in, uint32_t(packed.size()), 0, false, false), 0);
}

TEST(Zlib, Crc32ContinuesAndIgnoresNull)
{
  const char* text = "123456789";
  EXPECT_EQ(Host_Crc32(0, text, 9), 0xCBF43926u); // the standard check value
  EXPECT_EQ(Host_Crc32(Host_Crc32(0, text, 4), text + 4, 5), 0xCBF43926u);
  // Null data gives 0, not the running value 5 that was passed in.
  EXPECT_EQ(Host_Crc32(5, nullptr, 3), 0u);
}
} // namespace
