// The twelve on-screen menu buttons of the touch UI: layout along the screen's edges, taps one
// frame after release, held arrows repeating after 500 ms, the two swipe gestures, the value
// slider and drawing.
//
// The slider's snapped value is held to the setting's range: snapping up from near the maximum
// (or a step that does not divide the range) would otherwise store a value outside it.
#include "host/frontend/touch_controls.h"

#include "host/frontend/frontend_controls.h"
#include "host/frontend/ui_draw.h"

#include "host/config/config_settings.h"
#include "host/config/prefs.h"
#include "host/shell/touch_input.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Turns touches on on-screen buttons into bits ORed into m_inputInjected, and draws those buttons.
// The layout call picks a button mask, sets sizes and positions, reads the previous frame's
// releases as taps, then the swipe, and last tests the current touches. That order matters, since
// taps compare against the touch an earlier hit test stored in touchInside, and the new test
// stores a fresh one. The draw call fades buttons by the frame number the layout stamped on them.
// It also leaves the slider knob's rectangle, which a later hit test needs to accept a new press.
constexpr uint32_t kButtonBits[kTouchMenuButtonCount] = {
    0, kUIInput_Accept, kUIInput_Escape, kUIInput_FastStep | kUIInput_Right, kUIInput_Left | kUIInput_FastStep,
    kUIInput_Left, kUIInput_Right, kUIInput_Right | kUIInput_FastStep, kUIInput_Escape, 0, 0, 0,
};
constexpr int32_t kSlider = 9;
constexpr double kRepeatAfterMs = 500.0;
constexpr double kSliderQuietMs = 5000.0;
constexpr float kSwipeLength = 500.0f, kSwipeReturn = 125.0f;

enum class EGroup
{
  Bottom,
  Top,
  Arrows,
};

EGroup GroupOf(size_t i)
{
  if (i >= 4 && i <= 7)
    return EGroup::Arrows;
  return i == 2 || i == 8 ? EGroup::Top : EGroup::Bottom;
}

bool IsArrow(size_t i)
{
  return i >= 4 && i <= 7;
}

float UnitB(bool portrait)
{
  return (portrait ? 1.5f : 3.0f) * g_Settings.Video.UIScale;
}

// Fills the labels once and skips the work until m_touchLabelsCached is cleared. For each index
// just one of the two tables has an entry, and a new button must keep to that, or its label would
// come from a null pointer.
void CacheLabels(CZorvaneFrontEnd& fe, CZorvaneTextSystem* textSystem)
{
  if (fe.m_touchLabelsCached)
    return;
  const char16_t* keys[kTouchMenuButtonCount] = {nullptr, u"STR_MENU_INPUT_ACCEPT", u"STR_MENU_INPUT_BACK",
                                                 u"STR_MODE", nullptr, nullptr, nullptr, nullptr,
                                                 u"STR_MENU_INPUT_EXITMENU", nullptr, nullptr, nullptr};
  const char16_t* fixed[kTouchMenuButtonCount] = {u"", nullptr, nullptr, nullptr, u"<<", u"<", u">", u">>",
                                                  nullptr, u"", u"?", u"?"};
  for (size_t i = 0; i < kTouchMenuButtonCount; ++i)
    fe.m_touchMenuButtons[i].label = keys[i] ? TextSys_GetString(textSystem, keys[i], true) : fixed[i];
  fe.m_touchLabelsCached = true;
}

