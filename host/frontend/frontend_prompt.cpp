// The on-screen keyboard prompt: opening, the character wheel, editing under the markup guard,
// input in text and wheel mode, and drawing.
#include "host/frontend/frontend_prompt.h"

#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/ui_draw.h"

#include "base/format.h"
#include "host/config/config_settings.h"
#include "host/plugins/host_clipboard.h"
#include "host/shell/touch_input.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Edits a zero-terminated UTF-16 buffer, m_promptText, at a caret, either from typed units or from
// entries picked on a rotating wheel. FrontEnd_OpenTextPrompt sets up the state, and
// FrontEnd_TextPromptInput then sends each step to the text or the wheel handler. Both edit
// through FrontEnd_PromptInsertChar and FrontEnd_PromptDeleteChar, which bound the caret and rerun
// the markup guard. Accepting runs the callback and then closes; cancelling sets a flag and
// closes. Drawing reads the same state and derives the wheel's motion from the time of the last
// move.
constexpr size_t kWheelCommands = 4;
// These are indexes into m_promptWheel and must match the order in which FrontEnd_BuildCharWheel
// adds the commands. Characters follow from index 4.
constexpr uint32_t kWheelShift = 0, kWheelDelete = 1, kWheelCancel = 2, kWheelAccept = 3;
constexpr double kWheelAnimMs = 100.0;

struct SWheelSlot
{
  // Distance from the selected entry, wrapped around the ends of the wheel when drawn.
  int32_t entryOffset;
  float x, y, scale;
};
// Seven slots around the selection; the centre slot is last so it draws on top.
constexpr SWheelSlot kWheelSlots[7] = {
    {-3, -168.0f, 56.0f, 1.0f}, {3, 168.0f, 56.0f, 1.0f},  {-2, -144.0f, 40.0f, 1.25f}, {2, 144.0f, 40.0f, 1.25f},
    {-1, -96.0f, 20.0f, 1.5f},  {1, 96.0f, 20.0f, 1.5f},   {0, 0.0f, 0.0f, 2.0f},
};
// The slot each slot's entry held before a move (-1: it came from outside the seven).
constexpr int32_t kPrevSlotAfterRight[7] = {2, -1, 4, 1, 6, 3, 5};
// The values are slot indexes, so both tables must change whenever kWheelSlots is reordered. After
// a move left, the centre (slot 6) shows the entry that was at offset -1, which is slot 4.
constexpr int32_t kPrevSlotAfterLeft[7] = {-1, 3, 0, 5, 2, 6, 4};

const char16_t* Text(const CZorvaneFrontEnd& fe, const char16_t* key)
{
  return TextSys_GetString(fe.m_textSystem, key, true);
}

// One insert or delete can join separate characters into a marker, so the whole buffer is checked
// after an edit, not just the new unit.
void Guard(CZorvaneFrontEnd& fe)
{
  TextSys_NeutraliseMarkup(fe.m_promptText.data());
}

void Close(CZorvaneFrontEnd& fe)
{
  // Cleared before the plug-in is told, so a result handed back during that call is ignored by
  // OnVideoTextEntry.
  fe.m_promptOpen = false;
  fe.m_takesRawInput = false;
  const SZorvanePluginRecord* video = fe.m_videoRecord;
  if (video && video->VideoPlugin_OwnsDisplay && video->VideoPlugin_EndTextEntry)
    video->VideoPlugin_EndTextEntry(nullptr);
}

// The callback runs while the prompt is still open and receives the live buffer. It must not open
// another prompt itself, because the Close that follows would shut that one.
void Accept(CZorvaneFrontEnd& fe)
{
  if (fe.m_promptDone)
    fe.m_promptDone(fe.m_promptText.data(), fe, fe.m_promptUser);
  Close(fe);
}

// A display that owns its own text entry hands its result back here.
void OnVideoTextEntry(void* context, const char16_t* text)
{
  auto* fe = static_cast<CZorvaneFrontEnd*>(context);
  if (!fe || !fe->m_promptOpen)
    return;
  // Null means the user cancelled, whereas an empty string is accepted as empty text.
  if (!text)
  {
    FrontEnd_CancelTextPrompt(*fe);
    return;
  }
  // Ending the text at its first unit is enough, since the length is found from the terminator and
  // inserts move that terminator along. Refilling through the insert function applies the length
  // limit and the guard.
  fe->m_promptText[0] = 0;
  fe->m_promptCaret = 0;
  for (const char16_t* p = text; *p; ++p)
    FrontEnd_PromptInsertChar(*fe, *p);
  Accept(*fe);
}

