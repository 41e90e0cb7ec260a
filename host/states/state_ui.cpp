// The front end as save states and movies reach it. Start-up installs the front end's functions;
// before that (and in tests of this library alone) notices and messages go to the log and
// questions count as declined.
#include "host/states/state_ui.h"

#include "base/format.h"
#include "base/log.h"
#include "host/plugins/host_state.h"

namespace
{
SStateUiHooks s_hooks;
} // namespace

void State_SetUiHooks(const SStateUiHooks& hooks)
{
  s_hooks = hooks;
}

std::u16string State_Text(const char16_t* key)
{
  const char16_t* text = TextSys_GetString(g_Host.textSystem.get(), key, true);
  return text != nullptr ? std::u16string(text) : std::u16string(key);
}

std::u16string State_TextWithNumber(const char16_t* key, int32_t number)
{
  return Fmt_StringW(u"%ls %i", State_Text(key).c_str(), number);
}

void State_Notify(const std::u16string& text)
{
  if (s_hooks.notify != nullptr)
    s_hooks.notify(text);
  else // no front end installed yet
    Log_PrintfW(0, u"Notice: %ls\n", text.c_str());
}

void State_Message(const std::u16string& text)
{
  if (s_hooks.message != nullptr)
    s_hooks.message(text);
  else // no front end installed yet
    Log_PrintfW(1, u"Message: %ls\n", text.c_str());
}

bool State_Confirm(const std::u16string& text, void (*onAnswer)(bool accepted))
{
  if (s_hooks.confirm != nullptr)
    return s_hooks.confirm(text, onAnswer);
  // Without a dialog nobody can agree, so the question counts as declined.
  Log_PrintfW(1, u"Question declined (no dialog): %ls\n", text.c_str());
  return false;
}

void State_CloseMenu(bool animated)
{
  if (s_hooks.closeMenu != nullptr)
    s_hooks.closeMenu(animated);
}

bool State_ScriptMenuOpen()
{
  return s_hooks.scriptMenuOpen != nullptr && s_hooks.scriptMenuOpen();
}

bool State_FrontEndExists()
{
  return s_hooks.frontEndExists != nullptr && s_hooks.frontEndExists();
}
