// The touch-layout editor: stepping values with wrap-around, the hotspot cycle, free transform and
// backing out, its touch gestures, the controls scripts add, taps, the reset of the current orientation only, placing by
// touch, and rows that ignore touches while the editor waits for one.
#include "menu_test_fixture.h"

#include "host/config/config_settings.h"
#include "host/config/touch_layout.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/frontend/touch_overlay.h"
#include "host/menu/menu_touch.h"
#include "host/menu/menu_touch_layout_editor.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"
#include "testing/touch_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
const std::string kDefinition =
  R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[{"ItemType":"TouchLayout","Text":"STR_INPUT_TOUCHLAYOUT"}]}}})";

class MenuTouchLayoutTest : public MenuTest
{
protected:
  // g_TouchLayouts is global and the tests write to it through Control, so it gets its defaults
  // here and again in TearDown. The row is made the menu's current node because the editor closes
  // at the next input when another node is current. m_h is a plain pointer into m_menu and is good
  // only as long as that menu lives.
  void SetUp() override
  {
    MenuTest::SetUp();
    Pref_InitTouchDefaults(g_TouchLayouts);
    m_menu = Build(&kDefinition, nullptr);
    m_fe = std::make_unique<CZorvaneFrontEnd>(Strings());
    m_node = int32_t(m_menu->nodes[0].children[0]);
    m_menu->currentNode = m_node;
    m_h = dynamic_cast<CZorvaneMenuTouchLayoutHandler*>(m_menu->nodes[size_t(m_node)].handler.get());
    ASSERT_NE(m_h, nullptr);
  }
  void TearDown() override
  {
    m_fe.reset();
    m_menu.reset();
    Pref_InitTouchDefaults(g_TouchLayouts);
    MenuTest::TearDown();
  }
  bool Press(uint32_t pressed, uint32_t held = 0)
  {
    // A newly pressed button also counts as held: Press(kUIInput_Left, kUIInput_FastStep) passes
    // both as held but Left alone as pressed.
    return m_h->HandleInput(m_fe.get(), m_menu->nodes[size_t(m_node)], held | pressed, pressed);
  }
  void Open()
  {
    ASSERT_TRUE(Press(kUIInput_Accept));
    ASSERT_TRUE(m_h->IsActive());
  }
  STouchElement& Control(int32_t index) { return g_TouchLayouts.landscape.elements[index]; }
  /// The editor row's drawing on a 640 x 480 screen.
  SMenuDrawContext DrawContext()
  {
    SMenuDrawContext ctx;
    ctx.frontEnd = m_fe.get();
    ctx.textSystem = Strings();
    ctx.node = &m_menu->nodes[size_t(m_node)];
    ctx.currentNode = m_node;
    ctx.uiWidth = m_fe->m_uiWidth = 640;
    ctx.uiHeight = m_fe->m_uiHeight = 480;
    return ctx;
  }

  std::unique_ptr<CZorvaneMenu> m_menu;
  std::unique_ptr<CZorvaneFrontEnd> m_fe;
  CZorvaneMenuTouchLayoutHandler* m_h = nullptr;
  int32_t m_node = -1;
};
} // namespace

// Rows 4, 5 and 6 hold scale x, scale y and the angle. A scale moves by 0.01 within 0.1 to 4, the
// angle by 1 within 0 to 359, and the fast modifier makes the step five times as large: 1.0 - 5 *
// 0.01 = 0.95. A step past one limit lands exactly on the other: 0.1 - 0.01 gives 4.0, and 359 + 1
// gives 0.
TEST_F(MenuTouchLayoutTest, ValuesStepAndWrapAtTheirLimits)
{
  EXPECT_FALSE(Press(kUIInput_Right)) << "closed, only accept opens";
  Open();
  Control(2).hotspotCount = 1;
  struct SStep
  {
    const char* what;
    int32_t row, hotspot;
    float start;
    uint32_t pressed, held;
    float expected;
    float* (*value)(STouchElement& e);
  };
  auto scaleX = [](STouchElement& e) { return &e.scale[0]; };
  auto scaleY = [](STouchElement& e) { return &e.scale[1]; };
  auto hotScaleX = [](STouchElement& e) { return &e.hotspots[0].scale[0]; };
  // Reads the control's angle even in the case with hotspot 0 selected: unlike the scale rows, the
  // angle row keeps acting on the whole control.
  auto angle = [](STouchElement& e) { return &e.angle; };
  const SStep cases[] = {
    {"scale x below the minimum wraps to the maximum", 4, -1, 0.1f, kUIInput_Left, 0, 4.0f, scaleX},
    {"scale x above the maximum wraps to the minimum", 4, -1, 4.0f, kUIInput_Right, 0, 0.1f, scaleX},
    {"scale y steps by 0.01", 5, -1, 1.0f, kUIInput_Right, 0, 1.01f, scaleY},
    {"the fast modifier steps five times as far", 5, -1, 1.0f, kUIInput_Left, kUIInput_FastStep, 0.95f, scaleY},
    {"with a hotspot selected its own scale changes", 4, 0, 1.0f, kUIInput_Right, 0, 1.01f, hotScaleX},
    {"the angle below 0 wraps to 359", 6, -1, 0.0f, kUIInput_Left, 0, 359.0f, angle},
    {"the angle above 359 wraps to 0", 6, -1, 359.0f, kUIInput_Right, 0, 0.0f, angle},
    {"the angle steps by 5 with the fast modifier", 6, 0, 10.0f, kUIInput_Right, kUIInput_FastStep, 15.0f, angle},
  };
  for (const SStep& c : cases)
  {
    SCOPED_TRACE(c.what);
    m_h->m_control = 2;
    m_h->m_hotspot = c.hotspot;
    m_h->m_row = c.row;
    const STouchElement other = Control(3);
    *c.value(Control(2)) = c.start;
    EXPECT_TRUE(Press(c.pressed, c.held));
    EXPECT_NEAR(*c.value(Control(2)), c.expected, 1e-4f);
    EXPECT_EQ(Control(3).scale[0], other.scale[0]) << "another control is left alone";
  }
}

