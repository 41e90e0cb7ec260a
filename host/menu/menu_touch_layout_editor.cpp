// The touch-layout editor's rows, their input and taps, the reset question, picking and placing
// controls by touch, and its drawing over the overlay preview.
#include "host/menu/menu_touch_layout_editor.h"

#include "base/format.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/frontend/touch_overlay.h"
#include "host/menu/menu_triggers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace
{
// Multiplying by this turns degrees into radians; dividing turns them back.
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
constexpr float kScaleStep = 0.01f;
constexpr float kAngleStep = 1.0f;
// With the fast-step input held, a scale moves by 0.05 and the angle by 5 degrees.
constexpr float kFastFactor = 5.0f;
// The same 140.0 as the setx markup in RowText, used to place the value's description item; change
// both together.
constexpr float kValueColumn = 140.0f;

// Indexed by control number, so the order must match the layout's elements. Script controls take
// the numbers after these.
constexpr const char16_t* kControlNames[kTouchEditorStandardControls] = {
  u"STR_EMUPAD",       u"STR_EMUBUTTON2",  u"STR_EMUBUTTON1",  u"STR_EMUBUTTON0",  u"STR_EMUBUTTON3",
  u"STR_EMUBUTTON4",   u"STR_EMUBUTTON10", u"STR_EMUBUTTON11", u"STR_EMUBUTTON12", u"STR_EMUBUTTON13",
  u"STR_EMUBUTTON14",  u"STR_EMUBUTTON15", u"STR_EMUBUTTON16", u"STR_EMUBUTTON17", u"STR_EMUBUTTON18",
  u"STR_EMUBUTTON19",  u"STR_EMUBUTTON9",  u"STR_EMUBUTTON20", u"STR_EMUBUTTON37",
};
/// Touch flags of each row: 0x8 value rows, 0x2 rows that act on accept.
constexpr uint32_t kRowFlags[kTouchEditorRows] = {0xA, 0x8, 0x2, 0x2, 0x8, 0x8, 0x8, 0x2};

// The remainder of a negative number is negative in C++, hence the second step: Wrap(-1, 8) goes
// -1, 7, 7. `count` must be above zero.
int32_t Wrap(int32_t value, int32_t count)
{
  return ((value % count) + count) % count;
}

/// Below the minimum becomes the maximum and above the maximum the minimum.
float WrapValue(float value, float minimum, float maximum)
{
  // The overshoot is dropped rather than carried over: an angle of 2 stepped by -5 lands on the
  // maximum. A value exactly on a limit stays there.
  if (value < minimum)
    return maximum;
  if (value > maximum)
    return minimum;
  return value;
}

void StepControl(CZorvaneMenuTouchLayoutHandler& h, int32_t step)
{
  // The running script's controls may have changed in number, so the list is renewed before
  // wrapping.
  h.RefreshScriptControls();
  h.m_control = Wrap(h.m_control + step, h.ControlCount());
  // A hotspot index belongs to the control just left, so the selection returns to the control
  // itself.
  h.m_hotspot = -1;
}

// Left or right on the selected row: steps a selection (rows 0 and 1) or writes a number directly
// into the live layout (rows 4 to 6).
void StepRowValue(CZorvaneMenuTouchLayoutHandler& h, CZorvaneFrontEnd& fe, int32_t direction, bool fast)
{
  STouchElement& e = TouchLayout_Current(fe).elements[h.m_control];
  switch (h.m_row)
  {
  case 0:
    StepControl(h, direction);
    break;
  case 1:
  {
    // -1 (the control itself), then each hotspot, and around.
    const int32_t count = std::clamp(e.hotspotCount, 0, kTouchMaxHotspots);
    // Shifted by one so that -1 takes part in the wrapping. With two hotspots, left from -1 gives
    // Wrap(-1, 3) - 1 = 1, the last one, and right from 1 gives Wrap(3, 3) - 1 = -1.
    h.m_hotspot = Wrap(h.m_hotspot + 1 + direction, count + 1) - 1;
    break;
  }
  case 4:
  case 5:
  case 6:
  {
    // Never null here, because GetValuePointer answers for exactly these three rows.
    float* value = h.GetValuePointer(fe, h.m_row);
    const bool angle = h.m_row == 6;
    const float step = (angle ? kAngleStep : kScaleStep) * (fast ? kFastFactor : 1.0f) * float(direction);
    *value = angle ? WrapValue(*value + step, 0.0f, kTouchEditorMaxAngle)
                   : WrapValue(*value + step, kTouchEditorMinScale, kTouchEditorMaxScale);
    break;
  }
  // Rows 2, 3 and 7 act on accept and have no value to step.
  default:
    break;
  }
}


// A control number indexes both the layout's elements and the hit masks, so the highest possible
// one must fit.
static_assert(kTouchEditorStandardControls + kTouchEditorMaxScriptControls <= kTouchElementCount);

/// The first control in use the finished pick's circle reaches, with its lowest hotspot.
void ApplyPick(CZorvaneMenuTouchLayoutHandler& h, CZorvaneFrontEnd& fe)
{
  // One mask per element, in which bit n stands for hotspot n; zero means the control was not
  // reached.
  uint32_t masks[kTouchElementCount] = {};
  FrontEnd_HitTestTouchOverlay(fe, masks, fe.m_editorTouch[0], fe.m_editorTouch[1], fe.m_editorTouch[2]);
  h.RefreshScriptControls();
  for (int32_t i = 0; i < h.ControlCount(); ++i)
  {
    if (masks[i] == 0)
      continue;
    h.m_control = i;
    h.m_hotspot = 0;
    // Ends because the mask is not zero here; a mask of binary 0110 selects hotspot 1.
    while (!(masks[i] >> h.m_hotspot & 1u))
      ++h.m_hotspot;
    return;
  }
}

/// The control, or its selected hotspot, follows the tracked touch while it is down.
void ApplyPlace(CZorvaneMenuTouchLayoutHandler& h, CZorvaneFrontEnd& fe)
{
  // Without a tracked touch the control stays where it was last put.
  if (!fe.m_editorTracking)
    return;
  const float x = std::clamp(fe.m_editorTouch[0], 0.0f, fe.m_uiWidth);
  const float y = std::clamp(fe.m_editorTouch[1], 0.0f, fe.m_uiHeight);
  STouchElement& e = TouchLayout_Current(fe).elements[h.m_control];
  if (h.m_hotspot < 0)
  {
    // `position` is the top left corner, so half the size is taken off to centre the control under
    // the touch: x 200 with a width of 80 gives 160.
    e.position[0] = x - e.size[0] / 2.0f;
    e.position[1] = y - e.size[1] / 2.0f;
  }
  else
    TouchLayout_PlaceHotspot(e, h.m_hotspot, x, y, fe.m_portrait ? 1.0f : 2.0f, g_Settings.Input.TOLScale);
}

bool AnyMenuButtonTouched(const CZorvaneFrontEnd& fe)
{
  return std::any_of(fe.m_touchMenuButtons.begin(), fe.m_touchMenuButtons.end(),
                     [](const STouchMenuButton& b) { return b.touchInside != 0; });
}

/// Free transform by touch: a marked gesture scales the control (dragging down grows it four times
/// faster than dragging up shrinks it) or turns it to the drag's direction; one touch alone moves
/// it, its centre kept on the screen. True while a touch drives the control.
bool ApplyFreeTransform(CZorvaneMenuTouchLayoutHandler& h, CZorvaneFrontEnd& fe)
{
  STouchElement& e = TouchLayout_Current(fe).elements[h.m_control];
  const SEditorGestures& g = fe.m_gestures;
  // A two-way choice: while a gesture is marked the control is only scaled or turned, never moved.
  if (g.gesture)
  {
    const float dx = g.gestureDx, dy = g.gestureDy;
    // The scale is set from the whole drag, not added to the old one, and is the same on both
    // axes. Before clamping, dy -80 gives 0.5 and dy 40 gives 2.0.
    if (!h.m_rotate && e.size[0] != 0.0f && e.size[1] != 0.0f)
      e.scale[0] = e.scale[1] =
          std::clamp(dy < 0.0f ? 1.0f + dy / 160.0f : 1.0f + dy / 40.0f, kTouchEditorMinScale, kTouchEditorMaxScale);
    else if (h.m_rotate && (dx != 0.0f || dy != 0.0f))
    {
      // 0 is straight up and the angle grows clockwise (UI y grows downwards).
      float angle = std::atan2(dx, -dy) / kDegrees;
      // atan2 answers from -180 to 180 degrees; a drag straight to the left gives -90, stored as
      // 270.
      if (angle < 0.0f)
        angle += 360.0f;
      // Adding 360 to a tiny negative angle can round to exactly 360, which is the same direction
      // as 0.
      e.angle = angle >= 360.0f ? 0.0f : angle;
    }
    return true;
  }
  // With no touch, or with several that form no gesture, nothing drives the control.
  if (g.pointCount != 1)
    return false;
  // The centre stays this far inside each edge. The max() in the two lines below keeps the upper
  // bound from falling under the lower, which std::clamp requires.
  constexpr float kMargin = 0.1f;
  const float cx = std::clamp(e.position[0] + e.size[0] / 2.0f + g.moveDx, kMargin, std::max(kMargin, fe.m_uiWidth - kMargin));
  const float cy = std::clamp(e.position[1] + e.size[1] / 2.0f + g.moveDy, kMargin, std::max(kMargin, fe.m_uiHeight - kMargin));
  e.position[0] = cx - e.size[0] / 2.0f;
  e.position[1] = cy - e.size[1] / 2.0f;
  return true;
}

void AddPrompt(CMenuDrawList& rows, SMenuDrawContext& ctx, const char16_t* key, float x, float y)
{
  Menu_AddTextItem(ctx.frontEnd, rows, ctx.textSystem, Menu_Text(*ctx.frontEnd, key), ctx.node, 0, -1, false, x, y,
                   ctx.uiScale, 1.0f, ctx.uiWidth * 0.75f, true);
}

void AddModeText(CMenuDrawList& rows, SMenuDrawContext& ctx, bool rotate)
{
  char16_t text[128];
  Fmt_FormatW(text, std::size(text), u"%ls: %ls", Menu_Text(*ctx.frontEnd, u"STR_MODE"),
              Menu_Text(*ctx.frontEnd, rotate ? u"STR_ROTATION" : u"STR_SCALING"));
  const int32_t index = Menu_AddTextItem(ctx.frontEnd, rows, ctx.textSystem, text, ctx.node, 0, -1, true, 0.0f, 2.0f,
                                         0.75f * ctx.uiScale, 1.0f, 0.0f, true);
  // A negative index means no item was added, so there is nothing to move.
  if (index < 0)
    return;
  SMenuDrawItem& item = rows[size_t(index)];
  // Its right edge 8 units inside the screen's.
  const float shift = ctx.uiWidth - 8.0f - item.width - item.x;
  // The item was added at x 0 to learn its width. On a screen 1280 wide, a 100 wide item starting
  // at 0 shifts by 1172 and ends at 1272; its text moves by the same amount.
  item.x += shift;
  item.textX += shift;
  // Keeps the camera offset from being added, so the text stays in its corner while the menu
  // moves.
  item.screenFixed = 1;
}

/// "%ls ***(setx=140.0)*%ls": a row's label and its value.
void RowText(char16_t* out, size_t size, CZorvaneMenuTouchLayoutHandler& h, CZorvaneFrontEnd& fe, int32_t row,
             bool selected)
{
  // This order is the row numbering that kRowFlags, StepRowValue, GetValuePointer, HandleInput,
  // HandleTap and DrawActiveView rely on, so moving a row means changing all of them.
  static constexpr const char16_t* kLabels[kTouchEditorRows] = {
    u"STR_TOUCHLAY_SELECTED", u"STR_TOUCHLAY_SELECTEDHOT", u"STR_TOUCHLAY_ELEMFREET", u"STR_TOUCHLAY_SETPOS_ELEM",
    u"STR_TOUCHLAY_SETSCALEH", u"STR_TOUCHLAY_SETSCALEV", u"STR_TOUCHLAY_SETANG", u"STR_RESETALL",
  };
  const bool hot = h.m_hotspot >= 0;
  const char16_t* label = kLabels[row];
  // With a hotspot selected, rows 3 to 5 act on it and are labelled so. The angle row still
  // belongs to the whole control.
  if (hot && row == 3)
    label = u"STR_TOUCHLAY_SETPOS_HOT";
  else if (hot && row == 4)
    label = u"STR_TOUCHLAY_SETSCALEHHS";
  else if (hot && row == 5)
    label = u"STR_TOUCHLAY_SETSCALEVHS";
  // Stays empty for rows 2, 3 and 7, which show only their label.
  char16_t value[64] = u"";
  if (row == 0)
    Fmt_FormatW(value, std::size(value), u"%ls", TouchLayout_ControlName(h, fe, h.m_control).c_str());
  else if (row == 1 && hot)
    Fmt_FormatW(value, std::size(value), u"%i", int(h.m_hotspot));
  else if (row == 1)
    Fmt_FormatW(value, std::size(value), u"%ls", Menu_Text(fe, u"STR_NONE"));
  else if (row == 4 || row == 5)
    Fmt_FormatW(value, std::size(value), u"%.02f", double(*h.GetValuePointer(fe, row)));
  else if (row == 6)
    Fmt_FormatW(value, std::size(value), u"%.01f", double(*h.GetValuePointer(fe, row)));
  // The arrows mark the rows where left and right do something, the same ones StepRowValue
  // handles.
  const bool arrows = selected && (row <= 1 || (row >= 4 && row <= 6));
  const std::u16string localised = Menu_Text(fe, label);
  if (arrows)
    Fmt_FormatW(out, size, u"%ls ***(setx=140.0)*< %ls >", localised.c_str(), value);
  else
    Fmt_FormatW(out, size, u"%ls ***(setx=140.0)*%ls", localised.c_str(), value);
}
} // namespace

