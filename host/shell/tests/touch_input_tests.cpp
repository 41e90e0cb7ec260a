// The touch and pointer state machine: finger life cycles, taps, the point limit, the mouse as a
// touch point, wheel, swipes, scroll inertia and the bounded text-input conversion.
#include "host/shell/touch_input.h"

#include "platform/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Drives CTouchInput without a window or a real front end. Touches are queued, taken out as a
// down/move list and an up list, and applied in that order; mouse moves and wheel steps collect
// until UpdateMouseTouch or TakePointer uses them, and CollectTouchMotion turns finger motion into
// scrolling and swipes. Releases and swipes leave through plain function hooks without a context
// argument, so they are recorded in file-scope vectors, which SetUp clears before a fixture test.
// The text input tests need none of this and use their own CTouchInput objects.
std::vector<uint64_t> s_released;
struct SSwipe
{
  float x, y;
  uint64_t id;
  bool reset;
};
std::vector<SSwipe> s_swipes;

void QueueRelease(uint64_t id)
{
  s_released.push_back(id);
}

void AddSwipe(float x, float y, uint64_t id, bool reset)
{
  s_swipes.push_back({x, y, id, reset});
}

// Overlay buttons live left of x = 100.
bool HitLeftOverlay(float x, float, float)
{
  return x < 100.0f;
}

class TouchInput : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The recorders outlive a single test, so entries from the previous one would upset the size
    // checks.
    s_released.clear();
    s_swipes.clear();
    m_settings.touchUI = true;
    m_settings.touchScale = 4.0f;
    m_settings.tapRadius = 3.0f;
    m_frontEnd.exists = true;
    m_frontEnd.queueRelease = QueueRelease;
    m_frontEnd.addSwipe = AddSwipe;
    // Client area equal to the UI area: positions map one to one, radius 1 -> 1 * 0.5 * 4 = 2.
    m_map = STouchMapping{640, 480, true, 640, 480};
  }

  // Queues platform touches (client pixels) and applies them the way the main loop does.
  void Touch(std::vector<SPlatTouchInput> inputs)
  {
    // Platform touch positions are in hundredths of a pixel, so the tests can write whole pixels.
    // The vector is taken by value because it is scaled in place.
    for (auto& in : inputs)
      in.x *= 100, in.y *= 100;
    m_touch.QueueTouchInputs(inputs.data(), uint32_t(inputs.size()));
    std::vector<STouchEvent> downMove, up;
    m_touch.TakeEvents(downMove, up);
    m_touch.ApplyEvents(downMove, m_map, m_settings, m_frontEnd);
    // Ups come last, so a move queued together with the up of the same finger still finds its
    // point.
    m_touch.ApplyEvents(up, m_map, m_settings, m_frontEnd);
  }

  CTouchInput m_touch;
  STouchInputSettings m_settings;
  STouchFrontEnd m_frontEnd;
  STouchMapping m_map;
};

TEST_F(TouchInput, FingerLifeCycleWithinOneIteration)
{
  // The temporary vector dies at the end of the statement, so the queue has to copy the events
  // during the call.
  m_touch.QueueTouchInputs(std::vector<SPlatTouchInput>{{1000, 1000, 7, PlatTouch_Down}}.data(), 1);
  m_touch.QueueTouchInputs(std::vector<SPlatTouchInput>{{2000, 1000, 7, PlatTouch_Move}}.data(), 1);
  m_touch.QueueTouchInputs(std::vector<SPlatTouchInput>{{2500, 1200, 7, PlatTouch_Move}}.data(), 1);
  std::vector<STouchEvent> downMove, up;
  m_touch.TakeEvents(downMove, up);
  ASSERT_EQ(downMove.size(), 3u);
  m_touch.ApplyEvents(downMove, m_map, m_settings, m_frontEnd);
  ASSERT_EQ(m_touch.PointCount(), 1u);
  // Positions run from 10 to 20 to 25 in x. The motion is replaced by each move and not summed,
  // otherwise dx would be 15.
  const STouchPoint& p = m_touch.Point(0);
  EXPECT_FLOAT_EQ(p.x, 25.0f);
  EXPECT_FLOAT_EQ(p.dx, 5.0f); // only the second move's motion
  EXPECT_FLOAT_EQ(p.dy, 2.0f);
  EXPECT_FLOAT_EQ(p.radius, 2.0f);
  EXPECT_TRUE(p.moved);

  m_touch.QueueTouchInputs(std::vector<SPlatTouchInput>{{2500, 1200, 7, PlatTouch_Up}}.data(), 1);
  m_touch.TakeEvents(downMove, up);
  m_touch.ApplyEvents(up, m_map, m_settings, m_frontEnd);
  EXPECT_EQ(m_touch.PointCount(), 0u);
  EXPECT_EQ(s_released, std::vector<uint64_t>{7});
}

