// The renderer over the GL-on-D3D12 layer: contexts from the layer on the platform window,
// entry points from the layer's tables (and the few calls the layer has no entry for), the
// built-in programs as the layer's shader containers, and presentation through its swap chain.
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/dx12gl_entries.h"
#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "gl_on_d3d12/objects/dx12gl_multisample.h"
#include "gl_on_d3d12/objects/dx12gl_draw.h"
#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"
#include "platform/window.h"
#include "plugin_api/plugin_record.h"
#include "video_gl/gl_backend.h"
#include "video_gl/gl_backend_d3d12_shaders.h"
#include "video_gl/gl_host.h"

#include <algorithm>

const SGfxBackend kGfxBackend = {
    kRendererKindD3D12,
    "Stock D3D12 video component.",
    "Failed to create a graphics device context. This indicates a driver problem.\n",
    false,
    false,
    true,
    false,
    true,
    true,
    true,
    true,
    false,
};

namespace
{
// The extensions the layer carries out. The layer has no glGetString of its own, so the renderer
// is handed this list; the double blank after the packed depth-stencil name is part of it.
constexpr char kExtensionList[] =
    "GL_EXT_texture_rectangle GL_ARB_color_buffer_float GL_ARB_texture_non_power_of_two GL_EXT_framebuffer_object "
    "GL_ARB_framebuffer_sRGB GL_EXT_packed_depth_stencil  GL_ARB_texture_float GL_EXT_framebuffer_multisample "
    "GL_EXT_framebuffer_blit GL_ARB_texture_cube_map GL_ARB_seamless_cube_map GL_EXT_texture_mirror_clamp "
    "GL_EXT_texture_lod_bias GL_ARB_texture_compression GL_EXT_texture_compression_s3tc "
    "GL_EXT_texture_filter_anisotropic GL_ARB_shader_objects GL_ARB_shading_language_100 GL_ARB_vertex_shader "
    "GL_ARB_fragment_shader GL_ARB_vertex_buffer_object GL_ARB_texture_query_lod GL_ARB_half_float_pixel "
    "GL_ARB_uniform_buffer_object GL_ARB_compute_shader GL_ARB_shader_storage_buffer_object "
    "GL_ARB_shader_image_load_store";

constexpr uint32_t kGlExtensions = 0x1F03;
constexpr uint32_t kGlNever = 0x0200;
constexpr uint32_t kGlAlways = 0x0207;
constexpr uint32_t kGlFramebuffer = 0x8D40;

// The layer's containers the built-in programs are made of.
constexpr uint32_t kBasicPixelContainer = 3;
constexpr uint32_t kBasicVertexContainer = 4;

const uint8_t* GetString(uint32_t name)
{
  return name == kGlExtensions ? reinterpret_cast<const uint8_t*>(kExtensionList) : nullptr;
}

// GL's comparisons run NEVER .. ALWAYS in Direct3D's order, one apart.
void DepthFunc(uint32_t func)
{
  if (!Dx12Gl_BeginFrame() || func < kGlNever || func > kGlAlways)
    return;
  gDx12GlCurrent->pipelineKey.depthFunc = func - kGlNever + D3D12_COMPARISON_FUNC_NEVER;
  gDx12GlCurrent->dirty |= kDx12GlDirty_Depth;
}

// Rows are always tightly packed here (the renderer copies rows where it would set a length).
void PixelStorei(uint32_t, int) {}

uint32_t GetError()
{
  return 0;
}

template<typename F> void* Fn(F* f)
{
  return reinterpret_cast<void*>(f);
}

void* GetProc(const char* name)
{
  if (!name)
    return nullptr;
  if (void* f = Dx12Gl_GetCoreProcAddress(name))
    return f;
  if (void* f = Dx12Gl_GetProcAddress(name))
    return f;
  const std::string_view n = name;
  if (n == "glGetString")
    return Fn(&GetString);
  if (n == "glDepthFunc")
    return Fn(&DepthFunc);
  if (n == "glPixelStorei")
    return Fn(&PixelStorei);
  if (n == "glGetError")
    return Fn(&GetError);
  return nullptr;
}

SPlatWindow* AsWindow(void* window)
{
  return static_cast<SPlatWindow*>(window);
}
CGlD3D12Context* AsContext(void* context)
{
  return static_cast<CGlD3D12Context*>(context);
}

void GetClientSize(void* window, int32_t* width, int32_t* height)
{
  int w = 0, h = 0;
  Plat_GetWindowSize(AsWindow(window), &w, &h);
  *width = w;
  *height = h;
}

void* CreateContext(void* window, bool doubleBuffered, bool hdrOutput, bool* floatWindow)
{
  Dx12Gl_SetHostApi(GfxHost_GetApi());
  gDx12GlFloatBackBuffer = hdrOutput ? 1 : 0;
  gDx12GlSingleBuffered = doubleBuffered ? 0 : 1;
  CGlD3D12Context* const ctx = Dx12Gl_CreateContext(AsWindow(window));
  *floatWindow = ctx && hdrOutput;
  if (!ctx)
    return nullptr;
  gDx12GlCurrent = ctx;
  int32_t width = 0, height = 0;
  GetClientSize(window, &width, &height);
  ctx->pendingWidth = static_cast<uint32_t>(std::max(width, 1));
  ctx->pendingHeight = static_cast<uint32_t>(std::max(height, 1));
  return ctx;
}

bool MakeCurrent(void*, void* context)
{
  gDx12GlCurrent = AsContext(context);
  return true;
}

void DeleteContext(void*, void* context)
{
  if (gDx12GlContextCount == 0 || !context)
    return;
  Dx12Gl_ReleaseContext(AsContext(context));
}

void SwapBuffers(void*, void* context)
{
  CGlD3D12Context* const previous = gDx12GlCurrent;
  gDx12GlCurrent = AsContext(context);
  Dx12Gl_glBindFramebufferEXT(kGlFramebuffer, 0);
  // A failed present (a lost device) is already logged by the layer; the next frame tries again.
  Dx12Gl_Present(AsContext(context));
  gDx12GlCurrent = previous;
}

bool SetSwapInterval(void*, int32_t interval)
{
  return Dx12Gl_wglSwapIntervalEXT(interval) != 0;
}

void SetOutputSize(void* context, int32_t width, int32_t height)
{
  CGlD3D12Context* const ctx = AsContext(context);
  ctx->pendingWidth = static_cast<uint32_t>(std::max(width, 1));
  ctx->pendingHeight = static_cast<uint32_t>(std::max(height, 1));
}

const SGfxContextOps kLayerOps = {
    CreateContext, MakeCurrent, DeleteContext, GetProc, SwapBuffers, SetSwapInterval, GetClientSize, SetOutputSize,
};

const SGfxContextOps* s_ops = &kLayerOps;

SGfxShaderSource Container(uint32_t number)
{
  uint32_t size = 0;
  const uint8_t* data = Dx12Gl_EmbeddedContainer(number, &size);
  return {reinterpret_cast<const char*>(data), static_cast<int32_t>(size)};
}

SGfxShaderSource OwnContainer(uint32_t number)
{
  uint32_t size = 0;
  const uint8_t* data = GfxD3D12_EmbeddedShader(number, &size);
  return {reinterpret_cast<const char*>(data), static_cast<int32_t>(size)};
}
} // namespace

