/*
 * Lets a client take over the script list of a remote host. An offer stores the list and, if the
 * front end allows it, opens a box; accepting there checks the stored names, swaps them into the
 * settings and reloads the scripts. When one fails to load, the previous list is put back and
 * reloaded, and a failure box is requested. The list is a single static without a lock, so offer
 * and answer belong on the main thread, and an answer uses the latest offer.
 */
#include "host/netplay/net_adopt_scripts.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/netplay/master_dialogs.h"
#include "host/netplay/net_script_record.h"
#include "host/plugins/host_state.h"
#include "host/text/text_system.h"

#include <algorithm>

namespace
{
constexpr size_t kMaxScriptNameBytes = 255;
constexpr int32_t kClientMode = 2;

std::vector<std::u16string> s_hostScripts;

// The standard text function's user value: the localised text's address.
uint64_t TextValue(const char16_t* key)
{
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(TextSys_GetString(g_Host.textSystem.get(), key, true)));
}

void ShowFailure(CZorvaneFrontEnd& frontEnd)
{
  const SMasterDialogHooks& dialogs = Master_GetDialogHooks();
  if (dialogs.openDialog != nullptr)
    dialogs.openDialog(frontEnd, dialogs.copyText, dialogs.closeOnAnyKey, TextValue(u"STR_NET_MATCHHOSTVMFAIL"),
                       kMasterDialog_Accept);
}

std::vector<std::u16string> FailedScripts()
{
  std::vector<std::u16string> loaded, failed;
  Net_ScriptModuleNames(loaded, failed);
  return failed;
}

void AdoptHostScripts(CZorvaneFrontEnd& frontEnd)
{
  const SNetScriptRecord& record = Net_GetScriptRecord();
  if (record.reload == nullptr)
    return;
  // The names become paths under the scripts folder: anything but a plain name is refused whole.
  if (!std::all_of(s_hostScripts.begin(), s_hostScripts.end(), Net_IsAdoptableScriptName))
  {
    Log_Printf(1, "The remote host's script list names a script outside the scripts folder; it was not adopted.\n");
    ShowFailure(frontEnd);
    return;
  }
  std::vector<std::u16string> kept = std::move(g_Settings.ScriptsEnabled);
  g_Settings.ScriptsEnabled = s_hostScripts;
  record.reload();
  const std::vector<std::u16string> failed = FailedScripts();
  if (failed.empty())
  {
    int32_t none = 0;
    // Asks for client mode only when no other mode request is waiting; a nonzero request is left
    // as it is.
    sNetModeRequested.compare_exchange_strong(none, kClientMode);
    return;
  }
  Log_Printf(1, "The following scripts (as specified by a remote host) failed to load:\n");
  for (const std::u16string& name : failed)
    Log_PrintfW(0, u"\t%ls\n", name.c_str());
  g_Settings.ScriptsEnabled = std::move(kept);
  record.reload();
  ShowFailure(frontEnd);
}
} // namespace

bool Net_IsAdoptableScriptName(std::u16string_view name)
{
  if (name.empty() || name == u"." || name == u"..")
    return false;
  // The explicit length 3 keeps the NUL in the search set. A view built from the bare literal
  // would end before it, and names with an embedded NUL would pass.
  if (name.find_first_of(std::u16string_view(u"/\\\0", 3)) != std::u16string_view::npos)
    return false;
  // The limit counts UTF-8 bytes, not UTF-16 units: 127 letters é take 254 bytes and pass, 128
  // take 256 and fail.
  return Utf_ToUtf8(name).size() <= kMaxScriptNameBytes;
}

void Net_OfferHostScripts(const std::vector<std::u16string>& names)
{
  s_hostScripts = names;
  const SMasterDialogHooks& dialogs = Master_GetDialogHooks();
  CZorvaneFrontEnd* frontEnd = dialogs.frontEndWithoutDialog != nullptr ? dialogs.frontEndWithoutDialog() : nullptr;
  if (frontEnd == nullptr || dialogs.openDialog == nullptr)
    return;
  if (dialogs.openMenu != nullptr)
    dialogs.openMenu(*frontEnd);
  dialogs.openDialog(*frontEnd, dialogs.copyText, Net_AdoptHostScriptsDialogInput, TextValue(u"STR_NET_MATCHHOSTVM"),
                     kMasterDialog_AcceptCancel);
}

const std::vector<std::u16string>& Net_OfferedHostScripts()
{
  return s_hostScripts;
}

bool Net_AdoptHostScriptsDialogInput(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if (!(pressed & (kMasterInput_Accept | kMasterInput_Back | kMasterInput_Escape)))
    return false;
  const SMasterDialogHooks& dialogs = Master_GetDialogHooks();
  // Closed before adopting, so that a failure box opened by AdoptHostScripts is not the one closed
  // here.
  if (dialogs.closeDialog != nullptr)
    dialogs.closeDialog(frontEnd);
  // Accept wins when it arrives together with back or escape.
  if (pressed & kMasterInput_Accept)
    AdoptHostScripts(frontEnd);
  return true;
}
