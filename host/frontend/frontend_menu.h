// The seam between the front end and the menu. The menu library sits above the front end, so it
// hands its entry points over as a record of plain function pointers at start-up; with none
// installed the front end runs with an empty menu (nothing drawn, no row selected, input ignored).
#pragma once

#include <cstdint>

class CZorvaneFrontEnd;
class CZorvaneTextSystem;
struct SZorvanePluginRecord;

/// One menu as the front end sees it: an opaque object owned through `create`/`destroy`.
struct SFrontEndMenuOps
{
  /// Builds the menu for this front end; null when it could not be built.
  void* (*create)(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem) = nullptr;
  void (*destroy)(void* menu) = nullptr;
  /// Handles this step's held and pressed UI bits for the selected row; false when the menu did
  /// not use them (backing out of the root). Main thread, machine lock.
  bool (*handleInput)(void* menu, CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed) = nullptr;
  /// Lays out and draws the menu for this frame with visibility `v` (0..1).
  void (*updateDraw)(void* menu, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
                     CZorvaneFrontEnd& frontEnd, uint32_t flags, float originX, float originY, float uiScale,
                     double menuTime, double delta, float v) = nullptr;
  /// Selects the row the menu starts on when nothing is selected (the initial-child walk).
  void (*selectInitialRow)(void* menu) = nullptr;
  /// Marks every node as not seen (-1.0) with visibility 0.4, before an opening.
  void (*resetNodeTimes)(void* menu) = nullptr;
  /// Rebuilds the visible rows and the open path for `menuTime`.
  void (*refreshVisibleRows)(void* menu, double menuTime) = nullptr;
  /// The row under a touch tap, or -1.
  int32_t (*tappedRow)(void* menu, float x, float y) = nullptr;
  /// Sets the scroll velocity (touch UI).
  void (*setScrollVelocity)(void* menu, float velocity) = nullptr;
  /// The touch scroll offset added to the smoothed scroll.
  float (*scrollOffset)(void* menu) = nullptr;
  /// True when the selected row is the root (backing out of it closes the menu).
  bool (*isAtRoot)(void* menu) = nullptr;
  /// True while a script menu is shown in place of the built-in one.
  bool (*isScriptMenu)(void* menu) = nullptr;
  /// Leaves the script menu: clears the menu's script-menu flag and selects `row` (a node index;
  /// -1 leaves the selection as it is).
  void (*leaveScriptMenu)(void* menu, int32_t row) = nullptr;
  /// Fills the script menu's directory (the UserScriptNode) with `count` items of a script's
  /// item array at VM address `items` (read through the front end's VM record); the number of
  /// rows made, 0 when none (no such directory, no VM memory, nothing readable).
  int32_t (*setUserScriptItems)(void* menu, CZorvaneFrontEnd& frontEnd, uint32_t items, int32_t count) = nullptr;
  /// Shows the filled script menu: sets the menu's script-menu flag and selects its first row.
  /// Returns the row to come back to when it is left (the selected row, or that row's parent
  /// when the parent is a dynamic directory), -1 when nothing was selected.
  int32_t (*enterScriptMenu)(void* menu) = nullptr;
  /// The row origin for the next layout.
  void (*setOrigin)(void* menu, float x, float y) = nullptr;
  /// Resets the overlong-label scroll and its clock when the menu has closed.
  void (*resetLabelScroll)(void* menu) = nullptr;
};

/// Installs the menu's entry points for front ends made from now on (a copy is kept); null
/// removes them. Main thread, before the front end is made.
void FrontEnd_SetMenuOps(const SFrontEndMenuOps* ops);
/// The installed menu entry points (all null when none were installed).
const SFrontEndMenuOps& FrontEnd_GetMenuOps();
