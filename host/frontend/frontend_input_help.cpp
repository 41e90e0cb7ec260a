// Input hints: the held-input hint, the menu-input help panel with the netplay status above it,
// the binding texts they show, and the description item touch rows offer.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/ui_draw.h"

#include "base/format.h"
#include "base/utf.h"
#include "host/config/bindings.h"
#include "host/config/config_settings.h"
#include "host/config/prefs.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace
{
// Draws the text that shows which inputs do what, and records the item whose description a touch
// row offers. FrontEnd_DrawInputHelp gets a marked-up string from FrontEnd_FormatInputHelp,
// measures it, anchors it to the bottom right corner and passes the panel's top edge on, so that
// the netplay box stacks above it. That edge and the visibility also stay in m_inputHelpTop and
// m_inputHelpShown, where the notice panel reads them to rise clear of the footer. The held-input
// hint is separate and eases one fade per input bit each frame.
constexpr size_t kBindingTextUnits = 256;
// A returned text stays intact until the sixteenth call after it takes the same slot again, so one
// format call can hold several at once.
constexpr size_t kBindingTextRing = 16;
constexpr float kHelpMargin = 12.0f;
constexpr float kHelpPadding = 5.0f;

// Neither the ring nor its index is locked, so all callers must share one thread.
std::array<std::array<char16_t, kBindingTextUnits>, kBindingTextRing> s_bindingTexts;
size_t s_nextBindingText = 0;

const char16_t* Label(const CZorvaneFrontEnd& frontEnd, const char16_t* key)
{
  return TextSys_GetString(frontEnd.m_textSystem, key, true);
}

struct SHelpLine
{
  const char16_t* label;
  int32_t input;
};
// The expanded help after its first line (help itself, input 3).
constexpr SHelpLine kHelpLines[] = {
    {u"STR_MENU_INPUT_ACCEPTSEL", 1},   {u"STR_MENU_INPUT_CANBACK", 2},     {u"STR_MENU_INPUT_ACCEL", 0},
    {u"STR_MENU_INPUT_NEXTITEM", 6},    {u"STR_MENU_INPUT_PREVIOUSITEM", 5}, {u"STR_MENU_INPUT_NEXTVAL", 8},
    {u"STR_MENU_INPUT_PREVIOUSVAL", 7},
};

bool ExpandedHelp(const CZorvaneFrontEnd& frontEnd)
{
  // The prompt's own keys take the pad, except when it picks from the wheel.
  if (frontEnd.m_promptOpen && !frontEnd.m_promptWheelMode)
    return false;
  return (frontEnd.m_inputHeld & kUIInput_Help) != 0;
}

// The netplay status box: right-aligned 7 units in from the edge, its bottom 7 units above `above`.
void DrawNetplayStatus(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, float width, float above,
                       float v)
{
  const SFrontEndHostHooks& hooks = FrontEnd_GetHostHooks();
  std::u16string status;
  // A missing hook, a false result and an empty status all mean that no box is drawn.
  if (!hooks.netplayStatusText || !hooks.netplayStatusText(status) || status.empty())
    return;
  float minX, minY, maxX, maxY;
  if (!UI_MeasureText(frontEnd.m_textSystem, status.c_str(), 1.0f, 0.0f, &minX, &minY, &maxX, &maxY))
    return;
  // Eight units of padding on each side: a 100 by 12 text gives a 116 by 28 box. With width 640
  // and `above` 463 it starts at x 517, y 428.
  const float boxW = (maxX - minX) + 16.0f, boxH = (maxY - minY) + 16.0f;
  const float x = width - 7.0f - boxW, y = above - 7.0f - boxH;
  const float fill[4] = {0.0f, 0.0f, 0.0f, 0.5f * v};
  const float outline[4] = {0.35f, 0.35f, 0.35f, 0.5f * v};
  UI_DrawFramedRect(video, fill, outline, nullptr, x, y, boxW, boxH, 1.0f);
  const float colour[4] = {1.0f, 1.0f, 1.0f, 0.75f * v};
  UI_DrawText(video, frontEnd.m_textSystem, status.c_str(), colour, kTextAlignLeft, x + 8.0f - minX, y + 8.0f - minY,
              1.0f, 0.0f);
}
} // namespace

