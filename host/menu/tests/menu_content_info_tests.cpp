// The .mrq companion layouts by length, the picture's pixels, and the panel text.
#include "host/menu/menu_content_info.h"

#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/media/image_codec.h"
#include "host/menu/menu_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <zlib.h>
#include <string>
#include <vector>

namespace
{
// A companion of `length` bytes with the texts of the layout that length selects and a picture
// whose first pixel is `pixel`.
std::vector<uint8_t> Companion(size_t length, uint16_t pixel)
{
  // Short companions are cut from a full one.
  std::vector<uint8_t> out(std::max<size_t>(length, 116), 0);
  // Layout A holds each text after the title, and the picture, six bytes earlier than the other
  // layout: the developer is at 46 instead of 52. Writing at the offsets of the wrong layout would
  // shift the texts out of their fields.
  const bool a = length == kMrqLayoutALength;
  auto put = [&](size_t at, const std::string& text) { std::memcpy(out.data() + at, text.data(), text.size()); };
  put(4, "Title");
  put(a ? 46 : 52, "Dev");
  put(a ? 70 : 76, "Pub");
  put(a ? 94 : 100, "1999");
  // In the later layout the pixel takes bytes 114 and 115, which is why the buffer has at least
  // 116 bytes until it is cut.
  const size_t picture = a ? 108 : 114;
  out[picture] = uint8_t(pixel >> 8);
  out[picture + 1] = uint8_t(pixel);
  out.resize(length);
  return out;
}
} // namespace

TEST(MrqCompanion, LengthChoosesTheLayout)
{
  struct SCase
  {
    size_t length;
    bool readsTexts;
  };
  // A picture takes 88 * 124 * 2 = 21,824 bytes. Behind a header of 114 bytes that makes 21,938,
  // the shortest length accepted here, and one byte less is refused whole, texts included.
  const SCase cases[] = {{31787, true}, {31788, true}, {31789, true}, {21938, true}, {21937, false}, {107, false}};
  for (const SCase& c : cases)
  {
    SMenuContentInfo info;
    const std::vector<uint8_t> bytes = Companion(c.length, 0xF800);
    Menu_ReadMrqInfo(info, bytes.data(), bytes.size());
    EXPECT_EQ(info.hasMrqInfo != 0, c.readsTexts) << c.length;
    if (!c.readsTexts)
      continue;
    // Written for the layout the length selects, the texts land in their fields only then.
    EXPECT_EQ(info.developer, u"Dev") << c.length;
    EXPECT_EQ(info.publisher, u"Pub") << c.length;
    EXPECT_EQ(info.releaseYear, u"1999") << c.length;
    // The size is asserted, not just expected, because the pixel read below needs a picture to be
    // there.
    ASSERT_EQ(info.imageWidth, 88);
    ASSERT_EQ(info.imageHeight, 124);
    EXPECT_EQ(info.image[0], 255) << c.length;
  }
  // Layout A needs 21,932 bytes: the same length read as B is too short.
  std::vector<uint8_t> shortA = Companion(kMrqLayoutALength, 0);
  SMenuContentInfo info;
  Menu_ReadMrqInfoA(info, shortA.data(), 21931);
  EXPECT_FALSE(info.hasMrqInfo);
  // The refusal before this left hasMrqInfo at zero, so the same block shows that the one extra
  // byte makes the difference. Layout A needs 108 + 21,824 = 21,932 bytes, and the length passed
  // in counts, not that of the vector.
  Menu_ReadMrqInfoA(info, shortA.data(), 21932);
  EXPECT_TRUE(info.hasMrqInfo);
}

