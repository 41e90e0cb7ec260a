// The scripts list's choices: turning a script module on or off (asking first while content
// runs), and the "* " mark the list puts before the modules that are on.
#pragma once

#include "host/menu/menu_browser.h"

#include <cstdint>
#include <string>
#include <vector>

class CZorvaneFrontEnd;

/// `name` without a leading "* ", with "* " again when the bare name is in `enabled` (exact match).
std::u16string Scripts_MarkEnabledName(const std::u16string& name, const std::vector<std::u16string>& enabled);
/// The script chosen last in the list, as its row showed it (perhaps with its mark).
const std::u16string& Scripts_GetSelectedName();
/// Turns the chosen script off when ScriptsEnabled holds it, else on (appended); posts which, and
/// marks the front end's scripts as changed.
void Scripts_ToggleSelected(CZorvaneFrontEnd& frontEnd);
/// The confirmation's text and executor: accept turns the script over and closes the content;
/// back or escape only closes the dialog.
void Scripts_ConfirmText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
bool Scripts_ConfirmExecute(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// Remembers the chosen script and turns it over, asking first while content runs. The list stays
/// open; the notice row does nothing.
int32_t Menu_OnScriptSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                              const char* key);
