// The on-screen menu buttons of the touch UI driven through the host's touch input: taps one frame
// after release, held arrows, swipes, the value slider and the buttons a row asks for; and the
// touches the layout editor follows.
#include "frontend_test_fixture.h"

#include "host/config/config_settings.h"
#include "host/config/prefs.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/touch_controls.h"
#include "host/shell/touch_input.h"
#include "platform/message.h"
#include "testing/touch_events.h"

#include <vector>

namespace
{
// The queueRelease lambda captures nothing and finds the front end through this pointer, which is
// valid between SetUp and TearDown.
CZorvaneFrontEnd* s_frontEnd = nullptr;

class TouchMenuButtonTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    UseDefaultTouchSettings();
    // These two settings are changed after the defaults were saved and loaded, so the base
    // TearDown also undoes them.
    g_Settings.Input.TouchSwipe = 1;
    g_Settings.Video.UIScale = 1.0f;
    m_fe = Make();
    s_frontEnd = m_fe.get();
    Host_GetTouchInput().Reset();
    // Client area and UI have the same size, so a touch position equals a UI position and the
    // tests need no conversion.
    m_map.clientWidth = m_map.uiWidth = 640.0f;
    m_map.clientHeight = m_map.uiHeight = 480.0f;
    m_map.haveVideo = true;
    m_settings.touchUI = true;
    m_touchFrontEnd.exists = true;
    m_touchFrontEnd.shown = true;
    m_touchFrontEnd.queueRelease = [](uint64_t id) { FrontEnd_QueueTouchRelease(*s_frontEnd, id); };
    m_frame.uiWidth = 640.0f;
    m_frame.uiHeight = 480.0f;
  }
  void TearDown() override
  {
    Host_GetTouchInput().Reset();
    // The pointer is cleared before the base TearDown destroys the front end it refers to.
    s_frontEnd = nullptr;
    FrontEndTest::TearDown();
  }

  /// One front-end frame at UI clock `now` showing `mask`: the bits the buttons send.
  uint32_t Step(double now, uint32_t mask)
  {
    m_fe->m_frameCount += 1;
    m_fe->m_frameDelta = 16.0;
    m_fe->m_uiClock.store(now);
    // Releases queued since the previous frame become visible to this one here, before the buttons
    // are laid out.
    FrontEnd_SwapTouchReleases(*m_fe);
    m_fe->m_touchButtonMask = mask;
    // Cleared before layout and drawing, so the returned bits come from this frame alone.
    m_fe->m_inputInjected = 0;
    FrontEnd_LayoutTouchMenuButtons(*m_fe, nullptr, m_frame);
    FrontEnd_DrawTouchMenuButtons(*m_fe, &m_video, nullptr, m_frame, 1.0f);
    return m_fe->m_inputInjected;
  }
  void Touch(uint32_t flags, float x, float y) { TouchId(3, flags, x, y); }
  void TouchId(uint32_t id, uint32_t flags, float x, float y)
  {
    TestTouch_Send(id, flags, x, y, m_map, m_settings, m_touchFrontEnd);
  }
  // The positions come from the last layout, so a Step that shows the button has to run first.
  void Centre(size_t button, float* x, float* y) const
  {
    const STouchMenuButton& b = m_fe->m_touchMenuButtons[button];
    *x = b.position[0] + b.size[0] / 2.0f;
    *y = b.position[1] + b.size[1] / 2.0f;
  }

  STouchMapping m_map;
  STouchInputSettings m_settings;
  STouchFrontEnd m_touchFrontEnd;
  STouchButtonFrame m_frame;
};