// Returns the live global layout, so edits through it take effect at once. When the screen turns,
// the next call gives the other layout, so do not hold on to the reference.
STouchLayout& TouchLayout_Current(const CZorvaneFrontEnd& frontEnd)
{
  return frontEnd.m_portrait ? g_TouchLayouts.portrait : g_TouchLayouts.landscape;
}

// Turns a screen position into the hotspot's own offset, free of the control's centre, angle and
// scale. An unusable hotspot index or scale leaves the stored offset as it was.
void TouchLayout_PlaceHotspot(STouchElement& e, int32_t hotspot, float x, float y, float orientationFactor,
                              float touchScale)
{
  if (hotspot < 0 || hotspot >= kTouchMaxHotspots)
    return;
  // With scale 1, factor 2 and touch scale 1, a touch 100 units right of the centre of an unturned
  // control is stored as 50.
  const float sx = e.scale[0] * orientationFactor * touchScale;
  const float sy = e.scale[1] * orientationFactor * touchScale;
  // These are the divisors below; a zero or non-finite one would store a useless offset.
  if (sx == 0.0f || sy == 0.0f || !std::isfinite(sx) || !std::isfinite(sy))
    return;
  // The offset from the control's centre, turned back by the control's angle; hotspot offsets
  // point up while UI y grows downwards.
  const float a = e.angle * kDegrees;
  const float dx = x - (e.position[0] + e.size[0] / 2.0f), dy = y - (e.position[1] + e.size[1] / 2.0f);
  // For a control turned by 90 degrees, a touch 10 units below the centre gives lx 10 and ly 0:
  // its right side now points down.
  const float lx = dx * std::cos(a) + dy * std::sin(a), ly = -dx * std::sin(a) + dy * std::cos(a);
  const float px = lx / sx, py = -ly / sy;
  // Catches what the scale test cannot, such as an overflow from dividing by a very small scale.
  if (!std::isfinite(px) || !std::isfinite(py))
    return;
  e.hotspots[hotspot].position[0] = px;
  e.hotspots[hotspot].position[1] = py;
}

