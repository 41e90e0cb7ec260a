// Notifications: posting from any thread, and the recent and chat-history panels.
//
// Deliberate deviations:
// - The log line shows the same time as the panel's line: the clock is read once when the notice
//   is posted. The UI clock is the time of the last frame, which a post from another thread (a
//   state saved on the runner) can trail by a frame, so reading both put a second between the two
//   stamps of one notice whenever a second's boundary fell between them.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/ui_draw.h"

#include "base/format.h"
#include "base/log.h"
#include "base/utf.h"
#include "host/shell/window_shell.h"
#include "host/text/text_markup.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>

namespace
{
constexpr float kPanelTextLeft = 12.0f;
constexpr size_t kLongTextUnits = 40;
constexpr double kLongTextMsPerUnit = 75.0;

void TrimTo(std::vector<SNotification>& list, size_t max)
{
  if (list.size() > max)
    list.erase(list.begin(), list.begin() + std::ptrdiff_t(list.size() - max));
}

// Characters a reader sees: colour and other markers are not read, so they must not lengthen the
// display time (a short coloured line would otherwise stay up twice as long as a plain one).
size_t ShownUnits(const std::u16string& text)
{
  size_t units = 0;
  for (size_t i = 0; i < text.size();)
  {
    const int32_t marker = TextSys_MarkerLength(text.c_str() + i);
    if (marker > 0)
    {
      i += size_t(marker);
      continue;
    }
    ++units;
    ++i;
  }
  return units;
}

void Post(CZorvaneFrontEnd& frontEnd, const char16_t* message)
{
  const double now = FrontEnd_Now();
  const std::u16string clock = UI_FormatTimeHMS(now);
  Log_PrintfW(0, u"Notify: [%ls] %ls\n", clock.c_str(), message);
  std::lock_guard lock(frontEnd.m_notifyLock);
  frontEnd.m_notifyDuration = kNotifyBaseDuration;
  // A box already up keeps showing: the new line joins it without a fresh fade-in.
  if (now - frontEnd.m_notifyTime < kNotifyBaseDuration)
    frontEnd.m_notifyTime = now - kNotifyFadeMs;
  else
    frontEnd.m_notifyTime = now;
  frontEnd.m_notifyShown.push_back({message, now});
  TrimTo(frontEnd.m_notifyShown, kNotifyShownMax);
  frontEnd.m_notifyHistory.push_back({message, now});
  TrimTo(frontEnd.m_notifyHistory, kNotifyHistoryMax);
  // Long texts stay up longer, judged on the last two lines.
  size_t units = 0;
  const size_t n = frontEnd.m_notifyShown.size();
  for (size_t i = n >= 2 ? n - 2 : 0; i < n; ++i)
    units += ShownUnits(frontEnd.m_notifyShown[i].text);
  if (units > kLongTextUnits)
    frontEnd.m_notifyDuration += std::min(double(units - kLongTextUnits) * kLongTextMsPerUnit, kNotifyBaseDuration);
}

std::u16string ComposeLines(const std::vector<SNotification>& list, float fade, bool graded)
{
  std::u16string text;
  const size_t n = list.size();
  char16_t head[96];
  for (size_t k = 1; k <= n; ++k)
  {
    const SNotification& entry = list[k - 1];
    const double a = graded ? double(k) / double(n) * fade : 1.0;
    const std::u16string clock = UI_FormatTimeHMS(entry.time);
    Fmt_FormatW(head, 96, u"***(color=[0.5,0.5,0.5,%.02f])*[%ls]***(color=[1.0,1.0,1.0,%.02f])* ", a, clock.c_str(), a);
    text += head;
    text += entry.text;
    text += u'\n';
  }
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
    text.pop_back();
  return text;
}

void DrawPanel(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, const std::u16string& text, float fade)
{
  if (!UI_CanDrawText(frontEnd.m_textSystem) || text.empty())
    return;
  const float s = (frontEnd.m_portrait ? 0.75f : 1.0f) * Host_GetUIScale();
  const float wrap = (frontEnd.m_uiWidth - 2.0f * kPanelTextLeft) / s;
  float minX, minY, maxX, maxY;
  if (!UI_MeasureText(frontEnd.m_textSystem, text.c_str(), s, wrap, &minX, &minY, &maxX, &maxY))
    return;
  const float height = (maxY - minY) + 12.0f;
  const float top = FrontEnd_NoticePanelBottom(frontEnd) - height;
  const float width = frontEnd.m_uiWidth - 2.0f * kPanelTextLeft + 16.0f;
  const float fill[4] = {0.0f, 0.0f, 0.0f, 0.85f * fade};
  const float outline[4] = {0.35f, 0.35f, 0.35f, 0.65f * fade};
  UI_DrawFramedRect(video, fill, outline, nullptr, 4.0f, top, width, height, 1.0f);
  const float colour[4] = {1.0f, 1.0f, 1.0f, fade};
  UI_DrawText(video, frontEnd.m_textSystem, text.c_str(), colour, 0, kPanelTextLeft - minX, top + 6.0f - minY, s,
              wrap);
}
} // namespace