TEST_F(TouchMenuButtonTest, AQuickTapSendsItsBitsOnceInTheFrameAfterTheRelease)
{
  // Bit n of the mask shows button n, so 0xF0 brings up the four arrows, buttons 4 to 7. This
  // first frame also gives them the positions that Centre reads.
  Step(0.0, 0xF0);
  float x = 0, y = 0;
  Centre(6, &x, &y); // ">"
  Touch(PlatTouch_Down, x, y);
  EXPECT_EQ(Step(16.0, 0xF0), 0u);
  // Released after this frame's buttons were laid out: the next frame sends the bits, which the
  // input step after it delivers.
  Touch(PlatTouch_Up, x, y);
  EXPECT_EQ(Step(32.0, 0xF0), kUIInput_Right);
  // The bits must not come a second time, since one release counts as one press.
  EXPECT_EQ(Step(48.0, 0xF0), 0u);
}

TEST_F(TouchMenuButtonTest, AHeldArrowRepeatsEveryFrameAfterHalfASecondAndNotOnRelease)
{
  Step(0.0, 0xF0);
  float x = 0, y = 0;
  Centre(6, &x, &y);
  Touch(PlatTouch_Down, x, y);
  int early = 0, late = 0, lateFrames = 0;
  for (double t = 16.0; t <= 600.0; t += 16.0)
  {
    const uint32_t bits = Step(t, 0xF0);
    // The hold is counted from the first frame that saw the touch, at 16. Frames up to 512 are at
    // most 496 ms into it and stay silent; those from 528 to 592 are past 500 and must each send
    // the bit.
    if (t - 16.0 <= 500.0)
      early += bits == kUIInput_Right;
    else
      late += bits == kUIInput_Right, ++lateFrames;
  }
  EXPECT_EQ(early, 0);
  EXPECT_EQ(late, lateFrames);
  // Without this check the comparison above would also pass if no late frame had run.
  EXPECT_GT(lateFrames, 3);
  Touch(PlatTouch_Up, x, y);
  // Two frames are checked, because a tap's bits would arrive in a frame after the release.
  EXPECT_EQ(Step(616.0, 0xF0), 0u);
  EXPECT_EQ(Step(632.0, 0xF0), 0u) << "a press that repeated sends nothing on release";
}

TEST_F(TouchMenuButtonTest, ASwipeOf500UnitsPressesExitAndTheNextWaitsForAReturn)
{
  // Back is hidden (no 0x4): the rightward swipe belongs to the exit button (0x100).
  const uint32_t mask = 0x100 | 0x2;
  Step(0.0, mask);
  FrontEnd_AddSwipe(*m_fe, 300.0f, 0.0f, 9, false);
  EXPECT_EQ(Step(16.0, mask), 0u);
  // 300 of the 500 units needed give a progress of 0.6, and nothing is sent yet.
  EXPECT_NEAR(m_fe->m_touchMenuButtons[8].swipe, 0.6f, 1e-6f);
  FrontEnd_AddSwipe(*m_fe, 200.0f, 0.0f, 9, false);
  // 300 + 200 reaches exactly 500, so the threshold itself already counts.
  EXPECT_EQ(Step(32.0, mask), kUIInput_Escape);
  EXPECT_TRUE(m_fe->m_swipeLatched);
  FrontEnd_AddSwipe(*m_fe, 500.0f, 0.0f, 9, false);
  EXPECT_EQ(Step(48.0, mask), 0u) << "latched until the drag returns within 125 units";
  FrontEnd_AddSwipe(*m_fe, -400.0f, 0.0f, 9, false);
  EXPECT_EQ(Step(64.0, mask), 0u);
  // The drag has to stand near 100 now: that is within 125, and the next 400 units complete a full
  // swipe again. Travel made while latched therefore does not pile up; a plain sum would give 1000
  // - 400 = 600 and keep the latch.
  EXPECT_FALSE(m_fe->m_swipeLatched);
  FrontEnd_AddSwipe(*m_fe, 400.0f, 0.0f, 9, false);
  EXPECT_EQ(Step(80.0, mask), kUIInput_Escape);
  // A leftward swipe accepts; without "TouchSwipe" nothing happens.
  FrontEnd_AddSwipe(*m_fe, 0.0f, 0.0f, 0, false);
  // The zero swipe and this frame end the earlier drag. Without them the -500 that follows would
  // merely bring the standing 500 back to 0 and press nothing.
  Step(96.0, mask);
  FrontEnd_AddSwipe(*m_fe, -500.0f, 0.0f, 9, false);
  EXPECT_EQ(Step(112.0, mask), kUIInput_Accept);
  g_Settings.Input.TouchSwipe = 0;
  FrontEnd_AddSwipe(*m_fe, 0.0f, 0.0f, 0, false);
  Step(128.0, mask);
  FrontEnd_AddSwipe(*m_fe, 600.0f, 0.0f, 9, false);
  // 600 units would be more than enough with the setting on.
  EXPECT_EQ(Step(144.0, mask), 0u);
}

