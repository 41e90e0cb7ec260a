// The host service table: every filled entry is reachable, the reserved ones are null, and the
// entries that write into caller buffers stay inside them.
#include "host/plugins/host_api.h"
#include "host/plugins/host_clipboard.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Calls the host service table as a plug-in would, through its function pointers, and checks text,
// paths, frame buffers, images and audio mixing. Entries that return text fill an SHostBuffer;
// TakeText copies the text out and then frees the memory through the buffer's own release pointer,
// so each filled buffer goes to it once. The frame buffers and the hidden-frame flag are shared by
// the whole process, so the test that uses them puts both back before it ends.
std::u16string TakeText(SHostBuffer& b)
{
  // The size is in bytes and includes the terminator: 8 bytes are 4 units, so 3 characters. It
  // must be at least 2.
  std::u16string text(static_cast<const char16_t*>(b.data), b.size / 2 - 1);
  b.release(b.data);
  return text;
}

TEST(HostApi, FilledAndReservedEntries)
{
  const SZorvaneHostApi* api = Host_GetHostApi();
  // Reading the table as an array works only while it holds nothing but pointers, without gaps.
  auto entries = reinterpret_cast<void* const*>(api);
  for (int i = 0; i < kHostApiEntryCount; ++i)
  {
    if (i < kHostApiFilledEntryCount)
      EXPECT_NE(entries[i], nullptr) << "entry " << i;
    else
      EXPECT_EQ(entries[i], nullptr) << "entry " << i;
  }
  EXPECT_EQ(api, Host_GetHostApi());
}

TEST(HostApi, PathPiecesInHostBuffers)
{
  const SZorvaneHostApi* api = Host_GetHostApi();
  SHostBuffer b{};
  api->HostApi_GetPathDir(&b, u"/a/b.png");
  EXPECT_EQ(b.size, 8u);
  EXPECT_EQ(TakeText(b), u"/a/");
  api->HostApi_GetPathDir(&b, u"b.png");
  // A path without a directory still yields a buffer holding just the terminator, and that buffer
  // needs its release too.
  EXPECT_EQ(b.size, 2u);
  EXPECT_EQ(TakeText(b), u"");
  api->HostApi_GetPathFileName(&b, u"/a\\x/b.png");
  EXPECT_EQ(TakeText(b), u"b.png");
  api->HostApi_GetPathNoExt(&b, u"/a/c.tar.gz");
  EXPECT_EQ(TakeText(b), u"/a/c.tar");
  const char16_t* path = u"/a/c.tar.gz";
  EXPECT_EQ(std::u16string(api->HostApi_FindPathExt(path)), u".gz");
}

TEST(HostApi, BufferWritingEntriesStayInsideTheirMaximum)
{
  const SZorvaneHostApi* api = Host_GetHostApi();
  // The eight extra characters are a guard area: a write past the capacity would replace a '#'.
  std::vector<char16_t> buffer(kHostPathCapacity + 8, u'#');
  std::u16string huge(10000, u'r');
  api->HostApi_MakeExePath(buffer.data(), huge.c_str());
  EXPECT_EQ(buffer[kHostPathCapacity - 1], 0);
  EXPECT_EQ(buffer[kHostPathCapacity], u'#');

  std::fill(buffer.begin(), buffer.end(), u'#');
  // With its terminator this leaves room for two more characters, so the component must be cut.
  std::u16string start(kHostPathCapacity - 3, u'p');
  std::copy(start.begin(), start.end(), buffer.begin());
  buffer[start.size()] = 0;
  api->HostApi_AppendPath(buffer.data(), u"component");
  EXPECT_EQ(buffer[kHostPathCapacity - 1], 0);
  EXPECT_EQ(buffer[kHostPathCapacity], u'#');

  char16_t small[16] = u"a\\b\\c";
  // Despite its name, the entry gives forward slashes here.
  EXPECT_EQ(std::u16string(api->HostApi_ToBackslashes(small)), u"a/b/c");
  char16_t normal[16];
  api->HostApi_NormalizePath(normal, u"a/./b/../c");
  EXPECT_EQ(std::u16string(normal), u"a/c");
}

TEST(HostApi, TextConversions)
{
  const SZorvaneHostApi* api = Host_GetHostApi();
  char narrow[16];
  EXPECT_TRUE(api->HostApi_Utf16ToUtf8(narrow, u"\U0001F600"));
  EXPECT_STREQ(narrow, "\xF0\x9F\x98\x80");
  EXPECT_FALSE(api->HostApi_Utf16ToUtf8(narrow, u"\xD800"));
  char16_t wide[16];
  EXPECT_TRUE(api->HostApi_Utf8ToUtf16(wide, "h\xC3\xA9"));
  EXPECT_EQ(std::u16string(wide), u"h\u00E9");
  // C0 80 is an overlong form of the zero character, which strict UTF-8 forbids.
  EXPECT_FALSE(api->HostApi_Utf8ToUtf16(wide, "\xC0\x80"));
}