std::u16string TouchLayout_ControlName(const CZorvaneMenuTouchLayoutHandler& h, CZorvaneFrontEnd& fe, int32_t control)
{
  if (control >= 0 && control < kTouchEditorStandardControls)
    return Menu_Text(fe, kControlNames[control]);
  // A negative control wraps to a huge number here, but the sign test below keeps it from being
  // used. A number past the list gives an empty name.
  const size_t script = size_t(control - kTouchEditorStandardControls);
  return control >= 0 && script < h.m_scriptControls.size() ? FrontEnd_ResolveControlName(fe, h.m_scriptControls[script])
                                                            : std::u16string();
}

// Points into the live layout at the number a row shows: the angle for row 6, a scale for rows 4
// and 5, null for the others. It fits only the present selection and orientation, so callers fetch
// it anew each time.
float* CZorvaneMenuTouchLayoutHandler::GetValuePointer(CZorvaneFrontEnd& frontEnd, int32_t row)
{
  STouchElement& e = TouchLayout_Current(frontEnd).elements[m_control];
  if (row == 6)
    return &e.angle;
  if (row != 4 && row != 5)
    return nullptr;
  // Row 4 is axis 0 and row 5 is axis 1, for a hotspot as for the control.
  const int32_t axis = row - 4;
  if (m_hotspot >= 0 && m_hotspot < kTouchMaxHotspots)
    return &e.hotspots[m_hotspot].scale[axis];
  return &e.scale[axis];
}

