/*
 * Checks that embedded files inflate back to their original text and are found in their sets by
 * name. The small file is compared with its source, read from the tree at run time, while the big
 * one is checked against a known row and size. Inflate is the shared step and also verifies the
 * recorded sizes.
 */
#include "TestPackFiles.h"
#include "TestPackGenerated.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Uses the current directory when the variable is unset. A file that cannot be opened gives an
// empty string, so callers must check for that.
std::string ReadSource(const std::string& relative)
{
  const char* root = std::getenv("ZORV_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Inflates with the zlib stream format (window bits 15) that the packer promises.
std::string Inflate(const SEmbeddedFile& file)
{
  std::string out(file.inflatedSize, '\0');
  uLongf size = static_cast<uLongf>(out.size());
  // In and out: the bytes available before the call, the bytes used after it.
  uLong consumed = static_cast<uLong>(file.storedSize);
  const int status = uncompress2(reinterpret_cast<Bytef*>(out.data()), &size, file.data, &consumed);
  EXPECT_EQ(status, Z_OK);
  EXPECT_EQ(consumed, file.storedSize) << "the stored size covers exactly the stream";
  out.resize(size);
  return out;
}

TEST(ZorvPack, EmbeddedFilesInflateToTheirSources)
{
  const std::string hello = ReadSource("tools/zorv_pack/tests/data/hello.txt");
  ASSERT_FALSE(hello.empty());
  EXPECT_EQ(TestPackFiles_hello_txt.inflatedSize, hello.size());
  EXPECT_EQ(Inflate(TestPackFiles_hello_txt), hello);
  EXPECT_EQ(Inflate(TestPackFiles_sub_empty_txt), "");
  EXPECT_GT(TestPackFiles_sub_empty_txt.storedSize, 0u) << "an empty file is still a zlib stream";

  const SEmbeddedFile& big = TestPackGenerated_big_txt;
  // 4000 rows of 62 bytes make 248000 bytes, so the stored form must stay under 24800.
  EXPECT_EQ(big.inflatedSize, 4000u * 62u);
  EXPECT_LT(big.storedSize, big.inflatedSize / 10);
  const std::string text = Inflate(big);
  EXPECT_EQ(text.substr(0, 62), "row of the generated table: alpha beta gamma delta 0123456789\n");
  EXPECT_EQ(text.size(), big.inflatedSize);
}

TEST(ZorvPack, SetsAreFoundByRelativeName)
{
  ASSERT_EQ(TestPackFiles.count, 2u);
  EXPECT_EQ(Embedded_Find(TestPackFiles, "hello.txt"), &TestPackFiles_hello_txt);
  EXPECT_EQ(Embedded_Find(TestPackFiles, "sub/empty.txt"), &TestPackFiles_sub_empty_txt);
  // The directory is part of the name.
  EXPECT_EQ(Embedded_Find(TestPackFiles, "empty.txt"), nullptr);
  EXPECT_EQ(Embedded_Find(TestPackFiles, "HELLO.TXT"), nullptr) << "names compare exactly";
  EXPECT_EQ(Embedded_Find(TestPackGenerated, "big.txt"), &TestPackGenerated_big_txt);
  EXPECT_EQ(Embedded_Find(TestPackGenerated, "hello.txt"), nullptr);
}
} // namespace
