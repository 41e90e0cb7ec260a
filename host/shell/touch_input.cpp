// Touch points, the mouse as a touch point, pointer sums, swipes, inertial scroll and typed text.
//
// Deliberate deviations:
// - Removing a point below the mouse-made point moves the mouse-point index down with it, and a
//   reset forgets the mouse point, so the index never names another finger's point.
// - Text pushed by a plug-in is converted into a bounded buffer; a count beyond the converted
//   length appends only what was converted.
// - Touch positions arrive from the platform already relative to the client area, without a
//   contact size, so every touch has radius 1.
#include "host/shell/touch_input.h"

#include "platform/message.h"

#include "base/utf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

namespace
{
// Turns touch messages, mouse moves and wheel steps into a short list of touch points in UI units,
// plus motion sums, a scroll value and typed text. Touch messages are queued under the event lock,
// swapped out by TakeEvents and applied to the points by ApplyEvents. Mouse moves add up in
// OnMouseMove until UpdateMouseTouch turns them into a cursor and one mouse-made point.
// CollectTouchMotion then reads and zeroes each point's motion and adds the wheel value that
// UpdateMouseTouch stored. Live points are packed at the front of m_points, and m_mousePoint is an
// index into them that each removal has to keep right.
constexpr float kWheelLimit = 50.0f;
constexpr float kScrollLimit = 30.0f;
// Touch coordinates come in hundredths of a pixel.
constexpr float kTouchUnit = 0.01f;

// The flags have a gap at 0x04 and 0x08 that the button bits close, so the result is not a plain
// copy: 0x15 gives 5, left and middle, and the 0x04 is dropped.
uint32_t ButtonsFromMouseFlags(uint64_t mk)
{
  // Mouse-message flags: left 0x1, right 0x2, middle 0x10, first extra 0x20, second extra 0x40.
  uint32_t buttons = 0;
  if (mk & 0x01)
    buttons |= 1;
  if (mk & 0x02)
    buttons |= 2;
  if (mk & 0x10)
    buttons |= 4;
  if (mk & 0x20)
    buttons |= 8;
  if (mk & 0x40)
    buttons |= 16;
  return buttons;
}

// Clamping gives the rectangle's nearest point, so the result is 0 inside it. For (13, 4) and a
// 10x10 rectangle at the origin that point is (10, 4) and the result 9. Width and height must not
// be negative, as std::clamp needs ordered bounds.
float SquaredDistanceToRect(float px, float py, float x, float y, float w, float h)
{
  float nx = std::clamp(px, x, x + w), ny = std::clamp(py, y, y + h);
  return (px - nx) * (px - nx) + (py - ny) * (py - ny);
}

// The start position counts as well, so a drag that began on an overlay element still belongs to
// it after sliding off.
bool HitsOverlay(const STouchFrontEnd& fe, const STouchPoint& p)
{
  if (!fe.hitTestOverlay)
    return false;
  return fe.hitTestOverlay(p.x, p.y, p.radius) || fe.hitTestOverlay(p.startX, p.startY, p.radius);
}
} // namespace

void CTouchInput::QueueTouchInputs(const SPlatTouchInput* inputs, uint32_t count)
{
  for (uint32_t i = 0; inputs && i < count; ++i)
  {
    const SPlatTouchInput& in = inputs[i];
    STouchEvent e{in.id, 0, float(in.x) * kTouchUnit, float(in.y) * kTouchUnit, 1.0f};
    // Taken per event, so TakeEvents may run between two inputs of one message. Their order in
    // each list still holds.
    std::lock_guard lock(m_eventLock);
    if (in.flags & PlatTouch_Down)
      m_downMove.push_back(e);
    // The flags are tested one by one, so an input that carries both down and move queues two
    // events, the down first.
    if (in.flags & PlatTouch_Move)
      e.type = 1, m_downMove.push_back(e);
    if (in.flags & PlatTouch_Up)
      e.type = 2, m_up.push_back(e);
  }
}

void CTouchInput::TakeEvents(std::vector<STouchEvent>& downMove, std::vector<STouchEvent>& up)
{
  // Emptied first because the swap hands these vectors to the queue, where old contents would be
  // applied again as new events. Their storage is reused for the next batch.
  downMove.clear();
  up.clear();
  std::lock_guard lock(m_eventLock);
  downMove.swap(m_downMove);
  up.swap(m_up);
}

