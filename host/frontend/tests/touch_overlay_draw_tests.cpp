// The touch overlay drawn on the recording video plug-in: its textures, its draws per texture
// slot, hidden elements and the idle fade.
#include "frontend_test_fixture.h"

#include "host/config/touch_layout.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/frontend/touch_overlay.h"

#include <algorithm>

namespace
{
class TouchOverlayDrawTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    UseDefaultTouchSettings();
    Pref_InitTouchDefaults(g_TouchLayouts);
    m_fe = Make();
    m_video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
    s_draws.clear();
    m_video.VideoPlugin_DrawTriangles = Record;
  }
  void TearDown() override
  {
    FrontEnd_ReleaseOverlayTextures(*m_fe, &m_video);
    Pref_InitTouchDefaults(g_TouchLayouts);
    FrontEndTest::TearDown();
  }
  struct SDraw
  {
    const SGfxTextureHandle* texture;
    uint32_t triangles;
    float alpha; ///< of the first vertex
  };
  static void Record(const SGfxTextureHandle* texture, uint32_t triangles, const uint16_t*, uint32_t, const float*,
                     const float*, const float* colours)
  {
    s_draws.push_back({texture, triangles, colours[3]});
  }
  size_t Creations() const { return Calls("VideoPlugin_CreateTexture").size(); }
  // The slot of each draw, by its texture.
  std::vector<int> DrawnSlots() const
  {
    std::vector<int> slots;
    for (const SDraw& d : s_draws)
    {
      const auto& t = m_fe->m_overlayTextures;
      slots.push_back(int(std::find(t.begin(), t.end(), d.texture) - t.begin()));
    }
    return slots;
  }
  static std::vector<SDraw> s_draws;
};
std::vector<TouchOverlayDrawTest::SDraw> TouchOverlayDrawTest::s_draws;

TEST_F(TouchOverlayDrawTest, TexturesAreBuiltOnceAndAgainWhenTheShadowChanges)
{
  const int before = m_control->GetLiveTextureCount();
  ClearCalls();
  FrontEnd_DrawTouchOverlay(*m_fe, &m_video, nullptr);
  EXPECT_TRUE(m_fe->m_overlayBuilt);
  EXPECT_EQ(Creations(), 11u);
  EXPECT_EQ(m_control->GetLiveTextureCount(), before + 11);
  for (SGfxTextureHandle* texture : m_fe->m_overlayTextures)
    EXPECT_NE(texture, nullptr);
  // The d-pad's four direction masks are whole RGBA8 chains of its 256-texel mask.
  // Four direction masks and the d-pad image in its 256-texel chain, the shadow in one level.
  EXPECT_EQ(Calls("VideoPlugin_CreateTexture type=1 256x256 levels=9 flags=32").size(), 5u);
  EXPECT_EQ(Calls("VideoPlugin_CreateTexture type=1 256x256 levels=1 flags=32").size(), 1u);
  EXPECT_EQ(Calls("VideoPlugin_CreateTexture type=1 4x4 levels=1 flags=32").size(), 1u);
  ClearCalls();
  FrontEnd_DrawTouchOverlay(*m_fe, &m_video, nullptr);
  EXPECT_EQ(Creations(), 0u);
  g_Settings.Input.TouchOLShadowBorder += 1;
  FrontEnd_DrawTouchOverlay(*m_fe, &m_video, nullptr);
  EXPECT_EQ(Calls("VideoPlugin_DestroyTexture").size(), 11u);
  EXPECT_EQ(Creations(), 11u);
  EXPECT_EQ(m_control->GetLiveTextureCount(), before + 11);
  // Without a device nothing is built and nothing is drawn.
  FrontEnd_ReleaseOverlayTextures(*m_fe, &m_video);
  s_draws.clear();
  FrontEnd_DrawTouchOverlay(*m_fe, nullptr, nullptr);
  EXPECT_FALSE(m_fe->m_overlayBuilt);
  EXPECT_TRUE(s_draws.empty());
}