void CZorvaneMenuTouchLayoutHandler::RefreshScriptControls()
{
  m_scriptControls.clear();
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  // Without this function only the standard controls can be edited.
  if (vm.touchControlCount != nullptr)
  {
    // Held through the whole loop, so the count and the names are read under one lock.
    CFrontEndVMLock lock(vm, &SFrontEndScriptVM::runLock);
    // The layout has room for this many after the standard controls.
    const uint32_t count = std::min<uint32_t>(vm.touchControlCount(vm.vm), uint32_t(kTouchEditorMaxScriptControls));
    for (uint32_t i = 0; i < count; ++i)
    {
      std::u16string name;
      // A failed lookup still adds an entry, with an empty name; skipping it would shift the
      // numbers of the controls after it.
      if (vm.touchControlName == nullptr || !vm.touchControlName(vm.vm, i, &name))
        name.clear();
      m_scriptControls.push_back(std::move(name));
    }
  }
  // The list may have become shorter than the selection; every use of m_control as an index
  // depends on this reset.
  if (m_control < 0 || m_control >= ControlCount())
  {
    m_control = 0;
    m_hotspot = -1;
  }
}

// Leaves m_control and m_hotspot alone, so the editor reopens on the same control if it still
// exists.
void CZorvaneMenuTouchLayoutHandler::Close(CZorvaneFrontEnd& frontEnd)
{
  m_freeTransform = false;
  m_rotate = false;
  m_open = false;
  m_row = 0;
  frontEnd.m_overlayDragging = 0;
  // Covers a touch still awaited and one finished but not yet used. A pending one left behind
  // would keep Menu_TrackRowTouch from following rows.
  if (frontEnd.m_editorPending != 0 || frontEnd.m_editorFinished != 0)
    FrontEnd_EndEditorTouch(frontEnd);
}

