/*
 * Sets the stage for the renderer's tests: a fake host table, one window for the whole program,
 * and a device opened afresh for each test. SetUp hands the plug-in the host table, then the
 * window, and only then creates the device; TearDown destroys it and clears the overrides. Log
 * lines the plug-in writes through the host gather in one shared list until a test takes them. The
 * rest are helpers for block decoding, expected colours, pixel comparison, shell commands, and
 * file and shader callbacks.
 */
#include "video_gl/tests/gl_test_support.h"

#include "base/utf.h"
#include "platform/window.h"
#include "tools/cry_table/cry_table.h"
#include "video_gl/gl_caps.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
std::vector<std::string> s_log;

void LogPrintf(int32_t level, const char* format, ...)
{
  // A longer message is cut to 2047 characters. The stored line starts with its level, as in
  // "2:text".
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  s_log.push_back(std::to_string(level) + ":" + line);
}

// Ignores every size and alignment argument, so a test can work out positions from the margins
// alone.
void AlignTopLeft(float* x, float* y, uint32_t, float, float, float, float, float marginX, float marginY)
{
  *x = marginX;
  *y = marginY;
}

SZorvaneHostApi MakeHost()
{
  // Value-initialised, so the slots not set below stay empty.
  SZorvaneHostApi host{};
  host.HostApi_LogPrintf = LogPrintf;
  host.HostApi_DecodeBCTexture = GlTest_DecodeBC;
  host.HostApi_AlignInRect = AlignTopLeft;
  return host;
}

// 5:6:5 colour to 8-bit channels by bit replication.
void Expand565(uint16_t c, int out[3])
{
  // Copying the top bits into the low ones makes the full range reach 255: 31 gives 248 | 7 = 255,
  // and 16 gives 128 | 4 = 132.
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  out[0] = (r << 3) | (r >> 2);
  out[1] = (g << 2) | (g >> 4);
  out[2] = (b << 3) | (b >> 2);
}

void DecodeColourBlock(const uint8_t* block, bool alwaysFourColours, uint8_t texels[16][4])
{
  const uint16_t c0 = static_cast<uint16_t>(block[0] | (block[1] << 8));
  const uint16_t c1 = static_cast<uint16_t>(block[2] | (block[3] << 8));
  int palette[4][4] = {};
  Expand565(c0, palette[0]);
  Expand565(c1, palette[1]);
  // In BC1 the order of the two endpoints picks the mode: c0 > c1 gives four opaque colours,
  // otherwise the third is the midpoint and the fourth transparent black. BC3 colour blocks have
  // four colours in either order.
  const bool four = alwaysFourColours || c0 > c1;
  for (int ch = 0; ch < 3; ++ch)
  {
    // For endpoints 255 and 0, four-colour mode gives 170 and 85; three-colour mode gives 127 and
    // 0.
    palette[2][ch] = four ? (2 * palette[0][ch] + palette[1][ch]) / 3 : (palette[0][ch] + palette[1][ch]) / 2;
    palette[3][ch] = four ? (palette[0][ch] + 2 * palette[1][ch]) / 3 : 0;
  }
  palette[0][3] = palette[1][3] = palette[2][3] = 255;
  palette[3][3] = four ? 255 : 0;
  // Two bits per texel, lowest bits first, row by row from the top left.
  const uint32_t bits = block[4] | (block[5] << 8) | (block[6] << 16) | (static_cast<uint32_t>(block[7]) << 24);
  for (int i = 0; i < 16; ++i)
  {
    const int index = (bits >> (2 * i)) & 3;
    for (int ch = 0; ch < 4; ++ch)
      texels[i][ch] = static_cast<uint8_t>(palette[index][ch]);
  }
}