TEST_F(TouchInput, TapRadiusDecidesTapCandidates)
{
  // Radius 1 * 0.5 * 20 = 10. The larger radius affects the reach of a finger, while the tap limit
  // stays at the fixture's 3 units.
  m_settings.touchScale = 20.0f; // radius 10: reaches the row
  Touch({{50, 50, 1, PlatTouch_Down}, {200, 50, 2, PlatTouch_Down}});
  Touch({{52, 50, 1, PlatTouch_Move}, {203, 50, 2, PlatTouch_Move}});
  EXPECT_FALSE(m_touch.Point(0).moved); // 2 units
  // Reaching the tap radius exactly already counts as moved.
  EXPECT_TRUE(m_touch.Point(1).moved);  // 3 units
  float distance = -1;
  // The row spans y 40 to 70 with its middle at 55, so the finger at y 50 is 5 away. The
  // horizontal offset is not part of the distance: the middle in x is 320 and the finger is at 52.
  EXPECT_EQ(m_touch.FindTouchInRect(&distance, 0, 40, 640, 30), 0);
  EXPECT_FLOAT_EQ(distance, 5.0f);
  // The rectangle starts at x 190. The moved finger at 203 lies inside but is no longer a tap
  // candidate, and the other one at 52 reaches just to 62. A miss also sets the distance to 0.
  EXPECT_EQ(m_touch.FindTouchInRect(&distance, 190, 40, 30, 30), -1); // only the moved finger is there
  EXPECT_EQ(distance, 0.0f);
  EXPECT_EQ(m_touch.FindTouchInRect(&distance, 0, 60, 640, 30), 0); // 10 away, radius 10 reaches
  // One unit lower the edge is 11 away from y 50, beyond the radius of 10.
  EXPECT_EQ(m_touch.FindTouchInRect(&distance, 0, 61, 640, 30), -1);
}

TEST_F(TouchInput, EleventhFingerIsIgnored)
{
  std::vector<SPlatTouchInput> downs;
  // Id 11 goes down last, so it is the one that finds the list full.
  for (uint32_t id = 1; id <= 11; ++id)
    downs.push_back({int32_t(id * 10), 10, id, PlatTouch_Down});
  Touch(downs);
  ASSERT_EQ(m_touch.PointCount(), kMaxTouchPoints);
  // Later events of a finger that never got a point must neither change another point nor queue a
  // release.
  Touch({{300, 300, 11, PlatTouch_Move}, {300, 300, 11, PlatTouch_Up}});
  EXPECT_EQ(m_touch.PointCount(), kMaxTouchPoints);
  EXPECT_TRUE(s_released.empty());
  for (uint32_t i = 0; i < m_touch.PointCount(); ++i)
    EXPECT_NE(m_touch.Point(i).id, 11u);
}

TEST_F(TouchInput, EventsAreDroppedWithoutSizes)
{
  // First the client width is missing, then the UI area. Either way a position cannot be mapped,
  // and the down is discarded and not kept for later.
  m_map.clientWidth = 0;
  Touch({{10, 10, 1, PlatTouch_Down}});
  m_map = STouchMapping{640, 480, false, 0, 0};
  Touch({{10, 10, 1, PlatTouch_Down}});
  EXPECT_EQ(m_touch.PointCount(), 0u);
}

