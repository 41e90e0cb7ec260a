// The touch overlay's default fit for landscape and portrait screens and its hit test.
#include "frontend_test_fixture.h"

#include "host/config/config_settings.h"
#include "host/config/touch_layout.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/frontend/touch_overlay.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cmath>

namespace
{
// Checks where the touch overlay's elements land and which of them a touch reaches, without
// drawing anything. The tests fit a layout in g_TouchLayouts to a given UI size, directly or
// through the first keep-fitted or hit-test call, then compare positions, push an element off the
// screen, or aim a touch at a hotspot rectangle read back from the fitted layout. A layout must be
// fitted before its positions mean anything. Layouts, settings and the installed script record are
// globals, so the fixture resets the layouts around each test, and tests that install a record
// take it out at their end.
class TouchOverlayGeometryTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    UseDefaultTouchSettings();
    g_Settings.Input.TouchUI = 0;
    Pref_InitTouchDefaults(g_TouchLayouts);
    m_fe = Make();
  }
  void TearDown() override
  {
    Pref_InitTouchDefaults(g_TouchLayouts);
    FrontEndTest::TearDown();
  }
};

// An expected place in UI units: x and y are the element's top-left corner, not its centre, in
// both orientations.
struct SPlaced
{
  int32_t element;
  float x, y, w, h;
};

void ExpectPlaced(const STouchLayout& layout, const SPlaced& p)
{
  const STouchElement& e = layout.elements[p.element];
  EXPECT_NEAR(e.position[0], p.x, 0.01f) << "element " << p.element;
  EXPECT_NEAR(e.position[1], p.y, 0.01f) << "element " << p.element;
  EXPECT_NEAR(e.size[0], p.w, 0.01f) << "element " << p.element;
  EXPECT_NEAR(e.size[1], p.h, 0.01f) << "element " << p.element;
}

TEST_F(TouchOverlayGeometryTest, LandscapeFitPlacesEveryStandardElement)
{
  // The landscape fit reads both offsets from the settings, so they are zeroed before the base
  // positions are compared.
  g_Settings.Input.TOLOffsetH = 0.0f;
  g_Settings.Input.TOLOffsetV = 0.0f;
  STouchLayout& layout = g_TouchLayouts.landscape;
  FrontEnd_FitTouchLayout(layout, 640.0f, 480.0f, false);
  EXPECT_EQ(layout.version, 1);
  EXPECT_EQ(layout.hasDefaultPos, 1);
  EXPECT_NEAR(layout.aspectStored, 640.0f / 480.0f, 1e-6f);
  // Landscape corners sit half a size on from the placement points.
  const SPlaced expected[] = {
      {0, 23 + 50, 200 + 50, 100, 100},  {1, 503 + 30, 160 + 30, 60, 60},  {2, 435 + 30, 228 + 30, 60, 60},
      {3, 367 + 30, 296 + 30, 60, 60},   {4, 520 + 30, 10 + 30, 60, 60},   {5, 520 + 30, 50 + 30, 60, 60},
      {6, 35 + 30, -25 + 30, 60, 60},    {11, 485 + 30, -25 + 30, 60, 60}, {12, 35 + 30, 385 + 30, 60, 60},
      {17, 485 + 30, 385 + 30, 60, 60},  {18, 0 + 30, 10 + 30, 60, 60},    {19, 0 + 30, 60 + 30, 60, 60},
      {22, 90 + 30, 100 + 30, 60, 60},
  };
  // Element 18 shows the shift: its placement point is (0, 10) and half of its size of 60 is 30,
  // so it is stored at (30, 40) with its centre at (60, 70).
  for (const SPlaced& p : expected)
    ExpectPlaced(layout, p);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(layout.elements[i].angle, 315.0f);
  // Hotspot offsets run from the element's centre, so the d-pad's first one lies 32.5 to the left.
  // Sizes are stored before landscape's doubling: the 72 by 28.8 below becomes 144 by 57.6 in
  // FrontEnd_OverlayHotspotRect.
  EXPECT_FLOAT_EQ(layout.elements[0].hotspots[0].position[0], -32.5f);
  EXPECT_FLOAT_EQ(layout.elements[0].hotspots[1].size[1], 30.0f);
  EXPECT_FLOAT_EQ(layout.elements[18].hotspots[0].size[0], 72.0f);
  EXPECT_FLOAT_EQ(layout.elements[18].hotspots[0].size[1], 28.8f);
  EXPECT_FLOAT_EQ(layout.elements[5].hotspots[0].size[1], 14.4f);

  // A positive vertical offset moves the top row down and the bottom rows up.
  g_Settings.Input.TOLOffsetV = 0.1f;
  // 0.1 of the height of 480 is 48. Element 6 goes from y 5 down to 53 and element 12 from 415 up
  // to 367, while element 18 only goes from 40 to 54. The layout keeps the offset it was fitted
  // with.
  FrontEnd_FitTouchLayout(layout, 640.0f, 480.0f, false);
  EXPECT_FLOAT_EQ(layout.offsetVStored, 0.1f);
  ExpectPlaced(layout, {18, 30, 24 + 30, 60, 60});
  ExpectPlaced(layout, {6, 65, 48 - 25 + 30, 60, 60});
  ExpectPlaced(layout, {12, 65, 480 - 48 - 95 + 30, 60, 60});
}

