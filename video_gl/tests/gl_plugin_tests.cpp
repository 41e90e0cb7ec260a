// The plug-in library as the host sees it: exports, the record it fills, the small slots.
#include "platform/library.h"
#include "plugin_api/plugin_api.h"
#include "video_gl/gl_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace
{
// Treats the record as an array of pointer-sized slots and reports whether the slot at that index
// is non-null, so any slot can be checked by number without its member name. The index must stay
// below kPluginRecordSlotCount, or the read runs past the record.
bool SlotSet(const SZorvanePluginRecord& record, size_t slot)
{
  void* value = nullptr;
  // Copying the bytes lets a function pointer member be examined as a plain pointer value without
  // naming its type.
  std::memcpy(&value, reinterpret_cast<const char*>(&record) + slot * sizeof(void*), sizeof(void*));
  return value != nullptr;
}

// Both builds of the renderer as plug-ins: the same record and exports, their own facts.
struct SPluginBuild
{
  // Also used as the suffix of the generated test names, so it must be unique and hold only
  // letters and digits.
  const char* name;
  const char* path;
  int32_t rendererKind;
  // Compared character for character with what the plug-in returns.
  const char* description;
};

// GoogleTest finds this by argument-dependent lookup and prints the build's name in place of the
// struct's raw bytes.
void PrintTo(const SPluginBuild& build, std::ostream* os)
{
  *os << build.name;
}

constexpr SPluginBuild kPluginBuilds[] = {
    {"OpenGL", ZORV_VIDEO_GL_PLUGIN_PATH, kRendererKindOpenGL, "Stock OpenGL video component."},
    {"D3D12", ZORV_VIDEO_D3D12_PLUGIN_PATH, kRendererKindD3D12, "Stock D3D12 video component."},
};

class GlPluginLibrary : public ::testing::TestWithParam<SPluginBuild>
{
protected:
  void SetUp() override
  {
    std::string error;
    m_library = Plat_LoadLibrary(GetParam().path, &error);
    // A fatal failure here keeps the test body from running, so the tests can use the handle
    // unchecked.
    ASSERT_NE(m_library, nullptr) << error;
  }
  void TearDown() override { Plat_FreeLibrary(m_library); }

  SPlatModule* m_library = nullptr;
};

TEST_P(GlPluginLibrary, RecordHasTheVideoSlotsAndNothingElse)
{
  auto version =
      reinterpret_cast<ZorvanePluginGetAPIVersionFn>(Plat_GetProcAddress(m_library, kZorvanePluginGetApiVersionName));
  auto init = reinterpret_cast<ZorvanePluginInitFn>(Plat_GetProcAddress(m_library, kZorvanePluginInitName));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(version(), 66671);
  // A record the host did not zero: the plug-in clears what it does not offer.
  SZorvanePluginRecord record;
  // The fill makes every slot non-null beforehand, so a slot that init neither sets nor clears
  // shows up as wrongly set.
  std::memset(&record, 0xAB, sizeof(record));
  SZorvaneHostApi host{};
  ASSERT_TRUE(init(&record, &host));
  for (size_t slot = 0; slot < kPluginRecordSlotCount; ++slot)
  {
    // Slots 0 to 41, 100 and 101 must be filled and the others null: 41 is expected set, 42 is
    // not.
    const bool expected = slot <= 41 || slot == 100 || slot == 101;
    EXPECT_EQ(SlotSet(record, slot), expected) << "slot " << slot;
  }
  EXPECT_EQ(record.Plugin_GetType(), kPluginTypeVideo);
  EXPECT_EQ(record.VideoPlugin_GetRendererKind(), GetParam().rendererKind);
  EXPECT_STREQ(record.Plugin_GetDescription(), GetParam().description);
  EXPECT_NE(record.Plugin_GetAuthor(), nullptr);
  // Without a device the capability slots answer false and the stubs are harmless.
  EXPECT_FALSE(record.VideoPlugin_SupportsShaders());
  EXPECT_FALSE(record.VideoPlugin_SupportsRenderTargets());
  EXPECT_FALSE(record.VideoPlugin_LoadEffect(nullptr, false));
  EXPECT_FALSE(record.VideoPlugin_CreateDevice(false, false, false)); // no window from slot 3
  // These calls have no result to check; the test passes if they return without a device.
  record.VideoPlugin_FreeEffect();
  record.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
  record.VideoPlugin_DrawQuad(nullptr, nullptr, nullptr, 0, 0, 10, 10);
  record.VideoPlugin_Present();
  record.VideoPlugin_DestroyDevice();
}

// Probes a few internal names by lookup; it does not enumerate the export table.
TEST_P(GlPluginLibrary, OnlyTheTwoEntryPointsAreExported)
{
  EXPECT_EQ(Plat_GetProcAddress(m_library, "GfxVideo_CreateDevice"), nullptr);
  EXPECT_EQ(Plat_GetProcAddress(m_library, "g_gfx"), nullptr);
  EXPECT_EQ(Plat_GetProcAddress(m_library, "Dx12Gl_CreateContext"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Builds, GlPluginLibrary, ::testing::ValuesIn(kPluginBuilds),
                         [](const ::testing::TestParamInfo<SPluginBuild>& info) { return info.param.name; });

// Calls the init function linked into the test program instead of a loaded library, so the slots
// act on the same g_gfx that the tests read and write.
class GlSmallSlots : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(ZorvanePlugin_Init(&m_record, nullptr)); }
  void TearDown() override
  {
    // g_gfx outlives each test. Only the scale and size are put back, so a test that depends on
    // another field must set it itself.
    g_gfx.uiScale = 1.0f;
    g_gfx.width = g_gfx.height = 1;
  }
  SZorvanePluginRecord m_record{};
};

TEST_F(GlSmallSlots, UiSizeAndCentering)
{
  struct Case
  {
    std::string_view name;
    float scale;
    float centreX, centreY; // of a 100 x 50 box
    float uiW, uiH;
  };
  // The UI size is the window size divided by the scale, and the offset is half of what the box
  // leaves free. At scale 2, 640 x 480 becomes 320 x 240, giving (320 - 100) / 2 = 110 and (240 -
  // 50) / 2 = 95. Scale 0 cannot be divided by: it keeps the full size and gives offset 0.
  static constexpr Case kCases[] = {
      {"scale 0", 0.0f, 0.0f, 0.0f, 640.0f, 480.0f},
      {"scale 1", 1.0f, 270.0f, 215.0f, 640.0f, 480.0f},
      {"scale 2", 2.0f, 110.0f, 95.0f, 320.0f, 240.0f},
  };
  g_gfx.width = 640;
  g_gfx.height = 480;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    g_gfx.uiScale = c.scale;
    // No case expects -1, so an output the slot leaves unwritten fails the comparison.
    float x = -1, y = -1, w = -1, h = -1;
    m_record.VideoPlugin_GetCenteringOffset(&x, &y, 100.0f, 50.0f);
    EXPECT_FLOAT_EQ(x, c.centreX);
    EXPECT_FLOAT_EQ(y, c.centreY);
    m_record.VideoPlugin_GetUISize(&w, &h);
    EXPECT_FLOAT_EQ(w, c.uiW);
    EXPECT_FLOAT_EQ(h, c.uiH);
    m_record.VideoPlugin_GetUIScale(&x, &y);
    EXPECT_EQ(x, c.scale);
    EXPECT_EQ(y, c.scale);
  }
}