// Units outside the charset are dropped one by one, and the rest of the text still goes in.
void InsertAllowed(CZorvaneFrontEnd& fe, const char16_t* text)
{
  for (const char16_t* p = text; *p; ++p)
    if (fe.m_promptCharset.count(*p))
      FrontEnd_PromptInsertChar(fe, *p);
}

void WheelInput(CZorvaneFrontEnd& fe, uint32_t pressed)
{
  if (pressed & (kUIInput_Back | kUIInput_Escape))
  {
    FrontEnd_CancelTextPrompt(fe);
    return;
  }
  if (pressed & (kUIInput_Up | kUIInput_Down))
  {
    // Changing mode uses up the step, so other bits pressed with it have no effect.
    fe.m_promptWheelMode = false;
    return;
  }
  const uint32_t count = uint32_t(fe.m_promptWheel.size());
  // An empty wheel would make the modulo divide by zero.
  if (count != 0 && (pressed & kUIInput_Right))
  {
    fe.m_promptWheelRight = true;
    fe.m_promptWheelTime = fe.m_uiClock.load();
    fe.m_promptWheelSel = (fe.m_promptWheelSel + 1) % count;
  }
  if (count != 0 && (pressed & kUIInput_Left))
  {
    fe.m_promptWheelRight = false;
    fe.m_promptWheelTime = fe.m_uiClock.load();
    // The selection is unsigned, so stepping left from 0 needs its own case to reach the last
    // entry.
    fe.m_promptWheelSel = fe.m_promptWheelSel == 0 ? count - 1 : fe.m_promptWheelSel - 1;
  }
  if (pressed & kUIInput_FastStep)
    FrontEnd_PromptDeleteChar(fe);
  if (!(pressed & kUIInput_Accept) || fe.m_promptWheelSel >= count)
    return;
  switch (fe.m_promptWheelSel)
  {
  case kWheelShift:
    fe.m_promptShift = !fe.m_promptShift;
    // The entries hold the characters themselves, so a change of case needs a rebuild. The
    // selection keeps its index where the new wheel is long enough.
    FrontEnd_BuildCharWheel(fe);
    break;
  case kWheelDelete: FrontEnd_PromptDeleteChar(fe); break;
  case kWheelCancel: FrontEnd_CancelTextPrompt(fe); break;
  case kWheelAccept: Accept(fe); break;
  default:
    if (!fe.m_promptWheel[fe.m_promptWheelSel].empty())
      FrontEnd_PromptInsertChar(fe, fe.m_promptWheel[fe.m_promptWheelSel][0]);
    break;
  }
}

void TextInput(CZorvaneFrontEnd& fe, uint32_t held, uint32_t pressed)
{
  // Only Escape cancels here, while wheel mode also takes Back.
  if (pressed & kUIInput_Escape)
  {
    FrontEnd_CancelTextPrompt(fe);
    return;
  }
  if (pressed & (kUIInput_Up | kUIInput_Down))
  {
    fe.m_promptWheelMode = true;
    // Left and right turn the wheel in that mode and cannot move the caret, so it goes to the end,
    // where picked characters are appended.
    fe.m_promptCaret = FrontEnd_PromptLength(fe);
    return;
  }
  if ((pressed & kUIInput_Left) && fe.m_promptCaret > 0)
    fe.m_promptCaret -= 1;
  if ((pressed & kUIInput_Right) && fe.m_promptCaret < FrontEnd_PromptLength(fe))
    fe.m_promptCaret += 1;
  // Ctrl is read from the held bits and V from the pressed ones, so one key press pastes once.
  if ((held & kUIInput_Ctrl) && (pressed & kUIInput_V))
  {
    char16_t clip[kHostTextBufferSize] = {};
    if (Host_GetClipboardText(clip))
      InsertAllowed(fe, clip);
  }
  bool accepted = false;
  for (char16_t unit : Host_GetTouchInput().TextQueue())
  {
    // The charset is tested first; backspace (8) and carriage return (13) act as commands only
    // when it does not contain them.
    if (fe.m_promptCharset.count(unit))
      FrontEnd_PromptInsertChar(fe, unit);
    else if (unit == 8)
      FrontEnd_PromptDeleteChar(fe);
    else if (unit == 13)
      accepted = true;
  }
  // Accepting waits for the end of the queue, because it runs the callback and closes the prompt.
  // Units queued after the carriage return are thus still part of the text.
  if (accepted)
    Accept(fe);
}