TEST_F(TouchInput, MouseButtonActsAsTouchPoint)
{
  // Occupies index 0, so the mouse point starts at index 1 and has to be moved when this finger
  // lifts.
  Touch({{5, 5, 9, PlatTouch_Down}});
  m_touch.SetCursor(100, 100);
  m_touch.OnMouseMove(0, 0, 0, m_settings); // first move: position only
  // The first move set the reference to 0, 0, so this one adds 10, 20 to the cursor at 100, 100.
  m_touch.OnMouseMove(10, 20, PlatMk_RButton, m_settings);
  m_touch.UpdateMouseTouch(true, 640, 480, m_map, m_settings, m_frontEnd);
  ASSERT_EQ(m_touch.PointCount(), 2u);
  ASSERT_EQ(m_touch.MousePointIndex(), 1);
  const STouchPoint& p = m_touch.Point(1);
  // The top byte 0xFF marks the mouse's id, which keeps it apart from the small finger ids used
  // here.
  EXPECT_EQ(p.id >> 56, 0xFFu);
  // The mouse point takes the full touch scale of 4, while a finger with contact radius 1 gets 2.
  EXPECT_FLOAT_EQ(p.radius, m_settings.touchScale);
  EXPECT_FLOAT_EQ(p.x, 110.0f);
  EXPECT_FLOAT_EQ(p.y, 120.0f);
  EXPECT_EQ(p.buttons, 2u);

  // The finger below the mouse point goes away: the index follows the mouse point.
  Touch({{5, 5, 9, PlatTouch_Up}});
  ASSERT_EQ(m_touch.MousePointIndex(), 0);
  m_touch.OnMouseMove(12, 20, PlatMk_RButton, m_settings);
  // The button is still held, so the existing point moves on by 12 - 10 = 2 and no second point
  // appears.
  m_touch.UpdateMouseTouch(true, 640, 480, m_map, m_settings, m_frontEnd);
  ASSERT_EQ(m_touch.PointCount(), 1u);
  EXPECT_FLOAT_EQ(m_touch.Point(0).x, 112.0f);
  EXPECT_FLOAT_EQ(m_touch.Point(0).dx, 2.0f);

  m_touch.OnMouseMove(15, 20, 0, m_settings); // released
  m_touch.UpdateMouseTouch(true, 640, 480, m_map, m_settings, m_frontEnd);
  EXPECT_EQ(m_touch.PointCount(), 0u);
  EXPECT_EQ(m_touch.MousePointIndex(), -1);
  // Both points leave through the same release hook, in the order in which they were lifted.
  ASSERT_EQ(s_released.size(), 2u);
  EXPECT_EQ(s_released[0], 9u);
  EXPECT_EQ(s_released[1] >> 56, 0xFFu);
}