void DecodeAlphaBlock(const uint8_t* block, uint8_t texels[16][4])
{
  int alpha[8] = {block[0], block[1]};
  // With endpoints 255 and 0 there are six steps between them, the first (6 * 255) / 7 = 218. With
  // 0 and 255 there are four, the first 255 / 5 = 51, and the last two entries are fixed at 0 and
  // 255.
  for (int i = 2; i < 8; ++i)
    alpha[i] = alpha[0] > alpha[1] ? ((8 - i) * alpha[0] + (i - 1) * alpha[1]) / 7
                                   : (i < 6 ? ((6 - i) * alpha[0] + (i - 1) * alpha[1]) / 5 : (i == 6 ? 0 : 255));
  // Sixteen 3-bit indices fill 48 bits and straddle byte borders, so they are joined into one word
  // first.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i)
    bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i)
    texels[i][3] = static_cast<uint8_t>(alpha[(bits >> (3 * i)) & 7]);
}
void* Allocate(size_t bytes)
{
  return std::malloc(bytes);
}

// Fills out with a malloc copy of the data, owned by the receiver, who frees it through release;
// alloc and release must stay a matching pair.
SHostBuffer* Buffer(SHostBuffer* out, const void* data, size_t bytes)
{
  out->alloc = Allocate;
  out->release = std::free;
  out->data = std::malloc(bytes);
  std::memcpy(out->data, data, bytes);
  out->size = static_cast<uint32_t>(bytes);
  return out;
}
} // namespace

SPlatWindow* GlTest_SharedWindow()
{
  // Runs once, on the first call. A failed creation is also kept: later calls return the same
  // null, which SetUp asserts on.
  static SPlatWindow* s_window = []
  {
    SPlatWindowDesc desc;
    desc.utf8Title = "video_gl tests";
    desc.width = kTestWindowW;
    desc.height = kTestWindowH;
    desc.flags = GlTest_WindowFlags();
    std::string error;
    SPlatWindow* window = Plat_CreateWindow(desc, &error);
    EXPECT_NE(window, nullptr) << error;
    return window;
  }();
  return s_window;
}

const SZorvaneHostApi& GlTest_Host()
{
  static const SZorvaneHostApi s_host = MakeHost();
  return s_host;
}

std::vector<std::string> GlTest_TakeLog()
{
  std::vector<std::string> lines;
  lines.swap(s_log);
  return lines;
}

bool GlTest_DecodeBC(uint8_t* out, const void* blocks, int32_t format, uint32_t width, uint32_t height)
{
  if (format != 2 && format != 3)
    return false;
  const uint8_t* src = static_cast<const uint8_t*>(blocks);
  const size_t blockBytes = format == 2 ? 8 : 16;
  // Only whole blocks are decoded, so callers round sizes up to a multiple of 4: a width of 6
  // would yield one block column, 8 yields two.
  for (uint32_t by = 0; by < height / 4; ++by)
  {
    for (uint32_t bx = 0; bx < width / 4; ++bx, src += blockBytes)
    {
      uint8_t texels[16][4];
      // A BC3 block holds 8 bytes of alpha, then 8 of colour. Colour goes first because it also
      // writes an alpha of 255, which the alpha block then replaces.
      DecodeColourBlock(format == 2 ? src : src + 8, format == 3, texels);
      if (format == 3)
        DecodeAlphaBlock(src, texels);
      for (int i = 0; i < 16; ++i)
        std::memcpy(out + ((by * 4 + i / 4) * width + bx * 4 + i % 4) * 4, texels[i], 4);
    }
  }
  return true;
}

SMachineDrawBatch GlTest_BatchQuad(float x0, float y0, float x1, float y1, uint32_t colour)
{
  SMachineDrawBatch b{};
  b.imageIndex = -1;
  b.vertices = {{x0, y0, 0.5f, 0, 0, colour},
                {x1, y0, 0.5f, 1, 0, colour},
                {x1, y1, 0.5f, 1, 1, colour},
                {x0, y1, 0.5f, 0, 1, colour}};
  return b;
}

std::array<int, 4> GlTest_CryToRgba(uint32_t y, uint32_t r, uint32_t c)
{
  // The index needs y below 256 and r and c below 16: y = 128, r = 7, c = 8 reads entry 32888. Red
  // is in the entry's low byte; its top byte is ignored.
  const uint32_t e = kCryToRgba[y * 256 + r * 16 + c];
  return {static_cast<int>(e & 0xFF), static_cast<int>((e >> 8) & 0xFF), static_cast<int>((e >> 16) & 0xFF), 255};
}

