// OpenGL contexts on platform windows: compatibility profile, entry points found by name.
// Main thread, like the windows they belong to, unless a context is made current elsewhere.
#pragma once

#include "platform/export.h"

#include <string>

struct SPlatWindow;
/// An OpenGL context; opaque.
struct SPlatGLContext;

/// Creates a compatibility-profile context (RGBA8, 24-bit depth, 8-bit stencil, double
/// buffered) for a window made with PlatWindow_OpenGL, and makes it current on this thread.
/// Null with a reason in `error` (may be null) on failure.
ZORV_PLAT_API SPlatGLContext* Plat_CreateGLContext(SPlatWindow* window, std::string* error);

/// Deletes a context (released first when current). Null is ignored.
ZORV_PLAT_API void Plat_DeleteGLContext(SPlatGLContext* context);

/// Makes `context` current on this thread for drawing into `window`; a null context releases
/// the current one. False on failure.
ZORV_PLAT_API bool Plat_MakeGLCurrent(SPlatWindow* window, SPlatGLContext* context);

/// Presents the back buffer of `window`.
ZORV_PLAT_API void Plat_SwapGLBuffers(SPlatWindow* window);

/// Sets the swap interval of the current context (0 off, 1 vertical sync, -1 adaptive).
/// False when the driver refuses it.
ZORV_PLAT_API bool Plat_SetGLSwapInterval(int interval);

/// The address of the OpenGL function `name` (core and extension entry points alike), or null.
/// Needs a current context to be meaningful.
ZORV_PLAT_API void* Plat_GetGLProcAddress(const char* name);