TEST_F(TouchInput, CursorIsClampedToTheDisplay)
{
  m_touch.OnMouseMove(0, 0, 0, m_settings);
  // Far outside on both axes: x stops at 0 and y at the last row, 480 - 1 = 479.
  m_touch.OnMouseMove(-500, 9000, 0, m_settings);
  m_touch.UpdateMouseTouch(true, 640, 480, m_map, m_settings, m_frontEnd);
  int32_t x = 0, y = 0;
  m_touch.GetCursor(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 479);
  // UpdateMouseTouch has used up the collected motion, including the part lost to clamping, so it
  // is not applied again on the next update.
  m_touch.GetMotionSums(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(TouchInput, PointerMotionIsScaledAndHandedOn)
{
  m_settings.mouseSens = 30.0f;
  m_touch.OnMouseMove(100, 100, 0, m_settings);
  // The motion is 3, -4 and a sensitivity of 30 doubles it to 6, -8. Left and middle button arrive
  // as bits 1 and 4.
  m_touch.OnMouseMove(103, 96, PlatMk_LButton | PlatMk_MButton, m_settings);
  uint32_t buttons = 0;
  float x = 0, y = 0;
  m_touch.TakePointer(&buttons, &x, &y);
  EXPECT_EQ(buttons, 1u | 4u);
  EXPECT_FLOAT_EQ(x, 6.0f);
  EXPECT_FLOAT_EQ(y, -8.0f);
  // Taking the pointer clears it, so the same motion is not handed on twice.
  m_touch.TakePointer(&buttons, &x, &y);
  EXPECT_EQ(buttons, 0u);
  EXPECT_EQ(x, 0.0f);
}

TEST_F(TouchInput, WheelValueIsClamped)
{
  // Steps are limited to 50 either way. The value does not build up: 30 after -240 gives 30, and a
  // step of 0 brings it back to 0.
  const int32_t deltas[][2] = {{120, 50}, {-240, -50}, {30, 30}, {0, 0}};
  for (const auto& d : deltas)
  {
    m_touch.OnMouseWheel(d[0]);
    // Publishes the collected wheel step. This works without a mouse touch and with a display size
    // of 0.
    m_touch.UpdateMouseTouch(false, 0, 0, m_map, m_settings, m_frontEnd);
    EXPECT_FLOAT_EQ(m_touch.WheelValue(), float(d[1])) << d[0];
  }
}

TEST_F(TouchInput, ScrollFollowsFingerThenCoasts)
{
  float sx, sy, rx, ry;
  Touch({{300, 100, 1, PlatTouch_Down}});
  Touch({{300, 120, 1, PlatTouch_Move}});
  m_touch.CollectTouchMotion(&sx, &sy, &rx, &ry, 100.0, m_settings, m_frontEnd);
  EXPECT_FLOAT_EQ(sy, 20.0f);
  EXPECT_FLOAT_EQ(ry, 20.0f);
  EXPECT_FLOAT_EQ(m_touch.ScrollVelocity(), 20.0f); // followed completely after 50 ms

  Touch({{300, 120, 1, PlatTouch_Up}});
  // The factor is 1 - 5 * 0.1 s = 0.5, so 20 drops to 10. The scroll output now comes from that
  // velocity, while ry reports finger motion alone and is 0.
  m_touch.CollectTouchMotion(&sx, &sy, &rx, &ry, 100.0, m_settings, m_frontEnd);
  EXPECT_FLOAT_EQ(m_touch.ScrollVelocity(), 10.0f); // friction 5 over 100 ms halves it
  EXPECT_FLOAT_EQ(sy, 10.0f);
  EXPECT_FLOAT_EQ(ry, 0.0f);

  // 1 - 100 * 0.1 s = -9 would reverse the direction, so the factor has to stop at 0.
  m_settings.scrollFriction = 100.0f; // never below zero, and a tiny velocity stops
  m_touch.CollectTouchMotion(&sx, &sy, &rx, &ry, 100.0, m_settings, m_frontEnd);
  EXPECT_EQ(m_touch.ScrollVelocity(), 0.0f);
}

TEST_F(TouchInput, ScrollFollowsPartlyWithinFiftyMs)
{
  float sx, sy, rx, ry;
  Touch({{300, 100, 1, PlatTouch_Down}});
  Touch({{300, 110, 1, PlatTouch_Move}});
  // The velocity needs 50 ms to catch up with the finger: 10 / 50 = 0.2, and 0.2 * 10 = 2.
  m_touch.CollectTouchMotion(&sx, &sy, &rx, &ry, 10.0, m_settings, m_frontEnd);
  EXPECT_FLOAT_EQ(m_touch.ScrollVelocity(), 2.0f); // 0.2 of the way to 10
  // Moves 90 units in one step. After 100 ms the velocity would follow completely, so the limit of
  // 30 decides.
  Touch({{300, 200, 1, PlatTouch_Move}});
  m_touch.CollectTouchMotion(&sx, &sy, &rx, &ry, 100.0, m_settings, m_frontEnd);
  EXPECT_FLOAT_EQ(m_touch.ScrollVelocity(), 30.0f); // clamped
}

TEST_F(TouchInput, SwipesSkipOverlayTouches)
{
  m_frontEnd.hitTestOverlay = HitLeftOverlay;
  float sx, sy, rx, ry;
  Touch({{50, 300, 1, PlatTouch_Down}, {300, 300, 2, PlatTouch_Down}});
  Touch({{60, 300, 1, PlatTouch_Move}, {330, 310, 2, PlatTouch_Move}});
  m_touch.CollectTouchMotion(&sx, &sy, &rx, &ry, 16.0, m_settings, m_frontEnd);
  // The sum holds both fingers, 10 + 30. The overlay test keeps finger 1 out of the swipes but not
  // out of this motion.
  EXPECT_FLOAT_EQ(sx, 40.0f);
  ASSERT_EQ(s_swipes.size(), 1u);
  EXPECT_FLOAT_EQ(s_swipes[0].x, 30.0f);
  EXPECT_FLOAT_EQ(s_swipes[0].y, 10.0f);
  EXPECT_EQ(s_swipes[0].id, 2u);
  EXPECT_FALSE(s_swipes[0].reset);
  // Motion was consumed; with the front end shown its swipe state is reset.
  m_frontEnd.shown = true;
  m_touch.CollectTouchMotion(&sx, &sy, &rx, &ry, 16.0, m_settings, m_frontEnd);
  EXPECT_FLOAT_EQ(sx, 0.0f);
  EXPECT_TRUE(s_swipes.back().reset);
}

TEST_F(TouchInput, ResetDropsPointsAndQueuedEvents)
{
  Touch({{50, 50, 1, PlatTouch_Down}});
  // Left in the queue on purpose, so that Reset meets one applied point and one pending event.
  m_touch.QueueTouchInputs(std::vector<SPlatTouchInput>{{100, 100, 2, PlatTouch_Down}}.data(), 1);
  m_touch.Reset();
  std::vector<STouchEvent> downMove, up;
  m_touch.TakeEvents(downMove, up);
  EXPECT_TRUE(downMove.empty());
  EXPECT_EQ(m_touch.PointCount(), 0u);
}

TEST(TouchTextInput, PushTextInput)
{
  struct Case
  {
    const char* what;
    const char* text;
    uint32_t count;
    std::u16string expected;
  };
  // In the surrogate row the text has 5 bytes and a count of 3 still delivers the whole pair, so
  // the count does not mean bytes. 0xC0 cannot occur in valid UTF-8: conversion ends there, keeps
  // "ab" and drops the z behind it.
  const Case cases[] = {
      {"plain", "abc", 3, u"abc"},
      {"prefix", "abc", 2, u"ab"},
      {"count beyond the text adds only the text", "ab", 4000, u"ab"},
      {"surrogate pair", "x\xF0\x9F\x98\x80", 3, u"x\U0001F600"},
      {"stops at invalid UTF-8", "ab\xC0\x80z", 5, u"ab"},
      {"count 4095 does nothing", "abc", 4095, u""},
      {"empty", "", 3, u""},
      {"null", nullptr, 3, u""},
  };
  for (const Case& c : cases)
  {
    // A new object for each row, so text queued by one row cannot show up in the next.
    CTouchInput touch;
    touch.PushTextInput(c.text, c.count);
    EXPECT_EQ(touch.TextQueue(), c.expected) << c.what;
  }
}

TEST(TouchTextInput, LongTextIsBounded)
{
  CTouchInput touch;
  std::string text(10000, 'a');
  // 4094 is accepted where the table above shows 4095 refused, and the count, not the 10000
  // characters, sets the length.
  touch.PushTextInput(text.c_str(), 4094);
  EXPECT_EQ(touch.TextQueue().size(), 4094u);
  // A single character still goes in behind the 4094 already queued.
  touch.PushChar(u'z');
  EXPECT_EQ(touch.TextQueue().back(), u'z');
}
} // namespace
