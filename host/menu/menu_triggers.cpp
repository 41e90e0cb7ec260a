// Trigger actions: leaving the menu, moving between the main and quick menus, exit, the dialogs
// the actions share, and the name table. The names whose subsystems are still to come (About,
// the update check, recalibration and netplay) share one action that says so.
#include "host/menu/menu_triggers.h"

#include "base/log.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_about.h"
#include "host/menu/menu_recalibrate.h"
#include "host/menu/menu_services.h"
#include "host/menu/menu_update_check.h"
#include "host/text/text_system.h"

namespace
{
struct STriggerName
{
  const char* name;
  MenuTriggerFn action;
};

constexpr STriggerName kTriggers[] = {
  {"Resume", Trigger_Resume},
  {"MainMenu", Trigger_MainMenu},
  {"QuickMenu", Trigger_QuickMenu},
  {"Exit", Trigger_Exit},
  {"LoadState", Trigger_LoadState},
  {"SaveState", Trigger_SaveState},
  {"UndoStateOp", Trigger_UndoStateOp},
  {"ToggleFastFwd", Trigger_ToggleFastFwd},
  {"ToggleRewind", Trigger_ToggleRewind},
  {"StartRec", Trigger_StartRec},
  {"StopRec", Trigger_StopRec},
  {"PlayRec", Trigger_PlayRec},
  {"ResetSystem", Trigger_ResetSystem},
  {"PowerOff", Trigger_PowerOff},
  {"RunMount", Trigger_RunMount},
  {"RebuidScripts", Trigger_RebuidScripts},
  {"About", Trigger_About},
  {"CheckForUpdates", Update_Begin},
  {"NetListen", Trigger_NetListen},
  {"InputRecalibrate", Trigger_InputRecalibrate},
};

constexpr const char* kLaterTriggers[] = {
  "NetConnect",
  "NetDisconnect", "NetCopySess",  "NetPasteSess",
};

constexpr const char* kNothingTriggers[] = {
  "ImportFiles",      "ClearImports",     "CustomFaceImport", "CustomFaceReset",  "CustomFaceHiImport",
  "CustomFaceHiReset", "CustomNumImport", "CustomNumReset",   "CustomNumHiImport", "CustomNumHiReset",
  "CustomPadImport",  "CustomPadReset",   "CustomPadHiImport", "CustomPadHiReset", "CustomBgImport",
  "CustomBgReset",
};

CZorvaneMenu* MenuOf(CZorvaneFrontEnd& frontEnd)
{
  return static_cast<CZorvaneMenu*>(frontEnd.m_menu);
}
} // namespace

const char16_t* Menu_Text(CZorvaneFrontEnd& frontEnd, const char16_t* key)
{
  return TextSys_GetString(frontEnd.m_textSystem, key, true);
}

void Menu_ShowMessage(CZorvaneFrontEnd& frontEnd, const char16_t* key)
{
  // The strings outlive every dialog, so the dialog may keep pointing at the text.
  FrontEnd_OpenDialog(frontEnd, Dialog_CopyText, Dialog_CloseOnAnyKey, uint64_t(uintptr_t(Menu_Text(frontEnd, key))),
                      kDialogMode_Accept);
}

void Menu_AskConfirm(CZorvaneFrontEnd& frontEnd, const char16_t* key, FrontEndDialogExecFn exec)
{
  FrontEnd_OpenDialog(frontEnd, Dialog_CopyText, exec, uint64_t(uintptr_t(Menu_Text(frontEnd, key))),
                      kDialogMode_AcceptCancel);
}

bool Menu_TakeAnswer(CZorvaneFrontEnd& frontEnd, uint32_t pressed, bool& accepted)
{
  if ((pressed & (kUIInput_Accept | kUIInput_Back | kUIInput_Escape)) == 0)
    return false;
  FrontEnd_CloseDialog(frontEnd);
  accepted = (pressed & kUIInput_Accept) != 0;
  return true;
}

void Menu_TriggerNotAvailable(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  CZorvaneMenu* menu = MenuOf(frontEnd);
  const int32_t current = menu ? menu->currentNode : -1;
  Log_Printf(1, "Menu action of row %i is not available in this build.\n", int(current));
}

void Menu_TriggerNothing(CZorvaneFrontEnd&, CZorvaneTextSystem*) {}

void Trigger_Resume(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  FrontEnd_BeginCloseMenu(frontEnd);
}

void Trigger_MainMenu(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  CZorvaneMenu* menu = MenuOf(frontEnd);
  if (menu == nullptr || menu->resumeNode < 0)
    return;
  Menu_Select(*menu, menu->resumeNode);
}

void Trigger_QuickMenu(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  CZorvaneMenu* menu = MenuOf(frontEnd);
  if (menu == nullptr || menu->quickMenuNode < 0)
    return;
  menu->currentNode = menu->quickMenuNode;
  menu->scrollVelocity = 0;
}

void Trigger_Exit(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  Menu_GetServices().requestClose();
}

void Trigger_NetListen(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem)
{
  const SMenuServices& services = Menu_GetServices();
  if (services.netListen == nullptr)
  {
    Menu_TriggerNotAvailable(frontEnd, textSystem);
    return;
  }
  services.netListen(frontEnd);
}

void Menu_FillTriggers(CZorvaneMenu& menu)
{
  for (const STriggerName& trigger : kTriggers)
    Menu_TriggerSlot(menu, trigger.name) = trigger.action;
  Menu_FillResetTriggers(menu);
  for (const char* name : kLaterTriggers)
    Menu_TriggerSlot(menu, name) = Menu_TriggerNotAvailable;
  for (const char* name : kNothingTriggers)
    Menu_TriggerSlot(menu, name) = Menu_TriggerNothing;
}
