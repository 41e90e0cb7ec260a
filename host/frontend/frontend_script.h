// What scripts draw through the front end.
#pragma once

#include "host/frontend/frontend.h"

/// Largest triangle count of one draw: its vertices must be addressable by 16-bit indices.
inline constexpr uint32_t kScriptTrianglesPerDraw = 65535 / 3;

/// Draws `count` untextured triangles of 9 floats each (x, y, z of three vertices in UI units) in
/// `colour` (r, g, b, a; white when null) with the video record of the current UI pass; nothing
/// without one. The caller has checked that `vertices` holds 9 x count floats. Larger counts are
/// drawn in several draws.
void FrontEnd_DrawTriangles(CZorvaneFrontEnd& frontEnd, uint32_t count, const float* vertices, const float* colour);

/// Leaves the script menu: the menu returns to the row it left, closes again when the script
/// opened it, and the script's close callback gets its user value. Nothing when no script menu is
/// open. Main thread; takes no VM lock (the VM call takes its own).
void FrontEnd_CloseScriptMenu(CZorvaneFrontEnd& frontEnd);

/// Forgets what the scripts left in the front end: the script menu's close callback and user value
/// and the touch-overlay elements a script hid. The scripts were unloaded; a menu still open closes
/// without calling back. Main thread.
void FrontEnd_ClearScriptState(CZorvaneFrontEnd& frontEnd);
