// Which rows are enabled and selectable, how one step's input moves the selection, and which
// nodes take part in this frame's layout.
#include "host/menu/menu.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_handlers.h"
#include "host/menu/menu_services.h"
#include "host/plugins/host_state.h"

namespace
{
// Decides which menu rows are enabled and selectable, moves the selection and gathers the nodes to
// lay out. The functions share CZorvaneMenu: currentNode is the selection, and each parent's
// rememberedChild is the row to return to. Menu_IsItemSelectable builds on Menu_IsItemEnabled and
// drives both the sibling search and Menu_Reselect, which ends each Menu_HandleInput.
// Menu_RefreshVisibleNodes sets the onPath marks that Menu_ApplyTap later uses to judge a tap.
bool Has(uint32_t mask, uint32_t bit)
{
  return (mask & bit) != 0;
}

// The device type of the node's slot decides; outside 0..15 the condition holds.
bool DeviceTypeHolds(const SMenuNode& node, uint32_t mask)
{
  const int32_t slot = node.inheritedContextIndex;
  if (slot < 0 || slot >= kConfigDeviceCount)
    return true;
  const int32_t type = g_Settings.Input.Devices[slot].DeviceType;
  // The caller comes here only with at least one type bit set. With both set, only the rotary test
  // counts.
  if (Has(mask, kMenuFlag_InputTypeRotary))
    return type == 1;
  return type == 5;
}

// Both bits of a pair set: the first one decides.
bool PairHolds(uint32_t mask, uint32_t onBit, uint32_t offBit, bool on)
{
  if (Has(mask, onBit))
    return on;
  if (Has(mask, offBit))
    return !on;
  return true;
}

// A quick-menu row holds when there is no quick menu or the selection is inside it. With the
// selection outside, it holds only while the row is still visible and the selection is deeper than
// the quick menu's own level. Asking can change the node: once visibility is zeroed, later calls
// fail at the visibility test until something raises it again.
bool QuickMenuHolds(CZorvaneMenu& menu, const SMenuNode& node)
{
  if (menu.quickMenuDir < 0 || menu.parsedNodeCount < 0)
    return true;
  if (Menu_InQuickMenuRange(menu, menu.currentNode))
    return true;
  if (node.visibility <= 0.0f)
    return false;
  if (menu.currentNode >= 0 &&
      menu.nodes[size_t(menu.currentNode)].depth <= menu.nodes[size_t(menu.quickMenuDir)].depth)
  {
    // Fading out is over once the selection is back at the quick menu's own level.
    const_cast<SMenuNode&>(node).visibility = 0.0f;
    return false;
  }
  return true;
}

// True when both indices are inside the quick menu or both outside, which keeps sibling moves from
// crossing its border. A selection of -1 counts as outside.
bool SameSide(const CZorvaneMenu& menu, int32_t a, int32_t b)
{
  return Menu_InQuickMenuRange(menu, a) == Menu_InQuickMenuRange(menu, b);
}

void RememberInParent(CZorvaneMenu& menu, int32_t index)
{
  const int32_t parent = menu.nodes[size_t(index)].parent;
  if (parent >= 0)
    menu.nodes[size_t(parent)].rememberedChild = index;
}

// Returns -1 for a node without a parent or missing from its parent's position map. `parentOut` is
// written only on success, so test the result before using it.
int32_t PositionInParent(const CZorvaneMenu& menu, const SMenuNode& node, const SMenuNode** parentOut)
{
  if (node.parent < 0)
    return -1;
  const SMenuNode& parent = menu.nodes[size_t(node.parent)];
  auto it = parent.childPositions.find(node.index);
  if (it == parent.childPositions.end())
    return -1;
  *parentOut = &parent;
  return it->second;
}

// The first selectable sibling `step` by `step` away; with `wrap` the search goes round the
// ends, else it stops at them.
int32_t FindSibling(CZorvaneMenu& menu, const SMenuNode& node, int32_t step, bool wrap)
{
  const SMenuNode* parent = nullptr;
  const int32_t p = PositionInParent(menu, node, &parent);
  if (p < 0)
    return -1;
  const int32_t count = int32_t(parent->children.size());
  // k runs up to count, so a wrapped search by one step ends on the starting node itself: a lone
  // selectable row finds itself rather than -1.
  for (int32_t k = 1; k <= count; ++k)
  {
    int32_t position = p + k * step;
    // The C++ remainder keeps the sign, hence the added count: with 4 rows, going up from row 0
    // gives -1 % 4 = -1, then (-1 + 4) % 4 = 3.
    if (wrap)
      position = (position % count + count) % count;
    else if (position < 0 || position >= count)
      return -1;
    const int32_t child = int32_t(parent->children[size_t(position)]);
    if (Menu_IsItemSelectable(menu, menu.nodes[size_t(child)]))
      return child;
  }
  return -1;
}

// Turns scroll velocity into selection moves, at most one row per call. Positive velocity looks at
// the previous sibling, negative at the next, without wrapping. The caller must ensure that
// currentNode is valid.
void TouchScroll(CZorvaneMenu& menu, CZorvaneFrontEnd* frontEnd)
{
  if (menu.scrollVelocity == 0.0f)
    return;
  SMenuNode& current = menu.nodes[size_t(menu.currentNode)];
  const float velocity = menu.scrollVelocity;
  const int32_t s = Menu_FindSibling(menu, current, velocity > 0 ? -1 : 1);
  const bool touchUI = g_Settings.Input.TouchUI == 1;
  if (s >= 0 && touchUI)
  {
    // The selection moves once the scrolled position passes the sibling, and the remainder becomes
    // the new velocity. At positionY 100 with velocity 30, c is 70: a previous sibling at 80 is
    // selected and velocity 10 is left, while one at 60 changes nothing.
    const float c = current.positionY - velocity;
    const float sy = menu.nodes[size_t(s)].positionY;
    if ((velocity > 0 && sy >= c) || (velocity < 0 && sy <= c))
    {
      const float distance = std::abs(sy - c);
      menu.scrollVelocity = velocity > 0 ? distance : -distance;
      menu.currentNode = s;
      RememberInParent(menu, s);
    }
  }
  else if (s < 0 && touchUI)
  {
    // No selectable row is left in that direction, so both the menu's velocity and the front end's
    // touch scroll are stopped.
    menu.scrollVelocity = 0;
    if (frontEnd != nullptr)
      frontEnd->m_touchScroll = 0;
  }
}
} // namespace

