// The update check's state machine over the network plug-in's request slots.
#include "host/menu/menu_update_check.h"

#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_about.h"
#include "host/menu/menu_build_info.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/plugins/plugin_loader.h"
#include "host/text/text_system.h"
#include "platform/process.h"
#include "platform/window.h"

#include <cstring>
#include <string>

namespace
{
// Runs the update check as a state machine driven by the checking dialog's text callback.
// Update_Begin resets the state and opens the dialog; Update_Step sends the request on its first
// call, polls it on later ones and passes the verdict to Finish, which swaps the dialog for the
// result's. Cancelling only sets a flag that the next step acts on. State, flag and the single
// open request are plain statics, so all calls belong on one thread.
enum class EUpdateState
{
  kNotSent,
  kWaiting,
  kFinished, ///< the result is shown; the checking dialog only fades out
};

// The handle lives with the plug-in instance that made it: a reload makes another instance,
// which must never be asked to close it.
struct SOpenRequest
{
  // Weak, so an open request does not keep an unloaded plug-in alive.
  std::weak_ptr<SLoadedPlugin> plugin;
  ZorvRequestHandle handle = nullptr;
};

EUpdateState s_state = EUpdateState::kNotSent;
bool s_cancel = false;
SOpenRequest s_request;

std::shared_ptr<SLoadedPlugin> LoaderNetworkPlugin()
{
  std::shared_ptr<SLoadedPlugin> plugin = Plugin_GetByType(kPluginTypeNetwork);
  if (plugin == nullptr)
  {
    // Update_Step calls this on each step until the check finishes, so loading is tried only when
    // the lookup finds nothing. The second lookup may still give null, which ends the check
    // without a result.
    Plugin_InitNetwork(true, true);
    plugin = Plugin_GetByType(kPluginTypeNetwork);
  }
  return plugin;
}

const char* BuildConstantAddress()
{
  return ZORV_UPDATE_INFO_URL;
}

SUpdateCheckHooks s_hooks = {LoaderNetworkPlugin, BuildConstantAddress};

const char16_t* Text(CZorvaneFrontEnd& frontEnd, const char16_t* key)
{
  return TextSys_GetString(frontEnd.m_textSystem, key, true);
}

void Finish(CZorvaneFrontEnd& frontEnd, EUpdateResult result)
{
  // Set first, so steps that still run while the dialog fades out return early instead of polling
  // again.
  s_state = EUpdateState::kFinished;
  Update_CloseRequest();
  // The checking dialog must be closed before a result dialog opens, or the close would hit the
  // new one.
  FrontEnd_CloseDialog(frontEnd);
  const auto user = [&](const char16_t* key) { return uint64_t(uintptr_t(Text(frontEnd, key))); };
  switch (result)
  {
  case EUpdateResult::kAvailable:
    FrontEnd_OpenDialog(frontEnd, Dialog_CopyText, Update_OfferExecute, user(u"STR_CHECKUDPATES_YEP"),
                        kDialogMode_AcceptCancel);
    break;
  case EUpdateResult::kUpToDate:
    FrontEnd_OpenDialog(frontEnd, Dialog_CopyText, Dialog_CloseOnAnyKey, user(u"STR_CHECKUPDATES_NOPE"),
                        kDialogMode_Accept);
    break;
  case EUpdateResult::kNoResult:
    // A user who cancelled gets no error message; the dialog just goes away.
    if (!s_cancel)
      FrontEnd_OpenDialog(frontEnd, Dialog_CopyText, Dialog_CloseOnAnyKey, user(u"STR_CHECKUPDATES_ERR"),
                          kDialogMode_Accept);
    break;
  }
}
} // namespace

void Update_SetHooks(const SUpdateCheckHooks& hooks)
{
  s_hooks.networkPlugin = hooks.networkPlugin ? hooks.networkPlugin : LoaderNetworkPlugin;
  s_hooks.address = hooks.address ? hooks.address : BuildConstantAddress;
}