TEST_F(TouchMenuButtonTest, TheSliderSnapsToItsStepWithinTheRange)
{
  struct SCase
  {
    float floatStep, floatMin, floatMax;
    int32_t intStep, intMin, intMax;
    double t;
    double value;
  };
  // The position is mapped onto the range, snapped to the nearest step and then clamped. With step
  // 0.25, 0.6 is 2.4 steps and gives 0.5, while 0.65 is 2.6 steps and gives 0.75. With step 4 in
  // 2..11, the right end snaps to 12 and is brought back to 11. The integer range applies where
  // the float range is empty.
  const SCase cases[] = {
      {0.25f, 0.0f, 1.0f, 0, 0, 0, 0.6, 0.5},  {0.25f, 0.0f, 1.0f, 0, 0, 0, 0.65, 0.75},
      {0.25f, 0.0f, 1.0f, 0, 0, 0, 1.0, 1.0},  {0.0f, 0.0f, 0.0f, 4, 2, 11, 0.0, 2.0},  // snaps below min
      {0.0f, 0.0f, 0.0f, 4, 2, 11, 1.0, 11.0}, {0.0f, 0.0f, 0.0f, 0, 0, 10, 0.33, 3.3}, // no step
      {0.0f, 0.0f, 0.0f, 1, 0, 10, -1.0, 0.0},
  };
  for (const SCase& c : cases)
  {
    SSettingDesc desc;
    desc.floatStep = c.floatStep, desc.floatMin = c.floatMin, desc.floatMax = c.floatMax;
    desc.intStep = c.intStep, desc.intMin = c.intMin, desc.intMax = c.intMax;
    double value = -99.0;
    ASSERT_TRUE(FrontEnd_SliderValue(desc, c.t, &value));
    EXPECT_NEAR(value, c.value, 1e-9) << c.t << " of " << c.intMin << ".." << c.intMax;
  }
  SSettingDesc empty;
  // Equal limits leave no range to slide over, so the function reports failure instead of a value.
  empty.intMin = empty.intMax = 3;
  double value = 0.0;
  EXPECT_FALSE(FrontEnd_SliderValue(empty, 0.5, &value));
}