// The quick menu's nodes occupy a half-open index range that includes quickMenuDir itself: with
// quickMenuDir 40 and parsedNodeCount 52, indices 40..51 are inside.
bool Menu_InQuickMenuRange(const CZorvaneMenu& menu, int32_t index)
{
  return menu.quickMenuDir >= 0 && index >= menu.quickMenuDir && index < menu.parsedNodeCount;
}

// All conditions named by the node's flags must hold; the first that fails disables the row. May
// write to the node through QuickMenuHolds.
bool Menu_IsItemEnabled(CZorvaneMenu& menu, const SMenuNode& node)
{
  const uint32_t m = node.enabledFlags;
  // NotMobile holds here in every case, just as IsMobile fails below, so a row with no other flag
  // needs no further test.
  if ((m & ~uint32_t(kMenuFlag_NotMobile)) == 0)
    return true;
  if (Has(m, kMenuFlag_IsMobile))
    return false;
  const SMenuServices& services = Menu_GetServices();
  if (Has(m, kMenuFlag_GameLoaded) && !services.isGameLoaded())
    return false;
  if (Has(m, kMenuFlag_RecentFilesExist) && g_Settings.RecentFiles.empty())
    return false;
  // Context index 0 needs a DeviceCount of at least 1. The 64-bit sum keeps the + 1 from
  // overflowing.
  if (Has(m, kMenuFlag_JoyEnabled) && int64_t(node.contextIndex) + 1 > int64_t(g_Settings.Input.DeviceCount))
    return false;
  // Has with two bits is true when either is set; PairHolds then decides which one applies.
  if (Has(m, kMenuFlag_Recording | kMenuFlag_NotRecording) &&
      !PairHolds(m, kMenuFlag_Recording, kMenuFlag_NotRecording, services.isRecording()))
    return false;
  if (Has(m, kMenuFlag_ScreenFXOpts) && !services.screenEffectHasOptions())
    return false;
  if (Has(m, kMenuFlag_DevMode) && !g_CmdLine.devMode)
    return false;
  if (Has(m, kMenuFlag_ScriptSettings) && !services.scriptHasSettings())
    return false;
  if (Has(m, kMenuFlag_InputTypeRotary | kMenuFlag_InputTypeTracker) && !DeviceTypeHolds(node, m))
    return false;
  if (Has(m, kMenuFlag_ValidNetDevice) && g_Settings.Network.NetDevice == 0)
    return false;
  if (Has(m, kMenuFlag_NoNetContext | kMenuFlag_NetContext) &&
      !PairHolds(m, kMenuFlag_NetContext, kMenuFlag_NoNetContext, services.netIsActive()))
    return false;
  if (Has(m, kMenuFlag_NetIsServer) && !services.netIsHosting())
    return false;
  if (Has(m, kMenuFlag_NetStateSync) && g_Settings.Network.NetDevice != 2)
    return false;
  const bool touchUI = g_Settings.Input.TouchUI == 1;
  if (Has(m, kMenuFlag_TouchBasedUI) && !touchUI)
    return false;
  if (Has(m, kMenuFlag_InQuickMenu) && !QuickMenuHolds(menu, node))
    return false;
  if (Has(m, kMenuFlag_OnlyInTouch | kMenuFlag_NotInTouch) &&
      !PairHolds(m, kMenuFlag_OnlyInTouch, kMenuFlag_NotInTouch, touchUI))
    return false;
  if (Has(m, kMenuFlag_CanUndo) && g_Settings.System.StateUndoCount < 1)
    return false;
  const bool steam = g_Host.steamMode;
  if (Has(m, kMenuFlag_SteamEnabled | kMenuFlag_SteamDisabled) &&
      !PairHolds(m, kMenuFlag_SteamEnabled, kMenuFlag_SteamDisabled, steam))
    return false;
  if (Has(m, kMenuFlag_InUserScriptMenu) && menu.inUserScriptMenu == 0)
    return false;
  // The mobile half cannot hold here, so Steam mode alone decides.
  if (Has(m, kMenuFlag_IsMobileOrSteam) && !steam)
    return false;
  if (Has(m, kMenuFlag_TouchOverlay | kMenuFlag_PerPlatform))
    return false;
  return true;
}