// The pointer leads into the ring, so a caller that keeps the text must copy it. An input without
// a binding text yields a visible placeholder instead of null, which lets callers format the
// result unchecked.
const char16_t* UI_GetMenuInputBindingText(int32_t input)
{
  char16_t* out = s_bindingTexts[s_nextBindingText].data();
  s_nextBindingText = (s_nextBindingText + 1) % kBindingTextRing;
  std::u16string text;
  if (!Bind_GetInputBindingText(text, input, 2))
    text = u"<invalid>";
  Utf_Copy16(out, kBindingTextUnits, text);
  return out;
}

// Returns an empty string when the help input itself has no binding text, and the drawer then
// leaves out the whole panel. The setx marker puts the second column at a fixed position, 108 in
// the short form and 144 in the expanded one, so the bindings line up whatever the label lengths.
std::u16string FrontEnd_FormatInputHelp(CZorvaneFrontEnd& frontEnd, bool expanded)
{
  std::u16string helpBinding;
  if (!Bind_GetInputBindingText(helpBinding, 3, 2))
    return {};
  const char16_t* help = Label(frontEnd, u"STR_MENU_INPUTHELP");
  const char16_t* hold = Label(frontEnd, u"STR_HOLD");
  if (!expanded)
    return Fmt_StringW(u"***(color=[1.0,1.0,0.0])*%ls***(color=default)* ***(setx=108.0)*%ls %ls", help, hold,
                       UI_GetMenuInputBindingText(3));
  std::u16string text = Fmt_StringW(u"***(color=[1.0,1.0,0.0])*%ls***(color=default)* ***(setx=144.0)*%ls %ls\n",
                                    help, hold, UI_GetMenuInputBindingText(3));
  for (const SHelpLine& line : kHelpLines)
    text += Fmt_StringW(u"***(color=[1.0,1.0,0.0])*%ls***(color=default)* ***(setx=144.0)*%ls\n",
                        Label(frontEnd, line.label), UI_GetMenuInputBindingText(line.input));
  return text;
}

void FrontEnd_DrawInputHelp(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, float width, float height,
                            float v)
{
  // Stands in as the edge for the netplay box when no help panel gets drawn, as with the touch UI.
  float helpTop = height - 17.0f;
  const bool expanded = ExpandedHelp(frontEnd);
  const std::u16string text =
      g_Settings.Input.TouchUI == 1 ? std::u16string() : FrontEnd_FormatInputHelp(frontEnd, expanded);
  float minX, minY, maxX, maxY;
  float scale = g_Settings.Video.UIScale * (expanded ? 1.2f : 1.0f) * (frontEnd.m_portrait ? 0.5f : 1.0f);
  if (!text.empty() && UI_MeasureText(frontEnd.m_textSystem, text.c_str(), scale, 0.0f, &minX, &minY, &maxX, &maxY))
  {
    const float textW = maxX - minX, textH = maxY - minY;
    // With a 640 by 480 area and a 200 by 20 text, left is 428 and top 448. The padding then puts
    // the frame at 423, 443 with a size of 210 by 30, ending 7 units from both edges like the
    // netplay box.
    const float left = width - kHelpMargin - textW, top = height - kHelpMargin - textH;
    const float fill[4] = {0.0f, 0.0f, 0.0f, 0.75f * v};
    const float outline[4] = {0.35f, 0.35f, 0.35f, 0.5f * v};
    UI_DrawFramedRect(video, fill, outline, nullptr, left - kHelpPadding, top - kHelpPadding,
                      textW + 2.0f * kHelpPadding, textH + 2.0f * kHelpPadding, 1.0f);
    const float colour[4] = {1.0f, 1.0f, 1.0f, expanded ? v : 0.75f * v};
    // Measured bounds need not start at zero, so their minimum is subtracted to put the visible
    // corner exactly at left, top.
    UI_DrawText(video, frontEnd.m_textSystem, text.c_str(), colour, kTextAlignLeft, left - minX, top - minY, scale,
                0.0f);
    helpTop = top - kHelpPadding;
    frontEnd.m_inputHelpTop = helpTop;
    frontEnd.m_inputHelpShown = v;
  }
  DrawNetplayStatus(frontEnd, video, width, helpTop, v);
}

