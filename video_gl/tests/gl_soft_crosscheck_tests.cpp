// The renderers draw the same UI lists: the software plug-in and each build of the GL renderer
// (OpenGL, Direct3D 12), all loaded as the host loads them on windows of their own, must give the
// same picture, apart from pixels where their rasterisation rules differ (edges, where GL samples
// pixel centres and the software rasteriser its own snapped spans).
#include "video_gl/tests/gl_plugin_build_run.h"
#include "video_gl/tests/gl_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kBlue[4] = {0, 0, 1, 1};
constexpr float kGreenHalf[4] = {0, 1, 0, 0.5f};
constexpr float kWhite[4] = {1, 1, 1, 1};

// Channel difference that counts a pixel as differing, and the share of the window's pixels that
// may differ (edge pixels only: a wrong colour, offset or blend moves whole areas).
constexpr int kChannelTolerance = 6;
constexpr double kMostDifferingShare = 0.01;

// A 64 x 64 RGBA texture whose channels climb by 4 per texel: scaled up, GL's filtering and the
// software renderer's nearest texel stay within the tolerance, while a wrong texel mapping (offset,
// flip, swapped channels) shows everywhere.
constexpr uint32_t kTextureSize = 64;

std::vector<uint8_t> GradientTexels()
{
  std::vector<uint8_t> texels(kTextureSize * kTextureSize * 4);
  for (uint32_t y = 0; y < kTextureSize; ++y)
    for (uint32_t x = 0; x < kTextureSize; ++x)
    {
      uint8_t* p = &texels[(y * kTextureSize + x) * 4];
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(y * 4);
      p[2] = 40;
      p[3] = 255;
    }
  return texels;
}

struct Scene
{
  std::string_view name;
  std::function<void(const SZorvanePluginRecord&, const SGfxTextureHandle*)> draw;
};

