// The plug-in's two exports, the record it fills and the slots small enough to live here.
#include "plugin_api/plugin_api.h"
#include "video_gl/gl_host.h"
#include "video_gl/gl_renderer.h"
#include "video_gl/gl_texture.h"
#include "video_gl/gl_ui_metrics.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
constexpr char kAuthor[] = "Zorvane developers";
// The style each UI pass starts with; VideoPlugin_BeginUIPass applies these four values.
constexpr float kDefaultThreshold = 0.5f;
constexpr float kDefaultSoftness = 0.75f;
constexpr float kDefaultOutlineThreshold = 0.75f;
constexpr float kDefaultOutlineSoftness = 0.9f;

constexpr char kGuardName[] = "OpenGL video";

// No exception may unwind into the host: a slot that could throw (allocation) ends here instead.
template<typename Fn, typename Result = decltype(std::declval<Fn>()())> Result Guard(Fn&& fn, Result failed = Result())
{
  // Unless a slot passes its own value, a failure gives Result(), which is false for the bool
  // slots.
  return GfxHost_Guard(kGuardName, std::forward<Fn>(fn), failed);
}

template<typename Fn> void GuardVoid(Fn&& fn)
{
  GfxHost_GuardVoid(kGuardName, std::forward<Fn>(fn));
}

uint32_t Plugin_GetType()
{
  return kPluginTypeVideo;
}
const char* Plugin_GetAuthor()
{
  return kAuthor;
}
const char* Plugin_GetDescription()
{
  return kGfxBackend.description;
}

// Only stores the handles and ignores the draw surface. GfxVideo_Present later swaps the buffers
// of this window.
void Plugin_SetWindow(ZorvWindowHandle window, ZorvDrawSurfaceHandle, ZorvInstanceHandle instance)
{
  g_gfx.window = window;
  g_gfx.instance = instance;
}

bool VideoPlugin_CreateDevice(bool forceCompat, bool hdrOutput, bool gpuSync)
{
  return Guard([&] { return GfxVideo_CreateDevice(forceCompat, hdrOutput, gpuSync); });
}

void VideoPlugin_DestroyDevice()
{
  GuardVoid([] { GfxVideo_DestroyDevice(); });
}

void VideoPlugin_SetViewport(int32_t width, int32_t height, bool vsync, float x, float y, float scaleX, float scaleY)
{
  GfxVideo_SetViewport(width, height, vsync, x, y, scaleX, scaleY);
}

void VideoPlugin_UploadFrame(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t formatByte, uint32_t flags)
{
  GuardVoid([&] { GfxVideo_UploadFrame(rgba, width, height, formatByte, flags); });
}

// Any of the pointers may be null. The size is the frame's own, not that of a padded texture, and
// is 0 x 0 after the frame has been released.
void VideoPlugin_GetFrameInfo(int32_t* width, int32_t* height, uint8_t* formatByte)
{
  if (width)
    *width = static_cast<int32_t>(g_gfx.frameWidth);
  if (height)
    *height = static_cast<int32_t>(g_gfx.frameHeight);
  if (formatByte)
    *formatByte = g_gfx.formatByte;
}

void VideoPlugin_BeginFrame(double hostTimeMs, float hdrGamma, float hdrScale, float uiScaleFactor)
{
  GuardVoid([&] { GfxVideo_BeginFrame(hostTimeMs, hdrGamma, hdrScale, uiScaleFactor); });
}

void VideoPlugin_DrawFrame(const float rect[4], uint32_t alignMode)
{
  GuardVoid([&] { GfxVideo_DrawFrame(rect, alignMode); });
}

void VideoPlugin_GetBackbufferSize(float* w, float* h)
{
  if (w)
    *w = static_cast<float>(g_gfx.width);
  if (h)
    *h = static_cast<float>(g_gfx.height);
}

