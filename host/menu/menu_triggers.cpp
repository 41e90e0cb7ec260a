// Trigger actions: leaving the menu, moving between the main and quick menus, and exit. The
// remaining names are bound to one shared action until their subsystems provide theirs.
#include "host/menu/menu_triggers.h"

#include "base/log.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_services.h"

namespace
{
constexpr const char* kLaterTriggers[] = {
  "LoadState",          "SaveState",         "UndoStateOp",        "ToggleFastFwd",     "ToggleRewind",
  "StartRec",           "StopRec",           "PlayRec",            "ResetSystem",       "PowerOff",
  "RunMount",           "ResetSystemSettings", "ResetInputSettings", "ResetVideoSettings", "ResetAudioSettings",
  "ResetNetSettings",   "ResetDevSettings",  "FactoryDefault",     "About",             "RebuidScripts",
  "CheckForUpdates",    "InputRecalibrate",  "NetConnect",         "NetListen",         "NetDisconnect",
  "NetCopySess",        "NetPasteSess",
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

void Menu_FillTriggers(CZorvaneMenu& menu)
{
  Menu_TriggerSlot(menu, "Resume") = Trigger_Resume;
  Menu_TriggerSlot(menu, "MainMenu") = Trigger_MainMenu;
  Menu_TriggerSlot(menu, "QuickMenu") = Trigger_QuickMenu;
  Menu_TriggerSlot(menu, "Exit") = Trigger_Exit;
  for (const char* name : kLaterTriggers)
    Menu_TriggerSlot(menu, name) = Menu_TriggerNotAvailable;
  for (const char* name : kNothingTriggers)
    Menu_TriggerSlot(menu, name) = Menu_TriggerNothing;
}
