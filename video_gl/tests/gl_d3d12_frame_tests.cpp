// The Direct3D 12 build through its plug-in record on the layer (lavapipe): frames and the shipped
// screen effects, read from the presented window picture.
#include "video_gl/tests/gl_test_support.h"

#include "base/log.h"
#include "base/utf.h"
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_records.h"
#include "video_gl/gl_caps.h"
#include "host/effects/screen_fx.h"
#include "platform/message.h"
#include "platform/test_support.h"
#include "platform/window.h"
#include "video_gl/gl_host.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int kW = 320;
constexpr int kH = 240;
constexpr uint32_t kFrameW = 64;
constexpr uint32_t kFrameH = 48;

uint64_t DiskFileSize(const char16_t* path)
{
  std::string text;
  return GlTest_ReadDiskFile(path, &text) ? text.size() : 0;
}

uint64_t DiskReadFile(void* dst, uint64_t max, const char16_t* path)
{
  std::string text;
  if (!GlTest_ReadDiskFile(path, &text))
    return 0;
  const size_t n = std::min<size_t>(max, text.size());
  std::memcpy(dst, text.data(), n);
  return n;
}

SZorvaneHostApi MakeHost()
{
  SZorvaneHostApi host = GlTest_Host();
  host.HostApi_GetFileSize = DiskFileSize;
  host.HostApi_ReadFile = DiskReadFile;
  return host;
}

const SZorvaneHostApi s_host = MakeHost();

// The host side's log (the effect loader's), kept for the failure messages.
std::string s_hostLog;
bool LogOn()
{
  return true;
}
void LogWrite(int32_t, const char* text)
{
  s_hostLog += text;
}
const SLogSink kSink = {LogOn, LogOn, LogWrite};

// A frame whose pixels differ from row to row and column to column, opaque.
std::vector<uint8_t> Pattern()
{
  std::vector<uint8_t> rgba(static_cast<size_t>(kFrameW) * kFrameH * 4);
  for (uint32_t y = 0; y < kFrameH; ++y)
    for (uint32_t x = 0; x < kFrameW; ++x)
    {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * kFrameW + x) * 4];
      p[0] = static_cast<uint8_t>(40 + y * 4);
      p[1] = static_cast<uint8_t>(40 + x * 3);
      p[2] = static_cast<uint8_t>((x * 37 + y * 11) % 200 + 40);
      p[3] = 255;
    }
  return rgba;
}

