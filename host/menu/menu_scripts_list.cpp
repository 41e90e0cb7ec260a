// The scripts list's choices. ScriptsEnabled holds bare module names; the rows show "* " before
// the ones that are on, so the mark is stripped before a name is looked up or stored.
#include "host/menu/menu_scripts_list.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_services.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"

#include <algorithm>

namespace
{
constexpr std::u16string_view kEnabledMark = u"* ";

// The chosen script: the confirmation acts on the name chosen last. Main thread.
std::u16string s_selectedScript;

std::u16string BareName(const std::u16string& name)
{
  return name.compare(0, kEnabledMark.size(), kEnabledMark) == 0 ? name.substr(kEnabledMark.size()) : name;
}

const char16_t* Localised(CZorvaneFrontEnd& frontEnd, const char16_t* key)
{
  const char16_t* text = frontEnd.m_textSystem ? TextSys_GetString(frontEnd.m_textSystem, key, true) : nullptr;
  return text ? text : key;
}
} // namespace

std::u16string Scripts_MarkEnabledName(const std::u16string& name, const std::vector<std::u16string>& enabled)
{
  std::u16string bare = BareName(name);
  if (std::find(enabled.begin(), enabled.end(), bare) != enabled.end())
    return std::u16string(kEnabledMark) + bare;
  return bare;
}

const std::u16string& Scripts_GetSelectedName()
{
  return s_selectedScript;
}

void Scripts_ToggleSelected(CZorvaneFrontEnd& frontEnd)
{
  const std::u16string bare = BareName(s_selectedScript);
  std::vector<std::u16string>& enabled = g_Settings.ScriptsEnabled;
  const auto found = std::find(enabled.begin(), enabled.end(), bare);
  const char16_t* key = u"STR_SCRIPT_ENABLED";
  if (found != enabled.end())
  {
    enabled.erase(found);
    key = u"STR_SCRIPT_DISABLED";
  }
  else
    enabled.push_back(bare);
  // The name comes from a file name: its markup stays inert in the notice.
  std::u16string shown = bare;
  TextSys_NeutraliseMarkup(shown.data());
  FrontEnd_Notify(frontEnd, u"%ls %ls", Localised(frontEnd, key), shown.c_str());
  frontEnd.m_scriptsChanged = 1;
}

void Scripts_ConfirmText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t)
{
  Dialog_CopyText(out, frontEnd, uint64_t(uintptr_t(Localised(frontEnd, u"STR_SCRIPT_LOAD_CONF"))));
}

bool Scripts_ConfirmExecute(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if (!(pressed & (kUIInput_Accept | kUIInput_Back | kUIInput_Escape)))
    return false;
  FrontEnd_CloseDialog(frontEnd);
  if (pressed & kUIInput_Accept)
  {
    Scripts_ToggleSelected(frontEnd);
    Menu_GetServices().powerOff();
  }
  return true;
}

int32_t Menu_OnScriptSelected(CZorvaneFrontEnd& frontEnd, const std::u16string&, const SBrowserEntry& entry,
                              const char*)
{
  if (entry.kind == kBrowserEntry_Special)
    return kBrowserSel_Stay;
  s_selectedScript = entry.path;
  // Running content is closed when the modules are loaded again: the user is asked first.
  if (Menu_GetServices().isGameLoaded())
    FrontEnd_OpenDialog(frontEnd, Scripts_ConfirmText, Scripts_ConfirmExecute, 0, kDialogMode_AcceptCancel);
  else
    Scripts_ToggleSelected(frontEnd);
  return kBrowserSel_Stay;
}
