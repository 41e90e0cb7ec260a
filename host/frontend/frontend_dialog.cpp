// Confirmation dialogs, the standard dialog pair and the status banner.
//
// Deliberate deviations:
// - Dialog_CopyText stops at 4,095 units: the user text has no length bound of its own and the
//   dialog buffer holds 4,096 units with the terminator.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/ui_draw.h"

#include "base/format.h"
#include "base/utf.h"
#include "host/config/bindings.h"
#include "host/config/config_settings.h"
#include "host/media/host_util.h"
#include "host/shell/window_shell.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace
{
// A dialog and a banner are each held in the front end as a text callback with a user value, and
// their text is produced again on every draw. Opening or closing a dialog just stores state and
// restarts its fade; drawing it finishes the fade-out and clears the open flag, so a closing
// dialog has to keep being drawn. The mode decides the buttons, which go to m_dialogButtons for
// touch or are appended to the text as binding lines otherwise. Both kinds of text are written to
// the shared m_textBuffer, so its contents last no longer than one draw.
struct SDialogButtons
{
  const char16_t* first;
  const char16_t* second;
  uint32_t firstBit;
  uint32_t secondBit;
  // Kept as text because it is pasted into the setx markup with %ls.
  const char16_t* column;
};

// Buttons of each mode, with the binding column of their lines.
bool ButtonsOfMode(uint32_t mode, SDialogButtons& out)
{
  switch (mode)
  {
  case kDialogMode_Accept: out = {u"STR_MENU_INPUT_ACCEPT", nullptr, kUIInput_Accept, 0, u"60.0"}; return true;
  case kDialogMode_AcceptCancel:
    out = {u"STR_MENU_INPUT_ACCEPT", u"STR_MENU_INPUT_CANCEL", kUIInput_Accept, kUIInput_Back, u"80.0"};
    return true;
  case kDialogMode_Cancel: out = {u"STR_MENU_INPUT_CANCEL", nullptr, kUIInput_Back, 0, u"60.0"}; return true;
  case kDialogMode_AcceptWeb:
    // The second button is labelled for the web but reports kUIInput_Back, so the dialog's
    // executor must treat Back as that choice in this mode.
    out = {u"STR_MENU_INPUT_ACCEPT", u"STR_GOTOWEB", kUIInput_Accept, kUIInput_Back, u"100.0"};
    return true;
  default: return false;
  }
}

const char16_t* Label(CZorvaneFrontEnd& frontEnd, const char16_t* key)
{
  return TextSys_GetString(frontEnd.m_textSystem, key, true);
}

void Append(char16_t* text, const char16_t* format, ...)
{
  // The caller must have terminated the text already. With 4,096 units, a length of 4,094 still
  // leaves room for one character and the terminator; at 4,095 nothing is added.
  const size_t used = Utf_Length16(text, kFrontEndTextUnits);
  if (used + 1 >= kFrontEndTextUnits)
    return;
  va_list args;
  va_start(args, format);
  Fmt_FormatWV(text + used, kFrontEndTextUnits - used, format, args);
  va_end(args);
}

// Keyboard and pad users see which binding answers each button, under the dialog text.
void AppendBindingLines(CZorvaneFrontEnd& frontEnd, char16_t* text, uint32_t mode, const SDialogButtons& buttons)
{
  std::u16string binding;
  // One-button modes ask for a single binding, index 1 for Accept and 2 for Cancel, and write the
  // whole line with its scale reset in one go. Without a binding text the dialog text stays
  // unchanged.
  if (mode == kDialogMode_Accept || mode == kDialogMode_Cancel)
  {
    if (Bind_GetInputBindingText(binding, mode == kDialogMode_Accept ? 1 : 2, 2))
      Append(text,
             u"\n\n***(scale=0.85)****(color=[1.0,1.0,0.0])*%ls ***(color=default)****(setx=60.0)*%ls***(scale=1.0)*",
             Label(frontEnd, buttons.first), binding.c_str());
    return;
  }
  // The first line opens the 0.85 scale that the last append closes, so the second line is never
  // written without it.
  if (!Bind_GetInputBindingText(binding, 1, 2))
    return;
  Append(text, u"\n\n***(scale=0.85)****(color=[1.0,1.0,0.0])*%ls ***(color=default)****(setx=%ls)*%ls",
         Label(frontEnd, buttons.first), buttons.column, binding.c_str());
  if (Bind_GetInputBindingText(binding, 2, 2))
    Append(text, u"\n***(color=[1.0,1.0,0.0])*%ls ***(color=default)****(setx=%ls)*%ls", Label(frontEnd, buttons.second),
           buttons.column, binding.c_str());
  Append(text, u"***(scale=1.0)*");
}

void AddButtons(CZorvaneFrontEnd& frontEnd, char16_t* text)
{
  SDialogButtons buttons{};
  if (!ButtonsOfMode(frontEnd.m_dialogMode, buttons))
    return;
  if (g_Settings.Input.TouchUI == 1)
  {
    // These values are picked up as this frame's buttons: FrontEnd_Frame zeroes element 0 before
    // it draws a dialog. A second bit of 0 means there is one button.
    frontEnd.m_dialogButtons[0] = buttons.second ? 0xC00u : 0x400u;
    frontEnd.m_dialogButtons[1] = buttons.firstBit;
    frontEnd.m_dialogButtons[2] = buttons.secondBit;
    return;
  }
  AppendBindingLines(frontEnd, text, frontEnd.m_dialogMode, buttons);
}

float DialogFade(CZorvaneFrontEnd& frontEnd)
{
  // Uses the menu clock, the same one that stamped m_dialogTime, so the fade advances with the
  // capped frame delta and not with wall time.
  float o = float(std::clamp((frontEnd.m_menuTime - frontEnd.m_dialogTime) / kDialogFadeMs, 0.0, 1.0));
  if (frontEnd.m_flags & kUIFlag_DialogClosing)
  {
    o = 1.0f - o;
    if (o <= 0.0f)
    {
      o = 0.0f;
      // Clearing both flags here is what really ends a dialog; until then input stays routed to it
      // and is dropped.
      frontEnd.m_flags &= ~(kUIFlag_DialogOpen | kUIFlag_DialogClosing);
    }
  }
  return o;
}
} // namespace

