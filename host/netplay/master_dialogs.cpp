// The master login's dialogs over the hook record the program installs.
#include "host/netplay/master_dialogs.h"

#include "base/utf.h"
#include "host/netplay/master_client.h"
#include "host/netplay/steam_session.h"
#include "host/plugins/host_state.h"
#include "host/config/config_settings.h"
#include "host/text/text_system.h"

#include <cstdint>

namespace
{
// The size passed to the copy in Master_WaitDialogText, which gets no length from its caller: the
// buffer handed to it must hold at least this many UTF-16 units.
constexpr size_t kDialogTextUnits = 4096;

struct SDialogs
{
  SMasterDialogHooks hooks;
  MasterCompletionFn completion = nullptr;
  // Set by Master_Start and cleared by whichever of the end and the cancel comes first. The
  // `completion` pointer itself stays set afterwards, so this flag alone tells whether an end is
  // still owed.
  bool completionPending = false;
};
SDialogs s_dialogs;

const char16_t* Localised(const char16_t* key)
{
  return TextSys_GetString(g_Host.textSystem.get(), key, true);
}

// The standard text function's user value: the text's address.
uint64_t TextValue(const char16_t* key)
{
  // Only the address travels with the dialog, so the string must stay alive and in place for as
  // long as the dialog shows it.
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Localised(key)));
}

void OpenDialog(CZorvaneFrontEnd& frontEnd, MasterDialogTextFn text, MasterDialogInputFn input, uint64_t user,
                uint32_t mode)
{
  if (s_dialogs.hooks.openDialog != nullptr)
    s_dialogs.hooks.openDialog(frontEnd, text, input, user, mode);
}

void CloseDialog(CZorvaneFrontEnd& frontEnd)
{
  if (s_dialogs.hooks.closeDialog != nullptr)
    s_dialogs.hooks.closeDialog(frontEnd);
}

// The completion runs once per login: whichever of the end and the cancel comes first takes it.
void Complete(CZorvaneFrontEnd& frontEnd)
{
  // Cleared before the callback runs, so that a completion which starts another login keeps the
  // flag that Master_Start sets.
  s_dialogs.completionPending = false;
  if (s_dialogs.completion != nullptr)
    s_dialogs.completion(frontEnd);
  else
    Master_ShowStatus(frontEnd);
}
} // namespace

void Master_SetDialogHooks(const SMasterDialogHooks& hooks)
{
  s_dialogs.hooks = hooks;
}

const SMasterDialogHooks& Master_GetDialogHooks()
{
  return s_dialogs.hooks;
}

CZorvaneFrontEnd* Master_MenuWithoutDialog()
{
  return s_dialogs.hooks.menuWithoutDialog ? s_dialogs.hooks.menuWithoutDialog() : nullptr;
}

const char* Master_RegistrationUrl()
{
  return ZORV_MASTER_REGISTER_URL;
}

void Master_Start(CZorvaneFrontEnd& frontEnd, MasterCompletionFn completion)
{
  s_dialogs.completion = completion;
  ZorMaster_Begin();
  // Must be set before the dialog opens, as the text function ignores the login's end while
  // nothing is pending.
  s_dialogs.completionPending = true;
  OpenDialog(frontEnd, Master_WaitDialogText, Master_WaitDialogInput, 0, kMasterDialog_Cancel);
}

void Master_WaitDialogText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t)
{
  // The login is stepped before its state is tested, so an end reached in this call is handled in
  // the same call. The text is still written first, which leaves `out` filled on the closing frame
  // too.
  ZorMaster_Poll();
  Utf_Copy16(out, kDialogTextUnits, Localised(u"STR_ZORMASTER_WAITING"));
  if (ZorMaster_InProgress() || !s_dialogs.completionPending)
    return;
  // The waiting dialog goes first because the completion may open a dialog of its own, as
  // Master_ShowStatus does.
  CloseDialog(frontEnd);
  Complete(frontEnd);
}