TEST(MrqCompanion, PixelsAreBigEndianRedBlueGreen)
{
  struct SCase
  {
    uint16_t pixel;
    uint8_t rgba[4];
  };
  // The top five bits are red, the next five blue and the low six green. A red of 16 out of 31
  // must widen to 132, about 16 * 255 / 31; a plain shift by three would give 128 and could never
  // reach 255.
  const SCase cases[] = {
    {0xF800, {255, 0, 0, 255}}, {0x003F, {0, 255, 0, 255}}, {0x07C0, {0, 0, 255, 255}},
    {0x8000, {132, 0, 0, 255}}, {0x0000, {0, 0, 0, 255}},   {0xFFFF, {255, 255, 255, 255}},
  };
  for (const SCase& c : cases)
  {
    uint8_t out[4];
    Menu_DecodeMrqPixel(c.pixel, out);
    // The arrays are wrapped in vectors so that their contents are compared and not their
    // addresses.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.rgba, c.rgba + 4)) << c.pixel;
  }
  // Through the reader: the first pixel's bytes are high, then low.
  const std::vector<uint8_t> bytes = Companion(31789, 0x8000);
  // The companion stores 0x80 and then 0x00. Read in the wrong order the pixel would be 0x0080,
  // which has no red at all, so the first byte of the image tells the two orders apart.
  SMenuContentInfo info;
  Menu_ReadMrqInfo(info, bytes.data(), bytes.size());
  EXPECT_EQ(info.image[0], 132);
  EXPECT_EQ(info.image[1], 0);
}

TEST(MrqCompanion, AFullTitleIsReadWholeAndAnImageAlreadyThereWins)
{
  std::vector<uint8_t> bytes = Companion(kMrqLayoutALength, 0xF800);
  // The title field runs from byte 4 to 45. With no terminator in it the reader has to stop at the
  // field's width, or the developer's text would be appended to the title.
  std::memset(bytes.data() + 4, 'T', 42); // no NUL before the developer field
  SMenuContentInfo info;
  // This buffer has room for one RGBA pixel only, so decoding the companion's 88 x 124 picture
  // into it would write past its end.
  info.image = std::make_unique<uint8_t[]>(4);
  info.imageWidth = info.imageHeight = 1;
  info.image[0] = 7;
  Menu_ReadMrqInfo(info, bytes.data(), bytes.size());
  EXPECT_EQ(info.title, std::u16string(42, u'T'));
  EXPECT_EQ(info.developer, u"Dev");
  EXPECT_EQ(info.imageWidth, 1);
  EXPECT_EQ(info.image[0], 7);
}

TEST(ContentInfoPanel, TextShowsIdSizeAndInertTexts)
{
  SMenuContentInfo info;
  info.fileName = u"game***(color=[1,0,0])*.zrc";
  info.contentId = 0x0123456789ABCDEFull;
  info.size = 0xFFFFFFFFu;
  std::u16string text = Menu_FormatContentInfo(info, nullptr);
  // Without a string table the keys themselves appear. The name's "***(" turns into "***[" so that
  // it cannot start markup, the id keeps its leading zero, and 4,294,967,295 bytes are just under
  // 4096 MB and round up to it.
  EXPECT_EQ(text, u"game***[color=[1,0,0])*.zrc\nSTR_HASH (FNV-1a): ***(color=[1.0,1.0,0.0])*0123456789ABCDEF"
                  u"***(color=default)*\nSTR_SIZE: ***(color=[1.0,1.0,0.0])*4096.00 MB***(color=default)*");
  info.hasMrqInfo = 1;
  info.title = u"T";
  info.size = 1024 * 1024 + 1024 * 512;
  text = Menu_FormatContentInfo(info, nullptr);
  EXPECT_NE(text.find(u"\nSTR_TITLE: ***(color=[1.0,1.0,0.0])*T***(color=default)*\nSTR_DEVELOPER: "), std::u16string::npos);
  EXPECT_NE(text.find(u"1.50 MB"), std::u16string::npos);
  // What Ctrl+C copies: no markup, the file's own text unchanged.
  info.hasMrqInfo = 0;
  info.size = 0;
  EXPECT_EQ(Menu_FormatContentInfo(info, nullptr, true),
            u"game***(color=[1,0,0])*.zrc\nSTR_HASH (FNV-1a): 0123456789ABCDEF\nSTR_SIZE: 0.00 MB");
}