void CTouchInput::ApplyEvents(const std::vector<STouchEvent>& events, const STouchMapping& map, const STouchInputSettings& s,
                              const STouchFrontEnd& fe)
{
  // Also keeps the divisions below away from zero. The events have already left the queue, so they
  // are lost rather than delayed.
  if (!map.haveVideo || map.clientWidth == 0.0f || map.clientHeight == 0.0f)
    return;
  float sx = map.uiWidth / map.clientWidth, sy = map.uiHeight / map.clientHeight;
  // The larger axis ratio sets the radius, so stretching does not shrink the touch circle. With
  // ratios 2 and 1.5 and a touch scale of 1, a radius of 1 stays 1, or becomes 0.5 in portrait.
  float radiusScale = std::max(sx, sy) * 0.5f * s.touchScale * (fe.portrait ? 0.5f : 1.0f);
  for (const STouchEvent& e : events)
  {
    float x = e.x * sx, y = e.y * sy, r = e.radius * radiusScale;
    // A move or release whose id has no point is ignored, for instance when its down was refused
    // because the list was full.
    int32_t index = FindPoint(e.id);
    if (e.type == 0)
    {
      bool wasEmpty = m_count == 0;
      // The first finger to land stops a running inertial scroll. A further finger leaves the
      // scroll velocity as it is.
      if (AppendPoint(e.id, x, y, r, 0) && wasEmpty)
        m_scrollVelocity = 0.0f;
    }
    else if (e.type == 1 && index >= 0)
      UpdatePoint(&m_points[size_t(index)], x, y, r, s.tapRadius);
    else if (e.type == 2 && index >= 0)
    {
      if (s.touchUI && fe.exists && fe.queueRelease)
        fe.queueRelease(e.id);
      RemovePoint(uint32_t(index));
    }
  }
}

void CTouchInput::UpdatePoint(STouchPoint* point, float x, float y, float radius, float tapRadius)
{
  // The motion has to be taken before the position is overwritten.
  point->dx = x - point->x;
  point->dy = y - point->y;
  point->x = x;
  point->y = y;
  point->radius = radius;
  float ox = x - point->startX, oy = y - point->startY;
  // Compared as squares: with a tap radius of 3, an offset of (2, 2) gives 8 and is still a tap,
  // while (3, 0) gives 9 and is a move. Coming back to the start does not make it a tap again.
  if (!point->moved && ox * ox + oy * oy >= tapRadius * tapRadius)
    point->moved = 1;
}

void CTouchInput::OnMouseMove(int32_t x, int32_t y, uint64_t mkFlags, const STouchInputSettings& s)
{
  if (!m_havePrevious)
  {
    // The first position has nothing to be measured against, so it yields no motion, and its
    // button flags are not used.
    m_sumX = m_sumY = 0;
    m_latestButtons = m_frameButtons = 0;
    m_pointerX = m_pointerY = 0.0f;
    m_havePrevious = true;
  }
  else
  {
    int32_t dx = x - m_prevX, dy = y - m_prevY;
    m_sumX += dx;
    m_sumY += dy;
    m_latestButtons = ButtonsFromMouseFlags(mkFlags);
    // Collected with OR until TakePointer clears it, so a press and release between two reads is
    // still seen.
    m_frameButtons |= m_latestButtons;
    // A sensitivity of 15 is one to one, and 30 turns 10 pixels into 20.
    m_pointerX += float(dx) * s.mouseSens / 15.0f;
    m_pointerY += float(dy) * s.mouseSens / 15.0f;
  }
  m_prevX = x;
  m_prevY = y;
}

// Feeds the sums that move the touch cursor and leaves those TakePointer hands out alone. The
// buttons are expected in the internal bit order, as they do not pass through
// ButtonsFromMouseFlags.
void CTouchInput::AddPointerMotion(int32_t dx, int32_t dy, int32_t buttons)
{
  // Wrapping rather than overflowing: the values come from a plug-in.
  m_sumX = int32_t(uint32_t(m_sumX) + uint32_t(dx));
  m_sumY = int32_t(uint32_t(m_sumY) + uint32_t(dy));
  m_latestButtons = uint32_t(buttons);
}

void CTouchInput::TakePointer(uint32_t* buttons, float* x, float* y)
{
  *buttons = m_frameButtons;
  *x = m_pointerX;
  *y = m_pointerY;
  // The latest button state stays, because UpdateMouseTouch still needs it to hold or release the
  // mouse point.
  m_frameButtons = 0;
  m_pointerX = m_pointerY = 0.0f;
}

