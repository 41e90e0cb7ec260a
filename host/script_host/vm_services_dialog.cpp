// The script dialog 336 and its answer executor, opening and closing a script menu 332/333, and
// the window services 212 and 231-234.
//
// A dialog keeps the VM generation it was opened in: after a reset its answer functions no longer
// name script functions, so a stale answer closes the dialog and calls nothing.
//
// Desktop windows are out of the scripts' reach: there is no access to other programs' windows
// here, so finding, walking, titling and posting to windows write their zeros and stop. The main
// window's handle is an opaque token, never the address of the host's window object.
#include "host/script_host/script_host.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_script.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/plugins/host_state.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace
{

constexpr size_t kDialogTextUnitsMax = 4095;
constexpr uint32_t kAnswerBits = 0x10 | 0x20 | 0x40;
constexpr uint32_t kSecondAnswerBits = 0x20 | 0x40;

struct SScriptDialog
{
  CZorvaneVM* vm = nullptr;
  uint64_t generation = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  int32_t user = 0;
  bool twoAnswers = false;
  std::u16string text;
};
// Main thread: 336 and the executor both run there.
SScriptDialog s_dialog;

void DialogText(char16_t* out, CZorvaneFrontEnd&, uint64_t)
{
  const size_t n = std::min(s_dialog.text.size(), kFrontEndTextUnits - 1);
  std::memcpy(out, s_dialog.text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

struct SDialogRequest
{
  int32_t kind;
  uint32_t text;
  uint32_t first;
  uint32_t second;
  int32_t user;
};

int32_t ShowDialog(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  SDialogRequest request;
  if (!g_FrontEnd || p == nullptr || !VMHost_OnMainThread(vm) ||
      !VMView_Read(s, VMView_AddressOf(s, p), &request, sizeof(request)))
    return 0;
  CZorvaneFrontEnd& fe = *g_FrontEnd;
  if (!(fe.m_flags & kUIFlag_MenuShown) || (fe.m_flags & kUIFlag_DialogOpen))
    return 0;
  const auto utf8 = VMView_String(s, request.text, UINT32_MAX);
  std::u16string text = utf8 ? Utf_ToUtf16(*utf8) : std::u16string();
  if (text.size() > kDialogTextUnitsMax)
    text.resize(kDialogTextUnitsMax);
  if (!text.empty() && text[0] == u'!')
  {
    const std::u16string key = text.substr(1);
    const char16_t* found = fe.m_textSystem ? TextSys_GetString(fe.m_textSystem, key.c_str(), true) : nullptr;
    text = found ? std::u16string(found).substr(0, kDialogTextUnitsMax) : key;
  }
  s_dialog = {vm, vm->generation.load(), request.first, request.second, request.user, request.kind == 0, std::move(text)};
  FrontEnd_OpenDialog(fe, DialogText, VMHost_DialogAnswerCallback, 0,
                      s_dialog.twoAnswers ? kDialogMode_AcceptCancel : kDialogMode_Accept);
  return 1;
}

// 332: shows a menu of the script's own items in place of the built-in one. The rows are read
// through the front end's VM record, so only the VM that record names may open one: its close
// callback is called there too. The callback keeps the VM generation, so a reset drops it.
constexpr int32_t kScriptMenuItemsMax = 255;
constexpr uint64_t kScriptMenuItemBytes = 60;

struct SScriptMenuRequest
{
  uint32_t items;
  int32_t count;
  uint32_t closeFunction;
  uint32_t user;
};

int32_t OpenScriptMenu(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  SScriptMenuRequest request;
  if (!g_FrontEnd || p == nullptr || !VMHost_OnMainThread(vm) ||
      !VMView_Read(s, VMView_AddressOf(s, p), &request, sizeof(request)))
    return 0;
  CZorvaneFrontEnd& fe = *g_FrontEnd;
  const SFrontEndMenuOps& ops = FrontEnd_GetMenuOps();
  if (request.count < 1 || request.count > kScriptMenuItemsMax || !fe.m_menu || FrontEnd_GetScriptVM().vm != vm ||
      !ops.isScriptMenu || !ops.setUserScriptItems || !ops.enterScriptMenu || ops.isScriptMenu(fe.m_menu) ||
      !VMView_ArraySpan(s, request.items, uint64_t(request.count) * kScriptMenuItemBytes))
    return 0;
  if (ops.setUserScriptItems(fe.m_menu, fe, request.items, request.count) <= 0)
    return 0;
  fe.m_shownBeforeScriptMenu = FrontEnd_IsMenuShown(fe) ? 1 : 0;
  if (!fe.m_shownBeforeScriptMenu)
    FrontEnd_OpenMenu(fe);
  fe.m_scriptMenuCallback = request.closeFunction;
  fe.m_scriptMenuUser = request.user;
  fe.m_scriptMenuGeneration = vm->generation.load();
  fe.m_scriptMenuReturnRow = ops.enterScriptMenu(fe.m_menu);
  return 1;
}

// 333: leaves the script menu (its close callback runs unless a reset made it stale).
int32_t CloseScriptMenu(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  if (!g_FrontEnd || !VMHost_OnMainThread(VMHost_Vm(s)))
    return 0;
  FrontEnd_CloseScriptMenu(*g_FrontEnd);
  return 1;
}

// 212: the host's main window as an opaque token, with success 1; 0 and 0 without one.
constexpr uint64_t kMainWindowToken = 1;

int32_t GetMainWindow(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const bool have = g_Host.mainWindow != nullptr;
  if (p != nullptr)
    VMView_PutU64(s, VMView_AddressOf(s, p), have ? kMainWindowToken : 0);
  if (a != 0)
    VMView_Put<int32_t>(s, uint32_t(a), have ? 1 : 0);
  return 0;
}

// 231, 232 and 234 clear their output and stop; 233 clears its result.
int32_t ClearCellP(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p != nullptr)
    VMView_PutU64(s, VMView_AddressOf(s, p), 0);
  return 0;
}
int32_t ClearResultA(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  VMView_PutU64(s, uint32_t(a), 0);
  return 0;
}
int32_t ClearTextP(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p != nullptr)
    VMView_Put<uint8_t>(s, VMView_AddressOf(s, p), 0);
  return 0;
}

} // namespace

bool VMHost_DialogAnswerCallback(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if (!(pressed & kAnswerBits))
    return false;
  FrontEnd_CloseDialog(frontEnd);
  const uint32_t function = s_dialog.twoAnswers && (pressed & kSecondAnswerBits) ? s_dialog.second : s_dialog.first;
  CZorvaneVM* vm = s_dialog.vm;
  if (function == 0 || vm == nullptr || vm != Script_GetVm() || vm->generation.load() != s_dialog.generation)
    return true;
  const int32_t args[1] = {s_dialog.user};
  VM_CallFunction(vm, function, args, sizeof(args), nullptr);
  return true;
}

void VMHost_FillDialogServices(VMHostServiceFn* table)
{
  table[212] = GetMainWindow;
  table[231] = ClearCellP;
  table[232] = ClearCellP;
  table[233] = ClearResultA;
  table[234] = ClearTextP;
  table[332] = OpenScriptMenu;
  table[333] = CloseScriptMenu;
  table[336] = ShowDialog;
}
