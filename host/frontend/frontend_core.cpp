// The front-end object: construction and destruction, opening the menu and finishing its close.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_private.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"

#include <cstring>
#include <mutex>

// Builds and tears down the front-end object and drives the menu's opening and closing, calling
// out through two tables of function pointers whose entries may be null. The constructor creates
// the menu from the installed operations, so these have to be set before it runs. Closing takes
// two steps: FrontEnd_BeginCloseMenu raises a flag and restarts the closing clock, and
// FrontEnd_FinishClose later drops the flags, resumes the machine and saves the settings. Notices
// from lower libraries come in beside this, on the poster's thread.
std::unique_ptr<CZorvaneFrontEnd> g_FrontEnd;

namespace
{
SFrontEndHostHooks s_hostHooks;
SFrontEndMenuOps s_menuOps;

// Lower libraries post from any thread while the main thread may be replacing the front end: the
// target changes and is used only under this lock.
CRankedMutex s_sinkLock{ELockRank::FrontEndNoticeSink};
CZorvaneFrontEnd* s_sinkTarget = nullptr;

// The lock is held through the whole FrontEnd_Notify call, so the target cannot be destroyed while
// a notice is being added to it. With no target the text goes to the log.
void PostFromBelow(const char16_t* text)
{
  std::lock_guard lock(s_sinkLock);
  if (s_sinkTarget)
    FrontEnd_Notify(*s_sinkTarget, u"%ls", text);
  else
    Log_PrintfW(0, u"%ls\n", text);
}

// A null `from` sets the target unconditionally; otherwise it changes only if `from` still holds
// it. If front end B is built before A is destroyed, A's destructor finds B as the target and
// leaves it in place.
void SetSinkTarget(CZorvaneFrontEnd* from, CZorvaneFrontEnd* to)
{
  std::lock_guard lock(s_sinkLock);
  if (from == nullptr || s_sinkTarget == from)
    s_sinkTarget = to;
}

// The edition's name in a dark red, then the version text, each followed by the default colour.
constexpr char16_t kVersionNoticeFormat[] = u"%ls%ls***(color=default)* version %ls%ls ***(color=default)*";
constexpr char16_t kVersionColour[] = u"***(color=[0.75,0.0,0.05])*";
constexpr char16_t kEditionName[] = u"Harrowquill";

std::u16string ProgramVersionText()
{
  // The bounded length keeps the read inside the array even when the text fills it with no
  // terminating zero.
  const size_t length = strnlen(g_Host.versionText, sizeof(g_Host.versionText));
  return Utf_ToUtf16(std::string(g_Host.versionText, length));
}

void SetMenuOrigin(CZorvaneFrontEnd& frontEnd)
{
  // A portrait screen moves the rows left unless the user placed them.
  const bool optionGiven = g_CmdLine.menuPlacementGiven;
  // Unplaced in portrait this gives 200 - 180 = 20; otherwise it is 200 plus menuNodeX.
  const float x = 200.0f + ((frontEnd.m_portrait && !optionGiven) ? -180.0f : g_CmdLine.menuNodeX);
  float y = 150.0f;
  if (optionGiven)
    y += g_CmdLine.menuNodeY;
  else
    y += g_Settings.Input.TouchUI == 1 ? 60.0f : g_CmdLine.menuNodeY;
  if (s_menuOps.setOrigin && frontEnd.m_menu)
    s_menuOps.setOrigin(frontEnd.m_menu, x, y);
}
} // namespace

void FrontEnd_SetHostHooks(const SFrontEndHostHooks& hooks)
{
  s_hostHooks = hooks;
}

const SFrontEndHostHooks& FrontEnd_GetHostHooks()
{
  return s_hostHooks;
}

void FrontEnd_SetMenuOps(const SFrontEndMenuOps* ops)
{
  // Null installs an empty table, so the checks before each call skip it. The destructor uses the
  // table installed at that time, not the one that created the menu.
  s_menuOps = ops ? *ops : SFrontEndMenuOps{};
}

const SFrontEndMenuOps& FrontEnd_GetMenuOps()
{
  return s_menuOps;
}

const SZorvanePluginRecord* FrontEnd_OpenVideo()
{
  return s_hostHooks.getVideo ? s_hostHooks.getVideo() : nullptr;
}

