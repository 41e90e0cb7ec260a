// Trigger actions: leaving the menu, moving between the main and quick menus, exit, netplay, the
// dialogs the actions share, and the name table.
#include "host/menu/menu_triggers.h"

#include "base/log.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_about.h"
#include "host/menu/menu_recalibrate.h"
#include "host/menu/menu_services.h"
#include "host/menu/menu_update_check.h"
#include "host/media/host_util.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"

#include <cstdio>
#include <string>

namespace
{
// Binds trigger names to functions and holds the menu navigation, exit and netplay actions along
// with the dialog helpers. Menu_FillTriggers writes both name tables into the menu's slots. An
// action then works on the front end's menu, calls through the table from Menu_GetServices, or
// opens a dialog or notice. Menu_AskConfirm and Menu_TakeAnswer belong together: the executor
// handed to the first calls the second to learn the answer.
struct STriggerName
{
  const char* name;
  MenuTriggerFn action;
};

// The string is the key given to Menu_TriggerSlot, so its spelling counts: changing
// "RebuidScripts" here alone would fill a different slot.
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
  {"NetConnect", Trigger_NetConnect},
  {"NetDisconnect", Trigger_NetDisconnect},
  {"NetCopySess", Trigger_NetCopySess},
  {"NetPasteSess", Trigger_NetPasteSess},
  {"InputRecalibrate", Trigger_InputRecalibrate},
};

constexpr const char* kNothingTriggers[] = {
  "ImportFiles",      "ClearImports",     "CustomFaceImport", "CustomFaceReset",  "CustomFaceHiImport",
  "CustomFaceHiReset", "CustomNumImport", "CustomNumReset",   "CustomNumHiImport", "CustomNumHiReset",
  "CustomPadImport",  "CustomPadReset",   "CustomPadHiImport", "CustomPadHiReset", "CustomBgImport",
  "CustomBgReset",
};

// The cast does no runtime check, so m_menu must be null or a CZorvaneMenu. Null passes through,
// and callers test for it.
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
  // The text pointer travels as the dialog's 64-bit user value, which leaves `exec` no value of
  // its own. `exec` also has to close the dialog, which Menu_TakeAnswer does for it.
  FrontEnd_OpenDialog(frontEnd, Dialog_CopyText, exec, uint64_t(uintptr_t(Menu_Text(frontEnd, key))),
                      kDialogMode_AcceptCancel);
}

bool Menu_TakeAnswer(CZorvaneFrontEnd& frontEnd, uint32_t pressed, bool& accepted)
{
  if ((pressed & (kUIInput_Accept | kUIInput_Back | kUIInput_Escape)) == 0)
    return false;
  // Closed before the caller acts on the answer, so a dialog the caller opens next is not the one
  // that gets closed.
  FrontEnd_CloseDialog(frontEnd);
  // Accept wins when it arrives together with back or escape. While no answer has come, `accepted`
  // is left untouched.
  accepted = (pressed & kUIInput_Accept) != 0;
  return true;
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
  // A negative node index means the menu has no such node, and the row then does nothing.
  Menu_Select(*menu, menu->resumeNode);
}

void Trigger_QuickMenu(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  CZorvaneMenu* menu = MenuOf(frontEnd);
  if (menu == nullptr || menu->quickMenuNode < 0)
    return;
  // Sets the node directly instead of going through Menu_Select, so the scroll speed must be
  // cleared here or the previous node's motion would carry over.
  menu->currentNode = menu->quickMenuNode;
  menu->scrollVelocity = 0;
}

void Trigger_Exit(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  Menu_GetServices().requestClose();
}

void Trigger_NetListen(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  Menu_GetServices().netListen(frontEnd);
}

void Trigger_NetConnect(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  Menu_GetServices().netConnect();
}

void Trigger_NetDisconnect(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  Menu_GetServices().netDisconnect();
}

std::u16string Menu_FormatJoinLink(uint64_t joinId)
{
  char link[96];
  // snprintf cuts an overlong link but still terminates it. The fixed part takes 14 characters and
  // a 64-bit id at most 20, so a scheme of up to 61 characters fits whole.
  std::snprintf(link, sizeof link, "%s://joinmaster=%llu", Host_GetJoinLinkScheme().c_str(),
                (unsigned long long)joinId);
  // Widens char by char without decoding, which is right as long as the scheme is ASCII.
  return std::u16string(link, link + std::char_traits<char>::length(link));
}

void Trigger_NetCopySess(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  const SMenuServices& services = Menu_GetServices();
  const uint64_t joinId = services.ownJoinId();
  // An id of 0 stands for no listed session, so no link is built and the clipboard stays as it
  // was.
  if (joinId == 0)
  {
    Menu_ShowMessage(frontEnd, u"STR_COPYJOIN_NOTVALID");
    return;
  }
  const std::u16string link = Menu_FormatJoinLink(joinId);
  const bool copied = services.writeClipboard(link);
  // The link is shown whether or not the copy worked; only the text in front of it changes.
  FrontEnd_Notify(frontEnd, u"%ls %ls", Menu_Text(frontEnd, copied ? u"STR_COPYJOINNOTICE" : u"STR_NOCOPYJOINNOTICE"),
                  link.c_str());
}

void Trigger_NetPasteSess(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  const SMenuServices& services = Menu_GetServices();
  char16_t text[kHostTextBufferSize] = {};
  // The link is tried only after a successful read, and on the raw text, before neutralising the
  // markup can alter it.
  if (!services.readClipboard(text) || !services.tryJoinLink(text))
  {
    Menu_ShowMessage(frontEnd, u"STR_PASTEJOIN_NOTVALID");
    return;
  }
  // The clipboard's text is shown as written, never as markup.
  text[kHostTextBufferSize - 1] = 0;
  TextSys_NeutraliseMarkup(text);
  FrontEnd_Notify(frontEnd, u"%ls %ls", Menu_Text(frontEnd, u"STR_PASTEJOINNOTICE"), text);
}

void Menu_FillTriggers(CZorvaneMenu& menu)
{
  for (const STriggerName& trigger : kTriggers)
    Menu_TriggerSlot(menu, trigger.name) = trigger.action;
  Menu_FillResetTriggers(menu);
  // Written last, so a name that also stood in kTriggers would end up doing nothing.
  for (const char* name : kNothingTriggers)
    Menu_TriggerSlot(menu, name) = Menu_TriggerNothing;
}