struct SSlotPlace
{
  float x, y, scale;
};

SSlotPlace SlotPlace(int32_t slot, float a)
{
  const SWheelSlot& s = kWheelSlots[slot];
  return {s.x * a, s.y * a, s.scale * a};
}

void DrawWheel(CZorvaneFrontEnd& fe, const SZorvanePluginRecord* video, float centreX, float rowY, float a)
{
  const int32_t count = int32_t(fe.m_promptWheel.size());
  if (count == 0)
    return;
  // Runs from 0 to 1 over the 100 ms after a move, so 25 ms gives 0.25. The clamp also holds it at
  // 0 if the start time is ahead of the clock.
  const double u = std::clamp(fe.m_uiClock.load() - fe.m_promptWheelTime, 0.0, kWheelAnimMs) / kWheelAnimMs;
  const int32_t* previous = fe.m_promptWheelRight ? kPrevSlotAfterRight : kPrevSlotAfterLeft;
  const int32_t sel = int32_t(fe.m_promptWheelSel % uint32_t(count));
  for (int32_t slot = 0; slot < 7; ++slot)
  {
    SSlotPlace place = SlotPlace(slot, a);
    if (u < 1.0)
    {
      // An entry coming from outside the seven slots has no starting place, so it stays hidden
      // until the move has finished.
      if (previous[slot] < 0)
        continue;
      const SSlotPlace from = SlotPlace(previous[slot], a);
      const float t = float(u);
      // Halfway through a move right at `a` = 1, the new centre entry comes from slot 5 (96, 20,
      // scale 1.5) and stands at 48, 10 with scale 1.75.
      place = {from.x + (place.x - from.x) * t, from.y + (place.y - from.y) * t,
               from.scale + (place.scale - from.scale) * t};
    }
    // The remainder of a negative number is negative in C++, hence the added count: with 30
    // entries, selection 1 and offset -3, -2 becomes 28. A wheel of fewer than seven entries shows
    // some of them more than once.
    const int32_t entry = ((sel + kWheelSlots[slot].entryOffset) % count + count) % count;
    const std::u16string& text = fe.m_promptWheel[size_t(entry)];
    if (text.empty())
      continue;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!UI_MeasureText(fe.m_textSystem, text.c_str(), place.scale, 0.0f, &minX, &minY, &maxX, &maxY))
      continue;
    static constexpr float kYellow[4] = {1.0f, 1.0f, 0.0f, 1.0f}, kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const bool selected = entry == sel && fe.m_promptWheelMode;
    UI_DrawText(video, fe.m_textSystem, text.c_str(), selected ? kYellow : kWhite, 0,
                centreX + place.x - (minX + maxX) * 0.5f, rowY + place.y, place.scale, 0.0f);
  }
}
} // namespace

uint32_t FrontEnd_PromptLength(const CZorvaneFrontEnd& fe)
{
  return uint32_t(std::char_traits<char16_t>::length(fe.m_promptText.data()));
}