float FrontEnd_NoticePanelBottom(const CZorvaneFrontEnd& frontEnd)
{
  // The bottom edge is fixed, so longer notices grow upwards. While the menu shows its input-help
  // footer in the bottom corner, the panel rises above the footer with the footer's fade, so that
  // a notice's lines are never drawn over the footer's.
  float bottom = 476.0f;
  const float aboveHelp = frontEnd.m_inputHelpTop - 4.0f;
  if (frontEnd.m_inputHelpShown > 0.0f && aboveHelp < bottom)
    bottom += (aboveHelp - bottom) * std::min(frontEnd.m_inputHelpShown, 1.0f);
  return bottom;
}

void FrontEnd_Notify(CZorvaneFrontEnd& frontEnd, const char16_t* format, ...)
{
  char16_t message[kFrontEndTextUnits];
  va_list args;
  va_start(args, format);
  Fmt_FormatWV(message, kFrontEndTextUnits, format, args);
  va_end(args);
  Post(frontEnd, message);
}

void FrontEnd_NotifyPlain(CZorvaneFrontEnd& frontEnd, const char16_t* text)
{
  char16_t message[kFrontEndTextUnits];
  Utf_Copy16(message, kFrontEndTextUnits, text ? text : u"");
  TextSys_NeutraliseMarkup(message);
  Post(frontEnd, message);
}

void FrontEnd_DrawNotifications(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  std::lock_guard lock(frontEnd.m_notifyLock);
  if ((frontEnd.m_promptIsChat && frontEnd.m_promptOpen) || frontEnd.m_notifyShown.empty())
    return;
  const double e = frontEnd.m_uiClock.load() - frontEnd.m_notifyTime;
  const double duration = frontEnd.m_notifyDuration;
  if (e >= duration)
  {
    frontEnd.m_notifyShown.clear();
    return;
  }
  double fade = 1.0;
  if (e < kNotifyFadeMs)
    fade = e / kNotifyFadeMs;
  else if (duration - e < kNotifyFadeMs)
    fade = (duration - e) / kNotifyFadeMs;
  if (fade <= 0.0)
    return;
  DrawPanel(frontEnd, video, ComposeLines(frontEnd.m_notifyShown, float(fade), true), float(fade));
}

void FrontEnd_DrawChatHistory(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  std::lock_guard lock(frontEnd.m_notifyLock);
  if (!frontEnd.m_promptIsChat || !frontEnd.m_promptOpen || frontEnd.m_notifyHistory.empty())
    return;
  DrawPanel(frontEnd, video, ComposeLines(frontEnd.m_notifyHistory, 1.0f, false), 1.0f);
}