void CTouchInput::UpdateMouseTouch(bool active, int32_t displayWidth, int32_t displayHeight, const STouchMapping& map,
                                   const STouchInputSettings& s, const STouchFrontEnd& fe)
{
  if (active && displayWidth > 0 && displayHeight > 0)
  {
    if (m_sumX != 0 || m_sumY != 0)
    {
      // Summed in 64 bits so that large sums cannot overflow, then kept on the display: at 1900 of
      // 1920, a motion of 50 ends at 1919.
      m_cursorX = int32_t(std::clamp(int64_t(m_cursorX) + m_sumX, int64_t(0), int64_t(displayWidth - 1)));
      m_cursorY = int32_t(std::clamp(int64_t(m_cursorY) + m_sumY, int64_t(0), int64_t(displayHeight - 1)));
      m_displayWidth = displayWidth;
      m_displayHeight = displayHeight;
    }
    // Left or right makes a touch. Holding the middle or an extra button alone does not.
    if (m_latestButtons & 3)
      ApplyMouseButtons(map, s, fe);
    else
      ReleaseMousePoint(fe);
  }
  // Done even when the mouse is not acting as a touch, so motion and wheel steps do not pile up
  // and burst out later. A wheel delta of 120 counts as 50.
  m_wheelValue = std::clamp(float(m_wheelDelta), -kWheelLimit, kWheelLimit);
  m_wheelDelta = 0;
  m_sumX = m_sumY = 0;
}

void CTouchInput::ApplyMouseButtons(const STouchMapping& map, const STouchInputSettings& s, const STouchFrontEnd&)
{
  // The display size is stored with the first motion, so a click before any motion makes no point.
  if (!map.haveVideo || m_displayWidth <= 0 || m_displayHeight <= 0)
    return;
  // Cursor 960 on a 1920 wide display lands at 640 in a UI 1280 wide.
  float px = float(m_cursorX) / float(m_displayWidth) * map.uiWidth;
  float py = float(m_cursorY) / float(m_displayHeight) * map.uiHeight;
  if (m_mousePoint < 0)
  {
    if (m_count >= kMaxTouchPoints)
      return;
    // Ids of mouse points never have a zero low part: a zero would look like "no id" to the UI.
    if (++m_mouseCounter == 0)
      ++m_mouseCounter;
    AppendPoint(kMouseTouchIdBase + (m_mouseCounter & 0xFFFF), px, py, s.touchScale, m_latestButtons);
    // The new point is the last one, since the check above made sure that the append succeeds.
    m_mousePoint = int32_t(m_count - 1);
    return;
  }
  STouchPoint& point = m_points[size_t(m_mousePoint)];
  point.buttons = m_latestButtons;
  UpdatePoint(&point, px, py, s.touchScale, s.tapRadius);
}

void CTouchInput::ReleaseMousePoint(const STouchFrontEnd& fe)
{
  if (m_mousePoint >= 0 && uint32_t(m_mousePoint) < m_count)
  {
    // Comes before the removal, which overwrites the slot the id is read from.
    if (fe.exists && fe.queueRelease)
      fe.queueRelease(m_points[size_t(m_mousePoint)].id);
    RemovePoint(uint32_t(m_mousePoint));
  }
  m_mousePoint = -1;
}

void CTouchInput::CollectTouchMotion(float* sumX, float* sumY, float* rawX, float* rawY, double elapsedMs,
                                     const STouchInputSettings& s, const STouchFrontEnd& fe)
{
  float x = 0.0f, y = 0.0f, swipeX = 0.0f, swipeY = 0.0f;
  uint64_t swipeId = 0;
  for (uint32_t i = 0; i < m_count; ++i)
  {
    STouchPoint& p = m_points[i];
    x += p.dx;
    y += p.dy;
    if (s.swipeSens > 0.1f && fe.exists && !HitsOverlay(fe, p))
    {
      swipeX += p.dx;
      swipeY += p.dy;
      swipeId = p.id;
    }
    // A finger that holds still gets no update, so motion left here would be counted again in the
    // next frame.
    p.dx = p.dy = 0.0f;
  }
  if (fe.exists && fe.addSwipe)
    fe.addSwipe(swipeX, swipeY, swipeId, fe.shown);
  *rawX = x;
  *rawY = y;
  // Changes y, so the raw sums are stored before it. The wheel is added afterwards and so never
  // feeds the scroll velocity.
  UpdateScroll(&y, elapsedMs, s);
  y += m_wheelValue;
  *sumX = x;
  *sumY = y;
}