// Turns each threshold and softness into an offset and a slope for the glyph drawing. With
// glyphScale 1 the defaults give -0.5 and 1 / (0.5 * 0.75) = 2.67 for the fill, -0.25 and 1 /
// (0.75 * 0.9) = 1.48 for the outline. The scale, thresholds and softness values must not be zero,
// as all of them end up in a divisor.
void VideoPlugin_SetTextStyle(const float* priColour, const float* secColour, float threshold, float softness,
                              float outlineThreshold, float outlineSoftness)
{
  // A larger glyph scale lowers the edge and steepens the slope: at scale 2 the default fill gives
  // -0.75 and 5.33.
  const float e1 = threshold / g_gfx.glyphScale;
  const float e2 = outlineThreshold / g_gfx.glyphScale;
  g_gfx.fontDrawData[0] = e1 - 1.0f;
  g_gfx.fontDrawData[1] = 1.0f / (e1 * softness);
  g_gfx.fontDrawData[2] = e2 - 1.0f;
  g_gfx.fontDrawData[3] = 1.0f / (e2 * outlineSoftness);
  // A null colour keeps the one set before, so a caller can change the thresholds or one colour
  // alone.
  if (priColour)
    std::memcpy(g_gfx.fontPriColor, priColour, sizeof(g_gfx.fontPriColor));
  if (secColour)
    std::memcpy(g_gfx.fontSecColor, secColour, sizeof(g_gfx.fontSecColor));
}

