// The recording video plug-in: every slot logs its call and keeps just enough state to answer.
#include "testing/fake_video/fake_video_private.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

// Each plug-in library defines its own handle; this one only needs to tell textures apart.
struct SGfxTextureHandle
{
  // Numbered from 1, because the log uses 0 for a null or unknown handle.
  uint32_t id;
  int32_t type;
  uint32_t width;
  uint32_t height;
  // Set for handles from CreateRenderTarget. CreateTexture doesn't reuse such a handle for an
  // update.
  bool renderTarget;
};

namespace
{

struct SFakeVideoState
{
  std::vector<std::string> calls;
  bool shaders = false;
  bool renderTargets = false;
  bool createDeviceResult = true;
  // The live handles, owned here as raw pointers. Each one is deleted by DestroyTexture or, if the
  // host left it, by FakeVideo_Unload.
  std::set<SGfxTextureHandle*> textures;
  // Not set back by ClearCalls or an unload, so ids in later log lines don't repeat earlier ones.
  uint32_t nextTextureId = 1;
  std::vector<uint8_t> frame;
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;
  uint8_t frameFormat = 0;
  int32_t backWidth = 640;
  int32_t backHeight = 480;
  float uiScale = 1.0f;
};
SFakeVideoState s_state;

// The attribute makes the compiler check the arguments against the format text, as it does for
// printf.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...)
{
  // vsnprintf cuts a longer line to 255 characters plus the NUL.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // Adding a line can make the vector move its strings, which is why a pointer from GetCall lasts
  // only until the next logged call.
  s_state.calls.emplace_back(line);
}

// Reads through the handle, so it must be null or still alive. DestroyTexture checks the set first
// instead.
uint32_t TextureId(const SGfxTextureHandle* handle)
{
  return handle ? handle->id : 0;
}

// --- Device, frame and sizes ---------------------------------------------------------------------

void SetWindow(ZorvWindowHandle window, ZorvDrawSurfaceHandle, ZorvInstanceHandle)
{
  Log("Plugin_SetWindow %s", window ? "window" : "null");
}

bool CreateDevice(bool forceCompat, bool hdrOutput, bool gpuSync)
{
  Log("VideoPlugin_CreateDevice %d %d %d", forceCompat, hdrOutput, gpuSync);
  return s_state.createDeviceResult;
}

void DestroyDevice()
{
  Log("VideoPlugin_DestroyDevice");
  // The frame's size and format go back to 0. Textures aren't touched, so GetLiveTextureCount
  // still shows what the host hasn't destroyed.
  s_state.frameWidth = s_state.frameHeight = 0;
  s_state.frameFormat = 0;
}

void SetViewport(int32_t width, int32_t height, bool vsync, float x, float y, float scaleX, float scaleY)
{
  Log("VideoPlugin_SetViewport %dx%d vsync=%d", width, height, vsync);
  // A size of 0 or less, as from a minimized window, becomes 1, which keeps the UI scale from
  // turning 0 through the height. The scale itself follows only at the next BeginFrame.
  s_state.backWidth = std::max(width, 1);
  s_state.backHeight = std::max(height, 1);
}

void UploadFrame(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t formatByte, uint32_t flags)
{
  Log("VideoPlugin_UploadFrame %ux%u format=%u flags=%u", width, height, formatByte, flags);
  // Copies 4 bytes per pixel, so 16x8 takes 512 bytes. The cast makes the product 64 bits wide
  // where size_t is, before it can overflow. A null pointer gives an empty range and so empties
  // the stored frame.
  s_state.frame.assign(rgba, rgba ? rgba + static_cast<size_t>(width) * height * 4 : rgba);
  s_state.frameWidth = rgba ? width : 0;
  s_state.frameHeight = rgba ? height : 0;
  s_state.frameFormat = formatByte;
}

void GetFrameInfo(int32_t* width, int32_t* height, uint8_t* formatByte)
{
  Log("VideoPlugin_GetFrameInfo");
  *width = static_cast<int32_t>(s_state.frameWidth);
  *height = static_cast<int32_t>(s_state.frameHeight);
  *formatByte = s_state.frameFormat;
}

void BeginFrame(double hostTimeMs, float hdrGamma, float hdrScale, float uiScaleFactor)
{
  Log("VideoPlugin_BeginFrame %.1f", hostTimeMs);
  // A back buffer 960 high with a factor of 1.5 gives 960 / 480 x 1.5 = 3. The sizes and offsets
  // below use this value until the next frame begins.
  s_state.uiScale = static_cast<float>(s_state.backHeight) / 480.0f * uiScaleFactor;
}

void DrawFrame(const float rect[4], uint32_t alignMode)
{
  // All four floats are read, so the rectangle must not be null.
  Log("VideoPlugin_DrawFrame %.1f,%.1f %.1fx%.1f align=%u", rect[0], rect[1], rect[2], rect[3], alignMode);
}

void GetBackbufferSize(float* w, float* h)
{
  Log("VideoPlugin_GetBackbufferSize");
  *w = static_cast<float>(s_state.backWidth);
  *h = static_cast<float>(s_state.backHeight);
}

void BeginUIPass(const SGfxTextureHandle* const*, int32_t pageCount, float glyphScale)
{
  Log("VideoPlugin_BeginUIPass pages=%d", pageCount);
}

void EndUIPass()
{
  Log("VideoPlugin_EndUIPass");
}

void GetUIScale(float* x, float* y)
{
  Log("VideoPlugin_GetUIScale");
  *x = *y = s_state.uiScale;
}

void GetCenteringOffset(float* x, float* y, float w, float h)
{
  Log("VideoPlugin_GetCenteringOffset %.1fx%.1f", w, h);
  // The offset is in UI units: the free pixels are halved, then divided by the scale. With a
  // 640x480 back buffer, scale 2 and a 200x100 box, x is (640 - 400) / 2 / 2 = 60 and y is (480 -
  // 200) / 2 / 2 = 70. A box larger than the screen gives a negative offset, and a scale of 0
  // gives 0.
  const float s = s_state.uiScale;
  *x = s ? (s_state.backWidth - s * w) * 0.5f / s : 0.0f;
  *y = s ? (s_state.backHeight - s * h) * 0.5f / s : 0.0f;
}

void GetUISize(float* w, float* h)
{
  Log("VideoPlugin_GetUISize");
  // At scale 2 a 640x480 back buffer measures 320x240 UI units. A scale of 0 would divide by zero,
  // so the plain pixel size is given instead.
  const float k = s_state.uiScale ? 1.0f / s_state.uiScale : 1.0f;
  *w = s_state.backWidth * k;
  *h = s_state.backHeight * k;
}

// --- UI drawing ----------------------------------------------------------------------------------

void DrawSpriteList(const SDrawChar*, uint32_t count)
{
  // Only the count is logged; the sprites themselves aren't read.
  Log("VideoPlugin_DrawSpriteList count=%u", count);
}

void DrawSpriteListTransformed(const SDrawChar*, const float*, uint32_t count)
{
  Log("VideoPlugin_DrawSpriteListTransformed count=%u", count);
}

void DrawQuad(const SGfxTextureHandle* texture, const float*, const float*, float x, float y, float w, float h)
{
  Log("VideoPlugin_DrawQuad tex=%u %.1f,%.1f %.1fx%.1f", TextureId(texture), x, y, w, h);
}

bool DrawEffectQuad(const SGfxTextureHandle* a, const SGfxTextureHandle* b, const float*, const float*, float x,
                    float y, float w, float h)
{
  Log("VideoPlugin_DrawEffectQuad tex=%u,%u %.1f,%.1f %.1fx%.1f", TextureId(a), TextureId(b), x, y, w, h);
  // The line is logged before the refusal, so a test sees the attempt even while shaders are off.
  return s_state.shaders;
}

void DrawPolyline(const float (*)[3], uint32_t count, const float*, const float*, float width, float, float, float)
{
  Log("VideoPlugin_DrawPolyline count=%u width=%.1f", count, width);
}

void DrawTriangles(const SGfxTextureHandle* texture, uint32_t triangleCount, const uint16_t*, uint32_t vertexCount,
                   const float*, const float*, const float*)
{
  Log("VideoPlugin_DrawTriangles tex=%u triangles=%u vertices=%u", TextureId(texture), triangleCount, vertexCount);
}

bool DrawRing(const SGfxTextureHandle*, const float*, const float*, float cx, float cy, float radius, float, float,
              float)
{
  Log("VideoPlugin_DrawRing %.1f,%.1f r=%.1f", cx, cy, radius);
  return s_state.shaders;
}

void SetTextStyle(const float*, const float*, float threshold, float softness, float, float)
{
  Log("VideoPlugin_SetTextStyle %.2f %.2f", threshold, softness);
}

void EnableBlending(bool on)
{
  Log("VideoPlugin_EnableBlending %d", on);
}
void SetAdditiveBlend(bool additive)
{
  Log("VideoPlugin_SetAdditiveBlend %d", additive);
}
void SetDrawMode(int32_t mode)
{
  Log("VideoPlugin_SetDrawMode %d", mode);
}
bool SupportsShaders()
{
  // The comma operator runs the log call first and then yields the flag.
  return Log("VideoPlugin_SupportsShaders"), s_state.shaders;
}
bool SupportsRenderTargets()
{
  return Log("VideoPlugin_SupportsRenderTargets"), s_state.renderTargets;
}

bool LoadEffect(SScreenFXStack*, bool forceHdr)
{
  Log("VideoPlugin_LoadEffect forceHdr=%d", forceHdr);
  // Follows the render-target capability, not the shader one.
  return s_state.renderTargets;
}

void FreeEffect()
{
  Log("VideoPlugin_FreeEffect");
}
void Finish()
{
  Log("VideoPlugin_Finish");
}
void SetFlags(uint32_t flags)
{
  Log("VideoPlugin_SetFlags %u", flags);
}
int32_t GetRendererKind()
{
  // The kind stays the same whatever SetCapabilities turned on.
  return Log("VideoPlugin_GetRendererKind"), kRendererKindSoftware;
}

void SetScissor(float x, float y, float w, float h)
{
  Log("VideoPlugin_SetScissor %.1f,%.1f %.1fx%.1f", x, y, w, h);
}

void DrawTextureToTarget(SGfxTextureHandle* target, const SGfxTextureHandle* texture, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t, const float*, float, float, float, const SDrawMesh*)
{
  Log("VideoPlugin_DrawTextureToTarget target=%u tex=%u", TextureId(target), TextureId(texture));
}

void Present()
{
  Log("VideoPlugin_Present");
}

// --- Textures ------------------------------------------------------------------------------------

SGfxTextureHandle* NewHandle(int32_t type, uint32_t width, uint32_t height, bool renderTarget)
{
  // Each new handle goes into the live set, since the destroy and unload paths delete only what
  // they find there.
  auto* handle = new SGfxTextureHandle{s_state.nextTextureId++, type, width, height, renderTarget};
  s_state.textures.insert(handle);
  return handle;
}

// The pixels aren't read. With the update flag set, *handle is read as well as written, so the
// host must have initialized it. A reused handle keeps the type and size it was made with; the new
// values appear only in the log.
bool CreateTexture(SGfxTextureHandle** handle, const void*, int32_t type, uint32_t width, uint32_t height,
                   uint32_t levels, uint32_t flags)
{
  Log("VideoPlugin_CreateTexture type=%d %ux%u levels=%u flags=%u", type, width, height, levels, flags);
  // An update reuses a live texture handle; anything else gets a new one.
  if ((flags & kTextureFlagUpdate) && *handle && s_state.textures.count(*handle) && !(*handle)->renderTarget)
    return true;
  *handle = NewHandle(type, width, height, false);
  return true;
}

bool CreateRenderTarget(SGfxTextureHandle** handle, int32_t kind, int32_t width, int32_t height)
{
  Log("VideoPlugin_CreateRenderTarget kind=%d %dx%d", kind, width, height);
  // The signed sizes are checked before the casts below, where -1 would become 4294967295. On
  // refusal *handle is left as it was.
  if (!s_state.renderTargets || width <= 0 || height <= 0)
    return false;
  *handle = NewHandle(kind, static_cast<uint32_t>(width), static_cast<uint32_t>(height), true);
  return true;
}

uint32_t GetTextureId(const SGfxTextureHandle* handle)
{
  Log("VideoPlugin_GetTextureId %u", TextureId(handle));
  return TextureId(handle);
}

// A handle this plug-in did not make (or already destroyed) is logged and left alone.
void DestroyTexture(SGfxTextureHandle* handle)
{
  // The set is searched before the id is read, so a pointer that isn't in it is never dereferenced
  // and is logged as 0.
  Log("VideoPlugin_DestroyTexture %u", s_state.textures.count(handle) ? handle->id : 0);
  // erase returns 1 only for a handle that was live, so a second destroy of the same pointer
  // deletes nothing.
  if (s_state.textures.erase(handle))
    delete handle;
}

void SetImageInputs(const SMachineDrawBatchRange* batches, const SMachineImageInputRange* inputs, bool scissor)
{
  // A range's length is last minus first, and a null range counts as empty. The long type matches
  // %ld in the format.
  const long batchCount = batches ? batches->last - batches->first : 0;
  const long inputCount = inputs ? inputs->last - inputs->first : 0;
  Log("VideoPlugin_SetImageInputs batches=%ld inputs=%ld scissor=%d", batchCount, inputCount, scissor);
}

void SetMultisampleCount(int32_t samples)
{
  Log("VideoPlugin_SetMultisampleCount %d", samples);
}

// --- Control table -------------------------------------------------------------------------------

uint32_t GetCallCount()
{
  return static_cast<uint32_t>(s_state.calls.size());
}

const char* GetCall(uint32_t index)
{
  return index < s_state.calls.size() ? s_state.calls[index].c_str() : nullptr;
}

void ClearCalls()
{
  // Clears the log only; textures, the last frame and the capabilities stay as they are.
  s_state.calls.clear();
}

void SetCapabilities(bool shaders, bool renderTargets)
{
  s_state.shaders = shaders;
  s_state.renderTargets = renderTargets;
}

void SetCreateDeviceResult(bool ok)
{
  // Holds for every later CreateDevice until it is set again.
  s_state.createDeviceResult = ok;
}
int32_t GetLiveTextureCount()
{
  return static_cast<int32_t>(s_state.textures.size());
}

const uint8_t* GetLastFrame(uint32_t* width, uint32_t* height)
{
  *width = s_state.frameWidth;
  *height = s_state.frameHeight;
  // Points into the stored frame, so it is good until the next UploadFrame. Both size pointers are
  // written without a check and must not be null.
  return s_state.frame.empty() ? nullptr : s_state.frame.data();
}

} // namespace