// Hotspot -1 stands for the whole control and is one stop in row 1's cycle: with two hotspots
// Right goes -1, 0, 1, -1, and with none it stays at -1. Row 0 changes the control instead and
// drops the hotspot to -1. The standard controls are 0 to 18, so Left from 0 gives 18.
TEST_F(MenuTouchLayoutTest, ControlsAndHotspotsCycle)
{
  Open();
  Control(5).hotspotCount = 2;
  Control(6).hotspotCount = 0;
  struct SCycle
  {
    int32_t control, hotspot, row;
    uint32_t pressed;
    int32_t toControl, toHotspot;
  };
  const SCycle cases[] = {
    {5, -1, 1, kUIInput_Right, 5, 0}, {5, 0, 1, kUIInput_Right, 5, 1},  {5, 1, 1, kUIInput_Right, 5, -1},
    {5, -1, 1, kUIInput_Left, 5, 1},  {6, -1, 1, kUIInput_Right, 6, -1}, {6, -1, 1, kUIInput_Left, 6, -1},
    {5, 1, 0, kUIInput_Right, 6, -1}, {0, -1, 0, kUIInput_Left, 18, -1}, {18, 0, 0, kUIInput_Right, 0, -1},
  };
  for (const SCycle& c : cases)
  {
    m_h->m_control = c.control;
    m_h->m_hotspot = c.hotspot;
    m_h->m_row = c.row;
    EXPECT_TRUE(Press(c.pressed));
    EXPECT_EQ(m_h->m_control, c.toControl) << "from " << c.control << "/" << c.hotspot << " row " << c.row;
    EXPECT_EQ(m_h->m_hotspot, c.toHotspot) << "from " << c.control << "/" << c.hotspot << " row " << c.row;
  }
  // Up and down walk the eight rows, wrapping.
  m_h->m_row = 0;
  EXPECT_TRUE(Press(kUIInput_Up));
  EXPECT_EQ(m_h->m_row, 7);
  EXPECT_TRUE(Press(kUIInput_Down));
  EXPECT_EQ(m_h->m_row, 0);
}

// Backing out goes one level at a time. Accept on row 2 enters free transform, which works on
// whole controls and so clears the hotspot. The first Back ends it together with rotation; the
// Escape after it closes the editor and puts the row back to 0.
TEST_F(MenuTouchLayoutTest, FreeTransformAndBackingOut)
{
  Open();
  m_h->m_row = 2;
  m_h->m_hotspot = 1;
  EXPECT_TRUE(Press(kUIInput_Accept));
  EXPECT_TRUE(m_h->m_freeTransform);
  EXPECT_EQ(m_h->m_hotspot, -1);
  m_h->m_control = 4;
  EXPECT_TRUE(Press(kUIInput_Right));
  EXPECT_EQ(m_h->m_control, 5) << "left and right choose the control";
  EXPECT_TRUE(Press(kUIInput_Left, kUIInput_FastStep));
  EXPECT_TRUE(m_h->m_rotate) << "with the fast modifier they turn rotation on";
  EXPECT_EQ(m_h->m_control, 5);
  EXPECT_TRUE(Press(kUIInput_Back));
  EXPECT_FALSE(m_h->m_freeTransform);
  EXPECT_FALSE(m_h->m_rotate);
  EXPECT_TRUE(m_h->IsActive()) << "the first back only leaves free transform";
  EXPECT_TRUE(Press(kUIInput_Escape));
  EXPECT_FALSE(m_h->IsActive());
  EXPECT_EQ(m_h->m_row, 0);

  // Another row taking the selection closes the editor and ends the front end's touch modes.
  Open();
  m_h->m_row = 3;
  EXPECT_TRUE(Press(kUIInput_Accept));
  EXPECT_EQ(m_fe->m_editorPending, kEditorTouch_Place);
  // Moves the menu's selection to the root. The editor reacts at its next input: it closes, leaves
  // that input to the menu by returning false, and clears the pending touch so that the front end
  // does not go on waiting for a place touch.
  m_menu->currentNode = 0;
  EXPECT_FALSE(Press(kUIInput_Down));
  EXPECT_FALSE(m_h->IsActive());
  EXPECT_EQ(m_fe->m_editorPending, 0);
}

