// The master login's dialogs: the waiting dialog that steps the login once per UI frame, the
// end-state dialogs and the account-needed dialog's way to the registration page. The front end
// sits above netplay, so it reaches the dialogs through a hook record the program installs.
#pragma once

#include <cstdint>
#include <string>

class CZorvaneFrontEnd;

using MasterDialogTextFn = void (*)(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
using MasterDialogInputFn = bool (*)(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// Runs when the login ends (or is cancelled).
using MasterCompletionFn = void (*)(CZorvaneFrontEnd& frontEnd);

inline constexpr uint32_t kMasterDialog_Accept = 1;    ///< an accept legend
inline constexpr uint32_t kMasterDialog_AcceptCancel = 2; ///< accept and cancel legends
inline constexpr uint32_t kMasterDialog_Cancel = 3;    ///< a cancel legend
inline constexpr uint32_t kMasterDialog_AcceptWeb = 4; ///< accept and web-page legends
inline constexpr uint32_t kMasterInput_Accept = 0x10;
inline constexpr uint32_t kMasterInput_Back = 0x20;
inline constexpr uint32_t kMasterInput_Escape = 0x40;

struct SMasterDialogHooks
{
  void (*openDialog)(CZorvaneFrontEnd& frontEnd, MasterDialogTextFn text, MasterDialogInputFn input, uint64_t user,
                     uint32_t mode) = nullptr;
  void (*closeDialog)(CZorvaneFrontEnd& frontEnd) = nullptr;
  /// The front end's standard pair: the text is the NUL-terminated UTF-16 text the user value
  /// points at; the input handler closes on accept, back or escape.
  MasterDialogTextFn copyText = nullptr;
  MasterDialogInputFn closeOnAnyKey = nullptr;
  /// Opens a web page in the default browser; true when it opened.
  bool (*openUrl)(const std::string& url) = nullptr;
  void (*minimiseMainWindow)() = nullptr;
  /// The front end while its menu shows with no dialog open; null otherwise (then a notice is a
  /// notification rather than a dialog).
  CZorvaneFrontEnd* (*menuWithoutDialog)() = nullptr;
  /// The front end when it exists and no dialog shows (the menu may be closed); null otherwise.
  CZorvaneFrontEnd* (*frontEndWithoutDialog)() = nullptr;
  /// Opens the menu when it is closed (a dialog shows only over it).
  void (*openMenu)(CZorvaneFrontEnd& frontEnd) = nullptr;
};
/// Main thread, at start-up (tests install fakes).
void Master_SetDialogHooks(const SMasterDialogHooks& hooks);
const SMasterDialogHooks& Master_GetDialogHooks();
/// The front end while its menu shows with no dialog open; null otherwise or without the hook.
CZorvaneFrontEnd* Master_MenuWithoutDialog();

/// Starts a login and shows the waiting dialog; `completion` (may be null: the end state is then
/// shown) runs once when the login ends or is cancelled.
void Master_Start(CZorvaneFrontEnd& frontEnd, MasterCompletionFn completion);
/// The waiting dialog's text function: one step of the login per call.
void Master_WaitDialogText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
/// The waiting dialog's input handler: back or escape cancels.
bool Master_WaitDialogInput(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// Shows the end state as a dialog (none for Connected and the in-progress states), then stops.
void Master_ShowStatus(CZorvaneFrontEnd& frontEnd);
/// The account-needed dialog's input handler: back or escape also opens the registration page.
bool Master_RegInfoDialogInput(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// Shows the text of `key` as a dialog when the menu shows with no dialog open; false otherwise
/// (the caller then posts it as a notification).
bool Master_ShowNoticeDialog(const char16_t* key);
/// The registration page the account-needed dialog opens (a build setting; empty: none).
const char* Master_RegistrationUrl();

/// The host action: with AdvertiseServer on outside Steam mode it logs in first (Master_Start with
/// Net_OnListenMasterDone); otherwise it asks for host mode at once.
void Net_ListenAction(CZorvaneFrontEnd& frontEnd);
/// The host action's completion: with the list server ready the login is stopped, the listing
/// waits for its acknowledgement and host mode is asked for; otherwise the end state is shown.
void Net_OnListenMasterDone(CZorvaneFrontEnd& frontEnd);
