// Clipboard text through the platform layer, which speaks UTF-8.
#include "host/plugins/host_clipboard.h"

#include "base/utf.h"
#include "platform/clipboard.h"

// Converts clipboard text between the host's UTF-16 and the platform layer's UTF-8, failing when a
// conversion fails.
bool Host_SetClipboardText(std::u16string_view text)
{
  std::string utf8;
  return Utf_Utf16ToUtf8(text, utf8) && Plat_SetClipboardText(utf8.c_str());
}

bool Host_GetClipboardText(char16_t out[kHostTextBufferSize])
{
  std::u16string text;
  // Empty clipboard text counts as failure and leaves out untouched.
  if (!out || !Utf_Utf8ToUtf16(Plat_GetClipboardText(), text) || text.empty())
    return false;
  Utf_Copy16(out, kHostTextBufferSize, text);
  return true;
}
