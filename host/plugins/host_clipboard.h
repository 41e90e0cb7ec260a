// Clipboard text for the host, through the platform layer.
#pragma once

#include "host/media/host_util.h"

#include <string_view>

/// Puts UTF-16 text on the desktop clipboard; false when the text is broken or the desktop
/// refuses. Main thread.
bool Host_SetClipboardText(std::u16string_view text);
/// Copies at most 4095 units of the clipboard's text and a terminator into out[4096]; true when
/// text was copied. Main thread.
bool Host_GetClipboardText(char16_t out[kHostTextBufferSize]);