// A tap selects its row, and accepts only when that row was already selected and is one of 0, 2, 3
// and 7; on rows 1, 4, 5 and 6 a second tap still gives no accept. HandleTap does not run the
// accept itself but adds it to m_inputInjected, so the loop clears that field before each case.
TEST_F(MenuTouchLayoutTest, TapsSelectRowsAndAcceptOnlyActingRows)
{
  g_Settings.Input.AcceptOnTap = 0;
  uint32_t bits = 0;
  SMenuNode& node = m_menu->nodes[size_t(m_node)];
  EXPECT_FALSE(m_h->HandleTap(bits, *m_fe, node, 3)) << "closed: the tap is the menu's";
  Open();
  struct STap
  {
    int32_t current, tapped;
    bool accepts;
  };
  const STap cases[] = {{0, 4, false}, {4, 4, false}, {1, 1, false}, {6, 6, false}, {5, 5, false},
                        {1, 0, false}, {0, 0, true},  {2, 2, true},  {3, 3, true},  {7, 7, true}};
  for (const STap& c : cases)
  {
    m_h->m_row = c.current;
    m_fe->m_inputInjected = 0;
    EXPECT_TRUE(m_h->HandleTap(bits, *m_fe, node, c.tapped));
    EXPECT_EQ(m_h->m_row, c.tapped);
    EXPECT_EQ((m_fe->m_inputInjected & kUIInput_Accept) != 0, c.accepts) << c.current << " -> " << c.tapped;
  }
  g_Settings.Input.AcceptOnTap = 1;
  m_h->m_row = 5;
  m_fe->m_inputInjected = 0;
  EXPECT_TRUE(m_h->HandleTap(bits, *m_fe, node, 2));
  EXPECT_NE(m_fe->m_inputInjected & kUIInput_Accept, 0u) << "AcceptOnTap accepts at the first tap";
}

TEST_F(MenuTouchLayoutTest, ResetPutsOnlyTheCurrentOrientationBack)
{
  STouchSettings defaults;
  Pref_InitTouchDefaults(defaults);
  Open();
  struct SAnswer
  {
    uint32_t pressed;
    bool resets;
  };
  const SAnswer cases[] = {{0, false}, {kUIInput_Back, false}, {kUIInput_Escape, false}, {kUIInput_Accept, true}};
  for (const SAnswer& c : cases)
  {
    SCOPED_TRACE(c.pressed);
    m_fe->m_flags = 0;
    m_fe->m_notifyShown.clear();
    // Landscape and portrait get different values, so each check tells which layout was written.
    // They are set again for each case because a reset overwrites the landscape one.
    Control(1).scale[0] = 3.5f;
    g_TouchLayouts.portrait.elements[1].scale[0] = 2.5f;
    m_h->m_row = 7;
    EXPECT_TRUE(Press(kUIInput_Accept));
    ASSERT_TRUE(m_fe->m_flags & kUIFlag_DialogOpen);
    std::u16string text(kFrontEndTextUnits, u'\0');
    m_fe->m_dialogText(text.data(), *m_fe, m_fe->m_dialogUser);
    EXPECT_EQ(std::u16string(text.c_str()), TextSys_GetString(Strings(), u"STR_TOUCHLAY_RESETPROMPT", true));
    // Calls the dialog's callback directly with the answer, so no front-end frame is needed. An
    // input of 0 is a frame with nothing pressed and must not count as a yes.
    m_fe->m_dialogExec(*m_fe, c.pressed, c.pressed, m_fe->m_dialogUser);
    EXPECT_EQ(Control(1).scale[0], c.resets ? defaults.landscape.elements[1].scale[0] : 3.5f);
    EXPECT_EQ(g_TouchLayouts.portrait.elements[1].scale[0], 2.5f) << "the other orientation stays";
    ASSERT_EQ(m_fe->m_notifyShown.size(), c.resets ? 1u : 0u);
    if (c.resets)
      EXPECT_NE(m_fe->m_notifyShown[0].text.find(TextSys_GetString(Strings(), u"STR_TOUCHLAY_NOTIFYRESET", true)),
                std::u16string::npos);
  }
}

