// Touch and pointer input taken from the host's own window: queued touch events, up to ten
// active touch points in UI units, the mouse acting as a touch point while the touch UI shows,
// pointer motion for the emulated machine, swipe sums, vertical scroll with inertia, taps and the
// typed-text queue. CTouchInput holds the state and takes every outside value (settings, sizes,
// front end) as arguments, so the whole state machine runs in tests without a window.
#pragma once

#include "base/lock_rank.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SPlatTouchInput;

/// One queued touch event.
struct STouchEvent
{
  uint64_t id;
  int32_t type; ///< 0 down, 1 move, 2 up
  float x;      ///< client pixels
  float y;
  float radius; ///< pixels
};

/// One active touch point.
struct STouchPoint
{
  uint64_t id; ///< a mouse-made point has 0xFF in its top byte
  float x, y;  ///< UI units
  float startX, startY;
  float dx, dy; ///< motion of the last update, zeroed when collected
  float radius;
  uint32_t buttons; ///< mouse buttons of a mouse-made point (bit 0 left ... bit 4 second extra)
  uint8_t moved;    ///< set once the point is "TapRadius" away from its start; never cleared
};

inline constexpr size_t kMaxTouchPoints = 10;
inline constexpr uint64_t kMouseTouchIdBase = 0xFF00000000000000ull;

/// The settings the state machine reads.
struct STouchInputSettings
{
  bool touchUI = false;    ///< "TouchUI" is 1
  bool mouseInput = false; ///< "MouseInput" is 1
  float mouseSens = 15.0f;
  float touchScale = 1.0f;
  float tapRadius = 3.0f;
  float swipeSens = 1.0f;
  float scrollFriction = 5.0f;
};

/// What the state machine needs of the front end; null functions stand for "no front end".
struct STouchFrontEnd
{
  bool exists = false;
  bool shown = false;    ///< bit 0 of its flags
  bool portrait = false; ///< a portrait layout shows
  void (*queueRelease)(uint64_t id) = nullptr;
  /// True when the circle hits a touch-overlay element.
  bool (*hitTestOverlay)(float x, float y, float radius) = nullptr;
  /// Stores the swipe sums and swipe id (0 when none); reset: zero its accumulators and id.
  void (*addSwipe)(float x, float y, uint64_t id, bool reset) = nullptr;
};

/// Mapping from client pixels to UI units for a batch of events.
struct STouchMapping
{
  float clientWidth = 0.0f; ///< 0: events are dropped
  float clientHeight = 0.0f;
  bool haveVideo = false; ///< without a video plug-in there is no UI size: events are dropped
  float uiWidth = 0.0f;
  float uiHeight = 0.0f;
};

/// The typed-text queue's longest conversion of one push, in UTF-16 units.
inline constexpr size_t kTextInputBufferUnits = 4100;
/// Pushes of this many units or more are refused.
inline constexpr uint32_t kTextInputMaxCount = 4095;

/// The touch and pointer state. One process-wide instance (Host_GetTouchInput); main thread,
/// except the event lists (touch-event lock) and the pointer sums (the caller's device lock).
class CTouchInput
{
public:
  CTouchInput() : m_eventLock(ELockRank::TouchEvents) {}

  /// A window touch message: queues downs and moves on one list and ups on the other.
  void QueueTouchInputs(const SPlatTouchInput* inputs, uint32_t count);
  /// Swaps the queued events out (constant time under the lock).
  void TakeEvents(std::vector<STouchEvent>& downMove, std::vector<STouchEvent>& up);
  /// Applies swapped-out events to the point list.
  void ApplyEvents(const std::vector<STouchEvent>& events, const STouchMapping& map, const STouchInputSettings& s,
                   const STouchFrontEnd& fe);

  /// Updates one point's position, motion and moved flag.
  static void UpdatePoint(STouchPoint* point, float x, float y, float radius, float tapRadius);

  /// A mouse move at client (x, y) with mouse-message button flags; the caller holds the device
  /// lock. Returns nothing; the first move only records the position.
  void OnMouseMove(int32_t x, int32_t y, uint64_t mkFlags, const STouchInputSettings& s);
  /// Host service 42 (no lock).
  void AddPointerMotion(int32_t dx, int32_t dy, int32_t buttons);
  void OnMouseWheel(int32_t delta) { m_wheelDelta = delta; }
  /// Hands the frame buttons and pointer motion on and clears them (caller holds the device lock).
  void TakePointer(uint32_t* buttons, float* x, float* y);