TEST_F(TouchOverlayGeometryTest, PortraitFitAtTheReferenceScreen)
{
  STouchLayout& layout = g_TouchLayouts.portrait;
  FrontEnd_FitTouchLayout(layout, 480.0f, 854.0f, true);
  // Neighbouring face buttons are 48 apart on a line at 330 degrees: 48 * cos(330) is about 41.57
  // to the left and 48 * sin(30) is 24 down. Button 2 therefore sits near (371.43, 608) and button
  // 3 near (329.86, 632).
  const float step = 48.0f * std::cos(330.0f * 3.14159265f / 180.0f);
  const SPlaced expected[] = {
      {0, 11, 584, 100, 100},    {1, 413, 584, 60, 60},     {2, 413 - step, 608, 60, 60}, {3, 413 - 2 * step, 632, 60, 60},
      {6, 290, 684, 60, 60},     {8, 410, 684, 60, 60},     {17, 410, 792, 60, 60},       {4, 10, 710, 60, 60},
      {5, 10, 746, 60, 60},      {18, 10, 792, 60, 60},     {19, 410, 539, 60, 60},       {22, 230, 539, 60, 60},
  };
  for (const SPlaced& p : expected)
    ExpectPlaced(layout, p);
  EXPECT_EQ(layout.elements[2].angle, 330.0f);
}

// Every standard element lies inside the screen: what the overlay's fit check asks of a layout.
void ExpectInside(const STouchLayout& layout, float w, float h)
{
  for (int i = 0; i <= 22; ++i)
  {
    const STouchElement& e = layout.elements[i];
    EXPECT_GE(e.position[0], 0.0f) << i;
    EXPECT_GE(e.position[1], 0.0f) << i;
    EXPECT_LE(e.position[0] + e.size[0], w) << i;
    EXPECT_LE(e.position[1] + e.size[1], h) << i;
  }
}

TEST_F(TouchOverlayGeometryTest, NarrowAndWidePortraitScreensKeepTheLayoutOnScreenAndInOrder)
{
  STouchLayout& layout = g_TouchLayouts.portrait;
  for (float width : {400.0f, 480.0f, 540.0f, 640.0f})
  {
    SCOPED_TRACE(width);
    FrontEnd_FitTouchLayout(layout, width, 854.0f, true);
    ExpectInside(layout, width, 854.0f);
    const STouchElement* e = layout.elements;
    // Face buttons step left and down from button 1; each number row runs left to right.
    EXPECT_LT(e[2].position[0], e[1].position[0]);
    EXPECT_LT(e[3].position[0], e[2].position[0]);
    EXPECT_GT(e[3].position[1], e[1].position[1]);
    // Rows are elements 6 to 8, 9 to 11, 12 to 14 and 15 to 17. Each row's first element is
    // compared with the first of the row above: for row 1 that is element 9 against element 6.
    for (int row = 0; row < 4; ++row)
    {
      EXPECT_LT(e[6 + row * 3].position[0], e[7 + row * 3].position[0]);
      EXPECT_LT(e[7 + row * 3].position[0], e[8 + row * 3].position[0]);
      if (row > 0)
      {
        EXPECT_GT(e[6 + row * 3].position[1], e[3 + row * 3].position[1]);
      }
    }
  }
  // A wide screen shrinks the elements by c and keeps the lowest bottom where the uncompressed
  // layout has it (the menu element and the last number row end 2 r above the screen's bottom).
  FrontEnd_FitTouchLayout(layout, 640.0f, 854.0f, true);
  // Given the reference aspect of 480 / 854, r is 640 / 480 = 1.333 and c is 0.75 squared =
  // 0.5625. The d-pad's size is then 100 * 1.333 * 0.5625 = 75, smaller although the screen is
  // wider, and the lowest bottom is 854 - 2.667 = 851.33.
  const float c = std::pow(kOverlayPortraitAspect / (640.0f / 854.0f), 2.0f);
  const float r = (640.0f / 854.0f) / kOverlayPortraitAspect;
  EXPECT_NEAR(layout.elements[0].size[0], 100.0f * r * c, 0.01f);
  EXPECT_NEAR(layout.elements[18].hotspots[0].size[0], 72.0f * r * c, 0.01f);
  float lowest = 0.0f;
  for (int i = 0; i <= 22; ++i)
    lowest = std::max(lowest, layout.elements[i].position[1] + layout.elements[i].size[1]);
  EXPECT_NEAR(lowest, 854.0f - 2.0f * r, 0.01f);
}