TEST_F(TouchMenuButtonTest, DraggingTheSliderKnobStoresTheSnappedValue)
{
  // All members start at the same address, so one pointer serves each tested type, and the bytes
  // past a 4-byte value can be inspected afterwards.
  union UValue
  {
    float f;
    double d;
    int32_t i;
    int64_t l;
  };
  struct SCase
  {
    const char* name;
    bool floating;
    int32_t size, max;
    float sliderWidth; // two values and three get the short slider
    double stored;
    bool functions = false; // a value kept elsewhere: read and written through the descriptor
  };
  const SCase cases[] = {
      {"float", true, 4, 1, 608.0f, 0.5},      {"double", true, 8, 1, 608.0f, 0.5},
      {"int32", false, 4, 10, 608.0f, 6.0},    {"int64", false, 8, 10, 608.0f, 6.0},
      {"int32 of three", false, 4, 2, 280.0f, 1.0},
      {"through functions", false, 0, 10, 608.0f, 6.0, true},
  };
  // Static so that the captureless load and store lambdas can reach them.
  static double s_kept = 0.0;
  static int s_stores = 0;
  // The cases share one front end, so the clock keeps rising across them and never jumps back.
  double later = 100.0;
  for (const SCase& c : cases)
  {
    UValue value{};
    SSettingDesc desc;
    // Each case drags to 0.6 of the range. Floats give 0.6, snapped to 0.5. A maximum of 10 gives
    // 6.0, already on a step of 2, and a maximum of 2 gives 1.2, snapped to 1.
    if (c.floating)
      desc.floatStep = 0.25f, desc.floatMin = 0.0f, desc.floatMax = float(c.max);
    else
      desc.intStep = c.max == 10 ? 2 : 1, desc.intMin = 0, desc.intMax = c.max;
    desc.value = &value;
    desc.size = c.size;
    if (c.functions)
    {
      s_kept = 0.0, s_stores = 0;
      // With no value pointer the descriptor's two functions are the one way to reach the value.
      desc.value = nullptr;
      desc.load = [](const SSettingDesc*) { return s_kept; };
      desc.store = [](const SSettingDesc*, double v) { s_kept = v, ++s_stores; };
    }
    m_fe->m_uiClock.store(later);
    // Size plus maximum differs from case to case (5, 9, 14, 18, 6 and 10), so no case passes the
    // same number as another.
    FrontEnd_SetDescriptionItem(*m_fe, &desc, 0, uint64_t(c.size + c.max), 50.0f, 100.0f);
    // The slider waits 5 s after its popup starts.
    later += 5000.0;
    Step(later, 0);
    ASSERT_GT(m_fe->m_sliderKnob[2], 0.0f) << "the first draw places the knob";
    const STouchMenuButton& slider = m_fe->m_touchMenuButtons[9];
    EXPECT_FLOAT_EQ(slider.size[0], c.sliderWidth) << c.name;
    // The usable track is inset by 32 units at both ends: 544 units of the 608 wide slider and 216
    // of the 280 wide one.
    const float trackLeft = slider.position[0] + 32.0f, trackLength = slider.size[0] - 64.0f;
    // The knob is pressed at its centre, which is known only after the first draw above. The move
    // that follows is then a drag of the knob and not a fresh touch on the track.
    Touch(PlatTouch_Down, m_fe->m_sliderKnob[0] + m_fe->m_sliderKnob[2] / 2.0f,
          m_fe->m_sliderKnob[1] + m_fe->m_sliderKnob[3] / 2.0f);
    FrontEnd_SetDescriptionItem(*m_fe, &desc, 0, uint64_t(c.size + c.max), 50.0f, 100.0f);
    Step(later += 16.0, 0);
    Touch(PlatTouch_Move, trackLeft + 0.6f * trackLength, slider.position[1] + slider.size[1] / 2.0f);
    FrontEnd_SetDescriptionItem(*m_fe, &desc, 0, uint64_t(c.size + c.max), 50.0f, 100.0f);
    Step(later += 16.0, 0);
    const double stored = c.functions ? s_kept
                          : c.floating ? (c.size == 8 ? value.d : value.f)
                                       : (c.size == 8 ? double(value.l) : value.i);
    if (c.functions)
      EXPECT_GT(s_stores, 0);
    EXPECT_DOUBLE_EQ(stored, c.stored) << c.name;
    if (c.size == 4)
    {
      // The union started as zeros, so a write of 8 bytes through a 4-byte descriptor could show
      // up in the second word.
      EXPECT_EQ(reinterpret_cast<const uint32_t*>(&value)[1], 0u) << c.name << ": wrote past a 4-byte value";
    }
    Touch(PlatTouch_Up, 0, 0);
    // The release gets a frame of its own before the item is cleared, so the next case does not
    // start with the knob still held.
    Step(later += 16.0, 0);
    FrontEnd_ClearDescriptionItem(*m_fe);
  }
}

