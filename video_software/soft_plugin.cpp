// The plug-in's two exports, the record it fills and the slots small enough to live here. The
// record reports the hidden bit, so plug-in lists leave it out and only a configuration that
// names it chooses it. Slots this renderer has no use for are present and do nothing, so the
// host's fallbacks for missing slots never apply to it.
#include "plugin_api/plugin_api.h"
#include "video_gl/gl_host.h"
#include "video_gl/gl_ui_metrics.h"
#include "video_software/soft_raster.h"
#include "video_software/soft_renderer.h"
#include "video_software/soft_ui.h"

#include <cstring>

namespace
{
constexpr char kAuthor[] = "Zorvane developers";
constexpr char kDescription[] = "Stock software video component.";
// Passed as the label of each guarded slot below, so it identifies the component and not which
// slot was running.
constexpr char kGuardName[] = "Software video";

uint32_t Plugin_GetType()
{
  // Two bits are combined, so a caller has to test the type with a mask; comparing the whole value
  // with kPluginTypeVideo would not match.
  return kPluginTypeVideo | kPluginTypeHidden;
}
const char* Plugin_GetAuthor()
{
  // Points at a constant array with static storage: the caller must not free it, and it is valid
  // only while the plug-in stays loaded.
  return kAuthor;
}
const char* Plugin_GetDescription()
{
  return kDescription;
}

// Only stores the two handles, overwriting whatever g_soft held, null included; the instance
// handle is dropped.
void Plugin_SetWindow(ZorvWindowHandle window, ZorvDrawSurfaceHandle surface, ZorvInstanceHandle)
{
  // Presenting goes through the platform's window call, so the window is all that is needed;
  // a given drawing surface is kept as the slot contract asks.
  g_soft.window = window;
  g_soft.drawSurface = surface;
}

// The three switches have no influence on the device; the result is whatever the guard hands back
// for the lambda.
bool VideoPlugin_CreateDevice(bool, bool, bool)
{
  return GfxHost_Guard(kGuardName, [] { return SoftVideo_CreateDevice(); });
}
void VideoPlugin_DestroyDevice()
{
  GfxHost_GuardVoid(kGuardName, [] { SoftVideo_DestroyDevice(); });
}
// Only the size goes on, still signed as the host gave it; the flag and the four floats are
// dropped.
void VideoPlugin_SetViewport(int32_t width, int32_t height, bool, float, float, float, float)
{
  // The lambda holds the parameters by reference, here and in the other slots that capture, so it
  // is valid only while this call is running and must not be kept to run later.
  GfxHost_GuardVoid(kGuardName, [&] { SoftVideo_SetViewport(width, height); });
}
void VideoPlugin_UploadFrame(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t, uint32_t)
{
  GfxHost_GuardVoid(kGuardName, [&] { SoftVideo_UploadFrame(rgba, width, height); });
}

// Each output may be null and is skipped on its own, so a caller can ask for just one value. The
// size is written without looking at framePresent, so a caller that needs to know whether there is
// a frame has to read `present` and not infer it from the size.
void VideoPlugin_GetFrameInfo(int32_t* width, int32_t* height, uint8_t* present)
{
  if (width)
    *width = static_cast<int32_t>(g_soft.frameWidth);
  if (height)
    *height = static_cast<int32_t>(g_soft.frameHeight);
  if (present)
    *present = g_soft.framePresent;
}

// Of the four arguments only the UI scale factor has an effect.
void VideoPlugin_BeginFrame(double, float, float, float uiScaleFactor)
{
  SoftVideo_BeginFrame(uiScaleFactor);
}
void VideoPlugin_DrawFrame(const float rect[4], uint32_t)
{
  GfxHost_GuardVoid(kGuardName, [&] { SoftVideo_DrawFrame(rect); });
}

// Reports whole pixels as floats, so a width of 1920 comes back as 1920.0; integers convert
// exactly up to 16777216. A null output is skipped.
void VideoPlugin_GetBackbufferSize(float* w, float* h)
{
  if (w)
    *w = static_cast<float>(g_soft.width);
  if (h)
    *h = static_cast<float>(g_soft.height);
}

void VideoPlugin_BeginUIPass(const SGfxTextureHandle* const* pages, int32_t pageCount, float)
{
  SoftVideo_BeginUIPass(pages, pageCount);
}
void VideoPlugin_EndUIPass()
{
  // List and count are cleared together: a count left beside a null list would let a page index
  // pass a bounds check and then be read through the null pointer.
  g_soft.pages = nullptr;
  g_soft.pageCount = 0;
}

// The three metric slots work from the g_soft values at the moment of the call and cache nothing
// here, so a result the host has kept goes stale once the scale or the back buffer size changes.
void VideoPlugin_GetUIScale(float* x, float* y)
{
  GfxUI_GetScale(g_soft.uiScale, x, y);
}

void VideoPlugin_GetCenteringOffset(float* x, float* y, float w, float h)
{
  // The slot takes its outputs before the size, the helper after it. Swapping x with y or w with h
  // would still compile, so keep the order by name.
  GfxUI_GetCenteringOffset(g_soft.uiScale, g_soft.width, g_soft.height, w, h, x, y);
}

void VideoPlugin_GetUISize(float* w, float* h)
{
  GfxUI_GetSize(g_soft.uiScale, g_soft.width, g_soft.height, w, h);
}

void VideoPlugin_DrawSpriteList(const SDrawChar* items, uint32_t count)
{
  GfxHost_GuardVoid(kGuardName, [&] { SoftUI_DrawSpriteList(items, count); });
}
void VideoPlugin_DrawQuad(const SGfxTextureHandle* texture, const float* colour, const float* colour2, float x, float y,
                          float w, float h)
{
  GfxHost_GuardVoid(kGuardName, [&] { SoftUI_DrawQuad(texture, colour, colour2, x, y, w, h); });
}
// The second colour pointer and the last three floats are dropped: a line gets one colour and a
// width.
void VideoPlugin_DrawPolyline(const float (*points)[3], uint32_t count, const float* colour, const float*, float width,
                              float, float, float)
{
  GfxHost_GuardVoid(kGuardName, [&] { SoftUI_DrawPolyline(points, count, colour, width); });
}
// Indices are 16 bits wide, so one call can address at most 65536 vertices; a larger mesh has to
// be split by the caller.
void VideoPlugin_DrawTriangles(const SGfxTextureHandle* texture, uint32_t triangleCount, const uint16_t* indices,
                               uint32_t vertexCount, const float* positions, const float* uv, const float* colours)
{
  GfxHost_GuardVoid(kGuardName, [&]
                    { SoftUI_DrawTriangles(texture, triangleCount, indices, vertexCount, positions, uv, colours); });
}

// Only records the switch; pixels already drawn are not touched.
void VideoPlugin_EnableBlending(bool on)
{
  g_soft.blending = on;
}

// Fails for every effect and leaves the given stack as it came. Unlike the other declined slots it
// also logs a line.
bool VideoPlugin_LoadEffect(SScreenFXStack*, bool)
{
  GfxHost_Log(1, "Software renderer doesn't support effects.\n");
  return false;
}

int32_t VideoPlugin_GetRendererKind()
{
  return kRendererKindSoftware;
}

void VideoPlugin_Present()
{
  SoftVideo_Present();
}

bool VideoPlugin_CreateTexture(SGfxTextureHandle** handle, const void* data, int32_t format, uint32_t width,
                               uint32_t height, uint32_t levels, uint32_t flags)
{
  return GfxHost_Guard(kGuardName,
                       [&] { return SoftVideo_CreateTexture(handle, data, format, width, height, levels, flags); });
}

// Textures here are byte arrays in main memory with no graphics API object behind them. Zero is
// also the name OpenGL never gives to a generated texture.
uint32_t VideoPlugin_GetTextureId(const SGfxTextureHandle*)
{
  return 0;
}
void VideoPlugin_DestroyTexture(SGfxTextureHandle* handle)
{
  SoftVideo_DestroyTexture(handle);
}
// The clipping choice arrives with this call through scissorToTarget; the separate SetScissor slot
// below does nothing and cannot change it.
void VideoPlugin_SetImageInputs(const SMachineDrawBatchRange* batches, const SMachineImageInputRange* inputs,
                                bool scissorToTarget)
{
  GfxHost_GuardVoid(kGuardName, [&] { SoftVideo_SetImageInputs(batches, inputs, scissorToTarget); });
}

// What this renderer does not offer: no shaders, effects, render targets, rings, transformed
// sprites, text style, additive or draw modes, scissor or multisampling.
void VideoPlugin_DrawSpriteListTransformed(const SDrawChar*, const float*, uint32_t) {}
// False reports that nothing was drawn; true would claim a quad that never reached the back
// buffer. DrawRing answers the same way.
bool VideoPlugin_DrawEffectQuad(const SGfxTextureHandle*, const SGfxTextureHandle*, const float*, const float*, float,
                                float, float, float)
{
  return false;
}
bool VideoPlugin_DrawRing(const SGfxTextureHandle*, const float*, const float*, float, float, float, float, float,
                          float)
{
  return false;
}
void VideoPlugin_SetTextStyle(const float*, const float*, float, float, float, float) {}
// Leaves g_soft.blending as EnableBlending set it, so the rasteriser's additive mode cannot be
// chosen through this slot.
void VideoPlugin_SetAdditiveBlend(bool) {}
void VideoPlugin_SetDrawMode(int32_t) {}
bool VideoPlugin_SupportsShaders()
{
  return false;
}
// Has to agree with CreateRenderTarget, which always fails, and DrawTextureToTarget, which is
// empty; change the three together.
bool VideoPlugin_SupportsRenderTargets()
{
  return false;
}
// There is nothing to release, since LoadEffect never succeeds.
void VideoPlugin_FreeEffect() {}
void VideoPlugin_Finish() {}
void VideoPlugin_SetFlags(uint32_t) {}
void VideoPlugin_SetScissor(float, float, float, float) {}
void VideoPlugin_DrawTextureToTarget(SGfxTextureHandle*, const SGfxTextureHandle*, uint32_t, uint32_t, uint32_t,
                                     uint32_t, uint32_t, const float*, float, float, float, const SDrawMesh*)
{
}
// The handle is not written on this failure, so the caller must check the result before using it.
bool VideoPlugin_CreateRenderTarget(SGfxTextureHandle**, int32_t, int32_t, int32_t)
{
  return false;
}
void VideoPlugin_SetMultisampleCount(int32_t) {}

// Every slot this renderer fills; the rest of the record (other plug-in types' slots) is zero,
// which is what leaving them out of the list means here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const SZorvanePluginRecord kSoftRecord = {
    .Plugin_GetType = Plugin_GetType,
    .Plugin_GetAuthor = Plugin_GetAuthor,
    .Plugin_GetDescription = Plugin_GetDescription,
    .Plugin_SetWindow = Plugin_SetWindow,
    .VideoPlugin_CreateDevice = VideoPlugin_CreateDevice,
    .VideoPlugin_DestroyDevice = VideoPlugin_DestroyDevice,
    .VideoPlugin_SetViewport = VideoPlugin_SetViewport,
    .VideoPlugin_UploadFrame = VideoPlugin_UploadFrame,
    .VideoPlugin_GetFrameInfo = VideoPlugin_GetFrameInfo,
    .VideoPlugin_BeginFrame = VideoPlugin_BeginFrame,
    .VideoPlugin_DrawFrame = VideoPlugin_DrawFrame,
    .VideoPlugin_GetBackbufferSize = VideoPlugin_GetBackbufferSize,
    .VideoPlugin_BeginUIPass = VideoPlugin_BeginUIPass,
    .VideoPlugin_EndUIPass = VideoPlugin_EndUIPass,
    .VideoPlugin_GetUIScale = VideoPlugin_GetUIScale,
    .VideoPlugin_GetCenteringOffset = VideoPlugin_GetCenteringOffset,
    .VideoPlugin_GetUISize = VideoPlugin_GetUISize,
    .VideoPlugin_DrawSpriteList = VideoPlugin_DrawSpriteList,
    .VideoPlugin_DrawSpriteListTransformed = VideoPlugin_DrawSpriteListTransformed,
    .VideoPlugin_DrawQuad = VideoPlugin_DrawQuad,
    .VideoPlugin_DrawEffectQuad = VideoPlugin_DrawEffectQuad,
    .VideoPlugin_DrawPolyline = VideoPlugin_DrawPolyline,
    .VideoPlugin_DrawTriangles = VideoPlugin_DrawTriangles,
    .VideoPlugin_DrawRing = VideoPlugin_DrawRing,
    .VideoPlugin_SetTextStyle = VideoPlugin_SetTextStyle,
    .VideoPlugin_EnableBlending = VideoPlugin_EnableBlending,
    .VideoPlugin_SetAdditiveBlend = VideoPlugin_SetAdditiveBlend,
    .VideoPlugin_SetDrawMode = VideoPlugin_SetDrawMode,
    .VideoPlugin_SupportsShaders = VideoPlugin_SupportsShaders,
    .VideoPlugin_SupportsRenderTargets = VideoPlugin_SupportsRenderTargets,
    .VideoPlugin_LoadEffect = VideoPlugin_LoadEffect,
    .VideoPlugin_FreeEffect = VideoPlugin_FreeEffect,
    .VideoPlugin_Finish = VideoPlugin_Finish,
    .VideoPlugin_SetFlags = VideoPlugin_SetFlags,
    .VideoPlugin_GetRendererKind = VideoPlugin_GetRendererKind,
    .VideoPlugin_SetScissor = VideoPlugin_SetScissor,
    .VideoPlugin_DrawTextureToTarget = VideoPlugin_DrawTextureToTarget,
    .VideoPlugin_Present = VideoPlugin_Present,
    .VideoPlugin_CreateTexture = VideoPlugin_CreateTexture,
    .VideoPlugin_CreateRenderTarget = VideoPlugin_CreateRenderTarget,
    .VideoPlugin_GetTextureId = VideoPlugin_GetTextureId,
    .VideoPlugin_DestroyTexture = VideoPlugin_DestroyTexture,
    .VideoPlugin_SetImageInputs = VideoPlugin_SetImageInputs,
    .VideoPlugin_SetMultisampleCount = VideoPlugin_SetMultisampleCount,
};
#pragma GCC diagnostic pop
} // namespace

// The constant is fixed when the plug-in is built, so this reports the interface it was compiled
// against. It touches no state and gives the same answer before and after ZorvanePlugin_Init.
ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

// The host interface is set before the record is looked at, so a call with a null record still
// installs it and succeeds. Filling the record only copies function pointers; no device exists
// until the host calls the CreateDevice slot.
ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  GfxHost_SetApi(host);
  if (!record)
    return true;
  // A reused record keeps nothing of another plug-in: slots 42 to 99 and 102 to 111 become zero.
  *record = kSoftRecord;
  return true;
}