SGfxShaderSource GfxBackend_GetBuiltinShader(EGfxBuiltinShader which)
{
  switch (which)
  {
  // The HDR program places and passes on what the default one does; the line program's vertex
  // stage too (its texture coordinate's zw are not read).
  case EGfxBuiltinShader::DefaultVertex:
  case EGfxBuiltinShader::HdrVertex:
  case EGfxBuiltinShader::LineVertex: return Container(kBasicVertexContainer);
  case EGfxBuiltinShader::DefaultPixel: return Container(kBasicPixelContainer);
  case EGfxBuiltinShader::HdrPixel: return OwnContainer(kGfxD3D12HdrPixel);
  default: break;
  }
  return GfxBackend_GetUIShader(which);
}

SGfxShaderSource GfxBackend_GetUIShader(EGfxBuiltinShader which)
{
  struct SRow
  {
    EGfxBuiltinShader which;
    uint32_t number;
  };
  static constexpr SRow kRows[] = {
      {EGfxBuiltinShader::FontPixel, kGfxD3D12FontPixel},       {EGfxBuiltinShader::LinePixel, kGfxD3D12LinePixel},
      {EGfxBuiltinShader::MirrorVertex, kGfxD3D12MirrorVertex}, {EGfxBuiltinShader::MirrorPixel, kGfxD3D12MirrorPixel},
      {EGfxBuiltinShader::RadialVertex, kGfxD3D12RadialVertex}, {EGfxBuiltinShader::RadialPixel, kGfxD3D12RadialPixel},
      {EGfxBuiltinShader::EffectVertex, kGfxD3D12EffectVertex}, {EGfxBuiltinShader::EffectPixel, kGfxD3D12EffectPixel},
      {EGfxBuiltinShader::CirclePixel, kGfxD3D12CirclePixel},
  };
  for (const SRow& row : kRows)
  {
    if (row.which == which)
      return OwnContainer(row.number);
  }
  if (which == EGfxBuiltinShader::LineVertex)
    return Container(kBasicVertexContainer);
  return GfxBackend_GetCryShader(which);
}

SGfxShaderSource GfxBackend_GetCryShader(EGfxBuiltinShader which)
{
  switch (which)
  {
  case EGfxBuiltinShader::CryVertex: return OwnContainer(kGfxD3D12CryVertex);
  case EGfxBuiltinShader::CryLookupPixel: return OwnContainer(kGfxD3D12CryLookupPixel);
  case EGfxBuiltinShader::CryWrapAddPixel: return OwnContainer(kGfxD3D12CryWrapAddPixel);
  case EGfxBuiltinShader::CrySaturateAddPixel: return OwnContainer(kGfxD3D12CrySaturateAddPixel);
  default: break;
  }
  return {nullptr, 0};
}

bool GfxBackend_GetAttribComponents(uint32_t element, uint32_t* components)
{
  return Dx12Gl_GetProgramAttribComponents(components, element);
}

void GfxBackend_SetVertexCount(uint32_t attrib, uint32_t count)
{
  Dx12Gl_SetVertexAttribCount(attrib, count);
}

// The layer ignores glBlitFramebufferEXT; its resolve entry does the work.
bool GfxBackend_ResolveFramebuffer(uint32_t destination, uint32_t source)
{
  Dx12Gl_ResolveFramebuffer(destination, source);
  return true;
}

void GfxBackend_SetFramebufferSamples(uint32_t framebuffer, uint32_t samples)
{
  Dx12Gl_SetFramebufferSamples(framebuffer, samples);
}

const SGfxContextOps& GfxBackend_GetContextOps()
{
  return *s_ops;
}

void GfxBackend_SetContextOps(const SGfxContextOps* ops)
{
  s_ops = ops ? ops : &kLayerOps;
}

const SGfxContextOps& GfxBackend_GetDefaultContextOps()
{
  return kLayerOps;
}