bool Contains(const std::vector<uint64_t>& ids, uint64_t id)
{
  return id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Clamps the point to the rectangle and measures to that nearest point, so a point inside gives 0.
// For a rectangle from (0, 0) to (10, 10) the point (13, 14) is 5 away.
float DistanceToRect(float px, float py, const float* pos, const float* size)
{
  const float nx = std::clamp(px, pos[0], pos[0] + size[0]), ny = std::clamp(py, pos[1], pos[1] + size[1]);
  return std::sqrt((px - nx) * (px - nx) + (py - ny) * (py - ny));
}

bool KnobEmpty(const CZorvaneFrontEnd& fe)
{
  return fe.m_sliderKnob[2] <= 0.0f || fe.m_sliderKnob[3] <= 0.0f;
}

// Adds the slider's bit to the mask, which has to happen before Place so that the slider is
// stamped as shown. Without a described setting, or with an override mask, it stays out.
void PlaceSlider(CZorvaneFrontEnd& fe, const STouchButtonFrame& frame, float b, uint32_t& mask, bool overridden)
{
  const SFrontEndDescriptionItem& item = fe.m_description;
  if (!item.desc || overridden)
    return;
  const double now = fe.m_uiClock.load();
  // A start time of 0 skips the wait; Taps and HitTest set it when an arrow is used, so the slider
  // can then appear without the delay.
  if (item.startTime != 0.0 && now - item.startTime < kSliderQuietMs)
    return;
  const float u = (frame.portrait ? 1.0f : 2.0f) * g_Settings.Video.UIScale;
  const bool fewValues = item.desc->intMin == 0 && (item.desc->intMax == 1 || item.desc->intMax == 2);
  float width = (fewValues ? 140.0f : 320.0f) * u;
  // The lower bound is applied last and wins over the screen width. In landscape at UI scale 1,
  // 640 becomes 468 on a width of 500, while on a width of 200 the 168 left becomes 192.
  width = std::max(std::min(width, frame.uiWidth - 32.0f), 96.0f * u);
  STouchMenuButton& slider = fe.m_touchMenuButtons[kSlider];
  slider.size[0] = width;
  slider.size[1] = 16.0f * b;
  slider.position[0] = std::min(frame.cameraX + item.x, frame.uiWidth - 16.0f - width);
  slider.position[1] = frame.cameraY + item.y;
  mask |= 1u << kSlider;
}

// Walks the buttons in index order, which decides the stacking: the arrows take the row that is
// free after buttons 0, 1 and 3, so they sit above those shown.
void Place(CZorvaneFrontEnd& fe, const STouchButtonFrame& frame, uint32_t mask)
{
  const float startX = frame.portrait ? 8.0f : 32.0f;
  float bottomY = frame.uiHeight - 24.0f - fe.m_touchMenuButtons[0].size[1], topY = 24.0f;
  float bottomX = startX, topX = startX, arrowX = startX;
  for (size_t i = 0; i < kTouchMenuButtonCount; ++i)
  {
    if (!(mask & (1u << i)))
      continue;
    STouchMenuButton& button = fe.m_touchMenuButtons[i];
    button.shownFrame = fe.m_frameCount;
    const EGroup group = GroupOf(i);
    // Buttons 9 to 11 keep the position they already have; the slider's was set by PlaceSlider.
    if (i <= 8)
    {
      button.position[0] = group == EGroup::Arrows ? arrowX : group == EGroup::Top ? topX : bottomX;
      button.position[1] = group == EGroup::Top ? topY : bottomY;
    }
    if (group == EGroup::Arrows)
      arrowX += button.size[0] + 4.0f;
    else if (group == EGroup::Top)
      topY += button.size[1] + 4.0f;
    else
      bottomY -= button.size[1] + 4.0f;
  }
  // Arrows that do not fit on one line fold into two.
  std::array<STouchMenuButton, kTouchMenuButtonCount>& b = fe.m_touchMenuButtons;
  // In landscape at UI scale 1 four arrows of 144 start at 32, 180, 328 and 476 and end at 620, so
  // a width of 620 or less folds them: the single steps go to the upper line and the fast ones
  // share the lower.
  if ((mask & (1u << 7)) && b[7].position[0] + b[7].size[0] >= frame.uiWidth)
  {
    const float lift = b[7].size[1] + 4.0f;
    const float lessX = b[5].position[0], lessY = b[5].position[1];
    b[5].position[0] = b[4].position[0];
    b[5].position[1] = b[4].position[1] - lift;
    b[6].position[0] = lessX;
    b[6].position[1] = lessY - lift;
    b[7].position[0] = lessX;
    b[7].position[1] = lessY;
  }
}

// Injects a button's bits when the touch that HitTest last found inside it is in the previous
// frame's release list. A finger that slid off left touchInside at 0, so its release does nothing.
void Taps(CZorvaneFrontEnd& fe, uint32_t mask)
{
  for (size_t i = 0; i < kTouchMenuButtonCount; ++i)
  {
    STouchMenuButton& button = fe.m_touchMenuButtons[i];
    if ((mask & (1u << i)) && Contains(fe.m_touchReleased[1], button.touchInside))
    {
      uint32_t bits = kButtonBits[i];
      if (i == 10 || i == 11)
        bits = fe.m_touchButtonCustom[i - 10];
      if (IsArrow(i))
      {
        // A held arrow has already injected its bits while repeating; releasing it must not add
        // one more step.
        if (button.repeating)
          bits = 0;
        fe.m_description.startTime = 0.0;
      }
      fe.m_inputInjected |= bits;
    }
    button.touchInside = button.touchSeen = 0;
  }
}

void Swipes(CZorvaneFrontEnd& fe, const STouchButtonFrame& frame, uint32_t mask)
{
  std::array<STouchMenuButton, kTouchMenuButtonCount>& b = fe.m_touchMenuButtons;
  // Reset ahead of the early returns, so a label's tint does not stay behind when swipes are off
  // or latched.
  for (STouchMenuButton& button : b)
    button.swipe = 0.0f;
  if (g_Settings.Input.TouchSwipe != 1 || (frame.selectedRowFlags & 0x80))
    return;
  const float d = fe.m_touchDragOffset * (frame.portrait ? 2.0f : 1.0f);
  // After a gesture has fired, nothing more fires until the offset is small again. The frame that
  // opens the latch returns as well, so progress counts from the next one.
  if (fe.m_swipeLatched)
  {
    if (std::fabs(d) <= kSwipeReturn)
      fe.m_swipeLatched = false;
    return;
  }
  struct SGesture
  {
    size_t button;
    float progress;
    uint32_t bits;
  };
  // Dragging right means back, shown on button 2 or else on button 8, and dragging left means
  // accept. The clamp holds the opposite gesture at 0: a d of 250 gives progress 0.5 and 0.
  const SGesture gestures[2] = {
      {(mask & 0x4) ? size_t(2) : size_t(8), std::clamp(d / kSwipeLength, 0.0f, 1.0f), kUIInput_Escape},
      {1, std::clamp(-d / kSwipeLength, 0.0f, 1.0f), kUIInput_Accept},
  };
  for (const SGesture& g : gestures)
  {
    if (!(mask & (1u << g.button)))
      continue;
    b[g.button].swipe = g.progress;
    if (g.progress >= 1.0f)
    {
      fe.m_inputInjected |= g.bits;
      fe.m_swipeLatched = true;
      fe.m_touchDragOffset = 0.0f;
      return;
    }
  }
}

// The touch that chose a button: one that went down on it, preferring the one nearest its
// vertical centre, and one still on it over one that slid off.
int32_t Candidate(const CTouchInput& touch, const STouchMenuButton& button)
{
  int32_t best = -1;
  const float centreY = button.position[1] + button.size[1] / 2.0f;
  for (uint32_t i = 0; i < touch.PointCount(); ++i)
  {
    const STouchPoint& p = touch.Point(i);
    // Tested with the start point, so a touch that began elsewhere and slid onto the button is not
    // a press.
    if (DistanceToRect(p.startX, p.startY, button.position, button.size) > p.radius)
      continue;
    if (best < 0)
    {
      best = int32_t(i);
      continue;
    }
    const STouchPoint& c = touch.Point(uint32_t(best));
    const bool candidateOn = DistanceToRect(c.x, c.y, button.position, button.size) <= c.radius;
    const bool thisOn = DistanceToRect(p.x, p.y, button.position, button.size) <= p.radius;
    if (std::fabs(p.y - centreY) < std::fabs(c.y - centreY) || (!candidateOn && thisOn))
      best = int32_t(i);
  }
  return best;
}

// Gives the touches to a single button, the one whose candidate is nearest; on equal distance the
// lower index stays. It returns true even when the finger has slid off, so the rows do not react
// to a touch that began on a button.
bool HitTest(CZorvaneFrontEnd& fe, uint32_t mask)
{
  const CTouchInput& touch = Host_GetTouchInput();
  const double now = fe.m_uiClock.load();
  int32_t bestButton = -1, bestTouch = -1;
  float bestDistance = 0.0f;
  for (size_t i = 0; i < kTouchMenuButtonCount; ++i)
  {
    if (!(mask & (1u << i)))
      continue;
    STouchMenuButton& button = fe.m_touchMenuButtons[i];
    const int32_t candidate = Candidate(touch, button);
    if (candidate < 0)
      continue;
    const STouchPoint& p = touch.Point(uint32_t(candidate));
    // One frame without the button being pressed makes this false, which starts a new press with a
    // new hold time.
    const bool pressedBefore = button.pressedFrame + 1 == fe.m_frameCount;
    // A new press must start on the knob without movement, so a swipe across the track changes
    // nothing; once held, the drag may leave the knob.
    if (i == size_t(kSlider) && !pressedBefore)
    {
      const float knobPos[2] = {fe.m_sliderKnob[0], fe.m_sliderKnob[1]};
      const float knobSize[2] = {fe.m_sliderKnob[2], fe.m_sliderKnob[3]};
      if (KnobEmpty(fe) || p.moved || DistanceToRect(p.x, p.y, knobPos, knobSize) > p.radius)
        continue;
    }
    const float distance = DistanceToRect(p.x, p.y, button.position, button.size);
    if (bestButton >= 0 && !(distance < bestDistance))
      continue;
    if (!pressedBefore)
    {
      button.repeating = false;
      button.pressTime = now;
    }
    button.pressedFrame = fe.m_frameCount;
    bestButton = int32_t(i), bestTouch = candidate, bestDistance = distance;
  }
  if (bestButton < 0)
    return false;
  STouchMenuButton& button = fe.m_touchMenuButtons[size_t(bestButton)];
  const STouchPoint& p = touch.Point(uint32_t(bestTouch));
  button.touchSeen = p.id;
  if (bestDistance <= p.radius)
  {
    button.touchInside = p.id;
    // Past the delay the arrow's bits are injected on each call, and the repeating flag tells Taps
    // to ignore the release.
    if (IsArrow(size_t(bestButton)) && now - button.pressTime > kRepeatAfterMs)
    {
      button.repeating = true;
      fe.m_description.startTime = 0.0;
      fe.m_inputInjected |= kButtonBits[bestButton];
    }
  }
  else
  {
    // Off the button the hold time restarts, so a finger that comes back waits another 500 ms
    // before repeating.
    button.pressTime = now;
  }
  return true;
}

bool ActiveTouch(uint64_t id, float* x)
{
  const CTouchInput& touch = Host_GetTouchInput();
  for (uint32_t i = 0; id != 0 && i < touch.PointCount(); ++i)
    if (touch.Point(i).id == id)
    {
      *x = touch.Point(i).x;
      return true;
    }
  return false;
}

struct SSliderRange
{
  double min, max, step;
  bool floating;
};

// One non-zero float field is enough to make the setting floating, so an integer setting has to
// leave all three at 0.
SSliderRange RangeOf(const SSettingDesc& desc)
{
  if (desc.floatStep != 0.0f || desc.floatMin != 0.0f || desc.floatMax != 0.0f)
    return {desc.floatMin, desc.floatMax, desc.floatStep, true};
  return {double(desc.intMin), double(desc.intMax), double(desc.intStep), false};
}

// The stride counts bytes, hence the byte pointer: element 2 with a stride of 8 lies 16 bytes on.
// A negative element or a stride of 0 gives the base address.
void* SlotOf(const CZorvaneFrontEnd& fe, const SSettingDesc& desc)
{
  auto* base = static_cast<uint8_t*>(desc.value);
  if (fe.m_touchedSettingElement >= 0 && desc.slotStride != 0)
    base += ptrdiff_t(fe.m_touchedSettingElement) * desc.slotStride;
  return base;
}

double ReadValue(const CZorvaneFrontEnd& fe, const SSettingDesc& desc, bool floating)
{
  if (desc.load != nullptr)
    return desc.load(&desc);
  void* slot = SlotOf(fe, desc);
  if (floating)
  {
    if (desc.size == 8)
      return *static_cast<double*>(slot);
    return *static_cast<float*>(slot);
  }
  if (desc.size == 8)
    return double(*static_cast<int64_t*>(slot));
  return *static_cast<int32_t*>(slot);
}

void StoreValue(const CZorvaneFrontEnd& fe, const SSettingDesc& desc, bool floating, double value)
{
  if (desc.store != nullptr)
  {
    desc.store(&desc, value);
    return;
  }
  void* slot = SlotOf(fe, desc);
  if (floating)
  {
    if (desc.size == 8)
      *static_cast<double*>(slot) = value;
    else
      *static_cast<float*>(slot) = float(value);
    return;
  }
  const double rounded = std::round(value);
  if (desc.size == 8)
    *static_cast<int64_t*>(slot) = int64_t(rounded);
  else
    *static_cast<int32_t*>(slot) = int32_t(rounded);
}

// Stores the dragged value before reading it back, so the solid knob shows what the setting holds
// while a faint knob follows the finger. With a plain variable, a range of 0 to 10 and step 5, a
// finger at 0.3 of the track puts the solid knob at 0.5.
void DrawSlider(CZorvaneFrontEnd& fe, const SZorvanePluginRecord* video, const STouchButtonFrame& frame,
                STouchMenuButton& button, float a)
{
  const SSettingDesc* desc = fe.m_description.desc ? fe.m_description.desc : fe.m_description.shownDesc;
  const bool throughFunctions = desc && desc->load != nullptr && desc->store != nullptr;
  if (!desc || (!throughFunctions && (!desc->value || (desc->size != 4 && desc->size != 8))))
    return;
  const float k = std::min(1.0f, g_Settings.Video.UIScale);
  const float u = (frame.portrait ? 1.0f : 2.0f) * g_Settings.Video.UIScale;
  const bool touched = button.touchInside != 0 || button.touchSeen != 0;
  const float trackAlpha = (touched ? 0.9f : 0.375f) * a;
  const float black[4] = {0, 0, 0, trackAlpha}, grey[4] = {0.25f, 0.25f, 0.25f, trackAlpha};
  UI_DrawFramedRect(video, black, grey, nullptr, button.position[0], button.position[1], button.size[0],
                    button.size[1], 1.0f);
  const float trackLeft = button.position[0] + 32.0f * k;
  const float trackLength = std::max(button.size[0] - 64.0f * k, 1.0f);
  const SSliderRange range = RangeOf(*desc);
  float touchX = 0.0f;
  // Looks for touchSeen rather than touchInside, so the drag continues after the finger leaves the
  // track.
  const bool active = ActiveTouch(button.touchSeen, &touchX);
  double t = 0.0;
  if (active)
  {
    t = std::clamp(double(touchX - trackLeft) / double(trackLength), 0.0, 1.0);
    double value = 0.0;
    if (FrontEnd_SliderValue(*desc, t, &value))
      StoreValue(fe, *desc, range.floating, value);
  }
  const double v =
      range.max > range.min ? std::clamp((ReadValue(fe, *desc, range.floating) - range.min) / (range.max - range.min), 0.0, 1.0)
                            : 0.0;
  const float knobW = std::min(12.0f * u, button.size[0]);
  const float knobH = button.size[1] + 8.0f * g_Settings.Video.UIScale;
  const float knobTop = button.position[1] - 4.0f * g_Settings.Video.UIScale;
  const float knobAlpha = (touched ? 0.9f : 0.75f) * a;
  const float line[3] = {touched ? 1.0f : 0.72f, touched ? 1.0f : 0.72f, 0.0f};
  if (active)
  {
    const float faintFill[4] = {0.5f, 0.5f, 0.5f, knobAlpha / 4.0f}, faintLine[4] = {line[0], line[1], line[2], knobAlpha / 4.0f};
    UI_DrawFramedRect(video, faintFill, faintLine, nullptr, trackLeft + float(t) * trackLength - knobW / 2.0f, knobTop,
                      knobW, knobH, 1.0f);
  }
  const float fill[4] = {0.5f, 0.5f, 0.5f, knobAlpha}, outline[4] = {line[0], line[1], line[2], knobAlpha};
  const float knobLeft = trackLeft + float(v) * trackLength - knobW / 2.0f;
  UI_DrawFramedRect(video, fill, outline, nullptr, knobLeft, knobTop, knobW, knobH, 1.0f);
  // Kept for HitTest, which tests a new press against the knob as it was last drawn.
  fe.m_sliderKnob[0] = knobLeft;
  fe.m_sliderKnob[1] = knobTop;
  fe.m_sliderKnob[2] = knobW;
  fe.m_sliderKnob[3] = knobH;
}
} // namespace