// The answer depends on where the selection is now, so changing currentNode can change it for the
// same node.
bool Menu_IsItemSelectable(CZorvaneMenu& menu, const SMenuNode& node)
{
  return node.itemType != kMenuItem_Spacer && Menu_IsItemEnabled(menu, node) &&
         SameSide(menu, node.index, menu.currentNode);
}

int32_t Menu_GetInitialChild(CZorvaneMenu& menu, int32_t index)
{
  if (index < 0 || size_t(index) >= menu.nodes.size())
    return -1;
  const SMenuNode& node = menu.nodes[size_t(index)];
  // Tests enabled rather than selectable: the selection may still be outside the quick menu that
  // is being entered, and the same-side test would then reject its rows.
  if (node.rememberedChild >= 0 && Menu_IsItemEnabled(menu, menu.nodes[size_t(node.rememberedChild)]))
    return node.rememberedChild;
  // defaultChild is a position in the children list, while rememberedChild is a node index.
  if (node.defaultChild >= 0 && size_t(node.defaultChild) < node.children.size())
  {
    const int32_t child = int32_t(node.children[size_t(node.defaultChild)]);
    if (Menu_IsItemEnabled(menu, menu.nodes[size_t(child)]))
      return child;
  }
  return -1;
}

int32_t Menu_FindSiblingWrapped(CZorvaneMenu& menu, const SMenuNode& node, int32_t step)
{
  return FindSibling(menu, node, step, true);
}

int32_t Menu_FindSibling(CZorvaneMenu& menu, const SMenuNode& node, int32_t step)
{
  return FindSibling(menu, node, step, false);
}

// Stops any scrolling, so that old velocity does not carry on from the new row. An index of -1
// clears the selection.
void Menu_Select(CZorvaneMenu& menu, int32_t index)
{
  menu.currentNode = index;
  menu.scrollVelocity = 0;
  if (index >= 0)
    RememberInParent(menu, index);
}