CZorvaneFrontEnd::CZorvaneFrontEnd(CZorvaneTextSystem* textSystem)
    : m_menuBgDisabled(g_CmdLine.noMenuBackground), m_textSystem(textSystem),
      m_textBuffer(new char16_t[kFrontEndTextUnits]())
{
  FrontEnd_CreateTextures(*this);
  if (s_menuOps.create)
    m_menu = s_menuOps.create(*this, textSystem);
  // Comes after the textures and the menu, because from here another thread's notice can reach
  // this object.
  SetSinkTarget(nullptr, this);
  Host_SetNoticeSink(PostFromBelow);
}

CZorvaneFrontEnd::~CZorvaneFrontEnd()
{
  // Must come first: it waits for a notice in progress, and later ones no longer reach the members
  // released below.
  SetSinkTarget(this, nullptr);
  About_StopSecretSound(*this);
  FrontEnd_ReleaseTextures(*this);
  if (m_menu && s_menuOps.destroy)
    s_menuOps.destroy(m_menu);
  m_menu = nullptr;
}

void FrontEnd_OpenMenu(CZorvaneFrontEnd& frontEnd)
{
  frontEnd.m_flags |= kUIFlag_MenuShown | kUIFlag_MenuJustOpened;
  frontEnd.m_menuTime = frontEnd.m_closeTime = 0.0;
  frontEnd.m_overlayTapId = 0;
  frontEnd.m_uiClock.store(FrontEnd_Now());
  frontEnd.m_frameDelta = 0.0;
  if (frontEnd.m_menu && s_menuOps.resetNodeTimes)
    s_menuOps.resetNodeTimes(frontEnd.m_menu);
  SetMenuOrigin(frontEnd);
  if (s_hostHooks.resetTouchInput)
    s_hostHooks.resetTouchInput();
  std::memset(frontEnd.m_repeat, 0, sizeof(frontEnd.m_repeat));
  if (frontEnd.m_menu && s_menuOps.selectInitialRow)
    s_menuOps.selectInitialRow(frontEnd.m_menu);
  // The flag lives in the object, so the version notice appears on the first opening only.
  if (!(frontEnd.m_flags & kUIFlag_VersionShown))
  {
    frontEnd.m_flags |= kUIFlag_VersionShown;
    const std::u16string version = ProgramVersionText();
    FrontEnd_Notify(frontEnd, kVersionNoticeFormat, kVersionColour, kEditionName, kVersionColour, version.c_str());
  }
}

void FrontEnd_BeginCloseMenu(CZorvaneFrontEnd& frontEnd)
{
  // Without the second test, a repeated call during the fade would set its clock back to zero.
  if (!(frontEnd.m_flags & kUIFlag_MenuShown) || (frontEnd.m_flags & kUIFlag_MenuClosing))
    return;
  frontEnd.m_flags |= kUIFlag_MenuClosing;
  frontEnd.m_closeTime = 0.0;
}

void FrontEnd_CloseMenuAtOnce(CZorvaneFrontEnd& frontEnd)
{
  if (!(frontEnd.m_flags & kUIFlag_MenuShown))
    return;
  // Does nothing if a close is already running; then only the clock jumps to its end.
  // FrontEnd_FinishClose is still needed to drop the flags.
  FrontEnd_BeginCloseMenu(frontEnd);
  // The closing clock at its end.
  frontEnd.m_closeTime = kMenuFadeMs;
}

bool FrontEnd_IsMenuShown(const CZorvaneFrontEnd& frontEnd)
{
  return (frontEnd.m_flags & kUIFlag_MenuShown) != 0;
}

void FrontEnd_FinishClose(CZorvaneFrontEnd& frontEnd)
{
  frontEnd.m_flags &= ~(kUIFlag_MenuShown | kUIFlag_MenuClosing);
  // A key that closed the menu must not also reach the game as it comes back.
  if ((frontEnd.m_inputHeld & (kUIInput_Accept | kUIInput_Back)) && s_hostHooks.setHoldOff)
    s_hostHooks.setHoldOff();
  if (s_hostHooks.notifyMachineResume)
    s_hostHooks.notifyMachineResume();
  if (CZorvaneConfig* config = Config_GetCurrent())
    Config_Save(*config);
  frontEnd.m_dialogTime = 0.0;
  frontEnd.m_flags &= ~(kUIFlag_DialogOpen | kUIFlag_DialogClosing);
  if (frontEnd.m_menu && s_menuOps.resetLabelScroll)
    s_menuOps.resetLabelScroll(frontEnd.m_menu);
  FrontEnd_ClearDescriptionItem(frontEnd);
  if (g_Settings.Input.TouchUI == 1)
    FrontEnd_ResetTouchMenuButtons(frontEnd);
}