int32_t FrontEnd_AddTouchRegion(CZorvaneFrontEnd& frontEnd, const STouchRegion& region)
{
  if (g_Settings.Input.TouchUI != 1)
    return -1;
  frontEnd.m_touchRegions.push_back(region);
  return int32_t(frontEnd.m_touchRegions.size() - 1);
}

void FrontEnd_ShowTouchButtonsForRow(CZorvaneFrontEnd& frontEnd, int32_t flags, bool contentLoaded)
{
  if (flags & 0x2)
    frontEnd.m_touchButtonMask |= 0x2;
  if (flags & 0x4)
    frontEnd.m_touchButtonMask |= 0x4;
  // 0xF0 is buttons 4 to 7, the four arrows; 0x68 below is button 3 with the single arrows 5 and
  // 6.
  if (flags & 0x8)
    frontEnd.m_touchButtonMask |= 0xF0;
  if ((flags & 0x10) && contentLoaded)
    frontEnd.m_touchButtonMask |= 0x100;
  if (flags & 0x100)
    frontEnd.m_touchButtonMask |= 0x68;
}

// With touchInside at 0 a later release finds no button, so a finger that is still down cannot
// complete a tap unless HitTest picks it up again.
void FrontEnd_ResetTouchMenuButtons(CZorvaneFrontEnd& frontEnd)
{
  for (STouchMenuButton& button : frontEnd.m_touchMenuButtons)
  {
    button.touchInside = button.touchSeen = 0;
    button.pressTime = 0.0;
  }
}