TEST_F(TouchMenuButtonTest, ASelectedRowsFlagsShowItsButtons)
{
  struct SCase
  {
    int32_t flags;
    bool content;
    uint32_t mask;
  };
  // Row flags are not button bits. 0x8 asks for all four arrows, 0xF0; 0x10 gives button 8, 0x100,
  // but only with content; and combined flags join their buttons, so 0x8 with 0x2 gives 0xF2.
  const SCase cases[] = {
      {0x2, false, 0x2},    {0x4, false, 0x4},    {0x8, false, 0xF0}, {0x10, true, 0x100},
      {0x10, false, 0x0},   {0x100, false, 0x68}, {0x8 | 0x2, false, 0xF2},
  };
  for (const SCase& c : cases)
  {
    // Starts from an empty mask so that buttons of the previous case cannot hide a missing one.
    m_fe->m_touchButtonMask = 0;
    FrontEnd_ShowTouchButtonsForRow(*m_fe, c.flags, c.content);
    EXPECT_EQ(m_fe->m_touchButtonMask, c.mask) << c.flags;
  }
}

TEST_F(TouchMenuButtonTest, NothingActsWithoutTheTouchUI)
{
  g_Settings.Input.TouchUI = 0;
  STouchRegion region;
  EXPECT_EQ(FrontEnd_AddTouchRegion(*m_fe, region), -1);
  EXPECT_TRUE(m_fe->m_touchRegions.empty());
  EXPECT_FALSE(FrontEnd_LayoutTouchMenuButtons(*m_fe, nullptr, m_frame));
  FrontEnd_QueueTouchRelease(*m_fe, 5);
  EXPECT_TRUE(m_fe->m_touchReleased[0].empty());
  g_Settings.Input.TouchUI = 1;
  // Index 0 shows that the region refused above took up no place.
  EXPECT_EQ(FrontEnd_AddTouchRegion(*m_fe, region), 0);
}

TEST_F(TouchMenuButtonTest, ButtonsStackByGroupAndFoldTheArrowsOnANarrowScreen)
{
  Step(0.0, 0x1FF);
  // A reference, so the checks after the second Step see the new layout.
  const auto& b = m_fe->m_touchMenuButtons;
  // b = 3 units in landscape: buttons are 48 high; the bottom column grows upwards from y 480 - 24 - 48.
  EXPECT_FLOAT_EQ(b[0].position[1], 480.0f - 24.0f - 48.0f);
  // Neighbours in a column are 52 units apart, 48 of height and a gap of 4: button 0 is at 408 and
  // button 1 at 356.
  EXPECT_FLOAT_EQ(b[1].position[1], b[0].position[1] - 52.0f);
  EXPECT_FLOAT_EQ(b[2].position[1], 24.0f);
  EXPECT_FLOAT_EQ(b[8].position[1], 24.0f + 52.0f);
  EXPECT_FLOAT_EQ(b[5].position[0], b[4].position[0] + 144.0f + 4.0f);
  EXPECT_FLOAT_EQ(b[8].size[0], 288.0f);
  // Four arrows of 144 units with three gaps of 4 need 588 units. That fits into 640 but not into
  // 400, so the row folds into two.
  m_frame.uiWidth = 400.0f;
  Step(16.0, 0xF0);
  EXPECT_FLOAT_EQ(b[5].position[0], b[4].position[0]) << "< moves above <<";
  EXPECT_FLOAT_EQ(b[5].position[1], b[4].position[1] - 52.0f);
  EXPECT_FLOAT_EQ(b[7].position[1], b[4].position[1]) << ">> takes the place of <";
  EXPECT_FLOAT_EQ(b[6].position[0], b[7].position[0]) << "> moves above >>";
}
} // namespace