bool CZorvaneMenuTouchLayoutHandler::HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held,
                                                 uint32_t pressed)
{
  if (frontEnd == nullptr)
    return false;
  CZorvaneFrontEnd& fe = *frontEnd;
  if (!m_open)
  {
    // While closed, the row claims nothing but accept, so normal menu movement goes on.
    if (!(pressed & kUIInput_Accept))
      return false;
    m_open = true;
    RefreshScriptControls();
    return true;
  }
  // The menu's selection has moved elsewhere: close, and leave this input unclaimed.
  if (m_menu->currentNode != node.index)
  {
    Close(fe);
    return false;
  }
  if (pressed & (kUIInput_Back | kUIInput_Escape))
  {
    // Back steps out one level at a time: first from free transform to the rows, then out of the
    // editor.
    if (m_freeTransform)
      m_freeTransform = m_rotate = false;
    else
      Close(fe);
    return true;
  }
  const int32_t direction = (pressed & kUIInput_Right) ? 1 : (pressed & kUIInput_Left) ? -1 : 0;
  if (m_freeTransform)
  {
    // Touch drags move the control in this mode, so the scroll speed they also build up is thrown
    // away.
    if (g_Settings.Input.TouchUI == 1)
      m_menu->scrollVelocity = 0.0f;
    // With fast step held, left and right switch between scaling and rotation; without it they
    // choose another control.
    if (direction != 0 && (held & kUIInput_FastStep))
      m_rotate = !m_rotate;
    else if (direction != 0)
      StepControl(*this, direction);
    return true;
  }
  int32_t step = (pressed & kUIInput_Down) ? 1 : (pressed & kUIInput_Up) ? -1 : 0;
  // Touch scrolling moves the selection only when no up or down input does.
  if (step == 0 && g_Settings.Input.TouchUI == 1 && m_menu->scrollVelocity != 0.0f)
  {
    // A positive speed, from a drag downwards, goes to the row above.
    const int32_t target = m_row + (m_menu->scrollVelocity > 0.0f ? -1 : 1);
    // Scrolling stops at the first and last row, whereas the up and down inputs wrap around.
    if (target < 0 || target >= kTouchEditorRows)
    {
      m_menu->scrollVelocity = 0.0f;
      fe.m_touchScroll = 0.0f;
    }
    else if (Menu_StepTouchScroll(*m_menu, m_rowY[size_t(m_row)], m_rowY[size_t(target)]))
      m_row = target;
  }
  if (step != 0)
    m_row = Wrap(m_row + step, kTouchEditorRows);
  // Runs after the row change, so when both arrive together the new row's value is stepped.
  if (direction != 0)
    StepRowValue(*this, fe, direction, (held & kUIInput_FastStep) != 0);
  if (pressed & kUIInput_Accept)
  {
    if (m_row == 0)
      FrontEnd_BeginEditorTouch(fe, kEditorTouch_Pick);
    else if (m_row == 2)
    {
      m_freeTransform = true;
      m_rotate = false;
      // Free transform works on the whole control, so a selected hotspot is dropped.
      m_hotspot = -1;
    }
    else if (m_row == 3)
      FrontEnd_BeginEditorTouch(fe, kEditorTouch_Place);
    else if (m_row == 7)
      FrontEnd_OpenDialog(fe, TouchLayout_ResetPromptText, TouchLayout_ResetExecute, 0, kDialogMode_AcceptCancel);
  }
  return true;
}