void VideoPlugin_BeginUIPass(const SGfxTextureHandle* const* fontPages, int32_t pageCount, float glyphScale)
{
  // The page array is not copied, so the caller must keep it alive until VideoPlugin_EndUIPass
  // drops the pointer.
  g_gfx.fontPages = reinterpret_cast<const void* const*>(fontPages);
  g_gfx.fontPageCount = pageCount;
  // Must be set before the style call below, which divides by it.
  g_gfx.glyphScale = glyphScale;
  static constexpr float kWhite[4] = {1, 1, 1, 1};
  static constexpr float kBlack[4] = {0, 0, 0, 1};
  // Resets the style on every pass, so nothing set in an earlier pass carries over. This happens
  // even without a device, as it touches no GL state.
  VideoPlugin_SetTextStyle(kWhite, kBlack, kDefaultThreshold, kDefaultSoftness, kDefaultOutlineThreshold,
                           kDefaultOutlineSoftness);
  if (!g_gfx.deviceExists)
    return;
  // Drawing of the machine picture may have left another projection or blend function, so the pass
  // sets its own: plain alpha blending in window coordinates.
  GfxVideo_SetOrthoProjection();
  g_gl.glEnable(GL_BLEND);
  g_gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void VideoPlugin_EndUIPass()
{
  // The array belongs to the caller and may go away after the pass, so no pointer to it is kept.
  g_gfx.fontPages = nullptr;
  g_gfx.fontPageCount = 0;
  if (!g_gfx.deviceExists)
    return;
  // Undoes the blending that VideoPlugin_BeginUIPass turned on and deselects whichever program the
  // UI drew with last.
  g_gl.glDisable(GL_BLEND);
  GfxVideo_SelectProgram(nullptr);
}

// The scale is worked out in GfxVideo_BeginFrame, so after a resize this and the two size queries
// below mix the old scale with the new window size until the next frame starts.
void VideoPlugin_GetUIScale(float* x, float* y)
{
  GfxUI_GetScale(g_gfx.uiScale, x, y);
}

void VideoPlugin_GetCenteringOffset(float* x, float* y, float w, float h)
{
  GfxUI_GetCenteringOffset(g_gfx.uiScale, static_cast<uint32_t>(g_gfx.width), static_cast<uint32_t>(g_gfx.height), w, h,
                           x, y);
}

void VideoPlugin_GetUISize(float* w, float* h)
{
  GfxUI_GetSize(g_gfx.uiScale, static_cast<uint32_t>(g_gfx.width), static_cast<uint32_t>(g_gfx.height), w, h);
}

// Switches blending only; the blend function stays as it was last set.
void VideoPlugin_EnableBlending(bool on)
{
  if (!g_gfx.deviceExists)
    return;
  if (on)
    g_gl.glEnable(GL_BLEND);
  else
    g_gl.glDisable(GL_BLEND);
}

// Changes only the blend function, not whether blending is on. Additive mode adds source and
// target without weighing by alpha; it lasts until the function is set again, at the latest by the
// next VideoPlugin_BeginUIPass.
void VideoPlugin_SetAdditiveBlend(bool additive)
{
  if (!g_gfx.deviceExists)
    return;
  if (additive)
    g_gl.glBlendFunc(GL_ONE, GL_ONE);
  else
    g_gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The capabilities describe a live context, so without a device the answer is false.
bool VideoPlugin_SupportsShaders()
{
  return g_gfx.deviceExists && g_gfx.caps.shaders;
}
bool VideoPlugin_SupportsRenderTargets()
{
  return g_gfx.deviceExists && g_gfx.caps.renderTargets;
}

void VideoPlugin_Finish()
{
  if (!g_gfx.deviceExists)
    return;
  g_gl.glFlush();
  g_gl.glFinish();
}

int32_t VideoPlugin_GetRendererKind()
{
  return kGfxBackend.rendererKind;
}

// Takes the rectangle in UI units with y running down from the top, and scales it to window
// pixels. An empty or negative size switches clipping off instead of hiding everything.
void VideoPlugin_SetScissor(float x, float y, float w, float h)
{
  if (!g_gfx.deviceExists)
    return;
  if (w <= 0.0f || h <= 0.0f)
  {
    g_gl.glDisable(GL_SCISSOR_TEST);
    return;
  }
  const float s = g_gfx.uiScale;
  const float windowH = static_cast<float>(g_gfx.height);
  // Adding 0.5 before the cut to an integer rounds positive values to the nearest pixel: at scale
  // 2.25, x = 10 gives 22.5 and so 23.
  const int32_t left = static_cast<int32_t>(s * x + 0.5f);
  int32_t top = static_cast<int32_t>(s * y + 0.5f);
  int32_t height = static_cast<int32_t>(s * h + 0.5f);
  // A rectangle reaching below the window is cut at the window's bottom edge: kept at its full
  // height with its bottom clamped to the edge, it would move upward over what it should hide.
  if (s * y + s * h > windowH)
    height = std::max(g_gfx.height - top, 0);
  // OpenGL counts the scissor's y from the bottom of the window. At scale 2.25 in a window 1080
  // high, y = 100 and h = 100 end at 450, so the box starts at 630. With y = 400 the end, 1125,
  // lies below the window: the height was cut to 180 above and the start is clamped to 0, which
  // still covers rows 900 to 1080.
  if (kGfxBackend.scissorFromBottom)
    top = std::max(static_cast<int32_t>(windowH - (s * y + s * h) + 0.5f), 0);
  g_gl.glEnable(GL_SCISSOR_TEST);
  g_gl.glScissor(left, top, static_cast<int32_t>(s * w + 0.5f), height);
}

void VideoPlugin_Present()
{
  GuardVoid([] { GfxVideo_Present(); });
}

// Returns false both when the texture cannot be made and when an exception, such as a failed
// allocation, was caught and logged.
bool VideoPlugin_CreateTexture(SGfxTextureHandle** handle, const void* data, int32_t type, uint32_t width,
                               uint32_t height, uint32_t levels, uint32_t flags)
{
  return Guard([&] { return GfxVideo_CreateTexture(handle, data, type, width, height, levels, flags); });
}

bool VideoPlugin_CreateRenderTarget(SGfxTextureHandle** handle, int32_t kind, int32_t width, int32_t height)
{
  return Guard([&] { return GfxVideo_CreateRenderTarget(handle, kind, width, height); });
}

uint32_t VideoPlugin_GetTextureId(const SGfxTextureHandle* handle)
{
  return GfxVideo_GetTextureId(handle);
}

void VideoPlugin_DestroyTexture(SGfxTextureHandle* handle)
{
  GuardVoid([&] { GfxVideo_DestroyTexture(handle); });
}

void VideoPlugin_SetDrawMode(int32_t mode)
{
  g_gfx.drawMode = mode;
}
void VideoPlugin_SetMultisampleCount(int32_t samples)
{
  // Takes effect with the next GfxVideo_DrawFrame, which passes it on to the batch drawing.
  g_gfx.multisampleCount = samples;
}

void VideoPlugin_DrawSpriteList(const SDrawChar* items, uint32_t count)
{
  // Null bases mark the list as untransformed; the transformed slot below shares the same drawing
  // code.
  GuardVoid([&] { GfxUI_DrawSpriteList(items, nullptr, count); });
}

void VideoPlugin_DrawSpriteListTransformed(const SDrawChar* items, const float* bases, uint32_t count)
{
  // Without bases nothing is drawn. Passing the null on would draw the list as untransformed
  // sprites instead.
  if (bases)
    GuardVoid([&] { GfxUI_DrawSpriteList(items, bases, count); });
}

void VideoPlugin_DrawQuad(const SGfxTextureHandle* texture, const float* colour, const float* colour2, float x, float y,
                          float w, float h)
{
  GuardVoid([&] { GfxUI_DrawQuad(texture, colour, colour2, x, y, w, h); });
}

bool VideoPlugin_DrawEffectQuad(const SGfxTextureHandle* a, const SGfxTextureHandle* b, const float* colour,
                                const float* colour2, float x, float y, float w, float h)
{
  return Guard([&] { return GfxUI_DrawEffectQuad(a, b, colour, colour2, x, y, w, h); });
}

void VideoPlugin_DrawPolyline(const float (*points)[3], uint32_t count, const float* colour, const float* colour2,
                              float width, float coreWidth, float sharpness, float fadeLength)
{
  GuardVoid([&] { GfxUI_DrawPolyline(points, count, colour, colour2, width, coreWidth, sharpness, fadeLength); });
}

void VideoPlugin_DrawTriangles(const SGfxTextureHandle* texture, uint32_t triangleCount, const uint16_t* indices,
                               uint32_t vertexCount, const float* positions, const float* uvs, const float* colours)
{
  GuardVoid([&] { GfxUI_DrawTriangles(texture, triangleCount, indices, vertexCount, positions, uvs, colours); });
}

bool VideoPlugin_DrawRing(const SGfxTextureHandle* texture, const float* colour, const float* colour2, float x, float y,
                          float radius, float halfWidth, float wedgeDegrees, float opacity)
{
  return Guard([&]
               { return GfxUI_DrawRing(texture, colour, colour2, x, y, radius, halfWidth, wedgeDegrees, opacity); });
}

void VideoPlugin_DrawTextureToTarget(SGfxTextureHandle* target, const SGfxTextureHandle* texture, uint32_t targetW,
                                     uint32_t targetH, uint32_t sourceW, uint32_t sourceH, uint32_t fitMode,
                                     const float* projection, float centreX, float centreY, float halfSize,
                                     const SDrawMesh* mesh)
{
  // Capturing by reference is fine here and in the other slots, because the guard runs the body
  // before the slot returns.
  GuardVoid(
      [&]
      {
        GfxUI_DrawTextureToTarget(target, texture, targetW, targetH, sourceW, sourceH, fitMode, projection, centreX,
                                  centreY, halfSize, mesh);
      });
}

bool VideoPlugin_LoadEffect(SScreenFXStack* stack, bool forceHdr)
{
  return Guard([&] { return GfxVideo_LoadEffect(stack, forceHdr); });
}
void VideoPlugin_FreeEffect()
{
  GuardVoid([&] { GfxVideo_FreeEffect(); });
}
void VideoPlugin_SetFlags(uint32_t flags)
{
  // Only stored; unlike most slots around it, it needs no device and makes no GL call.
  g_gfx.rendererFlags = flags;
}
void VideoPlugin_SetImageInputs(const SMachineDrawBatchRange* batches, const SMachineImageInputRange* inputs,
                                bool scissorToTarget)
{
  GuardVoid([&] { GfxVideo_SetImageInputs(batches, inputs, scissorToTarget); });
}

// The slots are set by member name, so the compiler checks each function against the type of its
// slot. A new slot needs its assignment here or in FillVideoSlots, otherwise the host finds it
// null or unset.
void FillCommonSlots(SZorvanePluginRecord& r)
{
  r.Plugin_GetType = Plugin_GetType;
  r.Plugin_GetAuthor = Plugin_GetAuthor;
  r.Plugin_GetDescription = Plugin_GetDescription;
  r.Plugin_SetWindow = Plugin_SetWindow;
}

// Points the host at the functions above. ZorvanePlugin_Init must call it after its clearing,
// which would otherwise wipe slots that lie in the cleared ranges.
void FillVideoSlots(SZorvanePluginRecord& r)
{
  r.VideoPlugin_CreateDevice = VideoPlugin_CreateDevice;
  r.VideoPlugin_DestroyDevice = VideoPlugin_DestroyDevice;
  r.VideoPlugin_SetViewport = VideoPlugin_SetViewport;
  r.VideoPlugin_UploadFrame = VideoPlugin_UploadFrame;
  r.VideoPlugin_GetFrameInfo = VideoPlugin_GetFrameInfo;
  r.VideoPlugin_BeginFrame = VideoPlugin_BeginFrame;
  r.VideoPlugin_DrawFrame = VideoPlugin_DrawFrame;
  r.VideoPlugin_GetBackbufferSize = VideoPlugin_GetBackbufferSize;
  r.VideoPlugin_BeginUIPass = VideoPlugin_BeginUIPass;
  r.VideoPlugin_EndUIPass = VideoPlugin_EndUIPass;
  r.VideoPlugin_GetUIScale = VideoPlugin_GetUIScale;
  r.VideoPlugin_GetCenteringOffset = VideoPlugin_GetCenteringOffset;
  r.VideoPlugin_GetUISize = VideoPlugin_GetUISize;
  r.VideoPlugin_DrawSpriteList = VideoPlugin_DrawSpriteList;
  r.VideoPlugin_DrawSpriteListTransformed = VideoPlugin_DrawSpriteListTransformed;
  r.VideoPlugin_DrawQuad = VideoPlugin_DrawQuad;
  r.VideoPlugin_DrawEffectQuad = VideoPlugin_DrawEffectQuad;
  r.VideoPlugin_DrawPolyline = VideoPlugin_DrawPolyline;
  r.VideoPlugin_DrawTriangles = VideoPlugin_DrawTriangles;
  r.VideoPlugin_DrawRing = VideoPlugin_DrawRing;
  r.VideoPlugin_SetTextStyle = VideoPlugin_SetTextStyle;
  r.VideoPlugin_EnableBlending = VideoPlugin_EnableBlending;
  r.VideoPlugin_SetAdditiveBlend = VideoPlugin_SetAdditiveBlend;
  r.VideoPlugin_SetDrawMode = VideoPlugin_SetDrawMode;
  r.VideoPlugin_SupportsShaders = VideoPlugin_SupportsShaders;
  r.VideoPlugin_SupportsRenderTargets = VideoPlugin_SupportsRenderTargets;
  r.VideoPlugin_LoadEffect = VideoPlugin_LoadEffect;
  r.VideoPlugin_FreeEffect = VideoPlugin_FreeEffect;
  r.VideoPlugin_Finish = VideoPlugin_Finish;
  r.VideoPlugin_SetFlags = VideoPlugin_SetFlags;
  r.VideoPlugin_GetRendererKind = VideoPlugin_GetRendererKind;
  r.VideoPlugin_SetScissor = VideoPlugin_SetScissor;
  r.VideoPlugin_DrawTextureToTarget = VideoPlugin_DrawTextureToTarget;
  r.VideoPlugin_Present = VideoPlugin_Present;
  r.VideoPlugin_CreateTexture = VideoPlugin_CreateTexture;
  r.VideoPlugin_CreateRenderTarget = VideoPlugin_CreateRenderTarget;
  r.VideoPlugin_GetTextureId = VideoPlugin_GetTextureId;
  r.VideoPlugin_DestroyTexture = VideoPlugin_DestroyTexture;
  r.VideoPlugin_SetImageInputs = VideoPlugin_SetImageInputs;
  r.VideoPlugin_SetMultisampleCount = VideoPlugin_SetMultisampleCount;
}
} // namespace

ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

// Keeps the host table and fills the caller's record. It creates no device; the host does that
// later through VideoPlugin_CreateDevice.
ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  // Comes before the check of the record, so a call without a record still replaces the host
  // table, and one with a null host makes the wrappers forget it.
  GfxHost_SetApi(host);
  if (!record)
    return true;
  // Everything past the video slots is cleared, also when the host handed in a used record.
  std::memset(reinterpret_cast<char*>(record) + offsetof(SZorvanePluginRecord, AudioPlugin_Open), 0,
              offsetof(SZorvanePluginRecord, VideoPlugin_SetImageInputs) -
                  offsetof(SZorvanePluginRecord, AudioPlugin_Open));
  // The first clear stops just before VideoPlugin_SetImageInputs and this one runs from
  // VideoPlugin_OwnsDisplay to the end of the record. Members between the two are not cleared, so
  // each of them has to be assigned in FillVideoSlots. Both ranges rest on the order of the
  // members: moving one of these three in the record changes what is wiped.
  std::memset(reinterpret_cast<char*>(record) + offsetof(SZorvanePluginRecord, VideoPlugin_OwnsDisplay), 0,
              sizeof(SZorvanePluginRecord) - offsetof(SZorvanePluginRecord, VideoPlugin_OwnsDisplay));
  FillCommonSlots(*record);
  FillVideoSlots(*record);
  return true;
}