// The row's handler gets the input first; what it leaves is tried as Back, Accept, Up/Down and
// finally touch scrolling, and only the first match acts. A spacer swallows the input. Returns
// false only for Back or Escape on a row with no level to return to: one without a parent, or
// directly below the root or the quick menu.
bool Menu_HandleInput(CZorvaneMenu& menu, CZorvaneFrontEnd* frontEnd, uint32_t held, uint32_t fired)
{
  bool result = true;
  if (menu.currentNode >= 0 && menu.currentNode != menu.rootNode)
  {
    SMenuNode& current = menu.nodes[size_t(menu.currentNode)];
    bool handled = current.itemType == kMenuItem_Spacer;
    if (!handled && current.itemType >= kMenuItem_Trigger && current.handler)
      handled = current.handler->HandleInput(frontEnd, current, held, fired);
    if (!handled)
    {
      // The handler may have moved the selection (a trigger); follow it.
      SMenuNode& node = menu.nodes[size_t(menu.currentNode)];
      if (fired & (kUIInput_Back | kUIInput_Escape))
      {
        if (node.parent < 0 || node.parent == menu.rootNode || node.parent == menu.quickMenuDir)
          result = false;
        else
        {
          menu.currentNode = node.parent;
          menu.scrollVelocity = 0;
        }
      }
      else if (fired & kUIInput_Accept)
      {
        if (!node.children.empty())
        {
          int32_t next = Menu_GetInitialChild(menu, node.index);
          // With no enabled remembered or default child, the first child is taken unchecked;
          // Menu_Reselect below moves on if it cannot be selected.
          if (next < 0)
            next = int32_t(node.children[0]);
          node.rememberedChild = next;
          menu.currentNode = next;
          menu.scrollVelocity = 0;
        }
      }
      else if ((fired & (kUIInput_Up | kUIInput_Down)) && node.parent >= 0)
      {
        const int32_t s = Menu_FindSiblingWrapped(menu, node, (fired & kUIInput_Up) ? -1 : 1);
        if (s >= 0)
          Menu_Select(menu, s);
      }
      else
      {
        TouchScroll(menu, frontEnd);
      }
    }
  }
  // Runs even when the handler took the input, since a changed setting can disable the current
  // row.
  Menu_Reselect(menu);
  return result;
}

void Menu_Reselect(CZorvaneMenu& menu)
{
  if (menu.currentNode < 0)
    return;
  SMenuNode& node = menu.nodes[size_t(menu.currentNode)];
  if (Menu_IsItemSelectable(menu, node))
    return;
  const SMenuNode* parent = nullptr;
  const int32_t p = PositionInParent(menu, node, &parent);
  // Without a parent there are no siblings and no level above, so the selection is dropped.
  if (node.parent < 0)
  {
    menu.currentNode = -1;
    menu.scrollVelocity = 0;
    return;
  }
  if (p >= 0)
  {
    const int32_t count = int32_t(parent->children.size());
    // Prefers going back: if row 2 of 5 became disabled and row 1 is selectable, the search runs
    // 1, 0, 4, 3. With nothing selectable before it, it runs 3, 4, 0, 1.
    int32_t direction = 1;
    for (int32_t q = 0; q < p; ++q)
    {
      if (Menu_IsItemSelectable(menu, menu.nodes[parent->children[size_t(q)]]))
      {
        direction = -1;
        break;
      }
    }
    for (int32_t k = 1; k <= count; ++k)
    {
      const int32_t position = ((p + k * direction) % count + count) % count;
      const int32_t child = int32_t(parent->children[size_t(position)]);
      if (Menu_IsItemSelectable(menu, menu.nodes[size_t(child)]))
      {
        Menu_Select(menu, child);
        return;
      }
    }
  }
  // No sibling qualifies, so the selection goes up one level. The parent is not tested here; the
  // next call does that.
  const int32_t parentIndex = node.parent;
  menu.currentNode = parentIndex;
  const int32_t grandparent = menu.nodes[size_t(parentIndex)].parent;
  if (grandparent >= 0)
    menu.nodes[size_t(grandparent)].rememberedChild = parentIndex;
  menu.scrollVelocity = 0;
}