TEST_F(GlSmallSlots, TextStyleDefaultsAndChanges)
{
  m_record.VideoPlugin_BeginUIPass(nullptr, 0, 2.0f);
  // threshold 0.5 and outline 0.75 at glyph scale 2: e1 = 0.25, e2 = 0.375.
  EXPECT_FLOAT_EQ(g_gfx.fontDrawData[0], -0.75f);
  // Entries 0 and 2 are e - 1, here 0.25 - 1 and 0.375 - 1; entries 1 and 3 are reciprocals of e
  // times 0.75 and 0.9.
  EXPECT_FLOAT_EQ(g_gfx.fontDrawData[1], 1.0f / (0.25f * 0.75f));
  EXPECT_FLOAT_EQ(g_gfx.fontDrawData[2], -0.625f);
  EXPECT_FLOAT_EQ(g_gfx.fontDrawData[3], 1.0f / (0.375f * 0.9f));
  EXPECT_EQ(g_gfx.fontSecColor[3], 1.0f);
  const float red[4] = {1, 0, 0, 1};
  m_record.VideoPlugin_SetTextStyle(red, nullptr, 1.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(g_gfx.fontPriColor[1], 0.0f);
  EXPECT_EQ(g_gfx.fontSecColor[0], 0.0f); // a null colour stays
  // The glyph scale of 2 from BeginUIPass still applies: 1 / 2 - 1 = -0.5.
  EXPECT_FLOAT_EQ(g_gfx.fontDrawData[0], -0.5f);
  m_record.VideoPlugin_EndUIPass();
  EXPECT_EQ(g_gfx.fontPages, nullptr);
}

TEST_F(GlSmallSlots, StoredValues)
{
  m_record.VideoPlugin_SetDrawMode(3);
  EXPECT_EQ(g_gfx.drawMode, 3);
  m_record.VideoPlugin_SetMultisampleCount(4);
  EXPECT_EQ(g_gfx.multisampleCount, 4);
  // Written directly because no device exists here to set the size; the slot reports these fields
  // as floats.
  g_gfx.width = 800;
  g_gfx.height = 600;
  float w = 0, h = 0;
  m_record.VideoPlugin_GetBackbufferSize(&w, &h);
  EXPECT_EQ(w, 800.0f);
  EXPECT_EQ(h, 600.0f);
}
} // namespace
