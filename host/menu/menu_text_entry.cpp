// The five text settings a text-entry row edits, their prompts and the text shown for them.
#include "host/menu/menu_text_entry.h"

#include "base/log.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend_prompt.h"
#include "host/menu/menu.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
// A setting's buffer: `capacity` units including the terminator.
struct STextSetting
{
  // Points straight at the array inside g_Settings, so a write through it changes the live
  // setting.
  char16_t* text;
  size_t capacity;
};

// Each helper takes the capacity from the very array it points to, so StoreText's limit follows
// when a field changes size.
STextSetting NetNameSetting() { return {g_Settings.Network.NetName, std::size(g_Settings.Network.NetName)}; }
STextSetting ZorUserNameSetting() { return {g_Settings.Network.ZorUserName, std::size(g_Settings.Network.ZorUserName)}; }
STextSetting ZorUserPassSetting() { return {g_Settings.Network.ZorUserPass, std::size(g_Settings.Network.ZorUserPass)}; }
STextSetting NetHostSetting() { return {g_Settings.Network.HostName, std::size(g_Settings.Network.HostName)}; }
STextSetting NetPassSetting() { return {g_Settings.Network.Password, std::size(g_Settings.Network.Password)}; }

// Copies at most capacity - 1 units and always terminates: the prompt's text may be longer than
// the setting holds when the prompt's limit is larger.
void StoreText(STextSetting setting, const char16_t* text)
{
  // Capacity 4 and the text "abcdef" give n = 3, with the terminator at index 3. For a null text n
  // stays 0, so nothing is copied and the setting becomes empty.
  size_t n = 0;
  if (text != nullptr)
    while (n + 1 < setting.capacity && text[n] != 0)
      ++n;
  std::copy(text, text + n, setting.text);
  setting.text[n] = 0;
}

// Falls back to the key itself, without a text system or when the lookup gives null, so a non-null
// key never yields null.
const char16_t* Localised(CZorvaneTextSystem* textSystem, const char16_t* key)
{
  const char16_t* text = textSystem ? TextSys_GetString(textSystem, key, true) : nullptr;
  return text ? text : key;
}

void OpenPrompt(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem, const char16_t* titleKey,
                const char16_t* initial, uint32_t maxLength, FrontEndPromptDoneFn apply)
{
  FrontEnd_OpenTextPrompt(frontEnd, Localised(textSystem, titleKey), initial, maxLength, apply);
}

// A stored password is never put on screen: its row says only whether one is set.
const char16_t* HiddenOr(CZorvaneTextSystem* textSystem, const char16_t* text, const char16_t* whenEmpty)
{
  // Only the first unit of the stored text is looked at. `whenEmpty` is returned as it is, so a
  // caller that wants it localised does so beforehand.
  return text[0] != 0 ? Localised(textSystem, u"STR_PASSWORD_HIDDEN") : whenEmpty;
}

void TextEntry_OpenNamePrompt(CZorvaneFrontEnd& fe, CZorvaneTextSystem* ts, FrontEndPromptDoneFn apply)
{
  // The current value is the initial text, so the name is edited rather than typed anew.
  OpenPrompt(fe, ts, u"STR_NET_NAMEPROMPT", g_Settings.Network.NetName, 31, apply);
}
void TextEntry_OpenZorUserPrompt(CZorvaneFrontEnd& fe, CZorvaneTextSystem* ts, FrontEndPromptDoneFn apply)
{
  OpenPrompt(fe, ts, u"STR_NET_ZORUSERPROMPT", g_Settings.Network.ZorUserName, 31, apply);
}
void TextEntry_OpenZorPassPrompt(CZorvaneFrontEnd& fe, CZorvaneTextSystem* ts, FrontEndPromptDoneFn apply)
{
  // As the prompt does not start from the stored password, the text it delivers replaces the whole
  // of it, and an empty text clears it.
  OpenPrompt(fe, ts, u"STR_NET_ZORPASSPROMPT", u"", 31, apply);
}
void TextEntry_OpenHostPrompt(CZorvaneFrontEnd& fe, CZorvaneTextSystem* ts, FrontEndPromptDoneFn apply)
{
  OpenPrompt(fe, ts, u"STR_NET_HOSTNAMEPROMPT", g_Settings.Network.HostName, 127, apply);
}
void TextEntry_OpenNetPassPrompt(CZorvaneFrontEnd& fe, CZorvaneTextSystem* ts, FrontEndPromptDoneFn apply)
{
  OpenPrompt(fe, ts, u"STR_NET_PASSWORDPROMPT", u"", 127, apply);
}

// The setters share the signature that FrontEndPromptDoneFn asks for, so they can stand in
// kTextTypes; only the text is used.
void TextEntry_SetNetName(const char16_t* text, CZorvaneFrontEnd&, uint64_t) { StoreText(NetNameSetting(), text); }
void TextEntry_SetZorUserName(const char16_t* text, CZorvaneFrontEnd&, uint64_t)
{
  StoreText(ZorUserNameSetting(), text);
}
void TextEntry_SetZorUserPass(const char16_t* text, CZorvaneFrontEnd&, uint64_t)
{
  StoreText(ZorUserPassSetting(), text);
}
void TextEntry_SetNetHost(const char16_t* text, CZorvaneFrontEnd&, uint64_t) { StoreText(NetHostSetting(), text); }
void TextEntry_SetNetPass(const char16_t* text, CZorvaneFrontEnd&, uint64_t) { StoreText(NetPassSetting(), text); }