bool CZorvaneMenuTouchLayoutHandler::HandleTap(uint32_t&, CZorvaneFrontEnd& frontEnd, SMenuNode&, int32_t value)
{
  if (!m_open || value < 0 || value >= kTouchEditorRows)
    return m_open;
  // Compared before m_row changes: without AcceptOnTap the first tap selects a row and a second
  // one on it accepts.
  const bool accepts = g_Settings.Input.AcceptOnTap == 1 || value == m_row;
  m_row = value;
  // The accept is injected as input, so HandleInput stays the one place that runs these actions.
  // The other rows have none.
  if (accepts && (value == 0 || value == 2 || value == 3 || value == 7))
    frontEnd.m_inputInjected |= kUIInput_Accept;
  return m_open;
}

bool CZorvaneMenuTouchLayoutHandler::GetTouchFlags(uint32_t& flags)
{
  // Answering false lets Menu_AddRowTouchRegion keep the caller's flags while the editor is
  // closed.
  if (!m_open)
    return false;
  flags = m_touchFlags;
  return true;
}

void CZorvaneMenuTouchLayoutHandler::DrawActiveView(CMenuDrawList& rows, SMenuDrawContext& ctx)
{
  SMenuNode* node = ctx.node;
  if (node == nullptr || ctx.frontEnd == nullptr)
    return;
  CZorvaneFrontEnd& fe = *ctx.frontEnd;
  // HandleInput makes the same check, but drawing can notice the changed selection first.
  if (m_open && ctx.currentNode != node->index)
    Close(fe);
  // Rebuilt at each draw, so the flags of a row selected earlier do not linger.
  m_touchFlags = 0x5;
  if (!m_open)
    return;
  // A finished pick is applied once and then cleared. A finished placement only needs clearing,
  // because ApplyPlace has moved the control all along.
  if (fe.m_editorFinished == kEditorTouch_Pick)
  {
    ApplyPick(*this, fe);
    fe.m_editorFinished = 0;
  }
  else if (fe.m_editorFinished == kEditorTouch_Place)
    fe.m_editorFinished = 0;

  // One screen width to the right of the row's end, clear of the menu's own column: extent 300,
  // position 20, gap 16 and width 1280 give 1616.
  const float x = node->extentW + node->positionX + ctx.gap16 + ctx.uiWidth;
  const float y = node->positionY;
  ctx.focusRequest = 1;
  ctx.focusX = x;
  ctx.focusY = y;
  // All fields are filled before anything else is added, since growing the list may move its items
  // and leave this reference dangling.
  SMenuDrawItem& overlay = rows.emplace_back();
  overlay.width = ctx.uiWidth;
  overlay.height = ctx.uiHeight;
  overlay.secondary = 1;
  overlay.screenFixed = 1;
  overlay.nodeIndex = node->index;
  overlay.depth = node->depth;
  // TouchLayout_DrawOverlayItem reads the selection back through this pointer, so the handler must
  // outlive the item.
  overlay.user = this;
  overlay.customDraw = TouchLayout_DrawOverlayItem;

  if (fe.m_editorPending == kEditorTouch_Pick)
  {
    AddPrompt(rows, ctx, u"STR_TOUCHLAY_PROMPT0", x, y);
    return;
  }
  if (fe.m_editorPending == kEditorTouch_Place)
  {
    AddPrompt(rows, ctx, m_hotspot < 0 ? u"STR_TOUCHLAY_PROMPT1" : u"STR_TOUCHLAY_PROMPT2", x, y);
    // Runs at each draw while the placement is pending, which is what makes the control follow the
    // touch.
    ApplyPlace(*this, fe);
    return;
  }
  if (m_freeTransform)
  {
    AddModeText(rows, ctx, m_rotate);
    // While a pick or place waits, or a menu button holds a touch, the touches are not the editor's.
    const bool driven = g_Settings.Input.TouchUI == 1 && fe.m_editorPending == 0 && !AnyMenuButtonTouched(fe) &&
                        ApplyFreeTransform(*this, fe);
    fe.m_overlayDragging = driven ? 1 : 0;
    m_touchFlags |= 0x180;
    return;
  }
  // Clears the mark free transform may have left once the rows are shown again.
  fe.m_overlayDragging = 0;
  char16_t text[256];
  float rowY = y;
  const float line = 30.0f * ctx.itemScale;
  for (int32_t row = 0; row < kTouchEditorRows; ++row)
  {
    const bool selected = row == m_row;
    RowText(text, std::size(text), *this, fe, row, selected);
    // Kept for HandleInput, which measures touch scrolling between rows by these positions; the
    // gaps below make the distances unequal.
    m_rowY[size_t(row)] = rowY;
    // The row number goes along as the item's value; HandleTap expects it in that form.
    const int32_t index = Menu_AddTextItem(&fe, rows, ctx.textSystem, text, node, kRowFlags[row] | 0x1u, row, false, x,
                                           rowY, ctx.itemScale, 1.0f, 0.0f, true);
    if (selected)
    {
      m_touchFlags |= kRowFlags[row];
      ctx.focusY = rowY;
      if (index >= 0)
        rows[size_t(index)].highlighted = 1;
      // Only the three numeric rows get a value description, and only in the touch UI. Its step
      // and limits are those StepRowValue uses.
      if (index >= 0 && g_Settings.Input.TouchUI == 1 && row >= 4 && row <= 6)
      {
        const bool angle = row == 6;
        m_valueDesc.floatStep = angle ? kAngleStep : kScaleStep;
        m_valueDesc.floatMin = angle ? 0.0f : kTouchEditorMinScale;
        m_valueDesc.floatMax = angle ? kTouchEditorMaxAngle : kTouchEditorMaxScale;
        // Fetched again at each draw, because another control, hotspot or orientation means
        // another address.
        m_valueDesc.value = GetValuePointer(fe, row);
        m_valueDesc.size = 4;
        const SMenuDrawItem& item = rows[size_t(index)];
        FrontEnd_SetDescriptionItem(fe, &m_valueDesc, -1, uint64_t(row),
                                    item.x + kValueColumn * item.scale, item.y + line);
      }
    }
    rowY += line;
    // Sets the two selection rows and the reset row apart. With a line of 30 the offsets are 0,
    // 30, 82.5, 112.5, 142.5, 172.5, 202.5 and 255.
    if (row == 1 || row == 6)
      rowY += 0.75f * line;
  }
}

