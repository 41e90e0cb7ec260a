// Leaving a script's menu, and the VM entry points the close callback goes through.
#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_script.h"
#include "host/frontend/frontend_script_vm.h"

namespace
{
SFrontEndScriptVM s_scriptVM;
} // namespace

void FrontEnd_SetScriptVM(const SFrontEndScriptVM* vm)
{
  s_scriptVM = vm ? *vm : SFrontEndScriptVM{};
}

const SFrontEndScriptVM& FrontEnd_GetScriptVM()
{
  return s_scriptVM;
}

void FrontEnd_CloseScriptMenu(CZorvaneFrontEnd& frontEnd)
{
  const SFrontEndMenuOps& ops = FrontEnd_GetMenuOps();
  if (!frontEnd.m_menu || !ops.isScriptMenu || !ops.leaveScriptMenu || !ops.isScriptMenu(frontEnd.m_menu))
    return;
  ops.leaveScriptMenu(frontEnd.m_menu, frontEnd.m_scriptMenuReturnRow);
  // A menu the script opened closes again with its animation; one the user had open stays.
  if (!frontEnd.m_shownBeforeScriptMenu)
    FrontEnd_BeginCloseMenu(frontEnd);
  // The callback and its user value stay stored: the script may open the same menu again. One
  // stored before a reset of the scripts is stale: the menu closes without it.
  const bool stale = s_scriptVM.generation && s_scriptVM.generation(s_scriptVM.vm) != frontEnd.m_scriptMenuGeneration;
  if (frontEnd.m_scriptMenuCallback != 0 && s_scriptVM.call && !stale)
  {
    const uint32_t args[1] = {frontEnd.m_scriptMenuUser};
    s_scriptVM.call(s_scriptVM.vm, frontEnd.m_scriptMenuCallback, args, sizeof(args));
  }
}

void FrontEnd_ClearScriptState(CZorvaneFrontEnd& frontEnd)
{
  frontEnd.m_scriptMenuCallback = 0;
  frontEnd.m_scriptMenuUser = 0;
  frontEnd.m_scriptMenuGeneration = 0;
  frontEnd.m_overlayHidden = 0;
}