void Menu_ApplyTap(CZorvaneMenu& menu, CZorvaneFrontEnd& frontEnd, uint32_t& held)
{
  const int32_t tap = menu.tapNode;
  const int32_t value = menu.tapValue;
  // Cleared before any return, so a tap is used once even when it is rejected.
  menu.tapNode = -1;
  menu.tapValue = -1;
  if (tap < 0 || size_t(tap) >= menu.nodes.size())
    return;
  SMenuNode& node = menu.nodes[size_t(tap)];
  const bool parentOnPath = node.parent >= 0 && menu.nodes[size_t(node.parent)].onPath;
  if (!node.onPath && !parentOnPath)
    return;
  // Must be read before Menu_Select. A tap on another row only selects it and a tap on the current
  // row accepts, unless AcceptOnTap makes the first tap do both or the handler takes it.
  const bool wasCurrent = menu.currentNode == tap;
  Menu_Select(menu, tap);
  bool taken = false;
  if (node.handler)
    taken = node.handler->HandleTap(held, frontEnd, node, value);
  if (!taken && (wasCurrent || g_Settings.Input.AcceptOnTap == 1))
    held |= kUIInput_Accept;
}

void Menu_CollectVisibleChildren(CZorvaneMenu& menu, int32_t index, double t)
{
  // Copy the list: a child's recursion never changes it, but the node reference must not be
  // held across calls that could touch the array.
  const size_t count = menu.nodes[size_t(index)].children.size();
  for (size_t i = 0; i < count; ++i)
  {
    SMenuNode& child = menu.nodes[menu.nodes[size_t(index)].children[i]];
    // A node at 0.4 or below hides its whole subtree. The time mark keeps a node from being listed
    // twice, so `t` must differ between frames.
    if (child.visibility <= 0.4f || child.lastVisitedTime == t)
      continue;
    child.lastVisitedTime = t;
    child.onPath = 0;
    menu.visibleNodes.push_back(&child);
    Menu_CollectVisibleChildren(menu, child.index, t);
  }
}

// Walks from the selection's parent up to the top, adding the enabled children of each ancestor
// and what is visible below them. The stored pointers go into menu.nodes and are valid only until
// that array reallocates.
void Menu_RefreshVisibleNodes(CZorvaneMenu& menu, double t)
{
  menu.visibleNodes.clear();
  if (menu.currentNode >= 0 && menu.currentNode != menu.rootNode)
  {
    for (int32_t a = menu.nodes[size_t(menu.currentNode)].parent; a >= 0; a = menu.nodes[size_t(a)].parent)
    {
      const size_t count = menu.nodes[size_t(a)].children.size();
      for (size_t i = 0; i < count; ++i)
      {
        SMenuNode& child = menu.nodes[menu.nodes[size_t(a)].children[i]];
        if (child.lastVisitedTime == t || !Menu_IsItemEnabled(menu, child))
          continue;
        child.lastVisitedTime = t;
        child.onPath = 0;
        menu.visibleNodes.push_back(&child);
        Menu_CollectVisibleChildren(menu, child.index, t);
      }
    }
  }
  // Must follow the collection above, which clears onPath on the nodes it adds. Deeper nodes than
  // kMenuMaxDepth allows are marked but get no slot.
  menu.pathByDepth.fill(nullptr);
  for (int32_t n = menu.currentNode; n >= 0; n = menu.nodes[size_t(n)].parent)
  {
    SMenuNode& node = menu.nodes[size_t(n)];
    node.onPath = 1;
    if (node.depth < kMenuMaxDepth)
      menu.pathByDepth[node.depth] = &node;
  }
}

void Menu_SelectInitialRow(CZorvaneMenu& menu)
{
  if (menu.currentNode >= 0 || menu.rootNode < 0)
    return;
  int32_t first = Menu_GetInitialChild(menu, menu.rootNode);
  if (first < 0)
    return;
  // Set before looking for the second-level row, because Menu_IsItemSelectable compares each row's
  // side with currentNode. If no such row is found, the selection stays here.
  menu.currentNode = first;
  int32_t second = Menu_GetInitialChild(menu, first);
  if (second < 0)
  {
    for (uint32_t child : menu.nodes[size_t(first)].children)
    {
      if (Menu_IsItemSelectable(menu, menu.nodes[child]))
      {
        second = int32_t(child);
        break;
      }
    }
  }
  if (second >= 0)
    Menu_Select(menu, second);
}

void Menu_ResetNodeTimes(CZorvaneMenu& menu)
{
  for (SMenuNode& node : menu.nodes)
  {
    // -1 matches no frame time of zero or more, so each node counts as unvisited. A visibility of
    // 0.4 just fails the test in Menu_CollectVisibleChildren until it rises.
    node.lastVisitedTime = -1.0;
    node.lastDrawnTime = -1.0;
    node.visibility = 0.4f;
  }
}