  /// Once per main-loop iteration: the mouse as a touch point, wheel value, sums cleared.
  /// `active`: cursor placed, "TouchUI" 1, touch not registered or "MouseInput" 1, front end shown.
  void UpdateMouseTouch(bool active, int32_t displayWidth, int32_t displayHeight, const STouchMapping& map,
                        const STouchInputSettings& s, const STouchFrontEnd& fe);
  /// Once per front-end frame: motion sums, swipes and the inertial vertical scroll.
  void CollectTouchMotion(float* sumX, float* sumY, float* rawX, float* rawY, double elapsedMs, const STouchInputSettings& s,
                          const STouchFrontEnd& fe);
  /// Index of the unmoved point reaching the rectangle nearest its vertical centre, or -1.
  int32_t FindTouchInRect(float* distanceOut, float x, float y, float w, float h) const;
  /// Drops every point, the scroll velocity and every queued event.
  void Reset();

  /// A typed UTF-16 unit (window char message).
  void PushChar(char16_t unit) { m_text.push_back(unit); }
  /// Host service 45: appends the first `count` units of the UTF-8 text's conversion.
  void PushTextInput(const char* utf8, uint32_t count);
  /// The queued text (read by the front end and the menu; emptied every frame).
  std::u16string& TextQueue() { return m_text; }

  uint32_t PointCount() const { return m_count; }
  const STouchPoint& Point(uint32_t index) const { return m_points[index]; }
  int32_t MousePointIndex() const { return m_mousePoint; }
  float ScrollVelocity() const { return m_scrollVelocity; }
  float WheelValue() const { return m_wheelValue; }
  void GetMotionSums(int32_t* x, int32_t* y) const { *x = m_sumX, *y = m_sumY; }
  void GetCursor(int32_t* x, int32_t* y) const { *x = m_cursorX, *y = m_cursorY; }
  void SetCursor(int32_t x, int32_t y) { m_cursorX = x, m_cursorY = y; }
  /// The frame step placed the touch cursor (the virtual pointer); until then the mouse does not
  /// act as a touch point.
  bool IsCursorPlaced() const { return m_cursorPlaced; }
  void PlaceCursor(int32_t x, int32_t y) { m_cursorX = x, m_cursorY = y, m_cursorPlaced = true; }
  /// After the program moved the mouse itself: the next move's delta counts from here (caller
  /// holds the device lock).
  void RebaseMouse(int32_t x, int32_t y) { m_prevX = x, m_prevY = y; }

private:
  int32_t FindPoint(uint64_t id) const;
  void RemovePoint(uint32_t index);
  bool AppendPoint(uint64_t id, float x, float y, float radius, uint32_t buttons);
  void ApplyMouseButtons(const STouchMapping& map, const STouchInputSettings& s, const STouchFrontEnd& fe);
  void ReleaseMousePoint(const STouchFrontEnd& fe);
  void UpdateScroll(float* sumY, double elapsedMs, const STouchInputSettings& s);

  CRankedMutex m_eventLock;
  std::vector<STouchEvent> m_downMove; // guarded by m_eventLock
  std::vector<STouchEvent> m_up;       // guarded by m_eventLock

  std::array<STouchPoint, kMaxTouchPoints> m_points{};
  uint32_t m_count = 0;
  int32_t m_mousePoint = -1;
  uint64_t m_mouseCounter = 0;

  int32_t m_sumX = 0, m_sumY = 0;
  uint32_t m_latestButtons = 0;
  uint32_t m_frameButtons = 0;
  float m_pointerX = 0.0f, m_pointerY = 0.0f;
  int32_t m_prevX = 0, m_prevY = 0;
  bool m_havePrevious = false;
  int32_t m_cursorX = 0, m_cursorY = 0;
  bool m_cursorPlaced = false;
  int32_t m_displayWidth = 0, m_displayHeight = 0;
  int32_t m_wheelDelta = 0;
  float m_wheelValue = 0.0f;
  float m_scrollVelocity = 0.0f;

  std::u16string m_text;
};

/// The process-wide instance.
CTouchInput& Host_GetTouchInput();