bool FrontEnd_SliderValue(const SSettingDesc& desc, double t, double* value)
{
  const SSliderRange range = RangeOf(desc);
  if (!(range.max > range.min))
    return false;
  double v = range.min + std::clamp(t, 0.0, 1.0) * (range.max - range.min);
  // Multiples of the step count from 0, not from the minimum, and an exact half goes down: with
  // step 4, 6 becomes 4 and 6.5 becomes 8. With a maximum of 7 that 8 is clamped back to 7.
  if (range.step != 0.0)
  {
    const double r = std::fmod(v, range.step);
    if (r > 0.0)
      v += r > range.step / 2.0 ? range.step - r : -r;
  }
  *value = std::clamp(v, range.min, range.max);
  return true;
}

bool FrontEnd_LayoutTouchMenuButtons(CZorvaneFrontEnd& fe, CZorvaneTextSystem* textSystem,
                                     const STouchButtonFrame& frame)
{
  if (g_Settings.Input.TouchUI != 1)
    return false;
  CacheLabels(fe, textSystem);
  const float b = UnitB(frame.portrait);
  for (size_t i = 0; i < kTouchMenuButtonCount; ++i)
  {
    STouchMenuButton& button = fe.m_touchMenuButtons[i];
    button.size[0] = (IsArrow(i) ? 48.0f : i == 8 || i == 10 || i == 11 ? 96.0f : 64.0f) * b;
    button.size[1] = 16.0f * b;
    button.labelScale = 0.75f * b;
  }
  const bool overridden = fe.m_touchButtonOverride != 0;
  uint32_t mask = overridden ? fe.m_touchButtonOverride : fe.m_touchButtonMask;
  fe.m_touchButtonOverride = 0;
  PlaceSlider(fe, frame, b, mask, overridden);
  // Without Place no button is stamped as shown, so they fade out, and returning true keeps the
  // rows off the touches.
  if (frame.editorHoldsSelection)
    return true;
  Place(fe, frame, mask);
  Taps(fe, mask);
  Swipes(fe, frame, mask);
  return HitTest(fe, mask);
}