void Update_Begin(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  // s_request holds one request only, so one left from an earlier check is released before its
  // handle could be overwritten.
  Update_CloseRequest();
  s_cancel = false;
  s_state = EUpdateState::kNotSent;
  FrontEnd_OpenDialog(frontEnd, Update_Step, Update_CancelExecute, 0, kDialogMode_Cancel);
}

bool Update_CancelExecute(CZorvaneFrontEnd&, uint32_t, uint32_t pressed, uint64_t)
{
  if (!(pressed & (kUIInput_Back | kUIInput_Escape)))
    return false;
  // The dialog is not closed here: the next Update_Step sees the flag and closes it through
  // Finish.
  s_cancel = true;
  return true;
}

void Update_Step(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t)
{
  // Written on each call, also after the finish, so the text stays while the dialog fades.
  Utf_Copy16(out, kFrontEndTextUnits, Text(frontEnd, u"STR_CHECKUPDATES_CHECKING"));
  if (s_state == EUpdateState::kFinished)
    return;
  const std::shared_ptr<SLoadedPlugin> plugin = s_hooks.networkPlugin();
  const SZorvanePluginRecord* record = plugin != nullptr ? &plugin->record : nullptr;
  // The null test comes first because the later ones read through `record`.
  // NetworkPlugin_CloseRequest is not required here; Update_CloseRequest tests it itself.
  if (record == nullptr || s_cancel || record->NetworkPlugin_RequestUrl == nullptr ||
      record->NetworkPlugin_IsRequestDone == nullptr || record->NetworkPlugin_GetRequestData == nullptr)
  {
    Finish(frontEnd, EUpdateResult::kNoResult);
    return;
  }
  if (s_state == EUpdateState::kNotSent)
  {
    const char* address = s_hooks.address();
    // Without an address the state still moves on and the handle stays null, so the next step ends
    // with kNoResult.
    s_state = EUpdateState::kWaiting;
    if (address != nullptr && address[0] != 0)
      s_request = {plugin, record->NetworkPlugin_RequestUrl(address)};
    return;
  }
  // A plug-in reloaded since the request is another instance, and the handle means nothing to it.
  if (s_request.handle == nullptr || s_request.plugin.lock() != plugin)
  {
    Finish(frontEnd, EUpdateResult::kNoResult);
    return;
  }
  if (!record->NetworkPlugin_IsRequestDone(s_request.handle))
    return;
  uint32_t size = 0;
  const void* body = record->NetworkPlugin_GetRequestData(s_request.handle, &size);
  // strnlen keeps the read inside the array even when no terminator is found in it.
  const std::string version(g_Host.versionText, strnlen(g_Host.versionText, sizeof g_Host.versionText));
  // The body is evaluated before Finish runs, because Finish closes the request it came from.
  Finish(frontEnd, Update_ResultOf(body, size, version.c_str()));
}

bool Update_OfferExecute(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if (!(pressed & (kUIInput_Accept | kUIInput_Back | kUIInput_Escape)))
    return false;
  FrontEnd_CloseDialog(frontEnd);
  // The window is minimised only when accept was pressed and the page opened, so a failed open
  // leaves it in view.
  if ((pressed & kUIInput_Accept) && Plat_OpenUrl(About_WebPage()) && g_Host.mainWindow != nullptr)
    Plat_MinimizeWindow(g_Host.mainWindow);
  // Finish has already released the request before offering, so this normally finds no handle and
  // returns.
  Update_CloseRequest();
  return true;
}

void Update_CloseRequest()
{
  if (s_request.handle == nullptr)
    return;
  // The locked pointer keeps the instance loaded for the length of the call.
  if (const std::shared_ptr<SLoadedPlugin> plugin = s_request.plugin.lock();
      plugin != nullptr && plugin->record.NetworkPlugin_CloseRequest != nullptr)
    plugin->record.NetworkPlugin_CloseRequest(s_request.handle);
  s_request = {};
}

bool Update_HasRequest()
{
  return s_request.handle != nullptr;
}