namespace
{
/// The touch-layout editor's touch, followed through the same touch input.
class EditorTouchTest : public TouchMenuButtonTest
{
};
} // namespace

TEST_F(EditorTouchTest, TheTouchTheEditorWaitsForIsFollowedUntilItIsLifted)
{
  g_Settings.Input.TouchUI = 1;
  // Nothing is followed while the editor waits for nothing.
  Touch(PlatTouch_Down, 50.0f, 60.0f);
  // The finger is down, but nothing is pending, so it must not be picked up.
  FrontEnd_TrackEditorDrag(*m_fe);
  EXPECT_FALSE(m_fe->m_editorTracking);
  Touch(PlatTouch_Up, 50.0f, 60.0f);

  FrontEnd_BeginEditorTouch(*m_fe, kEditorTouch_Place);
  FrontEnd_TrackEditorDrag(*m_fe);
  EXPECT_FALSE(m_fe->m_editorTracking) << "no touch yet";
  Touch(PlatTouch_Down, 100.0f, 120.0f);
  FrontEnd_TrackEditorDrag(*m_fe);
  ASSERT_TRUE(m_fe->m_editorTracking);
  EXPECT_FLOAT_EQ(m_fe->m_editorTouch[0], 100.0f);
  EXPECT_FLOAT_EQ(m_fe->m_editorTouch[1], 120.0f);
  Touch(PlatTouch_Move, 200.0f, 220.0f);
  FrontEnd_TrackEditorDrag(*m_fe);
  EXPECT_FLOAT_EQ(m_fe->m_editorTouch[0], 200.0f);
  EXPECT_FLOAT_EQ(m_fe->m_editorTouch[1], 220.0f);
  // Moving updates the position without finishing; only the lift below does that.
  EXPECT_EQ(m_fe->m_editorFinished, 0);
  Touch(PlatTouch_Up, 200.0f, 220.0f);
  FrontEnd_TrackEditorDrag(*m_fe);
  EXPECT_FALSE(m_fe->m_editorTracking);
  EXPECT_EQ(m_fe->m_editorPending, 0);
  EXPECT_EQ(m_fe->m_editorFinished, kEditorTouch_Place) << "lifting the touch finishes the place";
  EXPECT_FLOAT_EQ(m_fe->m_editorTouch[0], 200.0f) << "where it was lifted stays recorded";

  // Outside the touch UI no touch is taken; ending clears everything.
  g_Settings.Input.TouchUI = 0;
  // Beginning again clears the finished mark that the completed placing left behind.
  FrontEnd_BeginEditorTouch(*m_fe, kEditorTouch_Pick);
  EXPECT_EQ(m_fe->m_editorFinished, 0);
  Touch(PlatTouch_Down, 10.0f, 10.0f);
  FrontEnd_TrackEditorDrag(*m_fe);
  EXPECT_FALSE(m_fe->m_editorTracking);
  FrontEnd_EndEditorTouch(*m_fe);
  EXPECT_EQ(m_fe->m_editorPending, 0);
}

