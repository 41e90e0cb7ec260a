// A client whose host runs other scripts: the box offering the host's list, and taking it (the
// enabled scripts become the host's; the old list comes back when one of them fails to load).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CZorvaneFrontEnd;

/// Keeps the host's list and, when the front end exists and no dialog shows, opens the
/// accept-or-cancel box asking to adopt it (the menu opened first). Main thread.
void Net_OfferHostScripts(const std::vector<std::u16string>& names);
/// The list the last offer kept.
const std::vector<std::u16string>& Net_OfferedHostScripts();
/// The box's input handler: accept adopts the list (when a script host exists), back and escape
/// only close; other inputs are not taken.
bool Net_AdoptHostScriptsDialogInput(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// A name from the host fits the enabled scripts list: one non-empty name without separators,
/// "." or "..", no NUL, at most 255 bytes of UTF-8.
bool Net_IsAdoptableScriptName(std::u16string_view name);
