// The tap on the overlay's menu element, fed by the host's touch points.
#include "frontend_test_fixture.h"

#include "host/config/config_settings.h"
#include "host/frontend/touch_overlay.h"
#include "host/shell/touch_input.h"
#include "platform/message.h"

#include <string>
#include <vector>

namespace
{
// Feeds touches through CTouchInput and checks when FrontEnd_PollTouchMenuButton reports a tap on
// the menu element. Each Step queues at most one event, applies it to m_touch and then polls once.
// The poll follows the touch from step to step, so a touch must be held during one poll before its
// release can count. SetUp fits the layout first, because the menu rectangle that the tests aim at
// is read from it.
class TouchMenuTapTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    UseDefaultTouchSettings();
    m_fe = Make();
    m_video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
    m_fe->m_videoRecord = &m_video;
    uint32_t masks[kOverlayElementCount] = {};
    FrontEnd_HitTestTouchOverlay(*m_fe, masks, 0.0f, 0.0f, 0.0f); // fits the layout
    m_menu = FrontEnd_OverlayHotspotRect(FrontEnd_CurrentTouchLayout(*m_fe), kOverlayMenuElement, 0, false);
    // Client and UI sizes are equal, so positions map one to one.
    m_map.clientWidth = m_map.uiWidth = 640.0f;
    m_map.clientHeight = m_map.uiHeight = 480.0f;
    m_map.haveVideo = true;
    m_settings.touchUI = true;
  }
  /// One host step: the touch event (flags PlatTouch_*) at UI (x, y), then the poll.
  int32_t Step(uint32_t flags, float x, float y)
  {
    if (flags != 0)
    {
      // Touch messages carry hundredths of a pixel.
      const SPlatTouchInput in{int32_t(x * 100.0f), int32_t(y * 100.0f), 7, flags};
      m_touch.QueueTouchInputs(&in, 1);
      std::vector<STouchEvent> downMove, up;
      m_touch.TakeEvents(downMove, up);
      // Downs and moves go in before ups, and both before the poll, so a down and up in one step
      // is over before the poll can see it.
      m_touch.ApplyEvents(downMove, m_map, m_settings, {});
      m_touch.ApplyEvents(up, m_map, m_settings, {});
    }
    return FrontEnd_PollTouchMenuButton(*m_fe, m_touch);
  }

  SOverlayHotspotRect m_menu{};
  CTouchInput m_touch;
  STouchMapping m_map;
  STouchInputSettings m_settings;
};

TEST_F(TouchMenuTapTest, ATapCountsWhenItEndsInsideTheMenuElement)
{
  // The outside point is 200 below the centre, far past the half height of 28.8.
  const float inX = m_menu.cx, inY = m_menu.cy, outX = m_menu.cx, outY = m_menu.cy + 200.0f;
  struct SMove
  {
    uint32_t flags;
    bool inside;
  };
  struct SCase
  {
    const char* name;
    std::vector<SMove> moves; // each one step; the tap is read one step after the last
    int32_t taps;
  };
  const SCase cases[] = {
      {"down and up", {{PlatTouch_Down, true}, {PlatTouch_Up, true}}, 1},
      {"down and up with no step between", {{PlatTouch_Down | PlatTouch_Up, true}}, 0},
      {"slides out and ends outside", {{PlatTouch_Down, true}, {PlatTouch_Move, false}, {PlatTouch_Up, false}}, 0},
      {"slides out and back", {{PlatTouch_Down, true}, {PlatTouch_Move, false}, {PlatTouch_Move, true}, {PlatTouch_Up, true}}, 1},
      {"starts outside, ends inside", {{PlatTouch_Down, false}, {PlatTouch_Move, true}, {PlatTouch_Up, true}}, 0},
  };
  for (const SCase& c : cases)
  {
    int32_t taps = 0;
    for (const SMove& m : c.moves)
      taps += Step(m.flags, m.inside ? inX : outX, m.inside ? inY : outY);
    taps += Step(0, 0, 0);
    taps += Step(0, 0, 0); // a tap counts once
    EXPECT_EQ(taps, c.taps) << c.name;
    m_touch.Reset();
  }
}

TEST_F(TouchMenuTapTest, NothingIsTrackedWithoutTheTouchUI)
{
  // Only the global setting is turned off; m_settings.touchUI stays true, so the touches are still
  // applied to m_touch with the touch UI on.
  g_Settings.Input.TouchUI = 0;
  Step(PlatTouch_Down, m_menu.cx, m_menu.cy);
  EXPECT_EQ(Step(PlatTouch_Up, m_menu.cx, m_menu.cy), 0);
  EXPECT_EQ(Step(0, 0, 0), 0);
}
} // namespace
