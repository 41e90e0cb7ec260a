// The About dialog: the program's text with its version, a button that opens the web page, and
// two typed words that start the About shows.
#pragma once

#include <cstddef>
#include <cstdint>

class CZorvaneFrontEnd;
class CZorvaneTextSystem;

/// The About row: formats the text and opens the dialog (accept, and the web page on back).
void Trigger_About(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
/// The dialog's executor, every frame while it is open.
bool About_DialogExecute(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// Feeds typed UTF-16 units to the word matchers; the show type (1 or 2) of a word completed by
/// them, else 0. Main thread.
int32_t About_MatchTyped(const char16_t* units, size_t count);
/// Sets both matchers back to no characters matched.
void About_ResetMatchers();

/// The web page the About dialog's second button opens (a build constant).
const char* About_WebPage();
