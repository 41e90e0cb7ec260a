// The trigger rows' actions by name.
#pragma once

#include "host/frontend/frontend.h"
#include "host/menu/menu.h"

#include <cstdint>
#include <string>

/// Fills the menu's trigger vocabulary: every name the definition may use.
void Menu_FillTriggers(CZorvaneMenu& menu);

/// The localised text of `key` (the key itself when the strings lack it).
const char16_t* Menu_Text(CZorvaneFrontEnd& frontEnd, const char16_t* key);
/// A one-button message with the localised text of `key`.
void Menu_ShowMessage(CZorvaneFrontEnd& frontEnd, const char16_t* key);
/// A question with accept and cancel buttons; `exec` receives the input while it is open.
void Menu_AskConfirm(CZorvaneFrontEnd& frontEnd, const char16_t* key, FrontEndDialogExecFn exec);
/// For a question's executor: false (nothing done) until accept, back or escape is pressed; then
/// it closes the dialog, sets `accepted` when accept was among the bits, and returns true.
bool Menu_TakeAnswer(CZorvaneFrontEnd& frontEnd, uint32_t pressed, bool& accepted);

/// Accepting does nothing at all on this platform (imports of files and custom images).
void Menu_TriggerNothing(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_Resume(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_MainMenu(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_QuickMenu(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_Exit(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
/// Hosts a netplay session through the netplay service (a master-server login first when advertised).
void Trigger_NetListen(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
/// Joins the host of the settings (the direct connect action).
void Trigger_NetConnect(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_NetDisconnect(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
/// "<edition>://joinmaster=<id>", all in lower case.
std::u16string Menu_FormatJoinLink(uint64_t joinId);
/// Puts the own listed session's join link on the clipboard with a notice; without a listing the
/// message STR_COPYJOIN_NOTVALID.
void Trigger_NetCopySess(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
/// Offers the clipboard's text (at most 4095 units) as a join link, with a notice when it was
/// one; otherwise the message STR_PASTEJOIN_NOTVALID.
void Trigger_NetPasteSess(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);

// The running content's rows.
void Trigger_LoadState(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_SaveState(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_UndoStateOp(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_ToggleFastFwd(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_ToggleRewind(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_StartRec(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_StopRec(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_PlayRec(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_ResetSystem(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_RunMount(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_PowerOff(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_RebuidScripts(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);

/// The settings resets and the factory default: each row asks first and resets its group when
/// accepted.
void Menu_FillResetTriggers(CZorvaneMenu& menu);