std::array<int, 4> GlTest_PixelAt(int32_t x, int32_t y, int32_t framebufferHeight)
{
  const std::vector<uint8_t> p = GlTest_ReadPixels(x, y, 1, 1, framebufferHeight);
  return {p[0], p[1], p[2], p[3]};
}

void GlTest_ExpectNear(const std::array<int, 4>& seen, const std::array<int, 4>& expected, int tolerance,
                       const char* what)
{
  for (int c = 0; c < 4; ++c)
    EXPECT_LE(std::abs(seen[c] - expected[c]), tolerance)
        << what << " channel " << c << ": " << seen[c] << " for " << expected[c];
}

void GlDeviceTest::SetUp()
{
  ASSERT_TRUE(ZorvanePlugin_Init(&m_record, &GlTest_Host()));
  ASSERT_NE(GlTest_SharedWindow(), nullptr);
  m_record.Plugin_SetWindow(GlTest_SharedWindow(), nullptr, nullptr);
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(g_gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Drops the lines logged during start-up, so a test sees only its own.
  GlTest_TakeLog();
}

void GlDeviceTest::TearDown()
{
  m_record.VideoPlugin_DestroyDevice();
  // Reset after the device is gone, so one test's filter or context hooks do not carry over into
  // the next.
  GfxVideo_SetExtensionFilter(nullptr);
  GfxBackend_SetContextOps(nullptr);
}

bool GlDeviceTest::Reopen(bool forceCompat, bool gpuSync)
{
  // Also runs on the first call from SetUp, before this test has created a device. On a failed
  // creation the viewport is left unset.
  m_record.VideoPlugin_DestroyDevice();
  if (!m_record.VideoPlugin_CreateDevice(forceCompat, false, gpuSync))
    return false;
  m_record.VideoPlugin_SetViewport(kTestWindowW, kTestWindowH, false, 0, 0, 1, 1);
  return true;
}

std::string GlTest_RunCommand(const std::string& command, int* status)
{
  std::string out;
  // Only standard output is captured. The status is pclose's raw value, so on Linux an exit code
  // of 1 arrives as 256.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
  {
    *status = -1;
    return out;
  }
  char buffer[256];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

bool GlTest_ReadDiskFile(const char16_t* path, std::string* text)
{
  std::ifstream in(Utf_ToUtf8(path), std::ios::binary);
  if (!in)
    return false;
  std::ostringstream all;
  // An empty file still counts as read: inserting nothing sets the fail bit on this stream, which
  // is not checked, and text becomes empty.
  all << in.rdbuf();
  *text = all.str();
  return true;
}

uint64_t GlTest_DiskFileSize(const char16_t* path)
{
  std::string text;
  // A missing file and an empty one both give 0.
  return GlTest_ReadDiskFile(path, &text) ? text.size() : 0;
}

uint64_t GlTest_DiskReadFile(void* dst, uint64_t max, const char16_t* path)
{
  std::string text;
  if (!GlTest_ReadDiskFile(path, &text))
    return 0;
  // A file longer than max is cut there, and no terminator is added.
  const size_t n = std::min<size_t>(max, text.size());
  std::memcpy(dst, text.data(), n);
  return n;
}

SHostBuffer* GlTest_PassThroughShader(SHostBuffer* out, const char* source, const std::u16string&)
{
  // The size counts the terminating zero: "abc" gives 4 bytes.
  return Buffer(out, source, std::strlen(source) + 1);
}

SHostBuffer* GlTest_PathDir(SHostBuffer* out, const char16_t* path)
{
  std::u16string dir(path);
  // Keeps the last slash: "a/b.txt" becomes "a/". Without a slash, npos + 1 wraps to 0 and the
  // folder is empty.
  dir.erase(dir.find_last_of(u'/') + 1);
  return Buffer(out, dir.c_str(), (dir.size() + 1) * sizeof(char16_t));
}
