// The desktop clipboard, as UTF-8 text. Main thread.
#pragma once

#include "platform/export.h"

#include <string>

/// Puts `utf8Text` on the clipboard. False when there is no video system or the desktop refuses.
ZORV_PLAT_API bool Plat_SetClipboardText(const char* utf8Text);

/// The clipboard's text, empty when it holds none or there is no video system.
ZORV_PLAT_API std::string Plat_GetClipboardText();
