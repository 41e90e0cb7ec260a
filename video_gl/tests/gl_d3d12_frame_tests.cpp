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

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
constexpr int kW = 320;
constexpr int kH = 240;
constexpr uint32_t kFrameW = 64;
constexpr uint32_t kFrameH = 48;

SZorvaneHostApi MakeHost()
{
  SZorvaneHostApi host = GlTest_Host();
  host.HostApi_GetFileSize = GlTest_DiskFileSize;
  host.HostApi_ReadFile = GlTest_DiskReadFile;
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
    m_record.VideoPlugin_SetMultisampleCount(0);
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
    const float rect[4] = {0, 0, static_cast<float>(kFrameW), static_cast<float>(kFrameH)};
    return DrawAndRead(rect);
  }

  // Machine batches under a 4 x 4 frame over the whole window (transparent but for `opaqueTop`,
  // an opaque blue top row); the window's pixels.
  std::vector<uint8_t> ShowBatches(const std::vector<SMachineDrawBatch>& batches, bool opaqueTop = false)
  {
    std::vector<uint8_t> frame(4 * 4 * 4, 0);
    for (size_t i = 0; opaqueTop && i < 4; ++i)
    {
      frame[i * 4 + 2] = 255;
      frame[i * 4 + 3] = 255;
    }
    m_record.VideoPlugin_UploadFrame(frame.data(), 4, 4, 0, kUploadFrameNearest);
    const SMachineDrawBatchRange range{batches.data(), batches.data() + batches.size()};
    const SMachineImageInputRange images{nullptr, nullptr};
    m_record.VideoPlugin_SetImageInputs(&range, &images, false);
    const float rect[4] = {0, 0, static_cast<float>(kW), static_cast<float>(kH)};
    std::vector<uint8_t> rgba = DrawAndRead(rect);
    m_record.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
    return rgba;
  }

  static std::array<int, 4> WindowPixel(const std::vector<uint8_t>& window, int x, int y)
  {
    const uint8_t* p = &window[(static_cast<size_t>(y) * kW + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  std::vector<uint8_t> DrawAndRead(const float rect[4])
  {
    m_record.VideoPlugin_BeginFrame(0.0, m_hdrGamma, m_hdrScale, 1.0f);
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
  float m_hdrGamma = 1.0f;
  float m_hdrScale = 1.0f;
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

TEST_F(GlD3D12Frame, BatchesThroughTheScratchTargetLandWhereTheyAreDrawn)
{
  // Red over the top-left quarter, green over the bottom-right one: a picture that shows a turn
  // either way. With samples or an effect the batches go through the scratch target first.
  const std::vector<SMachineDrawBatch> batches = {GlTest_BatchQuad(0, 0, 0.5f, 0.5f, 0x000000FF),
                                                  GlTest_BatchQuad(0.5f, 0.5f, 1, 1, 0x0000FF00)};
  struct SCase
  {
    const char* name;
    int32_t samples;
    const char16_t* effect;
  };
  const SCase kCases[] = {{"straight to the window", 0, nullptr},
                          {"4 samples, resolved", 4, nullptr},
                          {"through the effect's source target", 0, u"Scanlines/Scanlines.dstack"},
                          {"4 samples and the effect", 4, u"Scanlines/Scanlines.dstack"}};
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    m_record.VideoPlugin_SetMultisampleCount(c.samples);
    ScreenFX_Unload(m_fx, &m_record);
    if (c.effect)
    {
      ASSERT_TRUE(LoadShipped(c.effect)) << s_hostLog;
    }
    // Two frames: what one frame leaves set (enabled arrays, target states) must not change the next.
    for (int frameNo = 1; frameNo <= 2; ++frameNo)
    {
      SCOPED_TRACE(testing::Message() << "frame " << frameNo);
      const std::vector<uint8_t> window = ShowBatches(batches);
      ASSERT_FALSE(window.empty());
      // Even rows: the scanlines leave them as they are.
      GlTest_ExpectNear(WindowPixel(window, 80, 60), {255, 0, 0, 255}, 1, "top left");
      GlTest_ExpectNear(WindowPixel(window, 240, 180), {0, 255, 0, 255}, 1, "bottom right");
      for (const auto& [x, y] : {std::pair{240, 60}, std::pair{80, 180}})
      {
        const std::array<int, 4> p = WindowPixel(window, x, y);
        EXPECT_LT(p[0] + p[1], 8) << "no batch at " << x << "," << y;
      }
    }
  }
  ScreenFX_Unload(m_fx, &m_record);
}

TEST_F(GlD3D12Frame, TheFrameOverBatchesKeepsItsPlaceThroughTheEffect)
{
  // The frame's opaque top row (a quarter of the window's height) covers the top of the red batch.
  const std::vector<SMachineDrawBatch> batches = {GlTest_BatchQuad(0, 0, 0.5f, 0.5f, 0x000000FF)};
  for (const char16_t* effect : {static_cast<const char16_t*>(nullptr), u"Scanlines/Scanlines.dstack"})
  {
    SCOPED_TRACE(effect ? "through the effect" : "no effect");
    ScreenFX_Unload(m_fx, &m_record);
    if (effect)
    {
      ASSERT_TRUE(LoadShipped(effect)) << s_hostLog;
    }
    const std::vector<uint8_t> window = ShowBatches(batches, true);
    ASSERT_FALSE(window.empty());
    GlTest_ExpectNear(WindowPixel(window, 80, 30), {0, 0, 255, 255}, 1, "frame over the batch");
    GlTest_ExpectNear(WindowPixel(window, 240, 30), {0, 0, 255, 255}, 1, "frame alone");
    GlTest_ExpectNear(WindowPixel(window, 80, 90), {255, 0, 0, 255}, 1, "batch below the frame's row");
    const std::array<int, 4> below = WindowPixel(window, 80, 210);
    EXPECT_LT(below[0] + below[2], 8) << "neither frame nor batch at the bottom";
  }
  ScreenFX_Unload(m_fx, &m_record);
}

TEST_F(GlD3D12Frame, CryBatchesAndTheirAddsLandWhereTheyAreDrawn)
{
  // A whole-window base, another colour over the top half, then a saturating add over the left
  // half: each quarter has its own result, and the add reads the base under its own pixels.
  SMachineDrawBatch base = GlTest_BatchQuad(0, 0, 1, 1, GlTest_Cry(100, 10, 3));
  base.cryColour = 1;
  SMachineDrawBatch top = GlTest_BatchQuad(0, 0, 1, 0.5f, GlTest_Cry(200, 3, 9));
  top.cryColour = 1;
  top.noDepthTest = 1;
  SMachineDrawBatch add = GlTest_BatchQuad(0, 0, 0.5f, 1, GlTest_Cry(100, 8, 15));
  add.cryColour = 1;
  add.noDepthTest = 1;
  add.cryAddSaturate = 1;
  for (int32_t samples : {0, 4})
  {
    SCOPED_TRACE(testing::Message() << samples << " samples");
    m_record.VideoPlugin_SetMultisampleCount(samples);
    const std::vector<uint8_t> window = ShowBatches({base, top, add});
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(g_gfx.batch.cry.usable);
    GlTest_ExpectNear(WindowPixel(window, 80, 60), GlTest_CryToRgba(255, 11, 15), 1, "top left: top + add");
    GlTest_ExpectNear(WindowPixel(window, 240, 60), GlTest_CryToRgba(200, 3, 9), 1, "top right: top");
    GlTest_ExpectNear(WindowPixel(window, 80, 180), GlTest_CryToRgba(200, 15, 15), 1, "bottom left: base + add");
    GlTest_ExpectNear(WindowPixel(window, 240, 180), GlTest_CryToRgba(100, 10, 3), 1, "bottom right: base");
  }
}

TEST_F(GlD3D12Frame, HdrOutputGoesThroughAFloatBackBufferWithTheHdrFormula)
{
  m_record.VideoPlugin_DestroyDevice();
  ASSERT_TRUE(m_record.VideoPlugin_CreateDevice(false, true, false));
  ASSERT_NE(gDx12GlCurrent, nullptr);
  EXPECT_EQ(gDx12GlCurrent->backBufferFormat, DXGI_FORMAT_R16G16B16A16_FLOAT);
  ASSERT_NE(g_gfx.hdrTarget, nullptr);
  m_record.VideoPlugin_SetViewport(kW, kH, false, 0, 0, 1, 1);
  struct SCase
  {
    float gamma, scale;
  };
  const SCase kCases[] = {{1.0f, 1.0f}, {1.0f / 2.2f, 1.0f}, {0.5f, 1.5f}};
  const std::vector<uint8_t> frame = Pattern();
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << ", scale " << c.scale);
    m_hdrGamma = c.gamma;
    m_hdrScale = c.scale;
    ExpectPicture(Show(frame), frame, [&](uint32_t, double v) {
      const double out = std::pow(std::pow(v / 255.0, 2.2), c.gamma) * c.scale;
      return std::floor(std::min(out, 1.0) * 255.0 + 0.5);
    });
  }
}
} // namespace