// `out` must have room for kFrontEndTextUnits units.
void TouchLayout_ResetPromptText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t)
{
  Fmt_FormatW(out, kFrontEndTextUnits, u"%ls", Menu_Text(frontEnd, u"STR_TOUCHLAY_RESETPROMPT"));
}

bool TouchLayout_ResetExecute(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  bool accepted = false;
  // False means the question has no answer yet; once answered, the result is true whether or not
  // the reset was accepted.
  if (!Menu_TakeAnswer(frontEnd, pressed, accepted))
    return false;
  if (accepted)
  {
    // Only the orientation being edited goes back to its defaults.
    static STouchSettings defaults;
    // Filled again on each accepted reset, although the object itself is static.
    Pref_InitTouchDefaults(defaults);
    Host_CopyTouchLayout(TouchLayout_Current(frontEnd), frontEnd.m_portrait ? defaults.portrait : defaults.landscape);
    FrontEnd_Notify(frontEnd, u"%ls", Menu_Text(frontEnd, u"STR_TOUCHLAY_NOTIFYRESET"));
  }
  return true;
}

void TouchLayout_DrawOverlayItem(CZorvaneFrontEnd& frontEnd, const SMenuDrawItem& item, float, float,
                                 const SZorvanePluginRecord* video)
{
  const auto* h = static_cast<const CZorvaneMenuTouchLayoutHandler*>(item.user);
  if (h == nullptr)
    return;
  SOverlayEditorState editor;
  // Only the selection is handed over; a hotspot of -1 stands for the control itself.
  editor.element = h->m_control;
  editor.hotspot = h->m_hotspot;
  FrontEnd_DrawTouchOverlay(frontEnd, video, &editor);
}