class GlD3D12Frame : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SPlatWindowDesc desc;
    desc.utf8Title = "d3d12 renderer";
    desc.width = kW;
    desc.height = kH;
    m_window = Plat_CreateWindow(desc, nullptr);
    ASSERT_NE(m_window, nullptr);
    Plat_PumpMessages();
    ASSERT_TRUE(ZorvanePlugin_Init(&m_record, &s_host));
    GfxHost_SetApi(&s_host);
    m_record.Plugin_SetWindow(m_window, nullptr, nullptr);
    ASSERT_TRUE(m_record.VideoPlugin_CreateDevice(false, false, false));
    m_record.VideoPlugin_SetViewport(kW, kH, false, 0, 0, 1, 1);
    ScreenFX_BuildVocabulary(m_fx.vocabulary);
    GlTest_TakeLog();
    s_hostLog.clear();
    Log_SetSink(&kSink);
  }

  void TearDown() override
  {
    ScreenFX_Unload(m_fx, &m_record);
    m_record.VideoPlugin_DestroyDevice();
    GfxVideo_SetExtensionFilter(nullptr);
    Plat_DestroyWindow(m_window);
    Log_SetSink(nullptr);
  }

  // Draws the frame at the viewport's top left, 1:1, presents, and gives back the window's pixels
  // (kW x kH, top row first; empty when the window could not be read).
  std::vector<uint8_t> ShowWindow(const std::vector<uint8_t>& frame)
  {
    m_record.VideoPlugin_UploadFrame(frame.data(), kFrameW, kFrameH, 0, kUploadFrameNearest);
    m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const float rect[4] = {0, 0, static_cast<float>(kFrameW), static_cast<float>(kFrameH)};
    m_record.VideoPlugin_DrawFrame(rect, 0);
    m_record.VideoPlugin_Present();
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(Plat_GetLastPresentedFrame(m_window, &rgba, &w, &h));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    if (rgba.size() < static_cast<size_t>(kW) * kH * 4)
      rgba.clear();
    return rgba;
  }

  // The frame's own area of ShowWindow.
  std::vector<uint8_t> Show(const std::vector<uint8_t>& frame)
  {
    const std::vector<uint8_t> rgba = ShowWindow(frame);
    std::vector<uint8_t> frameArea(static_cast<size_t>(kFrameW) * kFrameH * 4);
    for (uint32_t y = 0; y < kFrameH && rgba.size() >= static_cast<size_t>(kW) * kH * 4; ++y)
      std::memcpy(&frameArea[y * kFrameW * 4], &rgba[static_cast<size_t>(y) * kW * 4], kFrameW * 4);
    return frameArea;
  }

  // Screen effects draw through render targets, which the renderer turns on only when the layer
  // has every framebuffer entry (its mipmap generation among them).
  bool RenderTargets() { return m_record.VideoPlugin_SupportsRenderTargets(); }

  bool LoadShipped(const char16_t* name)
  {
    SScreenFXContext context;
    context.video = &m_record;
    context.programDir = Utf_ToUtf16(ZORV_SHIPPED_PROGRAM_DIR "/");
    context.videoOpen = true;
    return ScreenFX_LoadWith(m_fx, name, context);
  }

  // Every pixel's colour channels within 1 of expected(x, y, channel, frame value).
  template<typename F> void ExpectPicture(const std::vector<uint8_t>& seen, const std::vector<uint8_t>& frame, F expected)
  {
    for (uint32_t y = 0; y < kFrameH; ++y)
      for (uint32_t x = 0; x < kFrameW; ++x)
        for (int ch = 0; ch < 3; ++ch)
        {
          const size_t i = (static_cast<size_t>(y) * kFrameW + x) * 4 + ch;
          ASSERT_NEAR(seen[i], expected(y, frame[i]), 1.0) << "pixel " << x << "," << y << " channel " << ch;
        }
  }

  SPlatWindow* m_window = nullptr;
  SZorvanePluginRecord m_record{};
  SScreenFXHost m_fx;
};

TEST_F(GlD3D12Frame, TheFrameShowsUprightAtItsPlace)
{
  const std::vector<uint8_t> frame = Pattern();
  ExpectPicture(Show(frame), frame, [](uint32_t, double v) { return v; });
}

TEST_F(GlD3D12Frame, AViewportOffsetMovesThePictureAsOpenGLDoes)
{
  // GL's viewport origin is its bottom-left corner: x moves the picture right, y moves it up.
  // The layer reads y as the top edge, so the renderer has to turn it round.
  struct SCase
  {
    float x, y; // as the host gives them
    int dx, dy; // where frame pixel (0, 0) lands in the window
  };
  const SCase kCases[] = {{0, 16, 0, -16}, {8, 16, 8, -16}, {12, 0, 12, 0}, {4, -9.5f, 4, 9}, {0, 5.4f, 0, -5}};
  const std::vector<uint8_t> frame = Pattern();
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "viewport origin " << c.x << "," << c.y);
    m_record.VideoPlugin_SetViewport(kW, kH, false, c.x, c.y, 1, 1);
    const std::vector<uint8_t> window = ShowWindow(frame);
    ASSERT_FALSE(window.empty());
    int checked = 0;
    for (int fy = 0; fy < static_cast<int>(kFrameH); ++fy)
      for (int fx = 0; fx < static_cast<int>(kFrameW); ++fx)
      {
        const int wx = fx + c.dx, wy = fy + c.dy;
        if (wx < 0 || wy < 0 || wx >= kW || wy >= kH)
          continue;
        ++checked;
        for (int ch = 0; ch < 3; ++ch)
        {
          const int seen = window[(static_cast<size_t>(wy) * kW + wx) * 4 + ch];
          const int want = frame[(static_cast<size_t>(fy) * kFrameW + fx) * 4 + ch];
          ASSERT_NEAR(seen, want, 1) << "frame pixel " << fx << "," << fy << " channel " << ch;
        }
      }
    EXPECT_GT(checked, static_cast<int>(kFrameW * kFrameH / 2));
  }
}