TEST_F(MenuTouchLayoutTest, PlacingPutsTheControlOrItsHotspotUnderTheTouch)
{
  Open();
  STouchElement& e = Control(2);
  e.position[0] = 100;
  e.position[1] = 100;
  e.size[0] = e.size[1] = 60;
  e.scale[0] = 1.5f;
  e.scale[1] = 0.75f;
  e.angle = 30.0f;
  e.hotspotCount = 1;
  e.hotspots[0].position[0] = e.hotspots[0].position[1] = 0.0f;
  g_Settings.Input.TOLScale = 1.25f;

  // The placed hotspot's centre, as the hit test computes it, lands under the point.
  TouchLayout_PlaceHotspot(e, 0, 170.0f, 95.0f, 2.0f, g_Settings.Input.TOLScale);
  const SOverlayHotspotRect rect = FrontEnd_OverlayHotspotRect(g_TouchLayouts.landscape, 2, 0, false);
  // The control's centre is 100 + 60 / 2 = 130 on both axes, so the point (170, 95) lies at (40,
  // -35) from it. Turned back by 30 degrees that is about (17.14, -50.31), the offset the rect
  // should have; turning it forward again gives (40, -35).
  const float a = 30.0f * 3.14159265f / 180.0f, cx = 130.0f, cy = 130.0f;
  const float ox = rect.cx - cx, oy = rect.cy - cy;
  // The rect's offset is in the control's turned frame: turn it forward to compare on screen.
  EXPECT_NEAR(cx + ox * std::cos(a) - oy * std::sin(a), 170.0f, 1e-3f);
  EXPECT_NEAR(cy + ox * std::sin(a) + oy * std::cos(a), 95.0f, 1e-3f);

  // A zero or non-finite divisor leaves the hotspot where it was.
  struct SBad
  {
    float scale, touchScale;
  };
  const SBad bad[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {INFINITY, 1.0f}, {NAN, 1.0f}};
  for (const SBad& b : bad)
  {
    STouchElement copy = e;
    copy.scale[0] = b.scale;
    TouchLayout_PlaceHotspot(copy, 0, 10.0f, 10.0f, 2.0f, b.touchScale);
    // Three of the cases spoil only the x scale, yet both coordinates have to stay: one unusable
    // divisor calls off the whole placement, not just its own axis.
    EXPECT_EQ(copy.hotspots[0].position[0], e.hotspots[0].position[0]);
    EXPECT_EQ(copy.hotspots[0].position[1], e.hotspots[0].position[1]);
  }

  // In place mode the control's centre follows the tracked touch, clamped into the screen.
  SMenuDrawContext ctx = DrawContext();
  m_h->m_control = 2;
  m_h->m_hotspot = -1;
  m_h->m_row = 3;
  EXPECT_TRUE(Press(kUIInput_Accept));
  ASSERT_EQ(m_fe->m_editorPending, kEditorTouch_Place);
  m_fe->m_editorTracking = true;
  // The centre is clamped, not the control's edges: x = 700 becomes 640, which puts position[0] at
  // 640 - 30 = 610, while y = 200 is kept and gives position[1] = 170.
  m_fe->m_editorTouch[0] = 700;
  m_fe->m_editorTouch[1] = 200;
  CMenuDrawList rows;
  m_h->DrawActiveView(rows, ctx);
  EXPECT_FLOAT_EQ(e.position[0] + e.size[0] / 2.0f, 640.0f);
  EXPECT_FLOAT_EQ(e.position[1] + e.size[1] / 2.0f, 200.0f);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].customDraw, TouchLayout_DrawOverlayItem) << "the overlay preview is drawn";
  EXPECT_EQ(rows[0].screenFixed, 1);

  // While the editor waits for a touch, no row takes one.
  g_Settings.Input.TouchUI = 1;
  std::vector<SMenuTouchRowState> states;
  EXPECT_EQ(Menu_TrackRowTouch(*m_fe, states, 0, 0, 0, 640, 480), -1);
  FrontEnd_EndEditorTouch(*m_fe);
  EXPECT_EQ(Menu_TrackRowTouch(*m_fe, states, 0, 0, 0, 640, 480), 0);
}