// Filled by position, in the order SFakeVideoControl declares its members.
const SFakeVideoControl g_fakeVideoControl = {
    GetCallCount, GetCall, ClearCalls, SetCapabilities, SetCreateDeviceResult, GetLiveTextureCount, GetLastFrame};

void FakeVideo_Unload()
{
  Log("Plugin_OnUnload");
  // Frees the handles the host didn't destroy. The set is emptied afterwards so that it keeps no
  // freed pointers and a second unload finds nothing to delete.
  for (SGfxTextureHandle* handle : s_state.textures)
    delete handle;
  s_state.textures.clear();
}

// Expects a record that was already cleared, because it leaves the slots it doesn't name as they
// are.
void FakeVideo_FillSlots(SZorvanePluginRecord* r)
{
  r->Plugin_SetWindow = SetWindow;
  r->VideoPlugin_CreateDevice = CreateDevice;
  r->VideoPlugin_DestroyDevice = DestroyDevice;
  r->VideoPlugin_SetViewport = SetViewport;
  r->VideoPlugin_UploadFrame = UploadFrame;
  r->VideoPlugin_GetFrameInfo = GetFrameInfo;
  r->VideoPlugin_BeginFrame = BeginFrame;
  r->VideoPlugin_DrawFrame = DrawFrame;
  r->VideoPlugin_GetBackbufferSize = GetBackbufferSize;
  r->VideoPlugin_BeginUIPass = BeginUIPass;
  r->VideoPlugin_EndUIPass = EndUIPass;
  r->VideoPlugin_GetUIScale = GetUIScale;
  r->VideoPlugin_GetCenteringOffset = GetCenteringOffset;
  r->VideoPlugin_GetUISize = GetUISize;
  r->VideoPlugin_DrawSpriteList = DrawSpriteList;
  r->VideoPlugin_DrawSpriteListTransformed = DrawSpriteListTransformed;
  r->VideoPlugin_DrawQuad = DrawQuad;
  r->VideoPlugin_DrawEffectQuad = DrawEffectQuad;
  r->VideoPlugin_DrawPolyline = DrawPolyline;
  r->VideoPlugin_DrawTriangles = DrawTriangles;
  r->VideoPlugin_DrawRing = DrawRing;
  r->VideoPlugin_SetTextStyle = SetTextStyle;
  r->VideoPlugin_EnableBlending = EnableBlending;
  r->VideoPlugin_SetAdditiveBlend = SetAdditiveBlend;
  r->VideoPlugin_SetDrawMode = SetDrawMode;
  r->VideoPlugin_SupportsShaders = SupportsShaders;
  r->VideoPlugin_SupportsRenderTargets = SupportsRenderTargets;
  r->VideoPlugin_LoadEffect = LoadEffect;
  r->VideoPlugin_FreeEffect = FreeEffect;
  r->VideoPlugin_Finish = Finish;
  r->VideoPlugin_SetFlags = SetFlags;
  r->VideoPlugin_GetRendererKind = GetRendererKind;
  r->VideoPlugin_SetScissor = SetScissor;
  r->VideoPlugin_DrawTextureToTarget = DrawTextureToTarget;
  r->VideoPlugin_Present = Present;
  r->VideoPlugin_CreateTexture = CreateTexture;
  r->VideoPlugin_CreateRenderTarget = CreateRenderTarget;
  r->VideoPlugin_GetTextureId = GetTextureId;
  r->VideoPlugin_DestroyTexture = DestroyTexture;
  r->VideoPlugin_SetImageInputs = SetImageInputs;
  r->VideoPlugin_SetMultisampleCount = SetMultisampleCount;
}
