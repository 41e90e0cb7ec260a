// Touch regions, row taps and touch drags of the menu.
//
// A row counts as pressed only by a touch that has not moved past "TapRadius" and that reaches its
// rectangle: a drag that scrolls the menu must not end in a tap on whichever row is nearest.
#include "host/menu/menu_touch.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_handlers.h"
#include "host/menu/menu_services.h"
#include "host/shell/touch_input.h"

#include <algorithm>
#include <cmath>

namespace
{
// How far outside the screen, in UI units, a row may lie and still be followed by
// Menu_TrackTouches.
constexpr float kCullMargin = 64.0f;

// May be null when the front end has no menu, so the caller tests it.
CZorvaneMenu* MenuOf(CZorvaneFrontEnd& frontEnd)
{
  return static_cast<CZorvaneMenu*>(frontEnd.m_menu);
}

// Id 0 means no touch, so a node whose touchPointId was cleared can never match the released list.
bool Released(const CZorvaneFrontEnd& frontEnd, uint64_t id)
{
  const std::vector<uint64_t>& list = frontEnd.m_touchReleased[1];
  return id != 0 && std::find(list.begin(), list.end(), id) != list.end();
}

// Accepts rows on the selected path and rows whose parent is on it, which takes in the siblings of
// a path row. The parent test keeps a root's negative index out of `nodes`.
bool OnOrBesidePath(const CZorvaneMenu& menu, const SMenuNode& node)
{
  return node.onPath || (node.parent >= 0 && menu.nodes[size_t(node.parent)].onPath);
}
} // namespace

void Menu_OnTouchRegionTapped(CZorvaneFrontEnd& frontEnd, const STouchRegion& region)
{
  CZorvaneMenu* menu = MenuOf(frontEnd);
  const auto* node = static_cast<const SMenuNode*>(region.node);
  if (!menu || !node)
    return;
  // The tap is only noted here; nothing is activated from inside the touch tracking loop.
  menu->tapNode = node->index;
  menu->tapValue = region.value;
  if (node->index >= 0 && size_t(node->index) < menu->nodes.size() && node->itemType != kMenuItem_Directory)
    frontEnd.m_description.startTime = frontEnd.m_uiClock.load();
}

int32_t Menu_AddRowTouchRegion(CZorvaneFrontEnd& frontEnd, CZorvaneMenu* menu, SMenuNode& node,
                               const SMenuDrawItem& item, uint32_t flags, int32_t value)
{
  uint32_t answered = 0;
  // The handler's answer wins even when it is 0, and then the row gets no region and the result is
  // -1.
  if (node.handler && node.handler->GetTouchFlags(answered))
    flags = answered;
  if (flags == 0)
    return -1;
  STouchRegion region;
  // The region keeps the node's address and the tap callback reads through it, so the node must
  // not move while the region is in use.
  region.node = &node;
  region.handler = Menu_OnTouchRegionTapped;
  region.position[0] = item.x;
  region.position[1] = item.y;
  region.size[0] = item.width;
  region.size[1] = item.height;
  region.flags = int32_t(flags);
  region.value = value;
  if (menu && menu->currentNode == node.index)
  {
    // A missing isGameLoaded service counts as no game loaded.
    const SMenuServices& services = Menu_GetServices();
    FrontEnd_ShowTouchButtonsForRow(frontEnd, int32_t(flags), services.isGameLoaded && services.isGameLoaded());
  }
  return FrontEnd_AddTouchRegion(frontEnd, region);
}

STouchButtonFrame Menu_TouchButtonFrame(const CZorvaneMenu& menu, const SMenuDrawContext& ctx)
{
  STouchButtonFrame frame;
  frame.uiWidth = ctx.uiWidth;
  frame.uiHeight = ctx.uiHeight;
  frame.portrait = ctx.portrait != 0;
  frame.cameraX = menu.cameraX;
  frame.cameraY = menu.cameraY;
  if (menu.currentNode >= 0)
  {
    // Only a handler that answers sets selectedRowFlags; otherwise the frame keeps its default.
    const SMenuNode& current = menu.nodes[size_t(menu.currentNode)];
    uint32_t flags = 0;
    if (current.handler && current.handler->GetTouchFlags(flags))
      frame.selectedRowFlags = int32_t(flags);
  }
  return frame;
}