namespace
{
/// Free transform driven through the host's touch input, one front-end frame at a time.
class MenuTouchTransformTest : public MenuTouchLayoutTest
{
protected:
  // Open has to come before the Accept on row 2, since Accept on a closed editor only opens it.
  // Control 2 then gets a 60 x 60 box at (100, 100), unscaled and unturned, so its centre starts
  // at (130, 130), and the tests count from there. The host's touch input is shared between tests
  // and is reset so that no finger from an earlier one is still down.
  void SetUp() override
  {
    MenuTouchLayoutTest::SetUp();
    g_Settings.Input.TouchUI = 1;
    Host_GetTouchInput().Reset();
    m_ctx = DrawContext();
    Open();
    m_h->m_row = 2;
    ASSERT_TRUE(Press(kUIInput_Accept));
    ASSERT_TRUE(m_h->m_freeTransform);
    m_h->m_control = 2;
    STouchElement& e = Control(2);
    e.position[0] = e.position[1] = 100.0f;
    e.size[0] = e.size[1] = 60.0f;
    e.scale[0] = e.scale[1] = 1.0f;
    e.angle = 0.0f;
  }
  void TearDown() override
  {
    Host_GetTouchInput().Reset();
    MenuTouchLayoutTest::TearDown();
  }
  void Touch(uint32_t id, uint32_t flags, float x, float y)
  {
    STouchInputSettings settings;
    settings.touchUI = true;
    STouchFrontEnd fe;
    fe.exists = fe.shown = true;
    TestTouch_Send(id, flags, x, y, TestTouch_Mapping(640.0f, 480.0f), settings, fe);
  }
  /// The front end's tracking, then the editor's drawing, as one frame runs them.
  void Frame()
  {
    // The tracker is given only the front end, while the selected control is known to m_h, so the
    // gesture reaches the control in the drawing call that follows. Tests therefore run a Frame
    // before they read the control.
    FrontEnd_TrackTransformGestures(*m_fe);
    CMenuDrawList rows;
    m_h->DrawActiveView(rows, m_ctx);
  }
  float CentreX() { return Control(2).position[0] + Control(2).size[0] / 2.0f; }
  float CentreY() { return Control(2).position[1] + Control(2).size[1] / 2.0f; }

  SMenuDrawContext m_ctx;
};
} // namespace

// The control follows the finger's movement, not its position: from (300, 300) to (330, 280) is
// (30, -20), which takes the centre from (130, 130) to (160, 110). A drag far off the screen
// leaves the centre 0.1 inside the edge, unlike place mode, which lets it reach 640.
TEST_F(MenuTouchTransformTest, OneFingerMovesTheControlWithItsCentreKeptOnTheScreen)
{
  Touch(1, PlatTouch_Down, 300, 300);
  Frame();
  EXPECT_FLOAT_EQ(CentreX(), 130.0f) << "going down does not move it";
  EXPECT_EQ(m_fe->m_overlayDragging, 1) << "every hotspot shows while a touch drives it";
  Touch(1, PlatTouch_Move, 330, 280);
  Frame();
  EXPECT_FLOAT_EQ(CentreX(), 160.0f);
  EXPECT_FLOAT_EQ(CentreY(), 110.0f);
  EXPECT_EQ(m_h->m_touchFlags & 0x180u, 0x180u);
  Touch(1, PlatTouch_Move, 2000, -900);
  Frame();
  EXPECT_NEAR(CentreX(), 639.9f, 1e-3f);
  EXPECT_NEAR(CentreY(), 0.1f, 1e-3f);
  Touch(1, PlatTouch_Up, 2000, -900);
  Frame();
  EXPECT_EQ(m_fe->m_overlayDragging, 0);

  // A touch held by an on-screen menu button is not the editor's.
  Touch(2, PlatTouch_Down, 300, 300);
  Frame();
  // touchInside holds the id of the finger on the button, here 2. That finger's move by -200 must
  // not reach the control, whose centre would otherwise go from 639.9 to 439.9.
  m_fe->m_touchMenuButtons[3].touchInside = 2;
  Touch(2, PlatTouch_Move, 100, 100);
  Frame();
  EXPECT_NEAR(CentreX(), 639.9f, 1e-3f);
  EXPECT_EQ(m_fe->m_overlayDragging, 0);
}