const Scene kScenes[] = {
    {"solid and gradient quads",
     [](const SZorvanePluginRecord& r, const SGfxTextureHandle*)
     {
       r.VideoPlugin_DrawQuad(nullptr, kRed, nullptr, 40, 30, 200, 120);
       r.VideoPlugin_DrawQuad(nullptr, kRed, kBlue, 300, 40, 220, 300);
     }},
    {"blended quad over a quad",
     [](const SZorvanePluginRecord& r, const SGfxTextureHandle*)
     {
       r.VideoPlugin_EnableBlending(true);
       r.VideoPlugin_DrawQuad(nullptr, kBlue, nullptr, 50, 50, 300, 300);
       r.VideoPlugin_DrawQuad(nullptr, kGreenHalf, nullptr, 150, 150, 300, 250);
     }},
    {"textured quads, one to one and scaled up",
     [](const SZorvanePluginRecord& r, const SGfxTextureHandle* texture)
     {
       r.VideoPlugin_DrawQuad(texture, kWhite, nullptr, 16, 16, kTextureSize, kTextureSize);
       r.VideoPlugin_DrawQuad(texture, kWhite, nullptr, 128, 64, 4 * kTextureSize, 4 * kTextureSize);
     }},
    {"coloured triangles",
     [](const SZorvanePluginRecord& r, const SGfxTextureHandle*)
     {
       const float positions[] = {100, 60, 0, 500, 120, 0, 200, 420, 0, 560, 400, 0};
       const float colours[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
       const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
       r.VideoPlugin_DrawTriangles(nullptr, 2, indices, 4, positions, nullptr, colours);
     }},
    {"thick line",
     [](const SZorvanePluginRecord& r, const SGfxTextureHandle*)
     {
       // GL trims the stroke through alpha, so the host draws lines with blending on.
       r.VideoPlugin_EnableBlending(true);
       const float points[2][3] = {{60, 400, 0}, {580, 80, 0}};
       r.VideoPlugin_DrawPolyline(points, 2, kRed, nullptr, 12, 12, 1, 0);
     }},
};

struct SHardwareBuild
{
  const char* name;
  const char* path;
  bool glWindow;
};

const SHardwareBuild kHardwareBuilds[] = {
    {"OpenGL", ZORV_VIDEO_GL_PLUGIN_PATH, true},
    {"D3D12", ZORV_VIDEO_D3D12_PLUGIN_PATH, false},
};

void PrintTo(const SHardwareBuild& build, std::ostream* os)
{
  *os << build.name;
}

class GlSoftCrossCheck : public ::testing::TestWithParam<SHardwareBuild>
{
protected:
  void SetUp() override
  {
    m_build = std::make_unique<CGlPluginBuildRun>(GetParam().path, GetParam().glWindow, kTestWindowW, kTestWindowH,
                                                  &GlTest_Host());
    ASSERT_TRUE(m_build->Error().empty()) << m_build->Error();
    ASSERT_TRUE(m_build->Open());
    std::string error;
    m_library = Plat_LoadLibrary(ZORV_VIDEO_SOFTWARE_PLUGIN_PATH, &error);
    ASSERT_NE(m_library, nullptr) << error;
    auto init = reinterpret_cast<ZorvanePluginInitFn>(Plat_GetProcAddress(m_library, kZorvanePluginInitName));
    ASSERT_NE(init, nullptr);
    ASSERT_TRUE(init(&m_soft, &GlTest_Host()));
    SPlatWindowDesc desc;
    desc.utf8Title = "software renderer";
    desc.width = kTestWindowW;
    desc.height = kTestWindowH;
    m_window = Plat_CreateWindow(desc, &error);
    ASSERT_NE(m_window, nullptr) << error;
    m_soft.Plugin_SetWindow(m_window, nullptr, nullptr);
    ASSERT_TRUE(m_soft.VideoPlugin_CreateDevice(false, false, false));
    m_soft.VideoPlugin_SetViewport(kTestWindowW, kTestWindowH, false, 0, 0, 1, 1);
    const std::vector<uint8_t> texels = GradientTexels();
    ASSERT_TRUE(m_build->Record().VideoPlugin_CreateTexture(&m_glTexture, texels.data(), kTextureTypeRGBA8, kTextureSize,
                                                   kTextureSize, 1, 0));
    ASSERT_TRUE(m_soft.VideoPlugin_CreateTexture(&m_softTexture, texels.data(), kTextureTypeRGBA8, kTextureSize,
                                                 kTextureSize, 1, 0));
  }

  void TearDown() override
  {
    if (m_glTexture != nullptr)
      m_build->Record().VideoPlugin_DestroyTexture(m_glTexture);
    if (m_softTexture != nullptr)
      m_soft.VideoPlugin_DestroyTexture(m_softTexture);
    if (m_soft.VideoPlugin_DestroyDevice != nullptr)
      m_soft.VideoPlugin_DestroyDevice();
    if (m_window != nullptr)
      Plat_DestroyWindow(m_window);
    if (m_library != nullptr)
      Plat_FreeLibrary(m_library);
    m_build.reset();
  }

  // Draws the scene in one UI pass of a fresh frame.
  static void Draw(const SZorvanePluginRecord& r, const Scene& scene, const SGfxTextureHandle* texture)
  {
    r.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    r.VideoPlugin_BeginUIPass(nullptr, 0, 1.0f);
    r.VideoPlugin_EnableBlending(false);
    scene.draw(r, texture);
    r.VideoPlugin_EndUIPass();
  }

  // Reads both pictures and expects them equal within the tolerance.
  void ExpectSamePicture()
  {
    const std::vector<uint8_t> gl = m_build->PresentAndRead();
    m_soft.VideoPlugin_Present();
    std::vector<uint8_t> soft;
    int w = 0, h = 0;
    ASSERT_TRUE(Plat_GetLastPresentedFrame(m_window, &soft, &w, &h));
    ASSERT_EQ(w, kTestWindowW);
    ASSERT_EQ(h, kTestWindowH);
    ASSERT_EQ(soft.size(), gl.size());
    size_t differing = 0, drawn = 0;
    std::string first;
    for (size_t p = 0; p < gl.size(); p += 4)
    {
      bool differs = false;
      for (size_t c = 0; c < 3; ++c)
        differs |= std::abs(int(gl[p + c]) - int(soft[p + c])) > kChannelTolerance;
      drawn += (gl[p] | gl[p + 1] | gl[p + 2]) != 0;
      if (differs && differing++ == 0)
        first = "first at (" + std::to_string((p / 4) % kTestWindowW) + ", " + std::to_string((p / 4) / kTestWindowW) +
                "): GL " + std::to_string(gl[p]) + "," + std::to_string(gl[p + 1]) + "," + std::to_string(gl[p + 2]) +
                " software " + std::to_string(soft[p]) + "," + std::to_string(soft[p + 1]) + "," +
                std::to_string(soft[p + 2]);
    }
    EXPECT_GT(drawn, size_t{1000}) << "the scene drew nothing on the GL side";
    EXPECT_LE(double(differing), kMostDifferingShare * kTestWindowW * kTestWindowH)
        << differing << " pixels differ; " << first;
  }

  std::unique_ptr<CGlPluginBuildRun> m_build;
  SPlatModule* m_library = nullptr;
  SPlatWindow* m_window = nullptr;
  SZorvanePluginRecord m_soft{};
  SGfxTextureHandle* m_glTexture = nullptr;
  SGfxTextureHandle* m_softTexture = nullptr;
};

TEST_P(GlSoftCrossCheck, BothRenderersDrawTheSameUIPicture)
{
  for (const Scene& scene : kScenes)
  {
    SCOPED_TRACE(scene.name);
    Draw(m_build->Record(), scene, m_glTexture);
    Draw(m_soft, scene, m_softTexture);
    ExpectSamePicture();
  }
}

// A batch covering (x0, y0) - (x1, y1) of the frame rectangle at depth z, clockwise on screen.
SMachineDrawBatch Quad(float x0, float y0, float x1, float y1, float z, uint32_t colour)
{
  SMachineDrawBatch b{};
  b.imageIndex = -1;
  b.vertices = {
      {x0, y0, z, 0, 0, colour}, {x1, y0, z, 1, 0, colour}, {x1, y1, z, 1, 1, colour}, {x0, y1, z, 0, 1, colour}};
  return b;
}

TEST_P(GlSoftCrossCheck, BothRenderersDrawTheSameMachineBatches)
{
  SMachineDrawBatch nearer = Quad(0.3f, 0.3f, 0.8f, 0.8f, 0.2f, 0x0000FF00);   // green, in front
  SMachineDrawBatch behind = Quad(0.1f, 0.1f, 0.6f, 0.6f, 0.7f, 0x000000FF);   // red, drawn after it
  SMachineDrawBatch cry = Quad(0.05f, 0.65f, 0.35f, 0.95f, 0.5f, 0x9A0000C0u); // Y 0xC0, R 10, C 9
  cry.cryColour = 1;
  SMachineDrawBatch translucent = Quad(0.55f, 0.05f, 0.95f, 0.45f, 0.1f, 0x00FF0000);
  translucent.blendMode = 1; // alpha from the vertex colour's top byte: 0, so only depth moves
  const std::vector<SMachineDrawBatch> batches = {nearer, behind, cry, translucent};
  const std::vector<uint8_t> transparent(4 * 4 * 4, 0);
  for (const SZorvanePluginRecord* r : {&m_build->Record(), &m_soft})
  {
    r->VideoPlugin_UploadFrame(transparent.data(), 4, 4, 0, kUploadFrameNearest);
    const SMachineDrawBatchRange range{batches.data(), batches.data() + batches.size()};
    const SMachineImageInputRange images{nullptr, nullptr};
    r->VideoPlugin_SetImageInputs(&range, &images, false);
    r->VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const float rect[4] = {0, 0, kTestWindowW, kTestWindowH};
    r->VideoPlugin_DrawFrame(rect, 0);
    r->VideoPlugin_SetImageInputs(nullptr, nullptr, false);
  }
  ExpectSamePicture();
}

INSTANTIATE_TEST_SUITE_P(Builds, GlSoftCrossCheck, ::testing::ValuesIn(kHardwareBuilds),
                         [](const ::testing::TestParamInfo<SHardwareBuild>& info) { return info.param.name; });
} // namespace