void FrontEnd_OpenDialog(CZorvaneFrontEnd& frontEnd, FrontEndTextFn text, FrontEndDialogExecFn exec, uint64_t user,
                         uint32_t mode)
{
  // There is one slot, not a stack: opening replaces a dialog that is already up, and also cancels
  // a fade-out in progress.
  frontEnd.m_dialogText = text;
  frontEnd.m_dialogExec = exec;
  frontEnd.m_dialogUser = user;
  frontEnd.m_dialogMode = mode;
  frontEnd.m_dialogTime = frontEnd.m_menuTime;
  frontEnd.m_flags = (frontEnd.m_flags | kUIFlag_DialogOpen) & ~kUIFlag_DialogClosing;
}

void FrontEnd_CloseDialog(CZorvaneFrontEnd& frontEnd)
{
  // A repeated close is ignored, otherwise it would restart the fade-out.
  if (!(frontEnd.m_flags & kUIFlag_DialogOpen) || (frontEnd.m_flags & kUIFlag_DialogClosing))
    return;
  frontEnd.m_flags |= kUIFlag_DialogClosing;
  About_StopSecretSound(frontEnd);
  frontEnd.m_dialogTime = frontEnd.m_menuTime;
}

void FrontEnd_DrawDialog(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, float v)
{
  char16_t* text = frontEnd.m_textBuffer.get();
  text[0] = 0;
  if (frontEnd.m_dialogText)
    frontEnd.m_dialogText(text, frontEnd, frontEnd.m_dialogUser);
  // Bounds whatever the callback wrote before AddButtons measures the length and appends to it.
  text[kFrontEndTextUnits - 1] = 0;
  AddButtons(frontEnd, text);
  // Must run before the early returns below, because it also ends a closing dialog; with empty
  // text or no video the open flag would otherwise never clear.
  const float o = DialogFade(frontEnd);
  if (!text[0] || !UI_CanDrawText(frontEnd.m_textSystem) || !video)
    return;
  const float s = frontEnd.m_portrait ? 0.6f : 1.0f;
  const float scale = 1.5f * s;
  const float wrap = 300.0f * s;
  float minX, minY, maxX, maxY;
  if (!UI_MeasureText(frontEnd.m_textSystem, text, scale, wrap, &minX, &minY, &maxX, &maxY))
    return;
  const float p = 16.0f * s;
  const float textW = maxX - minX, textH = maxY - minY;
  // Smallest width reserved for text: 450 in landscape and 162 in portrait, where s = 0.6 counts
  // twice.
  const float minBoxText = 300.0f * s * 1.5f * s;
  const float boxW = std::max(textW, minBoxText) + 2.0f * p;
  // Vertical padding is three quarters of the horizontal one: 12 units above and below against 16
  // at each side in landscape.
  const float boxH = textH + 2.0f * 0.75f * p;
  float x = 0.0f, y = 0.0f;
  if (video->VideoPlugin_GetCenteringOffset)
    video->VideoPlugin_GetCenteringOffset(&x, &y, boxW, boxH);
  // Multiplying by the menu's visibility makes an open dialog fade along with the menu.
  const float w = o * v;
  const float fill[4] = {0.0f, 0.0f, 0.0f, 0.95f * w};
  const float fill2[4] = {0.0f, 0.0f, 0.0f, 0.75f * w};
  const float outline[4] = {0.72f, 0.72f, 0.72f, 0.75f * w};
  UI_DrawFramedRect(video, fill, outline, fill2, x, y, boxW, boxH, 2.0f);
  const float colour[4] = {1.0f, 1.0f, 1.0f, w};
  // Measured bounds need not start at 0, so minX is taken off to put the visible edge on the
  // padding. Text narrower than the minimum is then centred: a width of 350 against 450 moves it
  // by 50.
  float textX = x + p - minX;
  if (textW < minBoxText)
    textX += 0.5f * (minBoxText - textW);
  UI_DrawText(video, frontEnd.m_textSystem, text, colour, kTextAlignCentre, textX, y + 0.75f * p - minY, scale, wrap);
}