TEST_F(MenuTouchTransformTest, ASecondFingersDragScalesOrTurnsTheControl)
{
  // Scaling: down grows it four times faster than up shrinks it, within 0.1 to 4.
  struct SScale
  {
    float dy, scale;
  };
  const SScale scales[] = {{0, 1.0f}, {40, 2.0f}, {-80, 0.5f}, {-400, 0.1f}, {200, 4.0f}};
  // Finger 1 goes down once and stays there unmoved for the rest of the test, so the drags of
  // finger 2 count as a second finger's and scale or turn instead of moving.
  Touch(1, PlatTouch_Down, 100, 400);
  for (const SScale& c : scales)
  {
    // The expected values fit 1 + dy / 40 downwards and 1 + dy / 160 upwards, counted from scale 1
    // and not from what the last drag left: -80 gives 0.5 though the control stood at 2.0. For
    // -400 the sum is -1.5, held at 0.1, and for 200 it is 6, held at 4.
    Touch(2, PlatTouch_Down, 300, 200);
    Touch(2, PlatTouch_Move, 300, 200 + c.dy);
    Frame();
    EXPECT_FLOAT_EQ(Control(2).scale[0], c.scale) << c.dy;
    EXPECT_FLOAT_EQ(Control(2).scale[1], c.scale) << c.dy;
    EXPECT_FLOAT_EQ(CentreX(), 130.0f) << "a gesture does not move the control";
    Touch(2, PlatTouch_Up, 300, 200 + c.dy);
    Frame();
  }
  // A control without a size keeps its scale.
  Control(2).size[0] = 0.0f;
  Touch(2, PlatTouch_Down, 300, 200);
  Touch(2, PlatTouch_Move, 300, 240);
  Frame();
  EXPECT_FLOAT_EQ(Control(2).scale[0], 4.0f);
  Touch(2, PlatTouch_Up, 300, 240);
  Frame();
  Control(2).size[0] = 60.0f;

  // Turning: the drag's direction, 0 straight up, growing clockwise. No movement keeps the angle.
  ASSERT_TRUE(Press(kUIInput_Right, kUIInput_FastStep));
  ASSERT_TRUE(m_h->m_rotate);
  struct STurn
  {
    float dx, dy, angle;
  };
  // Screen y grows downwards, so dy = -50 points up and gives 0, and (30, -30) points up and right
  // and gives 45. The last case has no direction to take an angle from and keeps the 45 of the
  // case before it, which also shows that lifting the finger did not turn the control.
  const STurn turns[] = {{0, -50, 0}, {50, 0, 90}, {0, 50, 180}, {-50, 0, 270}, {30, -30, 45}, {0, 0, 45}};
  for (const STurn& c : turns)
  {
    Touch(2, PlatTouch_Down, 300, 200);
    Touch(2, PlatTouch_Move, 300 + c.dx, 200 + c.dy);
    Frame();
    EXPECT_NEAR(Control(2).angle, c.angle, 1e-4f) << c.dx << "," << c.dy;
    EXPECT_FLOAT_EQ(Control(2).scale[0], 4.0f) << "turning leaves the scale";
    Touch(2, PlatTouch_Up, 300, 200);
    Frame();
  }

  // Outside free transform, and outside the touch UI, touches change nothing.
  ASSERT_TRUE(Press(kUIInput_Back));
  Touch(2, PlatTouch_Down, 300, 200);
  Touch(2, PlatTouch_Move, 300, 250);
  Frame();
  EXPECT_NEAR(Control(2).angle, 45.0f, 1e-4f);
  Touch(2, PlatTouch_Up, 300, 250);
  m_h->m_row = 2;
  ASSERT_TRUE(Press(kUIInput_Accept));
  g_Settings.Input.TouchUI = 0;
  Touch(2, PlatTouch_Down, 300, 200);
  Touch(2, PlatTouch_Move, 300, 250);
  Frame();
  EXPECT_FLOAT_EQ(Control(2).scale[0], 4.0f);
}

namespace
{
/// A script VM that added the listed touch controls; it counts its run lock.
struct SFakeTouchScripts
{
  std::vector<std::u16string> names;
  uint32_t reported = 0; ///< the count it answers (may exceed the names)
  int32_t runDepth = 0;
  int32_t readsOutsideLock = 0;
};
// Global because the callbacks below capture nothing and read it by name. It outlives a test, so
// each test that uses it assigns {} first.
SFakeTouchScripts s_scripts;

SFrontEndScriptVM FakeTouchScriptVM()
{
  SFrontEndScriptVM vm;
  vm.vm = &s_scripts;
  vm.runLock = [](void*, bool enter) { s_scripts.runDepth += enter ? 1 : -1; };
  vm.touchControlCount = [](void*)
  {
    s_scripts.readsOutsideLock += s_scripts.runDepth > 0 ? 0 : 1;
    return s_scripts.reported;
  };
  vm.touchControlName = [](void*, uint32_t index, std::u16string* out)
  {
    s_scripts.readsOutsideLock += s_scripts.runDepth > 0 ? 0 : 1;
    // Taken when more controls are reported than named: `out` is left as it was, and false tells
    // the caller that there is no name.
    if (index >= s_scripts.names.size())
      return false;
    *out = s_scripts.names[index];
    return true;
  };
  // The lock-free count the overlay's hit test reads: the same number.
  vm.touchControlsShown = [](void*) { return s_scripts.reported; };
  return vm;
}

using MenuTouchScriptControlsTest = MenuTouchLayoutTest;

} // namespace

