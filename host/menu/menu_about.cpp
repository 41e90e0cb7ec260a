// The About dialog. Its text is stored scrambled in the program and formatted with the version.
#include "host/menu/menu_about.h"

#include "base/format.h"
#include "base/log.h"
#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_controls.h"
#include "host/plugins/host_assets.h"
#include "host/plugins/host_state.h"
#include "host/shell/touch_input.h"
#include "platform/process.h"
#include "platform/window.h"

#include <cstring>
#include <string>
#include <vector>

const void* Menu_AboutTextAsset(uint32_t* inflatedSize, uint32_t* storedSize);

namespace
{
struct SAboutWordMatcher
{
  const char* word;
  int32_t showType;
  size_t matched;
};

// Typed while the dialog is open, each starts one of the About shows.
SAboutWordMatcher s_matchers[] = {
  {"zorvane", 1, 0},
  {"harrowquil", 2, 0},
};

// The dialog's text lives here while it is open.
std::u16string s_aboutText;
} // namespace

const char* About_WebPage()
{
  return ZORV_WEB_PAGE;
}

void About_ResetMatchers()
{
  for (SAboutWordMatcher& m : s_matchers)
    m.matched = 0;
}

int32_t About_MatchTyped(const char16_t* units, size_t count)
{
  int32_t started = 0;
  for (SAboutWordMatcher& m : s_matchers)
    for (size_t i = 0; i < count; ++i)
    {
      char16_t c = units[i];
      if (c >= 128)
        c = 0;
      else if (c >= u'A' && c <= u'Z')
        c = char16_t(c - u'A' + u'a');
      // A character that breaks a match is not tried again as a first character.
      if (c != 0 && c == char16_t(m.word[m.matched]))
      {
        if (m.word[++m.matched] == 0)
        {
          m.matched = 0;
          started = m.showType;
        }
      }
      else
        m.matched = 0;
    }
  return started;
}

bool About_DialogExecute(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if (pressed & (kUIInput_Accept | kUIInput_Back | kUIInput_Escape))
  {
    About_ResetMatchers();
    FrontEnd_CloseDialog(frontEnd);
    if ((pressed & kUIInput_Back) && Plat_OpenUrl(About_WebPage()) && g_Host.mainWindow != nullptr)
      Plat_MinimizeWindow(g_Host.mainWindow);
    return true;
  }
  // While a show runs the typed words are not matched, so a show ends before the next starts.
  if (frontEnd.m_aboutShowType != 0)
    return false;
  std::u16string& typed = Host_GetTouchInput().TextQueue();
  if (const int32_t show = About_MatchTyped(typed.data(), typed.size()); show != 0)
    About_PlaySecretSound(frontEnd, show);
  return false;
}

void Trigger_About(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  std::vector<uint8_t> format;
  std::u16string format16;
  if (Host_UnpackScrambledAsset(format, Menu_AboutTextAsset) == 0 ||
      !Utf_Utf8ToUtf16(reinterpret_cast<const char*>(format.data()), format16))
  {
    Log_Printf(2, "The About text does not unpack.\n");
    return;
  }
  std::u16string version;
  if (!Utf_Utf8ToUtf16(std::string(g_Host.versionText, strnlen(g_Host.versionText, sizeof g_Host.versionText)),
                       version))
    version.clear();
  std::vector<char16_t> text(kFrontEndTextUnits, 0);
  Fmt_FormatW(text.data(), text.size(), format16.c_str(), version.c_str());
  s_aboutText = text.data();
  About_ResetMatchers();
  FrontEnd_OpenDialog(frontEnd, Dialog_CopyText, About_DialogExecute, uint64_t(uintptr_t(s_aboutText.c_str())),
                      kDialogMode_AcceptWeb);
}
