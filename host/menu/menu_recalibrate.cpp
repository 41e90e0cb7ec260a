// The recalibration countdown and its dialog.
#include "host/menu/menu_recalibrate.h"

#include "base/format.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_api.h"
#include "host/plugins/plugin_loader.h"
#include "host/text/text_system.h"
#include "plugin_api/plugin_record.h"

#include <algorithm>
#include <cmath>

namespace
{
// Main thread only, like every dialog.
bool s_cancel = false;
// Set once the countdown has ended or been cancelled. Later frames of the closing dialog then only
// draw their text.
bool s_done = false;
double s_start = 0.0;
double (*s_clock)() = nullptr;
bool (*s_recentre)() = nullptr;

// Returns true only when a plug-in was asked, so the confirmation notice is not shown without one.
bool RecentreInputPlugin()
{
  const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
  if (input == nullptr || input->InputPlugin_RequestRecentre == nullptr)
    return false;
  input->InputPlugin_RequestRecentre();
  return true;
}

// The start and every later reading come from here, so changing the clock during a countdown would
// mix two time bases.
double Now()
{
  return s_clock ? s_clock() : Host_GetTimeMS();
}

const char16_t* Localised(CZorvaneFrontEnd& frontEnd, const char16_t* key)
{
  const char16_t* text = frontEnd.m_textSystem ? TextSys_GetString(frontEnd.m_textSystem, key, true) : nullptr;
  return text ? text : key;
}

constexpr double kCountdownMs = 3000.0;
} // namespace

void Input_SetRecalibrateHooks(double (*now)(), bool (*recentre)())
{
  s_clock = now;
  s_recentre = recentre;
}

// The flags and the start time are set before the dialog opens, because its step reads them;
// leftovers from the previous run would end this one at once.
void Trigger_InputRecalibrate(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  s_cancel = false;
  s_done = false;
  s_start = Now();
  FrontEnd_OpenDialog(frontEnd, Input_RecalibrateStep, Input_RecalibrateCancel, 0, kDialogMode_Cancel);
}

// Only raises the flag; the next Input_RecalibrateStep closes the dialog. Other buttons return
// false and leave the countdown running.
bool Input_RecalibrateCancel(CZorvaneFrontEnd&, uint32_t, uint32_t pressed, uint64_t)
{
  if ((pressed & (kUIInput_Back | kUIInput_Escape)) == 0)
    return false;
  s_cancel = true;
  return true;
}

void Input_RecalibrateStep(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t)
{
  const double remaining = std::max(0.0, kCountdownMs - (Now() - s_start));
  // Rounds up, so the display runs 3, 2, 1 and reaches 0 only at the end: 1500 ms after the start,
  // 1500 remain and 2 is shown.
  const int seconds = int(std::ceil(remaining / 1000.0));
  Fmt_FormatW(out, 4096, u"%ls\n***(color=[0.0,1.0,0.0])*%i***(color=default)*",
              Localised(frontEnd, u"STR_RECALIBRATE_MESSAGE"), seconds);
  if (!s_cancel)
  {
    if (s_done || remaining > 0.0)
      return;
    s_done = true;
    if ((s_recentre ? s_recentre : RecentreInputPlugin)())
      FrontEnd_Notify(frontEnd, u"%ls", Localised(frontEnd, u"STR_RECALIBRATE_CONFIRM"));
  }
  // The dialog is still drawn while it fades out: a cancelled countdown must not reach its end
  // and recentre during the fade.
  s_cancel = false;
  s_done = true;
  FrontEnd_CloseDialog(frontEnd);
}