void FrontEnd_DrawTouchMenuButtons(CZorvaneFrontEnd& fe, const SZorvanePluginRecord* video,
                                   CZorvaneTextSystem* textSystem, const STouchButtonFrame& frame, float alpha)
{
  if (g_Settings.Input.TouchUI != 1)
    return;
  const float step = float(fe.m_frameDelta / 200.0);
  for (size_t i = 0; i < kTouchMenuButtonCount; ++i)
  {
    STouchMenuButton& button = fe.m_touchMenuButtons[i];
    const bool shownNow = button.shownFrame == fe.m_frameCount;
    button.shown = shownNow ? std::min(1.0f, button.shown + step) : std::max(0.0f, button.shown - step);
    // The slider does not fade: a hidden one must not reach DrawSlider, which can write the
    // setting.
    if (!shownNow && i == size_t(kSlider))
      button.shown = 0.0f;
    if (button.shown <= 0.0f)
      continue;
    const float a = button.shown * alpha;
    if (i == size_t(kSlider))
    {
      DrawSlider(fe, video, frame, button, a);
      continue;
    }
    const bool inside = button.touchInside != 0;
    const float boxAlpha = (inside ? 0.9f : 0.75f) * a;
    const float fill[4] = {0, 0, 0, boxAlpha};
    const float line[4] = {inside ? 1.0f : 0.72f, inside ? 1.0f : 0.72f, 0.0f, boxAlpha};
    UI_DrawFramedRect(video, fill, line, nullptr, button.position[0], button.position[1], button.size[0],
                      button.size[1], 1.0f);
    if (button.label.empty())
      continue;
    const float wrap = button.size[0] / std::max(g_Settings.Video.UIScale, 0.01f);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!UI_MeasureText(textSystem, button.label.c_str(), button.labelScale, wrap, &minX, &minY, &maxX, &maxY))
      continue;
    const float colour[4] = {1.0f, 1.0f, 1.0f - button.swipe, a};
    // Subtracts the text box's own origin: a text 100 wide that starts at 2, in a button 192 wide,
    // is drawn at 92 / 2 - 2 = 44 from the button's left edge.
    const float x = button.position[0] + (button.size[0] - (maxX - minX)) / 2.0f - minX;
    const float y = button.position[1] + (button.size[1] - (maxY - minY)) / 2.0f - minY;
    UI_DrawText(video, textSystem, button.label.c_str(), colour, 0, x, y, button.labelScale, wrap);
  }
}