bool Menu_TrackTouches(CZorvaneMenu& menu, CZorvaneFrontEnd& frontEnd, const SMenuDrawContext& ctx)
{
  // The on-screen buttons go first because they have priority over the rows. When they take the
  // touch, or a dialog is open, the frame counter stands still and no row is tapped or marked.
  const bool tookTouch = FrontEnd_LayoutTouchMenuButtons(frontEnd, ctx.textSystem, Menu_TouchButtonFrame(menu, ctx));
  if (tookTouch || (frontEnd.m_flags & kUIFlag_DialogOpen))
    return tookTouch;
  // Zero means "never" in the stamps, so the counter skips it when it wraps.
  const uint64_t previous = frontEnd.m_touchFrameCounter;
  if (++frontEnd.m_touchFrameCounter == 0)
    ++frontEnd.m_touchFrameCounter;
  const CTouchInput& touch = Host_GetTouchInput();
  SMenuNode* nearestNode = nullptr;
  const STouchRegion* nearestRegion = nullptr;
  uint64_t nearestTouch = 0;
  float nearestDistance = 0.0f;
  for (const SMenuDrawItem& item : menu.drawList)
  {
    // Both indexes are checked before use; an item without a touch region carries a negative one.
    if (item.touchRegion < 0 || size_t(item.touchRegion) >= frontEnd.m_touchRegions.size() || item.nodeIndex < 0 ||
        size_t(item.nodeIndex) >= menu.nodes.size())
      continue;
    // Screen-fixed items are already in screen coordinates; the others move with the camera.
    const float ox = item.screenFixed ? 0.0f : menu.cameraX, oy = item.screenFixed ? 0.0f : menu.cameraY;
    const float x = item.x + ox, y = item.y + oy;
    if (x + item.width < -kCullMargin || y + item.height < -kCullMargin || x > ctx.uiWidth + kCullMargin ||
        y > ctx.uiHeight + kCullMargin)
      continue;
    SMenuNode& node = menu.nodes[size_t(item.nodeIndex)];
    if (!OnOrBesidePath(menu, node))
      continue;
    // Copied: a tap handler may add regions.
    const STouchRegion region = frontEnd.m_touchRegions[size_t(item.touchRegion)];
    // A tap needs the node to have been pressed in the previous tracked frame, in the same
    // sub-region, by a touch that is now released. A node stamped 41 taps while the counter is 42,
    // since `previous` is then 41.
    if (node.touchFrameId == previous && previous != 0 && region.flags != 0 && region.value == node.touchSubIndex &&
        Released(frontEnd, node.touchPointId) && region.handler)
    {
      // Cleared before the call, so another draw item of the same node cannot run the tap again in
      // this frame.
      node.touchPointId = 0;
      region.handler(frontEnd, region);
    }
    float distance = 0.0f;
    const int32_t index = touch.FindTouchInRect(&distance, x, y, item.width, item.height);
    // The strict comparison lets the earlier item win when two are equally near.
    if (index >= 0 && (!nearestNode || distance < nearestDistance))
    {
      nearestNode = &node;
      nearestRegion = &frontEnd.m_touchRegions[size_t(item.touchRegion)];
      nearestTouch = touch.Point(uint32_t(index)).id;
      nearestDistance = distance;
    }
  }
  if (nearestNode)
  {
    // Stamped only after the loop, so the tap test above sees last frame's marks for every row.
    // One node at most is marked per frame.
    nearestNode->touchFrameId = frontEnd.m_touchFrameCounter;
    nearestNode->touchPointId = nearestTouch;
    nearestNode->touchSubIndex = nearestRegion->value;
  }
  return false;
}