TEST_F(MenuTouchScriptControlsTest, ControlsScriptsAddFollowTheStandardOnesWithTheirNames)
{
  s_scripts = {};
  s_scripts.names = {u"!STR_EMUPAD", u"Turbo***(b)", u"Third"};
  s_scripts.reported = 3;
  const SFrontEndScriptVM vm = FakeTouchScriptVM();
  // `vm` is a local of this test. The nullptr set as the last step takes it out of the front end
  // before it goes out of scope and keeps these controls out of later tests.
  FrontEnd_SetScriptVM(&vm);
  Open();

  // Row 0 steps over 19 + 3 controls, both ways round.
  struct SStep
  {
    int32_t from;
    uint32_t pressed;
    int32_t to;
  };
  const SStep steps[] = {{18, kUIInput_Right, 19}, {19, kUIInput_Right, 20}, {21, kUIInput_Right, 0},
                         {0, kUIInput_Left, 21},   {19, kUIInput_Left, 18}};
  for (const SStep& c : steps)
  {
    m_h->m_row = 0;
    m_h->m_control = c.from;
    EXPECT_TRUE(Press(c.pressed));
    EXPECT_EQ(m_h->m_control, c.to) << c.from;
  }
  // Names: a "!STR_" name is looked up, any other shown with its markup neutralised.
  EXPECT_EQ(TouchLayout_ControlName(*m_h, *m_fe, 19), TextSys_GetString(Strings(), u"STR_EMUPAD", false));
  std::u16string shown = u"Turbo***(b)";
  TextSys_NeutraliseMarkup(shown.data());
  // Makes sure that neutralising changes this text at all; otherwise the comparison below would
  // also pass for a name shown raw.
  ASSERT_NE(shown, u"Turbo***(b)");
  EXPECT_EQ(TouchLayout_ControlName(*m_h, *m_fe, 20), shown) << "the script's markup does not reach the row";
  EXPECT_EQ(TouchLayout_ControlName(*m_h, *m_fe, 21), u"Third");
  EXPECT_EQ(TouchLayout_ControlName(*m_h, *m_fe, 22), u"") << "past the controls in use";
  EXPECT_EQ(TouchLayout_ControlName(*m_h, *m_fe, 3), TextSys_GetString(Strings(), u"STR_EMUBUTTON0", false));
  // Free transform's left and right step over the same list.
  m_h->m_row = 2;
  EXPECT_TRUE(Press(kUIInput_Accept));
  m_h->m_control = 21;
  EXPECT_TRUE(Press(kUIInput_Right));
  EXPECT_EQ(m_h->m_control, 0);
  EXPECT_TRUE(Press(kUIInput_Back));
  EXPECT_EQ(s_scripts.readsOutsideLock, 0) << "the script VM is read under its run lock only";
  EXPECT_EQ(s_scripts.runDepth, 0);

  // More than the layout holds are capped at four; a name the VM cannot give shows empty.
  s_scripts.reported = 9;
  // With four of the nine taken the list has 19 + 4 = 23 controls, so Left from 0 has to land on
  // 22; without the cap it would be 27.
  m_h->m_row = 0;
  m_h->m_control = 0;
  EXPECT_TRUE(Press(kUIInput_Left));
  EXPECT_EQ(m_h->m_control, 22);
  EXPECT_TRUE(Press(kUIInput_Right));
  EXPECT_EQ(m_h->m_control, 0);

  // The scripts reset: a selected script control goes back to control 0 when the editor opens.
  m_h->m_control = 22;
  Press(kUIInput_Back);
  ASSERT_FALSE(m_h->IsActive());
  s_scripts.reported = 0;
  Open();
  EXPECT_EQ(m_h->m_control, 0);
  EXPECT_EQ(m_h->m_hotspot, -1);
  m_h->m_control = 18;
  EXPECT_TRUE(Press(kUIInput_Right));
  EXPECT_EQ(m_h->m_control, 0) << "without script controls the list is the standard 19";
  FrontEnd_SetScriptVM(nullptr);
}

