// Front-end textures: the cursor from "cursor.png" or the built-in one, release and creation again,
// per-content images and the file-size cap.
#include "frontend_test_fixture.h"

#include "base/utf.h"
#include "host/media/image_codec.h"
#include "host/media/zlib_codec.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
// Gives each test a folder of its own that serves as the program folder, so the images a front end
// finds are exactly those the test wrote.
class FrontEndTextureTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    // The process id and the test name keep the folders of test processes running side by side
    // apart.
    m_dir = fs::temp_directory_path() / ("zorv_fe_tex_" + std::to_string(getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    // The base SetUp points s_folder at a folder that does not exist, so this must follow it. It
    // must also precede Make, because constructing the front end already loads images from there.
    s_folder = Utf_ToUtf16(m_dir.string());
  }
  void TearDown() override
  {
    FrontEndTest::TearDown();
    fs::remove_all(m_dir);
  }
  // A w x h PNG written by ImageMagick-free means: libpng is the decoder under test, so the file
  // comes from a tiny encoder of stored (uncompressed) deflate blocks.
  void WritePng(const fs::path& path, uint32_t w, uint32_t h);
  fs::path m_dir;
};

// CRC-32 computed bit by bit in its reflected form. `0u - (crc & 1u)` is all ones when the low bit
// is set and zero otherwise, so the polynomial is applied without a branch. The result lacks the
// final inversion, which Chunk adds.
uint32_t Crc(const uint8_t* data, size_t n, uint32_t crc = 0xFFFFFFFFu)
{
  for (size_t i = 0; i < n; ++i)
  {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// Writes the most significant byte first, as PNG and the zlib trailer need: 0x01020304 becomes 01
// 02 03 04.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int s = 24; s >= 0; s -= 8)
    out.push_back(uint8_t(v >> s));
}

// The length field counts the data alone, while the checksum covers the four type letters and the
// data. `type` must therefore point at four characters or more. Empty data, as for IEND, gives
// length 0 and a checksum of the type alone.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
  Put32(out, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, Crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

// Builds the raw rows, wraps them in stored deflate blocks inside a zlib stream and puts that into
// one IDAT chunk. Byte x of row y has the value x + y modulo 256, where x counts bytes and not
// texels, so a test can predict a decoded channel.
void FrontEndTextureTest::WritePng(const fs::path& path, uint32_t w, uint32_t h)
{
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y)
  {
    // Each row starts with its filter type; 0 means the bytes follow unfiltered. A row therefore
    // takes 4 * w + 1 bytes, which is 133 for a width of 33.
    raw.push_back(0);
    for (uint32_t x = 0; x < w * 4; ++x)
      raw.push_back(uint8_t(x + y));
  }
  // The two-byte zlib header: deflate with a 32 KiB window. Read as one big-endian number it must
  // be a multiple of 31, and 0x7801 is 31 * 991.
  std::vector<uint8_t> z = {0x78, 0x01};
  // A stored block has a 16-bit length, so it holds at most 65535 bytes. The `pos == 0` test still
  // writes one empty final block when there are no rows.
  for (size_t pos = 0; pos < raw.size() || pos == 0; pos += 65535)
  {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    // Bit 0 marks the last block and the two type bits above it stay 0 for "stored"; the rest of
    // the byte is padding.
    z.push_back(pos + n >= raw.size() ? 1 : 0);
    // The length comes low byte first, followed by its complement. A 33 x 17 image has 17 * 133 =
    // 2261 raw bytes, 0x08D5, and gives D5 08 2A F7.
    z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8)), z.push_back(uint8_t(~n)), z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + std::ptrdiff_t(pos), raw.begin() + std::ptrdiff_t(pos + n));
  }
  // Adler-32 over the uncompressed rows, not over the blocks. The zlib stream ends with it, `b` in
  // the upper half.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw)
    a = (a + c) % 65521, b = (b + a) % 65521;
  Put32(z, (b << 16) | a);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, w), Put32(ihdr, h);
  // Eight bits per channel and colour type 6, which is RGBA, then the standard compression and
  // filter methods and no interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}
} // namespace