TEST_F(TouchOverlayDrawTest, OneDrawPerTextureSlotWithTheEditorsHighlightAndHiddenElements)
{
  struct SCase
  {
    const char* name;
    int32_t shadows;
    SOverlayEditorState editor;
    bool withEditor;
    std::vector<int> slots;
  };
  const SCase cases[] = {
      {"play", 1, {}, false, {0, 1, 2, 3}},
      {"no shadows", 0, {}, false, {1, 2, 3}},
      {"selected hotspot", 1, {0, 2}, true, {0, 1, 2, 3, 4}},
      {"selection without a hotspot", 1, {0, -1}, true, {0, 1, 2, 3}},
      {"hotspot beyond the element's", 1, {1, 3}, true, {0, 1, 2, 3}},
  };
  for (const SCase& c : cases)
  {
    g_Settings.Input.TouchOLShadows = c.shadows;
    FrontEnd_ReleaseOverlayTextures(*m_fe, &m_video);
    s_draws.clear();
    FrontEnd_DrawTouchOverlay(*m_fe, &m_video, c.withEditor ? &c.editor : nullptr);
    EXPECT_EQ(DrawnSlots(), c.slots) << c.name;
    for (const SUIBatch& batch : m_fe->m_overlayBatches)
      EXPECT_TRUE(batch.positions.empty()) << c.name << ": batches are emptied after the draw";
  }
  // The face buttons (slot 2) are three quads; hiding one leaves two during play.
  g_Settings.Input.TouchOLShadows = 0;
  s_draws.clear();
  m_fe->m_overlayHidden = 1u << 2;
  FrontEnd_DrawTouchOverlay(*m_fe, &m_video, nullptr);
  ASSERT_EQ(DrawnSlots(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s_draws[1].triangles, 4u);
  // All elements hidden: nothing at all.
  s_draws.clear();
  m_fe->m_overlayHidden = ~0ull;
  FrontEnd_DrawTouchOverlay(*m_fe, &m_video, nullptr);
  EXPECT_TRUE(s_draws.empty());
}

TEST_F(TouchOverlayDrawTest, TheOverlayFadesAfterTheIdleTime)
{
  g_Settings.Input.TouchOLShadows = 0;
  g_Settings.Input.IdleTouchHideTime = 2.0f;
  struct SCase
  {
    double now;
    float fade;
  };
  // The mark is set at 1000 ms (the front end shown), then no touch comes.
  m_fe->m_uiClock.store(1000.0);
  m_fe->m_flags |= kUIFlag_MenuShown;
  FrontEnd_DrawTouchOverlay(*m_fe, &m_video, nullptr);
  m_fe->m_flags &= ~kUIFlag_MenuShown;
  const SCase cases[] = {{2000.0, 1.0f}, {3000.0, 1.0f}, {3500.0, 0.5f}, {4000.0, 0.0f}, {9000.0, 0.0f}};
  for (const SCase& c : cases)
  {
    m_fe->m_uiClock.store(c.now);
    s_draws.clear();
    FrontEnd_DrawTouchOverlay(*m_fe, &m_video, nullptr);
    EXPECT_FLOAT_EQ(m_fe->m_overlayFade, c.fade) << c.now;
    if (c.fade > 0.0f)
    {
      ASSERT_FALSE(s_draws.empty());
      EXPECT_FLOAT_EQ(s_draws[0].alpha, 0.5f * c.fade) << "unselected elements draw at half alpha";
    }
    else
      EXPECT_TRUE(s_draws.empty()) << "a faded-out overlay draws nothing";
  }
  // Turning the fade off shows the overlay again.
  g_Settings.Input.IdleTouchHideTime = 0.0f;
  FrontEnd_DrawTouchOverlay(*m_fe, &m_video, nullptr);
  EXPECT_FLOAT_EQ(m_fe->m_overlayFade, 1.0f);
}

// Only the script controls a script added are drawn: the picture with n added is the picture
// with every control from n on taken out of the layout (sized zero) and all four allowed.
TEST_F(TouchOverlayDrawTest, OnlyTheScriptControlsAScriptAddedAreDrawn)
{
  g_Settings.Input.TouchOLShadows = 0;
  static uint32_t s_added = 0;
  SFrontEndScriptVM vm;
  vm.touchControlsShown = [](void*) { return s_added; };
  FrontEnd_SetScriptVM(&vm);
  auto triangles = [&]
  {
    s_draws.clear();
    FrontEnd_DrawTouchOverlay(*m_fe, &m_video, nullptr);
    uint32_t total = 0;
    for (const SDraw& d : s_draws)
      total += d.triangles;
    return total;
  };
  STouchLayout& layout = g_TouchLayouts.landscape;
  for (uint32_t added = 0; added <= 4; ++added)
  {
    Pref_InitTouchDefaults(g_TouchLayouts);
    s_added = added;
    const uint32_t drawn = triangles();
    s_added = 4;
    for (int32_t i = kOverlayFirstUserElement + int32_t(added); i < kOverlayFirstUserElement + 4; ++i)
      layout.elements[i].size[0] = 0.0f;
    EXPECT_EQ(drawn, triangles()) << added << " added";
    if (added > 0)
    {
      s_added = added - 1;
      EXPECT_LT(triangles(), drawn) << "control " << added - 1 << " adds to the picture";
    }
  }
  FrontEnd_SetScriptVM(nullptr);
}

} // namespace