void FrontEnd_OpenTextPrompt(CZorvaneFrontEnd& fe, const char16_t* title, const char16_t* initial, uint32_t maxLength,
                             FrontEndPromptDoneFn done)
{
  const SZorvanePluginRecord* video = fe.m_videoRecord;
  if (video && video->VideoPlugin_OwnsDisplay && video->VideoPlugin_BeginTextEntry)
    video->VideoPlugin_BeginTextEntry(&fe, title ? title : u"", initial ? initial : u"", maxLength, OnVideoTextEntry);
  // Holds both cases whatever the shift state, which affects only the wheel, so typed and pasted
  // text may mix them.
  fe.m_promptCharset.clear();
  for (const char16_t* key : {u"STR_CHARSEL_UP", u"STR_CHARSEL_LO"})
    for (const char16_t* p = Text(fe, key); *p; ++p)
      fe.m_promptCharset.insert(*p);
  fe.m_promptText.fill(0);
  // Leaves one unit of the buffer for the terminator.
  fe.m_promptMaxLen = std::min<uint32_t>(maxLength, kPromptTextUnits - 1);
  if (initial)
  {
    size_t n = 0;
    for (; n < fe.m_promptMaxLen && initial[n]; ++n)
      fe.m_promptText[n] = initial[n];
    Guard(fe);
  }
  fe.m_promptTitle = title ? title : u"";
  fe.m_promptUser = 0;
  fe.m_promptCancelled = false;
  // Measured after the guard has run, so the caret sits at the end of the text as it now stands.
  fe.m_promptCaret = FrontEnd_PromptLength(fe);
  fe.m_promptDone = done;
  fe.m_promptOpen = true;
  fe.m_promptShift = false;
  fe.m_promptWheelMode = false;
  // Keys typed into the prompt must not reach hot keys or the machine.
  fe.m_takesRawInput = true;
  FrontEnd_BuildCharWheel(fe);
  fe.m_promptWheelTime = 0.0;
  fe.m_promptWheelRight = false;
  // Reset on each opening, like m_promptUser, so a caller that needs either must set it after this
  // function returns.
  fe.m_promptIsChat = false;
  // Starts on the first character behind the four commands, or on the shift command when there are
  // no characters.
  fe.m_promptWheelSel = fe.m_promptWheel.size() > 4 ? 4 : 0;
}

void FrontEnd_BuildCharWheel(CZorvaneFrontEnd& fe)
{
  fe.m_promptWheel.clear();
  for (const char16_t* key : {u"STR_CHARSEL_SHIFTMOD", u"STR_CHARSEL_DELETE", u"STR_MENU_INPUT_CANCEL",
                              u"STR_MENU_INPUT_ACCEPT"})
    fe.m_promptWheel.emplace_back(Text(fe, key));
  for (const char16_t* p = Text(fe, fe.m_promptShift ? u"STR_CHARSEL_UP" : u"STR_CHARSEL_LO"); *p; ++p)
    fe.m_promptWheel.emplace_back(1, *p);
  // The new character set may be shorter than the old one. A selection past its end goes back to
  // the first entry, with the old animation dropped.
  if (fe.m_promptWheelSel >= fe.m_promptWheel.size())
  {
    fe.m_promptWheelSel = 0;
    fe.m_promptWheelTime = 0.0;
    fe.m_promptWheelRight = false;
  }
}

void FrontEnd_PromptInsertChar(CZorvaneFrontEnd& fe, char16_t unit)
{
  const uint32_t length = FrontEnd_PromptLength(fe);
  // A zero unit would cut the text off at the caret.
  if (length >= fe.m_promptMaxLen || unit == 0)
    return;
  const uint32_t caret = std::min(fe.m_promptCaret, length);
  // The count includes the terminator: in "abcd" with the caret at 1, four units move up (b, c, d
  // and the zero). The ranges overlap, which memmove allows.
  std::memmove(&fe.m_promptText[caret + 1], &fe.m_promptText[caret], (length - caret + 1) * sizeof(char16_t));
  fe.m_promptText[caret] = unit;
  fe.m_promptCaret = caret + 1;
  Guard(fe);
}

void FrontEnd_PromptDeleteChar(CZorvaneFrontEnd& fe)
{
  const uint32_t length = FrontEnd_PromptLength(fe);
  const uint32_t caret = std::min(fe.m_promptCaret, length);
  if (length == 0 || caret == 0)
    return;
  // Removes the unit before the caret: in "abcd" with the caret at 2, c, d and the terminator move
  // down over b.
  std::memmove(&fe.m_promptText[caret - 1], &fe.m_promptText[caret], (length - caret + 1) * sizeof(char16_t));
  fe.m_promptCaret = caret - 1;
  Guard(fe);
}

// Does nothing when no prompt is open. The done callback is not run, so m_promptCancelled is the
// only sign left of a cancel.
void FrontEnd_CancelTextPrompt(CZorvaneFrontEnd& fe)
{
  if (!fe.m_promptOpen)
    return;
  fe.m_promptCancelled = true;
  Close(fe);
}

void FrontEnd_TextPromptInput(CZorvaneFrontEnd& fe, uint32_t held, uint32_t pressed)
{
  if (!fe.m_promptOpen)
    return;
  // Only one handler runs per step, so the key that switches mode is not also read by the other
  // mode.
  if (fe.m_promptWheelMode)
    WheelInput(fe, pressed);
  else
    TextInput(fe, held, pressed);
}