bool HideS3tc(std::string_view lowerName)
{
  return lowerName == "gl_ext_texture_compression_s3tc";
}

TEST_F(GlD3D12Frame, DecodedBlockTexturesReachTheLayerWithTheirOwnRows)
{
  // Without compressed textures the renderer decodes BC1 into block-aligned rows; the layer
  // reads rows of the texture's width, so a 6 x 6 texture must arrive cut to 6 texels a row.
  GfxVideo_SetExtensionFilter(HideS3tc);
  m_record.VideoPlugin_DestroyDevice();
  ASSERT_TRUE(m_record.VideoPlugin_CreateDevice(false, false, false));
  ASSERT_FALSE(g_gfx.caps.s3tc);
  // Four solid blocks (every index 0 shows colour 0): red, green, blue, white in RGB565.
  const uint16_t kColours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  const uint8_t kRgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<uint8_t> blocks;
  for (uint16_t c : kColours)
    blocks.insert(blocks.end(), {uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0, 0, 0});
  SGfxTextureHandle* handle = nullptr;
  ASSERT_TRUE(m_record.VideoPlugin_CreateTexture(&handle, blocks.data(), kTextureTypeBC1, 6, 6, 1, kTextureFlagNearest));
  SDx12GlTexture* tex = Dx12Gl_FindTexture(gDx12GlCurrent, m_record.VideoPlugin_GetTextureId(handle));
  ASSERT_NE(tex, nullptr);
  ASSERT_EQ(tex->levelData[0].size(), 6u * 6u * 4u);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_EQ(tex->levelData[0][(y * 6 + x) * 4 + ch], kRgb[(y / 4) * 2 + x / 4][ch])
            << "texel " << x << "," << y << " channel " << ch;
  m_record.VideoPlugin_DestroyTexture(handle);
}

TEST_F(GlD3D12Frame, ShippedScanlinesDarkenEveryOtherRowFromTheTop)
{
  if (!RenderTargets())
    GTEST_SKIP() << "no render targets on this layer yet";
  ASSERT_TRUE(LoadShipped(u"Scanlines/Scanlines.dstack")) << s_hostLog << ::testing::PrintToString(GlTest_TakeLog());
  const std::vector<uint8_t> frame = Pattern();
  ExpectPicture(Show(frame), frame, [](uint32_t y, double v) { return v * (y % 2 ? 0.5 : 1.0); });
}

TEST_F(GlD3D12Frame, ShippedAfterglowKeepsTheBrighterOfFrameAndFadedGlow)
{
  if (!RenderTargets())
    GTEST_SKIP() << "no render targets on this layer yet";
  ASSERT_TRUE(LoadShipped(u"Afterglow/Afterglow.dstack")) << s_hostLog << ::testing::PrintToString(GlTest_TakeLog());
  const std::vector<uint8_t> frame = Pattern();
  ExpectPicture(Show(frame), frame, [](uint32_t, double v) { return v; });
  // A black frame next: the glow of the pattern, faded once by the default 0.75.
  const std::vector<uint8_t> black(frame.size(), 0);
  std::vector<uint8_t> opaqueBlack = black;
  for (size_t i = 3; i < opaqueBlack.size(); i += 4)
    opaqueBlack[i] = 255;
  ExpectPicture(Show(opaqueBlack), frame, [](uint32_t, double v) { return std::round(v * 0.75); });
}
} // namespace