TEST_F(FrontEndTextureTest, ACursorFileGivesItsCentreAsTheHotSpot)
{
  WritePng(m_dir / "cursor.png", 33, 17);
  m_fe = Make();
  int32_t hx = -1, hy = -1, w = -1, h = -1;
  ASSERT_NE(FrontEnd_GetCursorTexture(*m_fe, &hx, &hy, &w, &h), nullptr);
  // The centre is rounded down: 33 / 2 gives 16 and 17 / 2 gives 8.
  EXPECT_EQ(hx, 16);
  EXPECT_EQ(hy, 8);
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 17);
  // Comparing the whole list also proves that one texture was created and no more.
  EXPECT_EQ(Calls("VideoPlugin_CreateTexture"), (std::vector<std::string>{"VideoPlugin_CreateTexture type=1 33x17 levels=1 flags=0"}));
  // A second request reports the same texture without making another.
  ClearCalls();
  EXPECT_NE(FrontEnd_GetCursorTexture(*m_fe, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(Calls("VideoPlugin_CreateTexture").empty());
}

TEST_F(FrontEndTextureTest, ACursorFileThatIsNotAPngGivesTheBuiltInCursor)
{
  std::ofstream(m_dir / "cursor.png") << "not a png";
  m_fe = Make();
  int32_t hx = -1, hy = -1, w = -1, h = -1;
  ASSERT_NE(FrontEnd_GetCursorTexture(*m_fe, &hx, &hy, &w, &h), nullptr);
  // The built-in cursor has its hot spot in the corner, unlike a cursor from a file, which uses
  // its centre.
  EXPECT_EQ(hx, 0);
  EXPECT_EQ(hy, 0);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  // Six levels take 32 texels down to 1: 32, 16, 8, 4, 2, 1.
  EXPECT_EQ(Calls("VideoPlugin_CreateTexture"), (std::vector<std::string>{"VideoPlugin_CreateTexture type=1 32x32 levels=6 flags=32"}));
}

TEST_F(FrontEndTextureTest, ReleaseAndCreateBringBackTheImagesAndTheCursorComesOnRequest)
{
  WritePng(m_dir / "bg_common.png", 8, 8);
  WritePng(m_dir / "pad_wheel.png", 4, 4);
  WritePng(m_dir / "game_bg.png", 2, 2);
  m_fe = Make();
  EXPECT_NE(m_fe->m_commonBgTexture, nullptr);
  EXPECT_NE(m_fe->m_padWheelTexture, nullptr);
  // The image names derive from the content path, so game.bin leads to game_bg.png beside it. The
  // content file itself is never created here. No pad image exists for it, so that texture and its
  // path stay empty.
  FrontEnd_LoadContentImages(*m_fe, Utf_ToUtf16((m_dir / "game.bin").string()).c_str());
  EXPECT_NE(m_fe->m_contentBgTexture, nullptr);
  EXPECT_EQ(m_fe->m_contentPadTexture, nullptr);
  EXPECT_TRUE(m_fe->m_contentPadPath.empty());
  FrontEnd_GetCursorTexture(*m_fe, nullptr, nullptr, nullptr, nullptr);
  // Common background, pad wheel, content background and the cursor just requested.
  EXPECT_EQ(m_control->GetLiveTextureCount(), 4);
  FrontEnd_ReleaseTextures(*m_fe);
  EXPECT_EQ(m_control->GetLiveTextureCount(), 0);
  EXPECT_EQ(m_fe->m_cursorWidth, 0);
  FrontEnd_CreateTextures(*m_fe);
  // The three images return from their remembered paths. The cursor is missing from the count
  // because it is made again on request.
  EXPECT_EQ(m_control->GetLiveTextureCount(), 3);
  EXPECT_EQ(m_fe->m_cursorTexture, nullptr);
  // Content without images releases the old ones.
  FrontEnd_LoadContentImages(*m_fe, Utf_ToUtf16((m_dir / "other.bin").string()).c_str());
  // No image belongs to other.bin, so the background of game.bin goes and the two common images
  // remain.
  EXPECT_EQ(m_control->GetLiveTextureCount(), 2);
  EXPECT_TRUE(m_fe->m_contentBgPath.empty());
}

TEST_F(FrontEndTextureTest, WithoutAVideoDeviceNothingIsMadeAndNothingLeaks)
{
  WritePng(m_dir / "bg_common.png", 8, 8);
  // The device must be gone before Make, because the constructor would otherwise already create
  // the background texture.
  s_openVideo = nullptr;
  m_fe = Make();
  EXPECT_EQ(m_fe->m_commonBgTexture, nullptr);
  EXPECT_EQ(FrontEnd_GetCursorTexture(*m_fe, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(FrontEndTextureTest, AnImageFileAbove32MiBIsNotRead)
{
  WritePng(m_dir / "bg_common.png", 8, 8);
  // Growing the file appends zeros after a complete PNG, so the picture itself is still intact and
  // the one byte above the limit is what gets it refused.
  fs::resize_file(m_dir / "bg_common.png", (uint64_t(32) << 20) + 1);
  m_fe = Make();
  EXPECT_EQ(m_fe->m_commonBgTexture, nullptr);
}

namespace
{
// Keeps what the last background draw received, and counts the draws so that a missing draw can be
// told from a repeated one.
struct SQuadSpy
{
  const SGfxTextureHandle* texture = nullptr;
  float colour[4] = {};
  float w = 0.0f, h = 0.0f;
  int calls = 0;
};
SQuadSpy s_quad;
} // namespace

TEST_F(FrontEndTextureTest, TheBackgroundImageDarkensToHalfWithTheMenuAndBack)
{
  WritePng(m_dir / "bg_common.png", 8, 8);
  // The slot is replaced in the fixture's copy of the record, so the plug-in's own table stays
  // untouched.
  m_video.VideoPlugin_DrawQuad = [](const SGfxTextureHandle* texture, const float* colour, const float*, float, float,
                                    float w, float h) {
    s_quad.texture = texture;
    std::copy(colour, colour + 4, s_quad.colour);
    s_quad.w = w, s_quad.h = h;
    ++s_quad.calls;
  };
  s_quad = {};
  m_fe = Make();
  // Brightness runs between 1.0 without the menu and 0.5 with it open, and 0.75 is the midpoint
  // either way. Once closing has begun closeTime decides: menuTime is 900 in both closing rows,
  // yet the result is 0.75 at 150 and 1.0 by 400.
  struct Row
  {
    const char* name;
    uint32_t flags;
    double menuTime, closeTime;
    float brightness;
  } rows[] = {
      {"menu hidden", 0, 0.0, 0.0, 1.0f},
      {"half way in", kUIFlag_MenuShown, 150.0, 0.0, 0.75f},
      {"open", kUIFlag_MenuShown, 900.0, 0.0, 0.5f},
      {"half way out", kUIFlag_MenuShown | kUIFlag_MenuClosing, 900.0, 150.0, 0.75f},
      {"closed", kUIFlag_MenuShown | kUIFlag_MenuClosing, 900.0, 400.0, 1.0f},
  };
  for (const Row& row : rows)
  {
    m_fe->m_flags = row.flags;
    m_fe->m_menuTime = row.menuTime;
    m_fe->m_closeTime = row.closeTime;
    FrontEnd_DimGameImage(*m_fe, &m_video);
    EXPECT_EQ(s_quad.texture, m_fe->m_commonBgTexture) << row.name;
    EXPECT_FLOAT_EQ(s_quad.colour[0], row.brightness) << row.name;
    EXPECT_FLOAT_EQ(s_quad.colour[2], row.brightness) << row.name;
    EXPECT_EQ(s_quad.colour[3], 1.0f) << row.name;
  }
  // The content's own image takes the common one's place.
  WritePng(m_dir / "game_bg.png", 2, 2);
  FrontEnd_LoadContentImages(*m_fe, Utf_ToUtf16((m_dir / "game.bin").string()).c_str());
  ASSERT_NE(m_fe->m_contentBgTexture, nullptr);
  FrontEnd_DimGameImage(*m_fe, &m_video);
  EXPECT_EQ(s_quad.texture, m_fe->m_contentBgTexture);
  EXPECT_GT(s_quad.w, 0.0f);
  // Without any image nothing is drawn.
  FrontEnd_ReleaseTextures(*m_fe);
  // The count is taken after the release, so a further draw would raise it.
  const int calls = s_quad.calls;
  FrontEnd_DimGameImage(*m_fe, &m_video);
  EXPECT_EQ(s_quad.calls, calls);
}

namespace
{
// A built-in overlay image: a ZorvTex header and 2 x 2 texels, packed by zlib at test start.
std::vector<uint8_t> BuiltInImage()
{
  // 32 header bytes and 2 * 2 texels of 4 bytes, 48 in all. Every texel byte is 0x5A until the
  // header is copied over the front.
  std::vector<uint8_t> image(32 + 16, 0x5A);
  const uint32_t header[8] = {0x80087175, 1, 2, 2, 2, 1, 16, 0};
  std::memcpy(image.data(), header, sizeof(header));
  return image;
}

std::vector<uint8_t> s_packed;
uint64_t s_packedSize = 0; // may be set shorter than the stream to cut it

// The unpacked size is always the full 48 bytes, even when s_packedSize is cut, so a cut stream
// cannot deliver what was promised and the loader has to notice.
const uint8_t* PackedBuiltIn(uint64_t* unpacked, uint64_t* packed)
{
  *unpacked = BuiltInImage().size();
  *packed = s_packedSize;
  return s_packed.data();
}
} // namespace

TEST_F(FrontEndTextureTest, OverlayImagesComeFromTheProgramFolderElseTheBuiltInOnes)
{
  const std::vector<uint8_t> builtIn = BuiltInImage();
  s_packed.resize(256);
  const int64_t n = Zlib_Deflate(s_packed.data(), builtIn.data(), builtIn.size(), 9, kZlibWindowBits, s_packed.size());
  ASSERT_GT(n, 0);
  // The 256 bytes were only working room. Trimmed to the real length, s_packed.size() is the
  // stream's size and half of it is a true cut.
  s_packed.resize(size_t(n));
  m_fe = Make();
  // Index 0 reads touchui_dpad.png and index 2 touchui_facebtn.png, while index 1 finds no file.
  // The braces below close the second file, so its text is on disk before anything loads it.
  WritePng(m_dir / "touchui_dpad.png", 3, 2);
  { std::ofstream(m_dir / "touchui_facebtn.png") << "not a picture"; }
  struct SCase
  {
    const char* name;
    int32_t index;
    bool fallback;
    bool cut; // the packed stream ends early
    bool ok;
    uint32_t width; // 3: the file's image, 2: the built-in one
  };
  // The file is 3 texels wide and the built-in image 2, so the width alone tells which source was
  // used. Index 6 shows that an index without a file name can still use the fallback.
  const SCase cases[] = {
      {"a file replaces the built-in image", 0, true, false, true, 3},
      {"a file without a fallback", 0, false, false, true, 3},
      {"no file: the built-in image", 1, true, false, true, 2},
      {"a file that is no PNG: the built-in image", 2, true, false, true, 2},
      {"no file and no fallback", 1, false, false, false, 0},
      {"a damaged built-in image", 1, true, true, false, 0},
      {"an index without a name", 6, true, false, true, 2},
      {"a negative index", -1, false, false, false, 0},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    s_packedSize = c.cut ? s_packed.size() / 2 : s_packed.size();
    // The vector starts with a recognisable content, so a failed load must either leave it alone
    // or empty it.
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(UI_LoadZorvTex(*m_fe, c.index, out, c.fallback ? PackedBuiltIn : nullptr), c.ok);
    if (!c.ok)
    {
      EXPECT_TRUE(out.empty() || out == std::vector<uint8_t>({1, 2, 3})) << "nothing half-made is handed out";
      continue;
    }
    SZorvTexHeader header{};
    ASSERT_TRUE(ZorvTex_ReadHeader(out.data(), out.size(), header));
    EXPECT_EQ(header.format, 2u);
    EXPECT_EQ(header.mipCount, 1u);
    EXPECT_EQ(header.width, c.width);
    if (c.width == 2)
    {
      EXPECT_EQ(out, builtIn);
    }
    else
    {
      EXPECT_EQ(header.height, 2u);
      EXPECT_EQ(out.size(), 32u + 3 * 2 * 4);
      // Row 1 starts at 32 + 4 * 3 = 44, and green is the second byte in both RGBA and BGRA order,
      // so the check does not depend on which of the two is stored.
      EXPECT_EQ(out[32 + 4 * 3 + 1], uint8_t(1 + 1)) << "row 1, first texel's green: x + y of the written rows";
    }
  }
}

TEST_F(FrontEndTextureTest, APngTextureNeedsAFileThatDecodes)
{
  m_fe = Make();
  WritePng(m_dir / "a.png", 5, 4);
  { std::ofstream(m_dir / "b.png") << "not a picture"; }
  uint32_t w = 0, h = 0;
  SGfxTextureHandle* texture = UI_LoadPngTexture(Utf_ToUtf16((m_dir / "a.png").string()).c_str(), &w, &h);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 4u);
  // This texture belongs to the caller and not to the front end, so the test destroys it.
  // Otherwise TearDown would count it as left behind.
  m_video.VideoPlugin_DestroyTexture(texture);
  EXPECT_EQ(UI_LoadPngTexture(Utf_ToUtf16((m_dir / "b.png").string()).c_str(), nullptr, nullptr), nullptr);
  EXPECT_EQ(UI_LoadPngTexture(Utf_ToUtf16((m_dir / "c.png").string()).c_str(), nullptr, nullptr), nullptr);
  EXPECT_EQ(UI_LoadPngTexture(nullptr, nullptr, nullptr), nullptr);
}