TEST_F(TouchOverlayGeometryTest, ALayoutOffTheScreenIsResetWithOneNoticeAndAStaleFitIsRedone)
{
  m_video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
  STouchLayout& layout = g_TouchLayouts.landscape;
  // The last argument lets the off-screen check run; with false that check is held back, but a
  // changed offset still causes a refit.
  FrontEnd_KeepTouchLayoutFitted(*m_fe, &m_video, true);
  ASSERT_EQ(layout.hasDefaultPos, 1) << "an unfitted layout is fitted";
  const size_t notices = m_fe->m_notifyShown.size();
  STouchElement& side = layout.elements[4];
  const float homeX = side.position[0];
  struct SCase
  {
    float centreX;
    bool reset;
  };
  // The check goes by the element's centre and leaves a little slack: a centre at -0.05 is let be,
  // one at -0.2 resets the layout. An element hanging half off the screen is therefore accepted.
  for (const SCase& c : {SCase{-0.05f, false}, SCase{-0.2f, true}})
  {
    side.position[0] = c.centreX - side.size[0] / 2.0f;
    // The setting and the stored offset are made equal, otherwise the layout would count as
    // outdated and be refitted at once, putting the element back before the check could see it.
    // The value is nonzero so that the reset's clearing of the setting shows.
    g_Settings.Input.TOLOffsetH = 0.25f;
    layout.offsetHStored = 0.25f;
    FrontEnd_KeepTouchLayoutFitted(*m_fe, &m_video, true);
    EXPECT_EQ(m_fe->m_notifyShown.size(), notices + (c.reset ? 1 : 0)) << c.centreX;
    if (c.reset)
    {
      EXPECT_EQ(g_Settings.Input.TOLOffsetH, 0.0f);
      EXPECT_FLOAT_EQ(side.position[0], homeX) << "fitted again at the default place";
      EXPECT_EQ(m_fe->m_notifyShown.back().text,
                TextSys_GetString(nullptr, u"STR_TOUCHLAY_NOTIFYRESET2", true));
    }
    else
    {
      EXPECT_FLOAT_EQ(side.position[0], c.centreX - side.size[0] / 2.0f);
    }
  }
  FrontEnd_KeepTouchLayoutFitted(*m_fe, &m_video, true);
  EXPECT_EQ(m_fe->m_notifyShown.size(), notices + 1) << "notified once";
  // While the value slider holds a touch the check waits; a new offset refits at once.
  layout.elements[4].position[0] = -100.0f;
  // With a width of 60 the centre is at -70, far enough out for a reset if the check ran.
  FrontEnd_KeepTouchLayoutFitted(*m_fe, &m_video, false);
  EXPECT_EQ(layout.elements[4].position[0], -100.0f);
  g_Settings.Input.TOLOffsetV = 0.1f;
  // The refit restores x although only the vertical offset changed, because a fit places the
  // element anew on both axes.
  FrontEnd_KeepTouchLayoutFitted(*m_fe, &m_video, false);
  EXPECT_FLOAT_EQ(layout.offsetVStored, 0.1f);
  EXPECT_FLOAT_EQ(layout.elements[4].position[0], homeX);

  // The wide portrait fit passes the check.
  m_video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 854.0f; };
  // This makes the portrait layout the current one. It is not fitted yet, so the first call below
  // fits it and the second checks the result.
  m_fe->m_portrait = true;
  g_Settings.Input.TOLOffsetV = 0.0f;
  FrontEnd_KeepTouchLayoutFitted(*m_fe, &m_video, true);
  FrontEnd_KeepTouchLayoutFitted(*m_fe, &m_video, true);
  EXPECT_EQ(m_fe->m_notifyShown.size(), notices + 1);
  EXPECT_EQ(g_TouchLayouts.portrait.hasDefaultPos, 1);
}

