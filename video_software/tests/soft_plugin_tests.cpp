// The plug-in as the host sees it (exports, record, small slots), the surface, frame upload,
// frame drawing with its clear rules, and present.
#include "platform/library.h"
#include "platform/test_support.h"
#include "platform/window.h"
#include "video_software/tests/soft_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
// Loads the built plug-in and checks its exports and record, then drives the linked-in plug-in
// through the slots that ZorvanePlugin_Init fills. Results are read back through slot answers, the
// log, the window's last presented frame and the global g_soft, which holds the back buffer, the
// frame store and the pending-clear flag. The plain tests put g_soft back to its defaults at their
// end, because it is shared by the whole process. The fixture tests follow one order: open a
// surface, upload, BeginFrame to arm the clear, then DrawFrame or BeginUIPass to use it up.
bool SlotSet(const SZorvanePluginRecord& record, size_t slot)
{
  void* value = nullptr;
  // Treats the record as an array of pointer-sized slots, so with 8-byte pointers slot 41 is read
  // from byte 328. Copying the bytes avoids reading a function pointer through an unrelated
  // pointer type.
  std::memcpy(&value, reinterpret_cast<const char*>(&record) + slot * sizeof(void*), sizeof(void*));
  return value != nullptr;
}

TEST(SoftPluginLibrary, RecordHasEveryVideoSlotAndExportsOnlyTheEntryPoints)
{
  std::string error;
  SPlatModule* library = Plat_LoadLibrary(ZORV_VIDEO_SOFTWARE_PLUGIN_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  auto version =
      reinterpret_cast<ZorvanePluginGetAPIVersionFn>(Plat_GetProcAddress(library, kZorvanePluginGetApiVersionName));
  auto init = reinterpret_cast<ZorvanePluginInitFn>(Plat_GetProcAddress(library, kZorvanePluginInitName));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(version(), 66671);
  EXPECT_EQ(Plat_GetProcAddress(library, "g_soft"), nullptr);
  EXPECT_EQ(Plat_GetProcAddress(library, "SoftBlit"), nullptr);
  // A record the host did not zero: what the plug-in does not offer is cleared, and slots that
  // do nothing are still filled so the host's fallbacks never apply.
  SZorvanePluginRecord record;
  std::memset(&record, 0xAB, sizeof(record));
  ASSERT_TRUE(init(&record, &SoftTest_Host()));
  // A slot that init leaves alone still holds 0xAB bytes and reads as set, so slot 42, for
  // example, passes only if init wrote null there.
  for (size_t slot = 0; slot < kPluginRecordSlotCount; ++slot)
    EXPECT_EQ(SlotSet(record, slot), slot <= 41 || slot == 100 || slot == 101) << "slot " << slot;
  EXPECT_EQ(record.Plugin_GetType(), 0x81u);
  EXPECT_EQ(record.VideoPlugin_GetRendererKind(), 4);
  EXPECT_STREQ(record.Plugin_GetDescription(), "Stock software video component.");
  EXPECT_NE(record.Plugin_GetAuthor(), nullptr);
  // The record's functions and the strings they return live in the library, so it must stay loaded
  // until the last check on them.
  Plat_FreeLibrary(library);
}

TEST(SoftPluginSlots, UnsupportedSlotsAnswerFalseOrNothing)
{
  SZorvanePluginRecord r{};
  ASSERT_TRUE(ZorvanePlugin_Init(&r, &SoftTest_Host()));
  // Empties the log, so the exact comparison below also proves that the other refused calls log
  // nothing.
  SoftTest_TakeLog();
  EXPECT_FALSE(r.VideoPlugin_DrawEffectQuad(nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 1));
  EXPECT_FALSE(r.VideoPlugin_DrawRing(nullptr, nullptr, nullptr, 0, 0, 1, 1, 1, 1));
  EXPECT_FALSE(r.VideoPlugin_SupportsShaders());
  EXPECT_FALSE(r.VideoPlugin_SupportsRenderTargets());
  SGfxTextureHandle* target = nullptr;
  EXPECT_FALSE(r.VideoPlugin_CreateRenderTarget(&target, 0, 16, 16));
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(r.VideoPlugin_GetTextureId(nullptr), 0u);
  EXPECT_FALSE(r.VideoPlugin_LoadEffect(nullptr, false));
  EXPECT_EQ(SoftTest_TakeLog(), std::vector<std::string>{"1:Software renderer doesn't support effects.\n"});
  // Without a window there is no device.
  EXPECT_FALSE(r.VideoPlugin_CreateDevice(false, false, false));
  g_soft = SSoftRenderer{};
}

TEST(SoftPluginSlots, BeforeAnyDeviceTheSurfaceIs640By480AndDrawingDoesNothing)
{
  SZorvanePluginRecord r{};
  ASSERT_TRUE(ZorvanePlugin_Init(&r, &SoftTest_Host()));
  float w = 0, h = 0;
  r.VideoPlugin_GetBackbufferSize(&w, &h);
  EXPECT_EQ(w, 640.0f);
  EXPECT_EQ(h, 480.0f);
  // Every slot that reads or writes the back buffer is called with no back buffer: none may touch
  // memory (the sanitizer build fails on any such access) or keep anything.
  const uint8_t frame[16] = {};
  r.VideoPlugin_UploadFrame(frame, 2, 2, 0, 0);
  const float rect[4] = {0, 0, 640, 480};
  r.VideoPlugin_BeginFrame(0, 1, 1, 1);
  r.VideoPlugin_DrawFrame(rect, 0);
  r.VideoPlugin_BeginUIPass(nullptr, 0, 1);
  r.VideoPlugin_DrawQuad(nullptr, nullptr, nullptr, 0, 0, 10, 10);
  const float line[2][3] = {{0, 0, 0}, {10, 10, 0}};
  r.VideoPlugin_DrawPolyline(line, 2, nullptr, nullptr, 2, 0, 0, 0);
  const uint16_t idx[3] = {0, 1, 2};
  const float pos[9] = {0, 0, 0, 10, 0, 0, 0, 10, 0};
  r.VideoPlugin_DrawTriangles(nullptr, 1, idx, 3, pos, nullptr, nullptr);
  r.VideoPlugin_EndUIPass();
  r.VideoPlugin_Present();
  // Starting values that no correct answer has: the zeros expected below show that the call wrote
  // all three, and that the earlier upload without a device was not kept.
  int32_t fw = -1, fh = -1;
  uint8_t present = 9;
  r.VideoPlugin_GetFrameInfo(&fw, &fh, &present);
  EXPECT_EQ(fw, 0);
  EXPECT_EQ(fh, 0);
  EXPECT_EQ(present, 0);
  EXPECT_TRUE(g_soft.backBuffer.empty());
  g_soft = SSoftRenderer{};
}

using SoftSurface = SoftDeviceTest;

TEST_F(SoftSurface, ViewportRecreatesOrKeepsTheSurface)
{
  // A non-zero fill, so the zero pixel checked after the resize can only come from a fresh or
  // cleared surface.
  FillBackBuffer(0x12345678u);
  m_record.VideoPlugin_SetViewport(320, 200, false, 0, 0, 1, 1);
  float w = 0, h = 0;
  m_record.VideoPlugin_GetBackbufferSize(&w, &h);
  EXPECT_EQ(w, 320.0f);
  EXPECT_EQ(h, 200.0f);
  ASSERT_EQ(g_soft.backBuffer.size(), size_t{320 * 200 * 4});
  EXPECT_EQ(Pixel(0, 0), 0u);
  EXPECT_TRUE(g_soft.clearPending);
  struct Case
  {
    std::string_view name;
    int32_t w, h;
  };
  static constexpr Case kRefused[] = {
      {"zero width", 0, 100}, {"negative height", 100, -5}, {"huge", 100000, 100}, {"huge height", 100, 16385}};
  // A refused size must leave both the reported size and the buffer at 320 x 200; changing one
  // without the other would let later drawing index outside the buffer.
  for (const Case& c : kRefused)
  {
    SCOPED_TRACE(c.name);
    m_record.VideoPlugin_SetViewport(c.w, c.h, false, 0, 0, 1, 1);
    m_record.VideoPlugin_GetBackbufferSize(&w, &h);
    EXPECT_EQ(w, 320.0f);
    EXPECT_EQ(h, 200.0f);
    EXPECT_EQ(g_soft.backBuffer.size(), size_t{320 * 200 * 4});
  }
  // Logged once, not once per refused call.
  EXPECT_EQ(SoftTest_TakeLog().size(), 1u);
}

TEST_F(SoftSurface, UIScaleAndSizesFollowTheSurface)
{
  // Twice 640 x 480, so the UI scale is 2 and the UI size is 1280 / 2 = 640 by 960 / 2 = 480.
  // Centring offsets are in UI units: (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120.
  Open(1280, 960);
  m_record.VideoPlugin_BeginFrame(0, 1, 1, 1.0f);
  float x = 0, y = 0;
  m_record.VideoPlugin_GetUIScale(&x, &y);
  EXPECT_EQ(x, 2.0f);
  EXPECT_EQ(y, 2.0f);
  m_record.VideoPlugin_GetUISize(&x, &y);
  EXPECT_EQ(x, 640.0f);
  EXPECT_EQ(y, 480.0f);
  m_record.VideoPlugin_GetCenteringOffset(&x, &y, 320, 240);
  EXPECT_EQ(x, 160.0f);
  EXPECT_EQ(y, 120.0f);
  // A scale of 0: the size divides by 1 instead, the offset by nothing.
  m_record.VideoPlugin_BeginFrame(0, 1, 1, 0.0f);
  m_record.VideoPlugin_GetUISize(&x, &y);
  EXPECT_EQ(x, 1280.0f);
  m_record.VideoPlugin_GetCenteringOffset(&x, &y, 320, 240);
  EXPECT_EQ(x, 0.0f);
}

TEST_F(SoftSurface, FrameStoreGrowsKeepsItsCapacityAndRefusesAbsurdSizes)
{
  const STexels big(8, 4), small(2, 2);
  m_record.VideoPlugin_UploadFrame(big.bytes.data(), 8, 4, 0, 0);
  EXPECT_EQ(g_soft.frame.size(), size_t{8 * 4 * 4});
  // Needs only 16 of the 128 bytes already held, so the store's size says nothing about the
  // current frame; its dimensions must come from GetFrameInfo.
  m_record.VideoPlugin_UploadFrame(small.bytes.data(), 2, 2, 0, 0);
  EXPECT_EQ(g_soft.frame.size(), size_t{8 * 4 * 4}) << "the store never shrinks";
  int32_t w = 0, h = 0;
  uint8_t present = 0;
  m_record.VideoPlugin_GetFrameInfo(&w, &h, &present);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(0, std::memcmp(g_soft.frame.data(), small.bytes.data(), small.bytes.size()));
  // 65536 x 65536 x 4 does not fit 32 bits; it must be refused, not wrap to a small copy.
  m_record.VideoPlugin_UploadFrame(small.bytes.data(), 65536, 65536, 0, 0);
  // 100,000,000 bytes does fit 32 bits, so this one has to be refused for its size alone.
  // Accepting it would read far past the 16 source bytes.
  m_record.VideoPlugin_UploadFrame(small.bytes.data(), 5000, 5000, 0, 0);
  m_record.VideoPlugin_GetFrameInfo(&w, &h, &present);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // One line for each refused upload, unlike the viewport, which logs its refusals once.
  EXPECT_EQ(SoftTest_TakeLog().size(), 2u);
}

class SoftDrawFrame : public SoftDeviceTest
{
protected:
  void SetUp() override { Open(8, 6); }
  void Upload()
  {
    // Texel (x, y) carries x and y in its first two channels, so an expected Bgra(1, 1, 7, 255)
    // identifies texel (1, 1).
    m_frame = STexels(4, 2);
    m_record.VideoPlugin_UploadFrame(m_frame.bytes.data(), 4, 2, 0, 0);
  }
  STexels m_frame{1, 1};
};

TEST_F(SoftDrawFrame, ClearsMarginsOrEverythingAndCopiesTheFrame)
{
  constexpr uint32_t kOld = 0x55555555u;
  struct Case
  {
    std::string_view name;
    // Left, top, width and height in screen pixels. The origin {1.6, 0.4} rounds to (2, 0), which
    // puts texel (1, 1) on pixel (3, 1); {2, 1, 4, 4} doubles the rows, so the same texel starts
    // at (3, 3).
    float rect[4];
    uint32_t marginX, marginY; ///< a pixel the frame does not cover
    bool cleared;              ///< whether that pixel is cleared
    uint32_t frameX, frameY;   ///< screen pixel of frame texel (1, 1)
  };
  static constexpr Case kCases[] = {
      // Inside: only what the rectangle leaves is cleared. (2, 1) to (6, 5), frame scaled 1 x 2.
      {"inside, above", {2, 1, 4, 4}, 3, 0, true, 3, 3},
      {"inside, left", {2, 1, 4, 4}, 1, 2, true, 3, 3},
      {"inside, right", {2, 1, 4, 4}, 6, 4, true, 3, 3},
      {"inside, below", {2, 1, 4, 4}, 0, 5, true, 3, 3},
      // Past the right edge although it would fit: everything is cleared, the copy is clipped.
      {"past right", {6, 0, 4, 2}, 0, 5, true, 7, 1},
      {"rounded origin", {1.6f, 0.4f, 4, 2}, 0, 5, true, 3, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Upload();
    FillBackBuffer(kOld);
    // Arms the clear again. The previous case's DrawFrame used it up, and without this the margin
    // pixel would keep kOld.
    m_record.VideoPlugin_BeginFrame(0, 1, 1, 1);
    m_record.VideoPlugin_DrawFrame(c.rect, 0);
    EXPECT_EQ(Pixel(c.marginX, c.marginY), c.cleared ? 0u : kOld);
    EXPECT_EQ(Pixel(c.frameX, c.frameY), Bgra(1, 1, 7, 255));
    EXPECT_FALSE(g_soft.clearPending);
  }
}

TEST_F(SoftDrawFrame, TheClearHappensOncePerFrame)
{
  Upload();
  const float rect[4] = {2, 1, 4, 4};
  m_record.VideoPlugin_BeginFrame(0, 1, 1, 1);
  m_record.VideoPlugin_DrawFrame(rect, 0);
  // Pixel (0, 0) lies outside the rectangle, so it keeps this colour only if neither the second
  // DrawFrame nor the UI pass clears again.
  FillBackBuffer(0x55555555u);
  m_record.VideoPlugin_DrawFrame(rect, 0);
  m_record.VideoPlugin_BeginUIPass(nullptr, 0, 1);
  EXPECT_EQ(Pixel(0, 0), 0x55555555u);
}

TEST_F(SoftDrawFrame, WithoutAFrameNothingIsDrawnAndTheUIPassClears)
{
  FillBackBuffer(0x55555555u);
  const float rect[4] = {0, 0, 8, 6};
  m_record.VideoPlugin_BeginFrame(0, 1, 1, 1);
  // With no frame to draw, the clear must stay pending rather than be used up, or the UI pass
  // would draw over the previous picture.
  m_record.VideoPlugin_DrawFrame(rect, 0);
  EXPECT_EQ(Pixel(3, 3), 0x55555555u);
  EXPECT_TRUE(g_soft.clearPending);
  m_record.VideoPlugin_BeginUIPass(nullptr, 0, 1);
  EXPECT_EQ(Pixel(3, 3), 0u);
  EXPECT_FALSE(g_soft.clearPending);
}

TEST_F(SoftDrawFrame, NonFiniteOrHugeRectanglesAreHeld)
{
  Upload();
  const float nan = std::nanf("");
  // Converting NaN or a float beyond the integer range to an integer is undefined in C++, so these
  // values have to be bounded before they become pixel positions. No pixel is compared here.
  const float rects[][4] = {{nan, 0, 4, 2}, {0, 0, nan, 2}, {-1e30f, 0, 1e30f, 2}, {0, 0, 1e30f, 1e30f}};
  for (const auto& rect : rects)
  {
    m_record.VideoPlugin_BeginFrame(0, 1, 1, 1);
    m_record.VideoPlugin_DrawFrame(rect, 0);
  }
  SUCCEED() << "the sanitizer build checks that no access left the buffers";
}

TEST_F(SoftDrawFrame, PresentShowsTheBackBufferUprightInRgba)
{
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 8; ++x)
    {
      const uint32_t v = Bgra(x * 30, y * 40, 200, 255);
      // The back buffer is stored bottom row first: screen pixel (0, 0) starts at byte (5 * 8 + 0)
      // * 4 = 160. Red varies with x and green with y, so a flipped, shifted or channel-swapped
      // result cannot match.
      std::memcpy(&g_soft.backBuffer[((5 - y) * 8 + x) * 4], &v, 4);
    }
  m_record.VideoPlugin_Present();
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(Plat_GetLastPresentedFrame(m_window, &rgba, &w, &h));
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 6);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 8; ++x)
    {
      const uint8_t* p = &rgba[(y * 8 + x) * 4];
      EXPECT_EQ(p[0], x * 30);
      EXPECT_EQ(p[1], y * 40);
      EXPECT_EQ(p[2], 200);
    }
}
} // namespace