bool Menu_ApplyTouchColour(const CZorvaneMenu& menu, const CZorvaneFrontEnd& frontEnd, const SMenuDrawItem& item,
                           float* colour)
{
  if (item.touchRegion < 0 || size_t(item.touchRegion) >= frontEnd.m_touchRegions.size())
    return false;
  const STouchRegion& region = frontEnd.m_touchRegions[size_t(item.touchRegion)];
  const auto* node = static_cast<const SMenuNode*>(region.node);
  if (!node)
    return false;
  bool changed = false;
  // Matching stamp and sub-region mean this part of the row is pressed now. White (1, 1, 1)
  // becomes (0.75, 0.75, 0.25).
  if (node->touchFrameId == frontEnd.m_touchFrameCounter && frontEnd.m_touchFrameCounter != 0 &&
      node->touchSubIndex == region.value)
  {
    colour[0] *= 0.75f;
    colour[1] *= 0.75f;
    colour[2] *= 0.25f;
    changed = true;
  }
  if ((region.flags & 0x40) && node->index == menu.currentNode)
  {
    colour[2] = 0.0f;
    changed = true;
  }
  return changed;
}

int32_t Menu_TrackRowTouch(CZorvaneFrontEnd& frontEnd, std::vector<SMenuTouchRowState>& rows, int32_t row, float x,
                           float y, float w, float h)
{
  // A touch the layout editor waits for picks or places a control, never a row.
  if (g_Settings.Input.TouchUI != 1 || row < 0 || frontEnd.m_editorPending != 0)
    return -1;
  for (const STouchMenuButton& button : frontEnd.m_touchMenuButtons)
    if (button.touchInside != 0)
      return -1;
  // Resizing may move the elements, so the reference to the row's state is taken afterwards.
  if (rows.size() <= size_t(row))
    rows.resize(size_t(row) + 1);
  SMenuTouchRowState& state = rows[size_t(row)];
  const uint64_t counter = frontEnd.m_touchFrameCounter;
  state.tapped = 0;
  // Must be worked out before the stamp is renewed below: a stamp of 41 with the counter at 42
  // means the touch was over the row one frame ago.
  if (state.stamp != 0 && counter == state.stamp + 1 && Released(frontEnd, state.touchId))
    state.tapped = 1;
  // A stamp equal to the counter means a touch was already found in this frame, and `touched` is
  // left as it is.
  if (state.stamp != counter)
  {
    state.touched = 0;
    const CTouchInput& touch = Host_GetTouchInput();
    const int32_t index = touch.FindTouchInRect(nullptr, x, y, w, h);
    if (index >= 0)
    {
      state.stamp = counter;
      state.touchId = touch.Point(uint32_t(index)).id;
      state.touched = 1;
    }
  }
  return row;
}

void Menu_IntegrateTouchDrag(CZorvaneMenu& menu, CZorvaneFrontEnd& frontEnd, bool buttonsTookTouch)
{
  // Without a selected row there is nothing to scroll, so leftover speed is dropped.
  if (menu.currentNode < 0)
  {
    menu.scrollVelocity = 0;
    return;
  }
  if (buttonsTookTouch)
    return;
  for (const STouchMenuButton& button : frontEnd.m_touchMenuButtons)
    if (button.touchInside != 0)
      return;
  const float dx = frontEnd.m_touchMotion[0], dy = frontEnd.m_touchMotion[1];
  // A mostly horizontal drag moves the camera three times as strongly: dx 10 with dy 4 adds 60, dx
  // 4 with dy 10 adds 8.
  menu.dragDeltaX += dx * (std::fabs(dx) > std::fabs(dy) ? 6.0f : 2.0f);
  // A drag more than twice as wide as high counts a quarter vertically, so a sideways swipe hardly
  // scrolls. With dx 10 and dy 4 the speed grows by 1 and dragDeltaY by 6.
  const float w = std::fabs(dx) > 2.0f * std::fabs(dy) ? 0.25f : 1.0f;
  menu.scrollVelocity += dy * w;
  menu.dragDeltaY += 6.0f * dy * w;
}