void FrontEnd_DrawHeldInputHint(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  uint64_t seen;
  {
    // The lock covers only the copy, so it is not held while text is measured and drawn.
    std::lock_guard lock(frontEnd.m_heldLock);
    seen = frontEnd.m_heldSeen;
  }
  const uint64_t mask = frontEnd.m_heldMask.load();
  // Closes the gap within 50 ms whatever the frame rate.
  const float step = float(std::min(2.0 * std::min(frontEnd.m_frameDelta / 100.0, 1.0), 1.0));
  float strongest = 0.0f;
  for (int i = 0; i < 16; ++i)
  {
    // Bits not yet marked as seen are skipped and cannot raise the hint.
    if (!(seen & (uint64_t(1) << i)))
      continue;
    float& fade = frontEnd.m_heldBits[i];
    const float target = (mask & (uint64_t(1) << i)) ? 1.0f : 0.0f;
    // Sign times distance is simply the signed gap, so each frame covers the share `step` of what
    // is left. A 16 ms frame gives a step of 0.32: a fade at 0 goes to 0.32, then to about 0.54. A
    // frame of 50 ms or more lands on the target at once.
    if (std::fabs(target - fade) >= 0.001f)
      fade += (target > fade ? 1.0f : -1.0f) * step * std::fabs(target - fade);
    // One text serves all sixteen bits, so it takes the opacity of the strongest fade.
    strongest = std::max(strongest, fade);
  }
  if (strongest <= 0.0f || !UI_CanDrawText(frontEnd.m_textSystem))
    return;
  const char16_t* text = Label(frontEnd, u"STR_NOPADHWEEL");
  float minX, minY, maxX, maxY;
  if (!text || !*text || !UI_MeasureText(frontEnd.m_textSystem, text, 1.0f, 0.0f, &minX, &minY, &maxX, &maxY))
    return;
  const float colour[4] = {1.0f, 1.0f, 0.0f, strongest};
  UI_DrawText(video, frontEnd.m_textSystem, text, colour, kTextAlignLeft, 12.0f - minX, 12.0f - minY, 1.0f, 0.0f);
}

void FrontEnd_SetDescriptionItem(CZorvaneFrontEnd& frontEnd, const SSettingDesc* desc, int32_t kind, uint64_t id,
                                 float x, float y)
{
  // A setting without a value (in memory or through its functions) or any step gives the control
  // nothing to change; the UI scales would rescale the UI under the popup while it is being used.
  const bool hasValue = desc && (desc->value || (desc->load && desc->store));
  // A setting with labels counts as steppable even when both steps are zero.
  if (desc && (!hasValue || (desc->intStep == 0 && desc->floatStep == 0.0f && !desc->labels) ||
               desc->value == &g_Settings.Video.UIScale || desc->value == &g_Settings.Video.ContentScale))
    desc = nullptr;
  SFrontEndDescriptionItem& item = frontEnd.m_description;
  // The comparison uses shownDesc because FrontEnd_ClearFrameDescription nulls desc. A row that
  // offers the same setting, kind and id again therefore keeps its start time, while a change in
  // one of them restarts the clock. Position is not compared, so a moving row keeps its popup.
  if (desc != item.shownDesc || kind != item.kind || id != item.id)
    item.startTime = frontEnd.m_uiClock.load();
  item.desc = item.shownDesc = desc;
  item.kind = kind;
  item.id = id;
  item.x = x;
  item.y = y;
}

void FrontEnd_ClearFrameDescription(CZorvaneFrontEnd& frontEnd)
{
  frontEnd.m_description.desc = nullptr;
}

void FrontEnd_ClearDescriptionItem(CZorvaneFrontEnd& frontEnd)
{
  // This drops shownDesc too, so the next setting offered counts as new and starts its own clock.
  frontEnd.m_description = SFrontEndDescriptionItem{};
}
