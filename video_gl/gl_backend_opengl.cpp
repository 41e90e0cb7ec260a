// The renderer over the system OpenGL: contexts, entry points and presentation from the
// platform layer.
#include "platform/gl.h"
#include "platform/window.h"
#include "plugin_api/plugin_record.h"
#include "video_gl/gl_backend.h"
#include "video_gl/gl_backend_glsl.h"
#include "video_gl/gl_host.h"

#include <string>

const SGfxBackend kGfxBackend = {
    kRendererKindOpenGL,
    "Stock OpenGL video component.",
    "Failed to create an OpenGL context. This indicates a driver problem.\n",
    true,
    true,
    false,
    true,
    false,
    false,
    false,
    false,
    true,
};

namespace
{
constexpr char kDefaultVertexSource[] = ZORV_GLSL_DEFAULT_VERTEX_SOURCE;
constexpr char kDefaultPixelSource[] = ZORV_GLSL_DEFAULT_PIXEL_SOURCE;

constexpr char kHdrPixelSource[] = ZORV_GLSL_HDR_PIXEL_SOURCE;

template<size_t N> SGfxShaderSource Source(const char (&text)[N])
{
  return {text, static_cast<int32_t>(N - 1)};
}

SPlatWindow* AsWindow(void* window)
{
  return static_cast<SPlatWindow*>(window);
}
SPlatGLContext* AsContext(void* context)
{
  return static_cast<SPlatGLContext*>(context);
}

void* CreateContext(void* window, bool, bool, bool* floatWindow)
{
  // The platform's contexts are always double-buffered (gpuSync draws into the front buffer) and
  // 8 bits per channel: no float window, so no HDR output in this build.
  *floatWindow = false;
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
    CreateContext, MakeCurrent, DeleteContext, Plat_GetGLProcAddress, SwapBuffers, SetSwapInterval, GetClientSize, nullptr,
};

const SGfxContextOps* s_ops = &kPlatformOps;
} // namespace

SGfxShaderSource GfxBackend_GetBuiltinShader(EGfxBuiltinShader which)
{
  switch (which)
  {
  case EGfxBuiltinShader::DefaultPixel: return Source(kDefaultPixelSource);
  case EGfxBuiltinShader::HdrPixel: return Source(kHdrPixelSource);
  case EGfxBuiltinShader::DefaultVertex:
  case EGfxBuiltinShader::HdrVertex: return Source(kDefaultVertexSource);
  default: break;
  }
  return GfxBackend_GetUIShader(which);
}

// Attributes are separate arrays here, each with its own pointer and size.
bool GfxBackend_GetAttribComponents(uint32_t, uint32_t*)
{
  return false;
}

void GfxBackend_SetVertexCount(uint32_t, uint32_t) {}

// Multisampled storage carries its sample count, and the renderer blits to resolve.
bool GfxBackend_ResolveFramebuffer(uint32_t, uint32_t)
{
  return false;
}

void GfxBackend_SetFramebufferSamples(uint32_t, uint32_t) {}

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