// The fit check looks only at the elements shown: a script slot off the screen resets the layout
// once a script added that control, and is let be while none did.
TEST_F(TouchOverlayGeometryTest, TheFitCheckSkipsScriptSlotsNotInUse)
{
  m_video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
  static uint32_t s_added = 0;
  SFrontEndScriptVM vm;
  vm.touchControlsShown = [](void*) { return s_added; };
  struct SCase
  {
    bool installed;
    uint32_t added;
    bool reset;
  };
  // The slot moved below is the second one, index 1, so it is in use from a count of 2 on. Without
  // a record the count of 4 has no effect and no slot is in use.
  const SCase cases[] = {{false, 4, false}, {true, 1, false}, {true, 2, true}, {true, 4, true}};
  STouchLayout& layout = g_TouchLayouts.landscape;
  for (const SCase& c : cases)
  {
    // The defaults drop the fit left by the previous case, and the first keep-fitted call below
    // then fits the layout again.
    Pref_InitTouchDefaults(g_TouchLayouts);
    FrontEnd_SetScriptVM(c.installed ? &vm : nullptr);
    s_added = c.added;
    FrontEnd_KeepTouchLayoutFitted(*m_fe, &m_video, true);
    STouchElement& slot = layout.elements[kOverlayFirstUserElement + 1];
    ASSERT_GT(slot.size[0], 0.0f);
    const float homeX = slot.position[0];
    slot.position[0] = -0.2f - slot.size[0] / 2.0f;
    const size_t notices = m_fe->m_notifyShown.size();
    FrontEnd_KeepTouchLayoutFitted(*m_fe, &m_video, true);
    EXPECT_EQ(m_fe->m_notifyShown.size(), notices + (c.reset ? 1 : 0)) << c.installed << " " << c.added;
    EXPECT_FLOAT_EQ(slot.position[0], c.reset ? homeX : -0.2f - slot.size[0] / 2.0f) << c.added;
  }
  // vm is local to the test, so its pointer must not stay installed after the test returns.
  FrontEnd_SetScriptVM(nullptr);
}

TEST_F(TouchOverlayGeometryTest, HitTestReachesHotspotsByTheCircle)
{
  m_video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
  m_fe->m_videoRecord = &m_video;
  uint32_t masks[kOverlayElementCount] = {};
  // Fitted on first use.
  EXPECT_EQ(FrontEnd_HitTestTouchOverlay(*m_fe, masks, -500.0f, -500.0f, 1.0f), 0);
  STouchLayout& layout = g_TouchLayouts.landscape;
  ASSERT_EQ(layout.hasDefaultPos, 1);
  const SOverlayHotspotRect menu = FrontEnd_OverlayHotspotRect(layout, kOverlayMenuElement, 0, false);
  // Landscape doubles element scales: the menu hotspot is 144 x 57.6.
  EXPECT_FLOAT_EQ(menu.hx, 72.0f);
  EXPECT_NEAR(menu.hy, 28.8f, 1e-4f);

  struct SCase
  {
    const char* name;
    float x, y, r;
    uint32_t menuMask;
  };
  // The point is 3 past the corner on both axes, so its distance is the root of 18, about 4.243. A
  // radius of 4.25 reaches it and 4.2 does not, while a box merely grown by the radius would take
  // both. A distance equal to the radius counts as a hit.
  const float cornerX = menu.cx + menu.hx + 3.0f, cornerY = menu.cy + menu.hy + 3.0f; // 4.243 from the corner
  const SCase cases[] = {
      {"centre", menu.cx, menu.cy, 0.0f, 1},
      {"corner graze", cornerX, cornerY, 4.25f, 1},
      {"just past the corner", cornerX, cornerY, 4.2f, 0},
      {"edge at the radius", menu.cx, menu.cy - menu.hy - 5.0f, 5.0f, 1},
  };
  for (const SCase& c : cases)
  {
    uint32_t m[kOverlayElementCount] = {};
    FrontEnd_HitTestTouchOverlay(*m_fe, m, c.x, c.y, c.r);
    EXPECT_EQ(m[kOverlayMenuElement], c.menuMask) << c.name;
  }

  // The d-pad's four hotspots give their own bits: left, up, right, down.
  const uint32_t dirs[4] = {1, 2, 4, 8};
  // The mask holds one bit per hotspot: hotspot k gives 1 << k, tried with a radius of 0 at its
  // own centre.
  for (int k = 0; k < 4; ++k)
  {
    const SOverlayHotspotRect spot = FrontEnd_OverlayHotspotRect(layout, 0, k, false);
    uint32_t m[kOverlayElementCount] = {};
    EXPECT_EQ(FrontEnd_HitTestTouchOverlay(*m_fe, m, spot.cx, spot.cy, 0.0f), 1) << k;
    EXPECT_EQ(m[0], dirs[k]) << k;
  }
  const SOverlayHotspotRect up = FrontEnd_OverlayHotspotRect(layout, 0, 1, false);
  EXPECT_LT(up.cy, layout.elements[0].position[1] + 50.0f) << "hotspot offsets point up";
}

