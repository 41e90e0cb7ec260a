// Top-level windows. A window handle that crosses the plug-in boundary points to SPlatWindow.
// Every function here runs on the main thread (the one that pumps messages).
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <string>

/// A window; opaque outside the platform library.
struct SPlatWindow;

/// The window procedure: receives the host's message codes (platform/message.h) with their
/// Windows meanings and returns the message's result (0 when handled). Messages a procedure does
/// not handle go to Plat_DefWindowProc. Called on the main thread from the message pump or from
/// Plat_SendMessage.
using PlatWindowProc = int64_t (*)(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam, void* user);

enum EPlatWindowFlags : uint32_t
{
  PlatWindow_OpenGL = 1u << 0,     ///< can hold an OpenGL context (Plat_CreateGLContext)
  PlatWindow_Resizable = 1u << 1,  ///< the user may resize it
  PlatWindow_Shown = 1u << 2,      ///< shown at once (otherwise hidden until Plat_ShowWindow)
  PlatWindow_Borderless = 1u << 3, ///< no frame or title bar
};

struct SPlatWindowDesc
{
  const char* utf8Title = "";
  int width = 640;  ///< client area, pixels
  int height = 480; ///< client area, pixels
  uint32_t flags = 0;
  PlatWindowProc proc = nullptr; ///< null: every message goes to Plat_DefWindowProc
  void* user = nullptr;          ///< passed back to `proc`
};

/// Creates a window (and starts the video system on first use). Null with a reason in `error`
/// (may be null) when there is no video system or the window cannot be made.
ZORV_PLAT_API SPlatWindow* Plat_CreateWindow(const SPlatWindowDesc& desc, std::string* error);

/// Sends the window PlatMsg_Destroy, then destroys it; timers and posted messages for it are
/// dropped. Null is ignored; so is a window already destroyed by an earlier call.
ZORV_PLAT_API void Plat_DestroyWindow(SPlatWindow* window);

/// True while `window` is a live window made by Plat_CreateWindow.
ZORV_PLAT_API bool Plat_IsWindow(const SPlatWindow* window);

/// Replaces the window procedure and its user pointer.
ZORV_PLAT_API void Plat_SetWindowProc(SPlatWindow* window, PlatWindowProc proc, void* user);

ZORV_PLAT_API void Plat_ShowWindow(SPlatWindow* window, bool show);
ZORV_PLAT_API bool Plat_IsWindowShown(SPlatWindow* window);
/// Client area in pixels.
ZORV_PLAT_API void Plat_SetWindowSize(SPlatWindow* window, int width, int height);
ZORV_PLAT_API void Plat_GetWindowSize(SPlatWindow* window, int* width, int* height);
/// Top-left corner of the window on the desktop.
ZORV_PLAT_API void Plat_SetWindowPosition(SPlatWindow* window, int x, int y);
ZORV_PLAT_API void Plat_GetWindowPosition(SPlatWindow* window, int* x, int* y);
ZORV_PLAT_API void Plat_SetWindowTitle(SPlatWindow* window, const char* utf8Title);
/// Minimises the window (to the task bar or dock).
ZORV_PLAT_API void Plat_MinimizeWindow(SPlatWindow* window);

/// Stops the video system after the last window is gone (windows still open are destroyed).
ZORV_PLAT_API void Plat_ShutdownVideo();
