// The renderer over the system OpenGL: contexts, entry points and presentation from the
// platform layer.
#include "platform/gl.h"
#include "platform/window.h"
#include "video_gl/gl_backend.h"
#include "video_gl/gl_host.h"

#include <string>

const SGfxBackend kGfxBackend = {
    1,
    "Stock OpenGL video component.",
    "Failed to create an OpenGL context. This indicates a driver problem.\n",
    true,
    true,
};

namespace
{
SPlatWindow* AsWindow(void* window)
{
  return static_cast<SPlatWindow*>(window);
}
SPlatGLContext* AsContext(void* context)
{
  return static_cast<SPlatGLContext*>(context);
}

void* CreateContext(void* window, bool)
{
  // The platform's contexts are always double-buffered; gpuSync draws into the front buffer.
  std::string error;
  SPlatGLContext* context = Plat_CreateGLContext(AsWindow(window), &error);
  if (!context)
    GfxHost_Log(1, "OpenGL context: %s\n", error.c_str());
  return context;
}

bool MakeCurrent(void* window, void* context)
{
  return Plat_MakeGLCurrent(AsWindow(window), AsContext(context));
}

void DeleteContext(void* window, void* context)
{
  Plat_MakeGLCurrent(AsWindow(window), nullptr);
  Plat_DeleteGLContext(AsContext(context));
}

void SwapBuffers(void* window, void*)
{
  Plat_SwapGLBuffers(AsWindow(window));
}

bool SetSwapInterval(void*, int32_t interval)
{
  return Plat_SetGLSwapInterval(interval);
}

void GetClientSize(void* window, int32_t* width, int32_t* height)
{
  int w = 0, h = 0;
  Plat_GetWindowSize(AsWindow(window), &w, &h);
  *width = w;
  *height = h;
}

const SGfxContextOps kPlatformOps = {
    CreateContext, MakeCurrent, DeleteContext, Plat_GetGLProcAddress, SwapBuffers, SetSwapInterval, GetClientSize,
};

const SGfxContextOps* s_ops = &kPlatformOps;
} // namespace

const SGfxContextOps& GfxBackend_GetContextOps()
{
  return *s_ops;
}

void GfxBackend_SetContextOps(const SGfxContextOps* ops)
{
  s_ops = ops ? ops : &kPlatformOps;
}

const SGfxContextOps& GfxBackend_GetDefaultContextOps()
{
  return kPlatformOps;
}