void CTouchInput::UpdateScroll(float* sumY, double elapsedMs, const STouchInputSettings& s)
{
  float& v = m_scrollVelocity;
  if (m_count > 0 && std::fabs(*sumY - v) >= 0.001f)
  {
    // Follows the finger, completely after 50 ms.
    float e = float(std::min(elapsedMs / 100.0, 1.0));
    // After 25 ms the velocity covers half the gap to the finger's motion, after 50 ms all of it.
    v += std::min(2.0f * e, 1.0f) * (*sumY - v);
  }
  else if (m_count == 0 && v != 0.0f)
  {
    if (std::fabs(v) < 1.0f)
      v = 0.0f;
    else
    {
      float magnitude = std::fabs(v);
      // With a friction of 5 and a 16 ms frame the loss is 8 percent, so 20 becomes 18.4. From 200
      // ms on the product would pass the magnitude itself, and the lower bound stops the scroll
      // instead of reversing it.
      magnitude = std::max(0.0f, magnitude - s.scrollFriction * float(elapsedMs / 1000.0) * magnitude);
      v = std::copysign(magnitude, v);
      *sumY += v;
    }
  }
  v = std::clamp(v, -kScrollLimit, kScrollLimit);
}

int32_t CTouchInput::FindTouchInRect(float* distanceOut, float x, float y, float w, float h) const
{
  int32_t found = -1;
  float best = 0.0f, centreY = y + h / 2.0f;
  for (uint32_t i = 0; i < m_count; ++i)
  {
    const STouchPoint& p = m_points[i];
    // A point that has moved is a drag and can no longer tap anything. Otherwise its circle has to
    // reach the rectangle, and just touching the edge is enough.
    if (p.moved || SquaredDistanceToRect(p.x, p.y, x, y, w, h) > p.radius * p.radius)
      continue;
    float distance = std::fabs(p.y - centreY);
    // On equal distances the earlier point wins.
    if (found < 0 || distance < best)
      found = int32_t(i), best = distance;
  }
  // Nothing found also writes 0, so a caller has to tell the two apart by the returned index.
  if (distanceOut)
    *distanceOut = found < 0 ? 0.0f : best;
  return found;
}

// The mouse index goes together with the points, as it would otherwise name an empty slot. Cursor,
// pointer sums, wheel and typed text are kept.
void CTouchInput::Reset()
{
  m_count = 0;
  m_mousePoint = -1;
  m_scrollVelocity = 0.0f;
  std::lock_guard lock(m_eventLock);
  m_downMove.clear();
  m_up.clear();
}

void CTouchInput::PushTextInput(const char* utf8, uint32_t count)
{
  // Too large a count refuses the whole push instead of cutting it short.
  if (!utf8 || !*utf8 || count >= kTextInputMaxCount)
    return;
  std::string_view in(utf8, std::strlen(utf8));
  char16_t converted[kTextInputBufferUnits];
  size_t length = 0, pos = 0;
  char32_t cp = 0;
  // Stops at the first invalid sequence or when the next character would not fit.
  while (pos < in.size() && Utf_DecodeUtf8(in, pos, cp))
  {
    char16_t units[2];
    size_t n = Utf_EncodeUtf16(cp, units);
    // A character that needs two units is left out whole when one unit remains, so no half pair
    // enters the buffer.
    if (n == 0 || length + n > kTextInputBufferUnits)
      break;
    std::copy_n(units, n, converted + length);
    length += n;
  }
  for (size_t i = 0; i < std::min<size_t>(count, length); ++i)
  {
    if (converted[i] != 0)
      m_text.push_back(converted[i]);
  }
}

int32_t CTouchInput::FindPoint(uint64_t id) const
{
  for (uint32_t i = 0; i < m_count; ++i)
  {
    if (m_points[i].id == id)
      return int32_t(i);
  }
  return -1;
}

// Closes the gap by shifting later points down, which keeps their order. With four points,
// removing index 1 moves slots 2 and 3 to 1 and 2, and a mouse index of 3 becomes 2. The index
// must be below m_count.
void CTouchInput::RemovePoint(uint32_t index)
{
  std::copy(m_points.begin() + index + 1, m_points.begin() + m_count, m_points.begin() + index);
  --m_count;
  if (m_mousePoint == int32_t(index))
    m_mousePoint = -1;
  else if (m_mousePoint > int32_t(index))
    --m_mousePoint;
}

// Start and current position are equal and the motion is zero, so a new point counts as a tap
// until UpdatePoint says otherwise.
bool CTouchInput::AppendPoint(uint64_t id, float x, float y, float radius, uint32_t buttons)
{
  if (m_count >= kMaxTouchPoints)
    return false;
  m_points[m_count++] = STouchPoint{id, x, y, x, y, 0.0f, 0.0f, radius, buttons, 0};
  return true;
}

CTouchInput& Host_GetTouchInput()
{
  static CTouchInput s_touch;
  return s_touch;
}