TEST_F(MenuTouchLayoutTest, APickSelectsTheFirstControlInUseUnderItsCircle)
{
  Open();
  STouchLayout& layout = g_TouchLayouts.landscape;
  // The layout is fitted before the circles are read, and to the same 640 x 480 that DrawContext
  // uses; fitting it afterwards could move the circles away from the points tested.
  FrontEnd_FitTouchLayout(layout, 640.0f, 480.0f, false);
  const SOverlayHotspotRect up = FrontEnd_OverlayHotspotRect(layout, 0, 1, false);
  const SOverlayHotspotRect menu = FrontEnd_OverlayHotspotRect(layout, kOverlayMenuElement, 0, false);
  const SOverlayHotspotRect user = FrontEnd_OverlayHotspotRect(layout, 19, 0, false);
  s_scripts = {};
  s_scripts.names = {u"Turbo"};
  const SFrontEndScriptVM vm = FakeTouchScriptVM();
  FrontEnd_SetScriptVM(&vm);
  struct SPick
  {
    const char* what;
    float x, y;
    uint32_t scriptControls;
    int32_t control, hotspot;
  };
  const SPick picks[] = {
      {"the d-pad's up arm", up.cx, up.cy, 0, 0, 1},
      {"the menu button", menu.cx, menu.cy, 0, kOverlayMenuElement, 0},
      {"nothing there keeps the selection", -300.0f, -300.0f, 0, 5, 2},
      {"a script's slot that no script uses", user.cx, user.cy, 0, 5, 2},
      {"a control a script added", user.cx, user.cy, 1, 19, 0},
  };
  for (const SPick& c : picks)
  {
    s_scripts.reported = c.scriptControls;
    m_h->m_control = 5;
    m_h->m_hotspot = 2;
    // Plays the front end's part of a finished pick touch at (x, y): the next drawing takes it and
    // sets m_editorFinished back to 0, so one touch picks once. Control 5 with hotspot 2 is
    // selected beforehand, so a miss shows as that pair unchanged. Slot 19 has a circle in the
    // layout even without a script, but it can be picked only while a script reports a control for
    // it.
    m_fe->m_editorFinished = kEditorTouch_Pick;
    m_fe->m_editorTouch[0] = c.x;
    m_fe->m_editorTouch[1] = c.y;
    m_fe->m_editorTouch[2] = 0.0f;
    CMenuDrawList rows;
    SMenuDrawContext ctx = DrawContext();
    m_h->DrawActiveView(rows, ctx);
    EXPECT_EQ(m_h->m_control, c.control) << c.what;
    EXPECT_EQ(m_h->m_hotspot, c.hotspot) << c.what;
    EXPECT_EQ(m_fe->m_editorFinished, 0) << c.what;
  }
  FrontEnd_SetScriptVM(nullptr);
}

TEST_F(MenuTouchLayoutTest, APendingTouchScrollStepsRowsAndStopsAtTheEnds)
{
  Open();
  uint32_t flags = 0;
  ASSERT_TRUE(m_h->GetTouchFlags(flags));
  g_Settings.Input.TouchUI = 1;
  // A scroll up (velocity > 0) aims at the row above, down at the row below; beyond the ends the
  // pending scroll and the front end's touch scroll stop. Arrows and the mouse UI ignore it.
  struct SScroll
  {
    const char* what;
    int32_t touchUI, row;
    float velocity;
    uint32_t pressed;
    bool stopped;
  };
  const SScroll cases[] = {
      {"up from the first row", 1, 0, 5.0f, 0, true},
      {"down from the last row", 1, 7, -5.0f, 0, true},
      {"down from the first row", 1, 0, -5.0f, 0, false},
      {"up from the last row", 1, 7, 5.0f, 0, false},
      {"an arrow takes over", 1, 0, 5.0f, kUIInput_Down, false},
      {"without the touch UI", 0, 0, 5.0f, 0, false},
  };
  for (const SScroll& c : cases)
  {
    g_Settings.Input.TouchUI = c.touchUI;
    m_h->m_row = c.row;
    m_menu->scrollVelocity = c.velocity;
    m_fe->m_touchScroll = 3.0f;
    // A press of 0 is a frame without any button, and the pending scroll is looked at there too.
    // From row 0 a velocity of 5 aims above the first row, so both values drop to 0; from row 7
    // the same 5 aims at row 6 and both stay. The arrow and mouse cases repeat the first case's
    // row and velocity, so the arrow or the setting is what keeps their values.
    EXPECT_TRUE(Press(c.pressed));
    EXPECT_EQ(m_menu->scrollVelocity == 0.0f, c.stopped) << c.what;
    EXPECT_EQ(m_fe->m_touchScroll == 0.0f, c.stopped) << c.what;
  }
  // Closed, the editor reports no touch flags.
  ASSERT_TRUE(Press(kUIInput_Escape));
  EXPECT_FALSE(m_h->GetTouchFlags(flags));
}
