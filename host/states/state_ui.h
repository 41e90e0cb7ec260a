// What save states and movies ask of the front end: notices, the one-button message, the
// confirmation dialog, closing the menu and whether a script-defined menu is open. Start-up
// installs the front end's functions with State_SetUiHooks; until it does, notices and messages go
// to the log, confirmations are declined and there is no menu to close. Main thread.
#pragma once

#include <string>

struct SStateUiHooks
{
  /// A short notice over the game (any thread).
  void (*notify)(const std::u16string& text) = nullptr;
  /// A one-button message dialog.
  void (*message)(const std::u16string& text) = nullptr;
  /// A two-choice dialog; `onAnswer` runs with true when the player accepted. Returns false when
  /// no dialog could be opened (the caller treats that as declined).
  bool (*confirm)(const std::u16string& text, void (*onAnswer)(bool accepted)) = nullptr;
  /// Closes the menu: at once, or with its closing animation.
  void (*closeMenu)(bool animated) = nullptr;
  /// A script-defined menu is open (it stays open after state actions).
  bool (*scriptMenuOpen)() = nullptr;
  /// The front end exists (notices about movies are shown only then).
  bool (*frontEndExists)() = nullptr;
};

/// Replaces the hooks (null entries fall back to the log, and questions to a refusal).
void State_SetUiHooks(const SStateUiHooks& hooks);

/// The localised text of `key`, or the key itself.
std::u16string State_Text(const char16_t* key);
/// "%ls %i": the text of `key` and `number`.
std::u16string State_TextWithNumber(const char16_t* key, int32_t number);

void State_Notify(const std::u16string& text);
void State_Message(const std::u16string& text);
bool State_Confirm(const std::u16string& text, void (*onAnswer)(bool accepted));
void State_CloseMenu(bool animated);
bool State_ScriptMenuOpen();
bool State_FrontEndExists();