namespace
{
// A file of three bytes is reported as 4 GiB, one more than 32 bits can hold, so the size limit
// can be tested without a huge file. Other files report their real size.
bool IdentifyBySize(const char16_t* path, uint64_t* id, uint64_t* size)
{
  *id = 0xABCDull;
  *size = File_GetSize(path) == 3 ? 0x100000000ull : File_GetSize(path);
  return true;
}
bool CompanionOf(std::vector<uint8_t>& out, const char16_t* path)
{
  const std::u16string mrq = File_StripExtension(path) + u".mrq";
  uint64_t size = 0;
  return File_ReadAll(out, size, mrq, 64 * 1024);
}

// A 2 x 1 RGBA PNG, made here: one green pixel and one blue one.
std::vector<uint8_t> TinyPng()
{
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    const uint32_t n = uint32_t(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(uint8_t(n >> shift));
    // The checksum covers the type and the data but not the length, so those two are joined first.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    const uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(uint8_t(crc >> shift));
  };
  chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0, 0});
  // The row is one filter byte followed by two pixels of four bytes, nine in all.
  const uint8_t raw[9] = {0, 0, 255, 0, 255, 0, 0, 255, 255};
  std::vector<uint8_t> packed(64);
  uLongf packedSize = uLongf(packed.size());
  EXPECT_EQ(compress(packed.data(), &packedSize, raw, sizeof raw), Z_OK);
  packed.resize(packedSize);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}
} // namespace

TEST(ContentInfoJob, FillsTheBlockAndAPngPictureWinsOverTheCompanions)
{
  const std::filesystem::path root =
    std::filesystem::temp_directory_path() / ("zorv_info_job_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  // The temporary stream is destroyed at the end of the statement, which closes the file, so its
  // bytes are there before a job reads it.
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         std::streamsize(bytes.size()));
  };
  write("game.zrc", {1, 2, 3});
  write("game.mrq", Companion(31789, 0xF800));
  write("plain.zrc", {1, 2, 3, 4});
  write("plain.mrq", Companion(31789, 0xF800));
  write("game.png", TinyPng());
  SMenuServices services;
  services.identifyContent = IdentifyBySize;
  services.loadMrqCompanion = CompanionOf;
  Menu_SetServices(services);

  SMenuContentInfo info;
  info.path = (root / "game.zrc").u16string();
  Menu_FileInfoJob(info);
  ASSERT_TRUE(info.ready);
  EXPECT_EQ(info.contentId, 0xABCDull);
  // The reported 0x100000000 is held at the largest 32-bit value; cutting off the high bits would
  // show 0.
  EXPECT_EQ(info.size, 0xFFFFFFFFu); // 4 GiB or more
  EXPECT_EQ(info.fileName, u"game.zrc");
  EXPECT_EQ(info.developer, u"Dev");
  ASSERT_EQ(info.imageWidth, 2);
  EXPECT_EQ(info.image[1], 255); // the PNG's green, not the companion's red

  // There is no plain.png, so this block gets its picture from the companion, 88 pixels wide and
  // red.
  SMenuContentInfo plain;
  plain.path = (root / "plain.zrc").u16string();
  Menu_FileInfoJob(plain);
  ASSERT_TRUE(plain.ready);
  EXPECT_EQ(plain.size, 4u);
  ASSERT_EQ(plain.imageWidth, 88);
  EXPECT_EQ(plain.image[0], 255);

  SMenuContentInfo missing;
  missing.path = (root / "none.zrc").u16string();
  Menu_FileInfoJob(missing);
  EXPECT_FALSE(missing.ready);
  // The services were set for more than this block, so they are emptied again before the next
  // test.
  Menu_SetServices({});
  std::filesystem::remove_all(root);
}
