// The on-screen keyboard prompt: a panel with a title, the text with a blinking caret and a wheel
// of characters and commands that a pad steps through. A keyboard types into the text directly
// (the host's typed-text queue); the pad or the arrow keys turn the wheel. Only one prompt exists;
// its fields live in CZorvaneFrontEnd. Main thread.
#pragma once

#include "host/frontend/frontend.h"

/// Opens the prompt with `title` and `initial` text (either may be null); at most `maxLength`
/// characters (255 when larger). `done` is called with the text on accept, never on cancel.
void FrontEnd_OpenTextPrompt(CZorvaneFrontEnd& frontEnd, const char16_t* title, const char16_t* initial,
                             uint32_t maxLength, FrontEndPromptDoneFn done);
/// This step's held and pressed UI bits while the prompt is open, and the typed characters of the
/// host's text queue.
void FrontEnd_TextPromptInput(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed);
/// Refills the wheel: the four commands, then the upper- or lower-case set as `m_promptShift` says.
void FrontEnd_BuildCharWheel(CZorvaneFrontEnd& frontEnd);
/// Inserts at the caret when the text is not full.
void FrontEnd_PromptInsertChar(CZorvaneFrontEnd& frontEnd, char16_t unit);
/// Deletes the character before the caret.
void FrontEnd_PromptDeleteChar(CZorvaneFrontEnd& frontEnd);
/// Closes the prompt without calling its completion function.
void FrontEnd_CancelTextPrompt(CZorvaneFrontEnd& frontEnd);
/// The prompt's text length in units.
uint32_t FrontEnd_PromptLength(const CZorvaneFrontEnd& frontEnd);
