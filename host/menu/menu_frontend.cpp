// The menu as the front end sees it: its entry points in the front end's seam record.
#include "host/menu/menu.h"

#include "host/frontend/frontend.h"
#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/menu/menu_dyn_dir.h"

namespace
{
// Adapts the menu to the front end, which holds it as an untyped pointer and calls it through a
// table of functions. Menu_InstallFrontEndOps fills that table and registers it. Create makes the
// object behind the pointer and Destroy deletes it; the calls between cast the pointer back here
// and either forward to the Menu_ functions or touch the menu's fields directly. The script menu
// calls work as a group: items are set, the menu is entered, and it is left for a given row.
CZorvaneMenu& Of(void* menu)
{
  return *static_cast<CZorvaneMenu*>(menu);
}

void* Create(CZorvaneFrontEnd&, CZorvaneTextSystem* textSystem)
{
  return new CZorvaneMenu(textSystem);
}

void Destroy(void* menu)
{
  delete static_cast<CZorvaneMenu*>(menu);
}

bool HandleInput(void* menu, CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed)
{
  Menu_ApplyTap(Of(menu), frontEnd, held);
  return Menu_HandleInput(Of(menu), &frontEnd, held, pressed);
}

void UpdateDraw(void* menu, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
                CZorvaneFrontEnd& frontEnd, uint32_t flags, float originX, float originY, float uiScale,
                double menuTime, double delta, float v)
{
  Menu_UpdateDraw(Of(menu), video, textSystem, frontEnd, flags, originX, originY, uiScale, menuTime, delta, v);
}

void SelectInitialRow(void* menu)
{
  Menu_SelectInitialRow(Of(menu));
}

void ResetNodeTimes(void* menu)
{
  Menu_ResetNodeTimes(Of(menu));
}

void RefreshVisibleRows(void* menu, double menuTime)
{
  Menu_RefreshVisibleNodes(Of(menu), menuTime);
}

int32_t TappedRow(void* menu, float, float)
{
  return Of(menu).tapNode;
}

void SetScrollVelocity(void* menu, float velocity)
{
  Of(menu).scrollVelocity = velocity;
}

float ScrollOffset(void*)
{
  return 0.0f;
}

bool IsAtRoot(void* menu)
{
  const CZorvaneMenu& m = Of(menu);
  // A negative current node, meaning no selection, also counts as the root.
  return m.currentNode < 0 || m.currentNode == m.rootNode;
}

bool IsScriptMenu(void* menu)
{
  return Of(menu).inUserScriptMenu != 0;
}

void LeaveScriptMenu(void* menu, int32_t row)
{
  CZorvaneMenu& m = Of(menu);
  m.inUserScriptMenu = 0;
  // A row out of range, such as the -1 of a failed EnterScriptMenu, still clears the flag but
  // leaves the selection alone.
  if (row >= 0 && size_t(row) < m.nodes.size())
    Menu_Select(m, row);
}

int32_t SetUserScriptItems(void* menu, CZorvaneFrontEnd& frontEnd, uint32_t items, int32_t count)
{
  CZorvaneMenu& m = Of(menu);
  CZorvaneMenuDynDirHandler* dir = Menu_UserScriptDirectory(m);
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  if (dir == nullptr || vm.memory == nullptr)
    return 0;
  // The run lock is held until the return, because the items are read from VM memory through the
  // base pointer obtained under it.
  CFrontEndVMLock lock(vm, &SFrontEndScriptVM::runLock);
  uint32_t size = 0;
  uint8_t* base = vm.memory(vm.vm, &size);
  return base ? dir->SetUserScriptItems(&frontEnd, m.nodes[size_t(m.userScriptNode)], {base, size}, items, count) : 0;
}

int32_t EnterScriptMenu(void* menu)
{
  CZorvaneMenu& m = Of(menu);
  CZorvaneMenuDynDirHandler* dir = Menu_UserScriptDirectory(m);
  // Without a directory or rows there is nothing to select, so the menu state stays untouched and
  // -1 is returned.
  if (dir == nullptr || dir->RowCount() == 0)
    return -1;
  int32_t back = m.currentNode;
  if (back >= 0 && size_t(back) < m.nodes.size())
  {
    // Rows inside a dynamic directory are replaced by the directory itself as the place to return
    // to. With node 12 current and its parent 5 such a directory, the result is 5; otherwise it is
    // 12.
    const int32_t parent = m.nodes[size_t(back)].parent;
    if (parent >= 0 && m.nodes[size_t(parent)].itemType == kMenuItem_DynamicDirectory)
      back = parent;
  }
  m.inUserScriptMenu = 1;
  // The row to go back to was worked out above, since this selection changes the current node.
  Menu_Select(m, dir->m_firstReserved);
  return back;
}

void SetOrigin(void*, float, float) {}

void ResetLabelScroll(void* menu)
{
  CZorvaneMenu& m = Of(menu);
  // -1 marks no row, and the zero time makes the next label scroll start from its beginning.
  m.marqueeNode = m.marqueeRow = m.marqueeRowId = -1;
  m.marqueeTime = 0;
}
} // namespace

void Menu_InstallFrontEndOps()
{
  SFrontEndMenuOps ops;
  ops.create = Create;
  ops.destroy = Destroy;
  ops.handleInput = HandleInput;
  ops.updateDraw = UpdateDraw;
  ops.selectInitialRow = SelectInitialRow;
  ops.resetNodeTimes = ResetNodeTimes;
  ops.refreshVisibleRows = RefreshVisibleRows;
  ops.tappedRow = TappedRow;
  ops.setScrollVelocity = SetScrollVelocity;
  ops.scrollOffset = ScrollOffset;
  ops.isAtRoot = IsAtRoot;
  ops.isScriptMenu = IsScriptMenu;
  ops.leaveScriptMenu = LeaveScriptMenu;
  ops.setUserScriptItems = SetUserScriptItems;
  ops.enterScriptMenu = EnterScriptMenu;
  ops.setOrigin = SetOrigin;
  ops.resetLabelScroll = ResetLabelScroll;
  FrontEnd_SetMenuOps(&ops);
}