void Dialog_CopyText(char16_t* out, CZorvaneFrontEnd&, uint64_t user)
{
  // The user value carries a pointer that is read on each draw, so the string must outlive the
  // dialog, fade-out included. Null gives empty text.
  const char16_t* source = reinterpret_cast<const char16_t*>(uintptr_t(user));
  Utf_Copy16(out, kFrontEndTextUnits, source ? std::u16string_view(source, Utf_Length16(source, kFrontEndTextUnits))
                                             : std::u16string_view());
}

bool Dialog_CloseOnAnyKey(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  // Other presses return false and leave the dialog open; held keys without a new press do not
  // count.
  if (!(pressed & (kUIInput_Accept | kUIInput_Back | kUIInput_Escape)))
    return false;
  FrontEnd_CloseDialog(frontEnd);
  return true;
}

void FrontEnd_ShowBanner(CZorvaneFrontEnd& frontEnd, FrontEndTextFn text, uint64_t user, uint32_t align, float scale,
                         float marginX, float marginY)
{
  frontEnd.m_bannerScale = scale;
  frontEnd.m_bannerAlign = align;
  frontEnd.m_bannerMarginX = marginX;
  frontEnd.m_bannerMarginY = marginY;
  frontEnd.m_bannerText = text;
  frontEnd.m_bannerUser = user;
  const double clock = frontEnd.m_uiClock.load();
  // A banner still on screen keeps its start time, so renewing it extends it without a new
  // fade-in. Shown at 5,000 and again at 5,500, it starts at 5,000 and ends at 6,500; an expired
  // one starts afresh.
  if (clock >= frontEnd.m_bannerEnd)
    frontEnd.m_bannerStart = clock;
  frontEnd.m_bannerEnd = clock + 1000.0;
}

void FrontEnd_DrawStatusBanner(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  const double clock = frontEnd.m_uiClock.load();
  if (!frontEnd.m_bannerText || clock >= frontEnd.m_bannerEnd || !video)
    return;
  float a = 1.0f;
  // The fade-in is tested first, so it wins if both ranges overlap.
  if (clock - frontEnd.m_bannerStart < kDialogFadeMs)
    a = float((clock - frontEnd.m_bannerStart) / kDialogFadeMs);
  else if (frontEnd.m_bannerEnd - clock < kDialogFadeMs)
    a = float((frontEnd.m_bannerEnd - clock) / kDialogFadeMs);
  char16_t* text = frontEnd.m_textBuffer.get();
  text[0] = 0;
  frontEnd.m_bannerText(text, frontEnd, frontEnd.m_bannerUser);
  text[kFrontEndTextUnits - 1] = 0;
  if (!text[0] || !UI_CanDrawText(frontEnd.m_textSystem))
    return;
  const float s = Host_GetUIScale() * frontEnd.m_bannerScale * (frontEnd.m_portrait ? 0.5f : 1.0f);
  float minX, minY, maxX, maxY;
  if (!UI_MeasureText(frontEnd.m_textSystem, text, s, 0.0f, &minX, &minY, &maxX, &maxY))
    return;
  // Adds 5 * s on each side, matching the text offset used in the last call.
  const float boxW = (maxX - minX) + 10.0f * s, boxH = (maxY - minY) + 10.0f * s;
  float x = 0.0f, y = 0.0f;
  Host_AlignInRect(&x, &y, frontEnd.m_bannerAlign, boxW, boxH, frontEnd.m_uiWidth, frontEnd.m_uiHeight,
                   frontEnd.m_bannerMarginX, frontEnd.m_bannerMarginY);
  const float fill[4] = {0.0f, 0.0f, 0.0f, 0.75f * a};
  const float outline[4] = {0.35f, 0.35f, 0.35f, 0.5f * a};
  UI_DrawFramedRect(video, fill, outline, nullptr, x, y, boxW, boxH, 1.0f);
  const float colour[4] = {1.0f, 1.0f, 1.0f, a};
  UI_DrawText(video, frontEnd.m_textSystem, text, colour, kTextAlignLeft, x + 5.0f * s - minX, y + 5.0f * s - minY, s,
              0.0f);
}