TEST(HostApi, ClipboardRefusesBrokenText)
{
  EXPECT_FALSE(Host_SetClipboardText(u"half \xD800 pair"));
}

TEST(HostApi, FrameBuffers)
{
  const SZorvaneHostApi* api = Host_GetHostApi();
  auto* first = static_cast<uint8_t*>(api->HostApi_GetFrameBuffer(5, 320, 240, 4, false));
  ASSERT_NE(first, nullptr);
  // The mark shows below that asking again for the same size neither clears nor replaces the
  // buffer.
  first[0] = 42;
  EXPECT_EQ(api->HostApi_GetFrameBuffer(1, 320, 240, 4, false), first); // 5 mod 2 = buffer 1
  EXPECT_EQ(first[0], 42);
  EXPECT_NE(api->HostApi_GetFrameBuffer(5, 320, 240, 4, true), first); // 5 mod 8
  Host_SetHiddenFrame(true);
  EXPECT_NE(api->HostApi_GetFrameBuffer(1, 320, 240, 4, false), first);
  Host_SetHiddenFrame(false);
  // Sizes that overflow 32 bits, or are absurd, are refused.
  EXPECT_EQ(api->HostApi_GetFrameBuffer(0, 65536, 65536, 4, false), nullptr);
  // This product is close to 2^96, so it overflows 64-bit arithmetic as well.
  EXPECT_EQ(api->HostApi_GetFrameBuffer(0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false), nullptr);
  EXPECT_EQ(api->HostApi_GetFrameBuffer(0, 0, 240, 4, false), nullptr);
  // Buffer 1 held 307,200 bytes and now needs 1,228,800, so the old pointer must not be used after
  // this call.
  auto* bigger = static_cast<uint8_t*>(api->HostApi_GetFrameBuffer(1, 640, 480, 4, false));
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(bigger[640 * 480 * 4 - 1], 0); // a new buffer is zero-filled
  Host_FreeFrameBuffers();
}

TEST(HostApi, ImagesAndInertEntries)
{
  const SZorvaneHostApi* api = Host_GetHostApi();
  int32_t w = -1, h = -1;
  EXPECT_EQ(api->HostApi_DecodeImage(&w, &h, "junk", 4), nullptr);
  api->HostApi_FreeImage(nullptr);
  EXPECT_EQ(api->HostApi_GetFixed64(), 64u);
  EXPECT_EQ(api->HostApi_GetDiscImageExtCount(), 3u);
  EXPECT_EQ(std::u16string(api->HostApi_GetDiscImageExt(2)), u".zorvimg");
  EXPECT_EQ(api->HostApi_GetDiscImageExt(3), nullptr);
  EXPECT_FALSE(api->HostApi_IsNetplayActive());
  EXPECT_FALSE(api->HostApi_HasHostAudio());
  // The spatial entries are host audio's own: a record comes with its defaults.
  SAudioSpatialParam* placement = api->HostApi_CreateSpatialParam();
  ASSERT_NE(placement, nullptr);
  api->HostApi_DestroySpatialParam(placement);
  api->HostApi_DestroySpatialParam(nullptr);
  EXPECT_EQ(api->HostApi_GetSpatialTailLength(), 16384u);
  int32_t tail = -1;
  // The tail is written as 0 even when the other pointers are null.
  api->HostApi_SpatializeMono(nullptr, &tail, nullptr, nullptr, 4);
  EXPECT_EQ(tail, 0);
  int16_t silence[4] = {1, 2, 3, 4};
  // The count is in stereo frames: 2 frames cover all four samples.
  api->HostApi_RenderHostAudio(silence, 2, 48000);
  EXPECT_EQ(silence[3], 0);
  int16_t mix[2] = {30000, -30000};
  const int16_t add[2] = {10000, -10000};
  // 30000 + 10000 is 40000, which is held at 32767; plain 16-bit addition would wrap to -25536.
  api->HostApi_MixSaturate16(mix, add, 2);
  EXPECT_EQ(mix[0], 32767);
  EXPECT_EQ(mix[1], -32768);
  EXPECT_EQ(api->HostApi_GetEmuThread(), nullptr);
  double t0 = api->HostApi_GetTimeMS();
  EXPECT_GE(api->HostApi_GetTimeMS(), t0);
}
} // namespace
