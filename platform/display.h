// Displays, their modes, full-screen switching and the mouse cursor. Main thread, like the
// windows themselves. Display 0 is the primary display.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <string>

struct SPlatWindow;

struct SPlatDisplayMode
{
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frequency = 0; ///< Hz; 0 when the system does not know it (virtual displays)
  uint32_t bitsPerPixel = 0;
};

struct SPlatDisplayInfo
{
  std::string name; ///< UTF-8, stable while the display stays connected
  int32_t x = 0;    ///< desktop rectangle
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

/// Number of displays; 0 without a video system.
ZORV_PLAT_API int Plat_GetDisplayCount();
/// The display's name and desktop rectangle. False for an index out of range.
ZORV_PLAT_API bool Plat_GetDisplayInfo(int display, SPlatDisplayInfo* out);
/// Number of full-screen modes the display offers.
ZORV_PLAT_API int Plat_GetDisplayModeCount(int display);
/// One of the display's modes. False for an index out of range.
ZORV_PLAT_API bool Plat_GetDisplayMode(int display, int index, SPlatDisplayMode* out);
/// The display's mode now in force. False for an index out of range.
ZORV_PLAT_API bool Plat_GetCurrentDisplayMode(int display, SPlatDisplayMode* out);

enum class EPlatFullscreen
{
  Off,       ///< a window
  Desktop,   ///< covers its display at the desktop resolution; no mode change
  Exclusive, ///< owns its display in the mode given
};

/// Switches the window between a window, desktop full screen and exclusive full screen. For
/// Exclusive, `mode` (not null) is set on the window's display first; the desktop mode comes back
/// when the window leaves exclusive full screen or is destroyed. False, with the reason in `error`
/// (may be null), when the system refuses.
ZORV_PLAT_API bool Plat_SetWindowFullscreen(SPlatWindow* window, EPlatFullscreen kind, const SPlatDisplayMode* mode,
                                            std::string* error);
ZORV_PLAT_API EPlatFullscreen Plat_GetWindowFullscreen(SPlatWindow* window);
/// Frame and title bar on or off.
ZORV_PLAT_API void Plat_SetWindowBordered(SPlatWindow* window, bool bordered);
ZORV_PLAT_API bool Plat_IsWindowBordered(SPlatWindow* window);
/// Keeps the window above others.
ZORV_PLAT_API void Plat_SetWindowAlwaysOnTop(SPlatWindow* window, bool onTop);
/// The display that holds most of the window, -1 when unknown.
ZORV_PLAT_API int Plat_GetWindowDisplay(SPlatWindow* window);
/// Index of the display that contains the desktop point, -1 when none does.
ZORV_PLAT_API int Plat_FindDisplayAt(int x, int y);

/// Shows or hides the mouse cursor over the program's windows.
ZORV_PLAT_API void Plat_ShowCursor(bool show);
/// Confines the mouse to the window (grab) or frees it.
ZORV_PLAT_API void Plat_SetMouseGrab(SPlatWindow* window, bool grab);
/// Moves the mouse to client position (x, y).
ZORV_PLAT_API void Plat_WarpMouse(SPlatWindow* window, int x, int y);
/// The mouse position relative to the window's client area. False when the mouse is not over
/// the window (or it has no mouse focus), leaving x and y as they were.
ZORV_PLAT_API bool Plat_GetMousePosition(SPlatWindow* window, int* x, int* y);