bool Master_WaitDialogInput(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if (!(pressed & (kMasterInput_Back | kMasterInput_Escape)))
    return false;
  CloseDialog(frontEnd);
  // The login is stopped before the completion runs, so the callback sees the stopped state.
  // Unlike Complete, a missing completion leads to no status dialog here.
  Master_Stop();
  // A cancelled login still tells its caller, but its end is not shown.
  s_dialogs.completionPending = false;
  if (s_dialogs.completion != nullptr)
    s_dialogs.completion(frontEnd);
  return true;
}

void Master_ShowStatus(CZorvaneFrontEnd& frontEnd)
{
  const char16_t* key = nullptr;
  switch (ZorMaster_GetState())
  {
  case kZorMaster_NeedAccount:
    // This state opens its dialog directly and leaves `key` null, so the shared call below does
    // not open a second one. It needs its own input handler because its keys do more than close.
    OpenDialog(frontEnd, s_dialogs.hooks.copyText, Master_RegInfoDialogInput,
               TextValue(u"STR_ZORMASTER_REGINFO"), kMasterDialog_AcceptWeb);
    break;
  case kZorMaster_NoMaster:
    key = u"STR_ZORMASTER_NOMASTER";
    break;
  case kZorMaster_NotAuthorised:
    key = u"STR_ZORMASTER_NOAUTH";
    break;
  case kZorMaster_Banned:
    key = u"STR_ZORMASTER_BANNED";
    break;
  case kZorMaster_Deprecated:
    key = u"STR_ZORMASTER_DEPRECATED";
    break;
  default:
    break;
  }
  if (key != nullptr)
    OpenDialog(frontEnd, s_dialogs.hooks.copyText, s_dialogs.hooks.closeOnAnyKey,
               TextValue(key), kMasterDialog_Accept);
  // Stopping comes last, since the switch above needs the state the login ended in. It also runs
  // for states that show nothing.
  Master_Stop();
}

bool Master_ShowNoticeDialog(const char16_t* key)
{
  CZorvaneFrontEnd* frontEnd = Master_MenuWithoutDialog();
  // Without `copyText` the dialog would have no function to draw its text, so this too is reported
  // as not shown.
  if (frontEnd == nullptr || s_dialogs.hooks.copyText == nullptr)
    return false;
  OpenDialog(*frontEnd, s_dialogs.hooks.copyText, s_dialogs.hooks.closeOnAnyKey, TextValue(key), kMasterDialog_Accept);
  return true;
}

bool Master_RegInfoDialogInput(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if (!(pressed & (kMasterInput_Accept | kMasterInput_Back | kMasterInput_Escape)))
    return false;
  CloseDialog(frontEnd);
  const std::string url = Master_RegistrationUrl();
  // Accept alone (0x10) just closes the dialog; back (0x20) or escape (0x40) goes on to the page,
  // even when pressed together with accept. The conditions run left to right, so the window is
  // minimised only after the page has really opened.
  if ((pressed & (kMasterInput_Back | kMasterInput_Escape)) && !url.empty() && s_dialogs.hooks.openUrl != nullptr &&
      s_dialogs.hooks.openUrl(url) && s_dialogs.hooks.minimiseMainWindow != nullptr)
    s_dialogs.hooks.minimiseMainWindow();
  return true;
}

void Net_ListenAction(CZorvaneFrontEnd& frontEnd)
{
  // The login's end then continues in Net_OnListenMasterDone, so host mode is not requested on
  // this path yet.
  if (!g_Host.steamMode && g_Settings.Network.AdvertiseServer == 1)
  {
    Master_Start(frontEnd, Net_OnListenMasterDone);
    return;
  }
  sNetModeRequested.store(1);
  Net_ClearSteamRehost();
}

void Net_OnListenMasterDone(CZorvaneFrontEnd& frontEnd)
{
  if (!ZorMaster_IsListServerReady())
  {
    Master_ShowStatus(frontEnd);
    return;
  }
  Master_Stop();
  // Has to precede the mode request: it forgets any earlier acknowledgement, and run later it
  // could wipe the one that answers the new session.
  Master_BeginListing();
  sNetModeRequested.store(1);
  Net_ClearSteamRehost();
}