TEST_F(EditorTouchTest, ASecondFingerIsMarkedAsATransformGestureAndALoneFingerMoves)
{
  g_Settings.Input.TouchUI = 1;
  // A reference to the live state, so every step reads the result of its own tracking call.
  const SEditorGestures& g = m_fe->m_gestures;
  // Each step: a touch event (id 0: none), then one frame's tracking and what it reports.
  struct SStep
  {
    const char* what;
    uint32_t id, flags;
    float x, y;
    uint32_t points;
    bool gesture;
    float gdx, gdy, mdx, mdy;
  };
  // The two distances are measured differently. The gesture's runs from where the marked finger
  // went down, 320 - 300 = 20 and 260 - 300 = -40, and stays while that finger rests. The lone
  // finger's is the motion since the last frame, 110 - 100 = 10 and 95 - 100 = -5, and falls back
  // to 0 in a still frame.
  const SStep steps[] = {
      {"a lone finger goes down", 1, PlatTouch_Down, 100, 100, 1, false, 0, 0, 0, 0},
      {"and moves", 1, PlatTouch_Move, 110, 95, 1, false, 0, 0, 10, -5},
      {"a frame without motion", 0, 0, 0, 0, 1, false, 0, 0, 0, 0},
      {"a second finger goes down", 2, PlatTouch_Down, 300, 300, 2, true, 0, 0, 0, 0},
      {"it moves from where it went down", 2, PlatTouch_Move, 320, 260, 2, true, 20, -40, 0, 0},
      {"the first finger moving is no gesture", 1, PlatTouch_Move, 150, 150, 2, true, 20, -40, 0, 0},
      {"the first finger lifts: the mark stays", 1, PlatTouch_Up, 150, 150, 1, true, 20, -40, 0, 0},
      {"the marked finger lifts", 2, PlatTouch_Up, 320, 260, 0, false, 0, 0, 0, 0},
      {"a new lone finger is not marked", 4, PlatTouch_Down, 50, 50, 1, false, 0, 0, 0, 0},
      {"and then moves by its own motion", 4, PlatTouch_Move, 60, 50, 1, false, 0, 0, 10, 0},
      {"lifted", 4, PlatTouch_Up, 60, 50, 0, false, 0, 0, 0, 0},
  };
  for (const SStep& s : steps)
  {
    // Id 0 sends no event, but the frame is still tracked, which is how motion that has stopped
    // gets tested.
    if (s.id != 0)
      TouchId(s.id, s.flags, s.x, s.y);
    FrontEnd_TrackTransformGestures(*m_fe);
    EXPECT_EQ(g.pointCount, s.points) << s.what;
    EXPECT_EQ(g.gesture, s.gesture) << s.what;
    EXPECT_FLOAT_EQ(g.gestureDx, s.gdx) << s.what;
    EXPECT_FLOAT_EQ(g.gestureDy, s.gdy) << s.what;
    EXPECT_FLOAT_EQ(g.moveDx, s.mdx) << s.what;
    EXPECT_FLOAT_EQ(g.moveDy, s.mdy) << s.what;
  }

  // Two fingers down in the same frame: the later one is the gesture.
  const SPlatTouchInput both[2] = {{10000, 10000, 5, PlatTouch_Down}, {20000, 20000, 6, PlatTouch_Down}};
  CTouchInput& touch = Host_GetTouchInput();
  // TouchId sends one event at a time, so both touches are queued directly to arrive together. Raw
  // positions are in hundredths: 20000 stands for 200.
  touch.QueueTouchInputs(both, 2);
  std::vector<STouchEvent> downMove, up;
  touch.TakeEvents(downMove, up);
  touch.ApplyEvents(downMove, m_map, m_settings, m_touchFrontEnd);
  FrontEnd_TrackTransformGestures(*m_fe);
  EXPECT_TRUE(g.gesture);
  TouchId(5, PlatTouch_Move, 150, 100);
  FrontEnd_TrackTransformGestures(*m_fe);
  EXPECT_FLOAT_EQ(g.gestureDx, 0.0f) << "the first of the two is no gesture";
  TouchId(6, PlatTouch_Move, 200, 230);
  FrontEnd_TrackTransformGestures(*m_fe);
  // Finger 6 went down at y 200 and is now at 230. The 50 units finger 5 moved before do not
  // count.
  EXPECT_FLOAT_EQ(g.gestureDy, 30.0f);

  // Outside the touch UI nothing is followed.
  g_Settings.Input.TouchUI = 0;
  // Both fingers are still down, so the cleared state comes from the setting and not from a lift.
  FrontEnd_TrackTransformGestures(*m_fe);
  EXPECT_FALSE(g.gesture);
  EXPECT_EQ(g.pointCount, 0u);
  EXPECT_EQ(g.markedCount, 0u);
}