TEST_F(TouchOverlayGeometryTest, ARightAngleSwapsTheHotspotExtent)
{
  m_fe->m_videoRecord = &m_video;
  STouchLayout& layout = g_TouchLayouts.landscape;
  FrontEnd_FitTouchLayout(layout, 640.0f, 480.0f, false);
  const SOverlayHotspotRect menu = FrontEnd_OverlayHotspotRect(layout, kOverlayMenuElement, 0, false);
  const float along = menu.hx - 2.0f; // inside the long side, outside the short one
  // One mask array serves all four calls without being cleared, so the test also relies on the hit
  // test writing 0 for an element it misses.
  uint32_t m[kOverlayElementCount] = {};
  FrontEnd_HitTestTouchOverlay(*m_fe, m, menu.cx + along, menu.cy, 0.0f);
  EXPECT_EQ(m[kOverlayMenuElement], 1u);
  FrontEnd_HitTestTouchOverlay(*m_fe, m, menu.cx, menu.cy + along, 0.0f);
  EXPECT_EQ(m[kOverlayMenuElement], 0u);
  layout.elements[kOverlayMenuElement].angle = 90.0f;
  FrontEnd_HitTestTouchOverlay(*m_fe, m, menu.cx + along, menu.cy, 0.0f);
  EXPECT_EQ(m[kOverlayMenuElement], 0u);
  FrontEnd_HitTestTouchOverlay(*m_fe, m, menu.cx, menu.cy + along, 0.0f);
  EXPECT_EQ(m[kOverlayMenuElement], 1u);
}

TEST_F(TouchOverlayGeometryTest, AHiddenElementCountsOnlyWhileTheMenuShows)
{
  m_fe->m_videoRecord = &m_video;
  STouchLayout& layout = g_TouchLayouts.landscape;
  FrontEnd_FitTouchLayout(layout, 640.0f, 480.0f, false);
  const SOverlayHotspotRect menu = FrontEnd_OverlayHotspotRect(layout, kOverlayMenuElement, 0, false);
  m_fe->m_overlayHidden = 1ull << kOverlayMenuElement;
  uint32_t m[kOverlayElementCount] = {};
  EXPECT_EQ(FrontEnd_HitTestTouchOverlay(*m_fe, m, menu.cx, menu.cy, 0.0f), 0);
  m_fe->m_flags |= kUIFlag_MenuShown;
  EXPECT_EQ(FrontEnd_HitTestTouchOverlay(*m_fe, m, menu.cx, menu.cy, 0.0f), 1);
  // An absent element (zero width) is never hit.
  m_fe->m_overlayHidden = 0;
  layout.elements[kOverlayMenuElement].size[0] = 0.0f;
  EXPECT_EQ(FrontEnd_HitTestTouchOverlay(*m_fe, m, menu.cx, menu.cy, 0.0f), 0);
}

TEST_F(TouchOverlayGeometryTest, WithoutAVideoRecordAnUnfittedLayoutHitsNothing)
{
  // With no record there is no UI size to fit to, so hasDefaultPos stays 0 and the hit test has to
  // give up with 0.
  m_fe->m_videoRecord = nullptr;
  uint32_t m[kOverlayElementCount] = {};
  EXPECT_EQ(FrontEnd_HitTestTouchOverlay(*m_fe, m, 30.0f, 40.0f, 10.0f), 0);
  EXPECT_EQ(g_TouchLayouts.landscape.hasDefaultPos, 0);
}
} // namespace