void FrontEnd_DrawTextPrompt(CZorvaneFrontEnd& fe, const SZorvanePluginRecord* video)
{
  if (!fe.m_promptOpen || !video)
    return;
  const SFrontEndMenuOps& ops = FrontEnd_GetMenuOps();
  // Stops the menu behind the prompt from scrolling on while the prompt is up.
  if (g_Settings.Input.TouchUI == 1 && fe.m_menu && ops.setScrollVelocity)
    ops.setScrollVelocity(fe.m_menu, 0.0f);
  const float a = fe.m_portrait ? 0.6f : 1.0f;
  const float W = fe.m_uiWidth;
  const float m = 0.05f * W, b = 8.0f * a, textScale = 1.25f * a;
  // The width is divided by the text scale because wrapping is given in unscaled units: at width
  // 640 in landscape, (640 - 80) / 1.25 = 448.
  const float wrap = (W - 2.0f * (m + b)) / textScale;

  // The caret blinks about once every 628 ms.
  const double caretAlpha = 0.5 + 0.5 * std::sin(fe.m_uiClock.load() * 0.01);
  char16_t caret[64];
  Fmt_FormatW(caret, 64, u"***(color=[1.0,1.0,1.0,%.02f])*|***(color=default)*", caretAlpha);
  const uint32_t split = std::min(fe.m_promptCaret, FrontEnd_PromptLength(fe));
  // The caret marker goes only into this copy. m_promptText stays free of it, so neither the guard
  // nor the callback sees it.
  std::u16string display(fe.m_promptText.data(), split);
  display += caret;
  display += fe.m_promptText.data() + split;

  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  const bool measured = UI_MeasureText(fe.m_textSystem, display.c_str(), textScale, wrap, &minX, &minY, &maxX, &maxY);
  const float textHeight = measured ? maxY - minY : 0.0f;
  const float boxX = m, boxY = 64.0f, boxW = W - 2.0f * m, boxH = textHeight + 12.0f * a;

  // Drawn before the panel, so the prompt covers the history where they overlap.
  if (fe.m_promptIsChat)
    FrontEnd_DrawChatHistory(fe, video);

  static constexpr float kPanelFill[4] = {0.0f, 0.0f, 0.0f, 0.9f}, kPanelFill2[4] = {0.18f, 0.18f, 0.18f, 0.8f},
                         kPanelLine[4] = {0.48f, 0.48f, 0.48f, 0.65f};
  const float panelX = m - 16.0f * a, panelY = boxY - 40.0f * a, panelW = W - 2.0f * m + 32.0f * a;
  UI_DrawFramedRect(video, kPanelFill, kPanelLine, kPanelFill2, panelX, panelY, panelW, boxH + 140.0f * a, 1.0f);

  static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float titleScale = 1.5f * a;
  float tMinX = 0, tMinY = 0, tMaxX = 0, tMaxY = 0;
  if (!fe.m_promptTitle.empty() &&
      UI_MeasureText(fe.m_textSystem, fe.m_promptTitle.c_str(), titleScale, 0.0f, &tMinX, &tMinY, &tMaxX, &tMaxY))
    UI_DrawText(video, fe.m_textSystem, fe.m_promptTitle.c_str(), kWhite, 0,
                panelX + (panelW - (tMaxX - tMinX)) * 0.5f - tMinX, panelY + 12.0f - tMinY, titleScale, 0.0f);

  static constexpr float kBoxFill[4] = {0.0f, 0.0f, 0.0f, 0.85f}, kTextLine[4] = {0.95f, 0.95f, 0.35f, 0.85f},
                         kWheelLine[4] = {0.35f, 0.35f, 0.35f, 0.65f};
  // The bright outline marks the text box as the active part; in wheel mode it turns grey and the
  // selected wheel entry is yellow instead.
  UI_DrawFramedRect(video, kBoxFill, fe.m_promptWheelMode ? kWheelLine : kTextLine, nullptr, boxX, boxY, boxW, boxH,
                    1.0f);
  if (measured)
    UI_DrawText(video, fe.m_textSystem, display.c_str(), kWhite, 0, m + b, boxY + 6.0f * a - minY, textScale, wrap);

  DrawWheel(fe, video, boxX + boxW * 0.5f, boxY + boxH + 32.0f * a, a);
}
