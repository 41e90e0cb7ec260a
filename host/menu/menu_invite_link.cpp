// The Steam invitation link: formatting and the copy with its notice.
#include "host/menu/menu_invite_link.h"

#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_clipboard.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"
#include "plugin_api/extension_api.h"

#include <cstdio>
#include <vector>

namespace
{
// Answers Ctrl+C in the menu with a Steam run link on the clipboard and an on-screen notice.
// Menu_CopyInviteLink checks the keys and the Steam table, fetches the join text into a zeroed
// buffer of kJoinTextBytes and passes it to Menu_FormatInviteLink. The same bytes, converted to
// UTF-16 and neutralised, then appear in the notice.
constexpr size_t kJoinTextBytes = 4096;

bool IsUnreserved(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
} // namespace

std::u16string Menu_FormatInviteLink(uint32_t appId, const char* joinText)
{
  char head[48];
  std::snprintf(head, sizeof head, "steam://run/%u//", unsigned(appId));
  std::u16string link(head, head + std::char_traits<char>::length(head));
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char* p = joinText; p != nullptr && *p != 0; ++p)
  {
    const auto c = static_cast<unsigned char>(*p);
    // Works byte by byte, so a space becomes %20 and a UTF-8 "é" (C3 A9) becomes %C3%A9. The
    // unsigned cast keeps c >> 4 within 0..15 for bytes above 127.
    if (IsUnreserved(c))
      link += char16_t(c);
    else
      link += {u'%', char16_t(kHex[c >> 4]), char16_t(kHex[c & 15])};
  }
  link += u'/';
  return link;
}

bool Menu_CopyInviteLink(CZorvaneFrontEnd& frontEnd, const SSteamApi* steam)
{
  // Bits held now but not in the previous step, so keeping C down copies once.
  const uint32_t newly = frontEnd.m_inputHeld & ~frontEnd.m_inputPrev;
  if (!(frontEnd.m_inputHeld & kUIInput_Ctrl) || !(newly & kUIInput_C))
    return false;
  if (steam == nullptr || steam->SteamApi_GetJoinInfo == nullptr)
    return false;
  std::vector<char> join(kJoinTextBytes, 0);
  if (!steam->SteamApi_GetJoinInfo(join.data(), uint32_t(join.size())))
    return false;
  // Both readers below stop at the first zero, so one is forced even if the buffer was filled
  // completely.
  join.back() = 0;
  if (join[0] == 0)
    return false;
  const uint32_t appId = steam->SteamApi_GetAppId != nullptr ? steam->SteamApi_GetAppId() : 0;
  const bool copied = Host_SetClipboardText(Menu_FormatInviteLink(appId, join.data()));
  // The join text comes from outside: shown as written, never as markup.
  std::u16string shown;
  if (!Utf_Utf8ToUtf16(join.data(), shown))
    shown.clear();
  shown.push_back(0);
  TextSys_NeutraliseMarkup(shown.data());
  const char16_t* label =
      TextSys_GetString(frontEnd.m_textSystem, copied ? u"STR_COPYJOINNOTICE" : u"STR_NOCOPYJOINNOTICE", true);
  FrontEnd_Notify(frontEnd, u"%ls ***(color=[1.0,1.0,0.0])*%ls***(color=default)*", label, shown.c_str());
  return true;
}