// The default layout places and sizes all four user slots; only the controls a script added are
// hit, and with no script record installed none are.
TEST_F(TouchOverlayGeometryTest, OnlyTheScriptControlsAScriptAddedAreHit)
{
  m_fe->m_videoRecord = &m_video;
  STouchLayout& layout = g_TouchLayouts.landscape;
  FrontEnd_FitTouchLayout(layout, 640.0f, 480.0f, false);
  static uint32_t s_added = 0;
  SFrontEndScriptVM vm;
  vm.touchControlsShown = [](void*) { return s_added; };
  struct SCase
  {
    const char* name;
    bool installed;
    uint32_t added;
  };
  const SCase cases[] = {{"no record", false, 4}, {"none added", true, 0}, {"one added", true, 1}, {"all four", true, 4}};
  for (const SCase& c : cases)
  {
    s_added = c.added;
    FrontEnd_SetScriptVM(c.installed ? &vm : nullptr);
    const uint32_t shown = c.installed ? c.added : 0;
    for (int32_t i = kOverlayFirstUserElement; i < kOverlayFirstUserElement + 4; ++i)
    {
      // Each slot has a size and a hotspot, so a miss below can only come from the count of
      // controls in use and not from missing geometry.
      ASSERT_GT(layout.elements[i].size[0], 0.0f) << "the default layout sizes user slot " << i;
      ASSERT_GT(layout.elements[i].hotspotCount, 0) << i;
      const SOverlayHotspotRect spot = FrontEnd_OverlayHotspotRect(layout, i, 0, false);
      uint32_t m[kOverlayElementCount] = {};
      FrontEnd_HitTestTouchOverlay(*m_fe, m, spot.cx, spot.cy, 0.0f);
      EXPECT_EQ(m[i] != 0, uint32_t(i - kOverlayFirstUserElement) < shown) << c.name << ", slot " << i;
    }
  }
  FrontEnd_SetScriptVM(nullptr);
}

// A script control's label is the name its script gave it, shown as written (markup neutralised),
// and only for a control in use: none past the count added, none once the record reports a reset.
TEST_F(TouchOverlayGeometryTest, OnlyTheScriptControlsAScriptAddedAreLabelled)
{
  static uint32_t s_added = 0;
  static bool s_reset = false;
  SFrontEndScriptVM vm;
  vm.touchControlsShown = [](void*) { return s_added; };
  // Answers for every slot, so a label past the count shows the overlay's own filter failing.
  vm.touchControlLabel = [](void*, uint32_t index, std::u16string* out)
  {
    static const char16_t* const kNames[] = {u"Jump", u"***(c=ff0000)Red", u"Fire", u"Duck"};
    // A false return means no label. The count stays 4 in the reset case, so the empty labels
    // there come from this answer alone.
    if (s_reset || index >= 4)
      return false;
    *out = kNames[index];
    return true;
  };
  struct SCase
  {
    const char* name;
    bool installed;
    uint32_t added;
    bool reset;
    std::u16string labels[4];
  };
  // Labels not listed are empty strings by initialisation. The second name's ***( comes out as
  // ***[, a change of one character that makes the text show as written instead of acting as
  // markup.
  const SCase cases[] = {
      {"no record", false, 4, false, {}},
      {"none added", true, 0, false, {}},
      {"two added", true, 2, false, {u"Jump", u"***[c=ff0000)Red"}},
      {"all four", true, 4, false, {u"Jump", u"***[c=ff0000)Red", u"Fire", u"Duck"}},
      {"after a reset", true, 4, true, {}},
  };
  for (const SCase& c : cases)
  {
    s_added = c.added;
    s_reset = c.reset;
    FrontEnd_SetScriptVM(c.installed ? &vm : nullptr);
    for (int32_t i = 0; i < 4; ++i)
      EXPECT_EQ(FrontEnd_OverlayLabel(*m_fe, kOverlayFirstUserElement + i), c.labels[i]) << c.name << ", slot " << i;
    EXPECT_EQ(FrontEnd_OverlayLabel(*m_fe, 1), u"A") << c.name << ": the standard labels stay";
    EXPECT_EQ(FrontEnd_OverlayLabel(*m_fe, kOverlayElementCount), u"") << c.name;
  }
  FrontEnd_SetScriptVM(nullptr);
}