// Returns the live buffer, not a copy, so a changed name shows at the next draw.
const char16_t* TextEntry_GetNetNameText(CZorvaneTextSystem*) { return g_Settings.Network.NetName; }
const char16_t* TextEntry_GetZorUserNameText(CZorvaneTextSystem* ts)
{
  const char16_t* name = g_Settings.Network.ZorUserName;
  // An empty user name is shown as a localised word, while an empty net name or host stays blank.
  return name[0] != 0 ? name : Localised(ts, u"STR_NONE");
}
const char16_t* TextEntry_GetZorUserPassText(CZorvaneTextSystem* ts)
{
  return HiddenOr(ts, g_Settings.Network.ZorUserPass, Localised(ts, u"STR_NONE"));
}
const char16_t* TextEntry_GetNetHostText(CZorvaneTextSystem*) { return g_Settings.Network.HostName; }
// Without a password this row's value is blank, unlike the user password row, which shows
// STR_NONE.
const char16_t* TextEntry_GetNetPassText(CZorvaneTextSystem* ts) { return HiddenOr(ts, g_Settings.Network.Password, u""); }

// Ties the name a menu row gives as its text type to the three functions the handler then uses.
struct STextType
{
  const char* name;
  MenuTextOpenFn open;
  FrontEndPromptDoneFn apply;
  MenuTextValueFn valueText;
};

// The constructor compares these names exactly, including case. A new text setting needs its own
// buffer helper, prompt opener, setter and value function, plus an entry here.
constexpr STextType kTextTypes[] = {
  {"NetName", TextEntry_OpenNamePrompt, TextEntry_SetNetName, TextEntry_GetNetNameText},
  {"ZorUserName", TextEntry_OpenZorUserPrompt, TextEntry_SetZorUserName, TextEntry_GetZorUserNameText},
  {"ZorUserPass", TextEntry_OpenZorPassPrompt, TextEntry_SetZorUserPass, TextEntry_GetZorUserPassText},
  {"NetHost", TextEntry_OpenHostPrompt, TextEntry_SetNetHost, TextEntry_GetNetHostText},
  {"NetPass", TextEntry_OpenNetPassPrompt, TextEntry_SetNetPass, TextEntry_GetNetPassText},
};
} // namespace

const char16_t* TextEntry_GetEmptyText(CZorvaneTextSystem*) { return u""; }

// m_valueText starts with the empty-text function so that DrawDetail can call it untested. m_open
// and m_apply stay null for a null or unknown type, and HandleInput then declines the row.
CZorvaneMenuTextEntryHandler::CZorvaneMenuTextEntryHandler(CZorvaneTextSystem* textSystem, const char* textType)
  : m_valueText(TextEntry_GetEmptyText), m_textSystem(textSystem)
{
  if (textType == nullptr)
    return;
  for (const STextType& type : kTextTypes)
  {
    if (std::strcmp(type.name, textType) == 0)
    {
      m_open = type.open;
      m_apply = type.apply;
      m_valueText = type.valueText;
      return;
    }
  }
  // Reached only by a non-null name that matched no entry; the row still draws, with an empty
  // value.
  Log_Printf(2, "Unknown TextType: %s\n", textType);
}

void CZorvaneMenuTextEntryHandler::DrawDetail(int32_t labelRow, float& x, float& y, CMenuDrawList& rows,
                                              SMenuDrawContext& ctx)
{
  CZorvaneMenuHandlerBase::DrawDetail(labelRow, x, y, rows, ctx);
  // The base class has drawn its part by now; the value is added only for a valid label row whose
  // handler is not active.
  if (labelRow < 0 || ctx.handlerActive || ctx.node == nullptr)
    return;
  // In portrait the value stands at least 300 units away: a spacing of 140 becomes 300, while 420
  // stays 420.
  const float spacing = ctx.portrait ? std::max(ctx.node->valueSpacing, 300.0f) : ctx.node->valueSpacing;
  // The text system of the draw context comes first; the one given at construction is the
  // fallback.
  Menu_DrawValueText(labelRow, rows, ctx, m_valueText(ctx.textSystem ? ctx.textSystem : m_textSystem), spacing);
}

bool CZorvaneMenuTextEntryHandler::HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode&, uint32_t, uint32_t pressed)
{
  // While a prompt is open the accept is not claimed, so the row cannot open a second one on top
  // of it.
  if (!(pressed & kUIInput_Accept) || frontEnd == nullptr || frontEnd->m_promptOpen || m_open == nullptr)
    return false;
  m_open(*frontEnd, m_textSystem, m_apply);
  return true;
}
