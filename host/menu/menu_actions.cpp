// Trigger actions of the running content: save states and their undo, fast forward and rewind,
// movies, reset, mounting, power-off and the script rebuild. The subsystems behind them come
// through the menu's services record, so the menu never reaches above itself.
#include "host/menu/menu_triggers.h"

#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_services.h"
#include "host/shell/window_shell.h"

#include <string>

namespace
{
// The mounting menu's text settings; empty when absent or not text.
std::u16string MountSetting(const char* key)
{
  const char16_t* text = nullptr;
  if (!Config_GetString(&text, Config_GetCurrentDocument(), key, nullptr) || text == nullptr)
    return {};
  return text;
}

void StartRecordingFromMenu(CZorvaneFrontEnd& frontEnd)
{
  if (!Menu_GetServices().toggleRecording())
    Menu_ShowMessage(frontEnd, u"STR_STARTRECORD_FAILED");
}

// Closing the question first keeps a failure message of the action on screen.
bool Confirm_StartRec(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  bool accepted = false;
  if (!Menu_TakeAnswer(frontEnd, pressed, accepted))
    return false;
  if (accepted)
    StartRecordingFromMenu(frontEnd);
  return true;
}

bool Confirm_UndoStateOp(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  bool accepted = false;
  if (!Menu_TakeAnswer(frontEnd, pressed, accepted))
    return false;
  if (!accepted)
    return true;
  const SMenuServices& services = Menu_GetServices();
  // The kind decides the status text; the undo itself drops the entry.
  const int32_t kind = services.undoNewestKind();
  if ((kind != 0 && kind != 1) || !services.undoState())
  {
    Menu_ShowMessage(frontEnd, u"STR_MENU_UNDO_NOGOOD");
    return true;
  }
  FrontEnd_Notify(frontEnd, u"%ls", Menu_Text(frontEnd, kind == 0 ? u"STR_MENU_UNDO_STATUS_CONFS" : u"STR_MENU_UNDO_STATUS_CONFL"));
  FrontEnd_BeginCloseMenu(frontEnd);
  return true;
}
} // namespace

void Trigger_LoadState(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  // The states' action posts its notice or failure message and closes the menu itself.
  Menu_GetServices().loadState();
}

void Trigger_SaveState(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  Menu_GetServices().saveState();
}

void Trigger_UndoStateOp(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  Menu_AskConfirm(frontEnd, u"STR_MENU_UNDO_CONFIRM", Confirm_UndoStateOp);
}

void Trigger_ToggleFastFwd(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  Host_ToggleFastForward();
  FrontEnd_BeginCloseMenu(frontEnd);
}

void Trigger_ToggleRewind(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  if (g_Settings.System.RewindCount <= 0)
  {
    Menu_ShowMessage(frontEnd, u"STR_REWIND_NOTAVAIL");
    return;
  }
  Host_ToggleRewind();
  FrontEnd_BeginCloseMenu(frontEnd);
}

void Trigger_StartRec(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  const SMenuServices& services = Menu_GetServices();
  if (services.isRecording())
    return;
  if (services.movieFileExists())
    Menu_AskConfirm(frontEnd, u"STR_STARTRECORD_VERIFY", Confirm_StartRec);
  else
    StartRecordingFromMenu(frontEnd);
}

void Trigger_StopRec(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  const SMenuServices& services = Menu_GetServices();
  if (services.isRecording())
    services.toggleRecording();
}

void Trigger_PlayRec(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  const SMenuServices& services = Menu_GetServices();
  if (services.isRecording())
    return;
  if (services.playMovie())
    FrontEnd_CloseMenuAtOnce(frontEnd);
  else
    Menu_ShowMessage(frontEnd, u"STR_PLAYRECORD_FAILED");
}

void Trigger_ResetSystem(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  const SMenuServices& services = Menu_GetServices();
  if (!services.isGameLoaded())
    return;
  const bool done = g_Settings.System.ResetMode != 0 ? services.resetMachine() : services.reloadContent();
  if (done)
    FrontEnd_CloseMenuAtOnce(frontEnd);
}

void Trigger_RunMount(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  const std::u16string cart = MountSetting("SetCart");
  const std::u16string disc = MountSetting("SetDisc");
  const std::u16string bios = MountSetting("CDBIOS");
  // Nothing set boots the stub cart; a disc BIOS alone boots it with an empty tray.
  const char16_t* cartPath = !cart.empty() ? cart.c_str() : (disc.empty() && bios.empty() ? u"*VirtualCart_BootStub" : nullptr);
  const char16_t* discPath = !disc.empty() ? disc.c_str() : (!bios.empty() ? u"*VirtualDisc_EmptyTray" : nullptr);
  if (Menu_GetServices().loadContent(cartPath, discPath))
    FrontEnd_CloseMenuAtOnce(frontEnd);
  else
    FrontEnd_Notify(frontEnd, u"%ls", Menu_Text(frontEnd, u"STR_MOUNTERROR"));
}

void Trigger_PowerOff(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  const SMenuServices& services = Menu_GetServices();
  if (services.isGameLoaded())
    services.powerOff();
}

void Trigger_RebuidScripts(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  Menu_GetServices().rebuildScripts();
}
