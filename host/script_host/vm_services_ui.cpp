// UI state and drawing that go straight to the video plug-in: UI size and scale (179, 180), text
// (181, 182), quads and framed rectangles through the front end's record (183, 184), polylines
// (185), scissor, transform and blending (317-319), indexed triangles (320), point scaling (322)
// and the emulated picture's rectangle in UI units (252).
//
// Drawing happens only inside a UI pass (events 5 and 6 or a draw callback); state changes follow
// the main-thread rule and mark their UI-restore bit so the call that made them undoes them.
//
// Deliberate deviations:
// - 320 follows the UI-context rule, and 179, 180 and 322 reach the plug-in only on the main
//   thread (GL lives there); elsewhere they take their no-plug-in path.
// - Arrays are checked whole against VM memory before the plug-in sees them; a polyline or a
//   triangle list that leaves memory draws nothing.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_textures.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/frontend/ui_draw.h"
#include "host/run/emu_runner.h"
#include "host/run/host_runner.h"
#include "host/shell/window_shell.h"
#include "host/text/text_layout.h"
#include "plugin_api/plugin_record.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

constexpr uint32_t kRestoreScissor = 1;
constexpr uint32_t kRestoreTransform = 2;
constexpr uint32_t kRestoreBlending = 4;

// The loaded video plug-in when the main thread may call it, else null.
const SZorvanePluginRecord* MainThreadVideo(const CZorvaneVM* vm)
{
  return vm->video != nullptr && VMHost_OnMainThread(vm) ? vm->video : nullptr;
}

// A colour of four floats at VM address a; null for address 0 or one outside memory.
const float* Colour(SVMCpuState* s, uint32_t a)
{
  return a == 0 ? nullptr : reinterpret_cast<const float*>(VMView_ArraySpan(s, a, 16));
}

// The colour at VM address a copied into `out` (VM memory need not be aligned for floats); null
// for address 0 or one outside memory.
const float* CopyColour(SVMCpuState* s, uint32_t a, float (&out)[4])
{
  return a != 0 && VMView_Read(s, a, out, sizeof(out)) ? out : nullptr;
}

bool ReadRecord(SVMCpuState* s, const uint8_t* p, void* out, uint32_t n)
{
  return p != nullptr && VMView_Read(s, VMView_AddressOf(s, p), out, n);
}

void UiScale(const SZorvanePluginRecord* video, float* sx, float* sy)
{
  *sx = 1.0f;
  *sy = 1.0f;
  if (video->VideoPlugin_GetUIScale != nullptr)
    video->VideoPlugin_GetUIScale(sx, sy);
  if (*sx == 0.0f)
    *sx = 1.0f;
  if (*sy == 0.0f)
    *sy = 1.0f;
}

// 179 and 180: the plug-in's pair whatever the context; without one, inside a UI pass, the front
// end's record's pair, else 0, 0.
int32_t UiPair(SVMCpuState* s, uint8_t* p, bool size)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  if (p == nullptr)
    return 0;
  const uint32_t at = VMView_AddressOf(s, p);
  float pair[2] = {0.0f, 0.0f};
  const SZorvanePluginRecord* video = MainThreadVideo(vm);
  if (video == nullptr)
  {
    if (!VMHost_InUiContext(vm))
      return 0;
    // The front end's record of the UI pass, asked on the main thread only like the plug-in.
    if (g_FrontEnd && VMHost_OnMainThread(vm))
      video = g_FrontEnd->m_videoRecord;
  }
  if (video != nullptr)
  {
    auto slot = size ? video->VideoPlugin_GetUISize : video->VideoPlugin_GetUIScale;
    if (slot != nullptr)
      slot(&pair[0], &pair[1]);
  }
  VMView_Write(s, at, pair, sizeof(pair));
  return 0;
}

int32_t GetUISize(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  return UiPair(s, p, true);
}

int32_t GetUIScale(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  return UiPair(s, p, false);
}

int32_t DrawPolyline(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  uint32_t w[8];
  if (!VMHost_InUiContext(vm) || !ReadRecord(s, p, w, sizeof(w)) || w[0] == 0)
    return 0;
  const int32_t count = static_cast<int32_t>(w[1]);
  const SZorvanePluginRecord* video = vm->video;
  if (count <= 0 || video == nullptr || video->VideoPlugin_DrawPolyline == nullptr)
    return 0;
  const uint8_t* points = VMView_ArraySpan(s, w[0], uint64_t(count) * 12);
  if (points == nullptr)
    return 0;
  float f[8];
  std::memcpy(f, w, sizeof(f));
  video->VideoPlugin_DrawPolyline(reinterpret_cast<const float(*)[3]>(points), uint32_t(count), Colour(s, w[3]),
                                  Colour(s, w[6]), f[2], f[4], f[5], f[7]);
  return 0;
}

// The front end's video record for 183 and 184, inside a UI pass; else null.
const SZorvanePluginRecord* FrontEndVideo(CZorvaneVM* vm)
{
  if (!VMHost_InUiContext(vm) || !g_FrontEnd)
    return nullptr;
  return g_FrontEnd->m_videoRecord;
}

// 183: a missing colour is white and a missing second colour repeats the first, which the
// plug-in's quad already does for null colours.
int32_t DrawQuad(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const SZorvanePluginRecord* video = FrontEndVideo(VMHost_Vm(s));
  uint32_t w[8];
  if (video == nullptr || video->VideoPlugin_DrawQuad == nullptr || !ReadRecord(s, p, w, sizeof(w)))
    return 0;
  float f[8];
  std::memcpy(f, w, sizeof(f));
  float colour[4], colour2[4];
  video->VideoPlugin_DrawQuad(VMHost_TextureAt(s, VMView_AddressOf(s, p)), CopyColour(s, w[6], colour),
                              CopyColour(s, w[7], colour2), f[2], f[3], f[4], f[5]);
  return 0;
}

int32_t DrawFramedRect(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const SZorvanePluginRecord* video = FrontEndVideo(VMHost_Vm(s));
  uint32_t w[8];
  if (video == nullptr || !ReadRecord(s, p, w, sizeof(w)))
    return 0;
  float f[8];
  std::memcpy(f, w, sizeof(f));
  float fill[4], fill2[4], outline[4];
  UI_DrawFramedRect(video, CopyColour(s, w[4], fill), CopyColour(s, w[7], outline), CopyColour(s, w[5], fill2), f[0],
                    f[1], f[2], f[3], f[6]);
  return 0;
}

// The script text at VM address a as UTF-16 in `out`; false (and `out` empty) when it is empty,
// not valid UTF-8, does not end inside VM memory or needs more than kVMTextMaxUnits units. A
// text that fits takes at most three bytes per unit, so the NUL is looked for no further.
bool ScriptText(const SVMCpuState* s, uint32_t a, std::u16string& out)
{
  out.clear();
  const auto text = VMView_String(s, a, kVMTextMaxUnits * 3 + 1);
  if (!text || !Utf_Utf8ToUtf16(*text, out) || out.size() > kVMTextMaxUnits)
    out.clear();
  return !out.empty();
}

// The front end's text system inside a UI pass; else null.
CZorvaneTextSystem* FrontEndText(CZorvaneVM* vm)
{
  if (!VMHost_InUiContext(vm) || !g_FrontEnd)
    return nullptr;
  return g_FrontEnd->m_textSystem;
}

int32_t DrawText(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneTextSystem* textSystem = FrontEndText(VMHost_Vm(s));
  uint32_t w[7];
  if (textSystem == nullptr || !ReadRecord(s, p, w, sizeof(w)))
    return 0;
  const SZorvanePluginRecord* video = g_FrontEnd->m_videoRecord;
  if (video == nullptr || video->VideoPlugin_DrawSpriteList == nullptr)
    return 0;
  std::u16string text;
  if (!ScriptText(s, w[3], text))
    return 0;
  float f[7], colour[4];
  std::memcpy(f, w, sizeof(f));
  uint32_t count = 0;
  const SDrawChar* chars = TextSys_LayoutText(*textSystem, &count, text.c_str(), CopyColour(s, w[4], colour), 0,
                                              int32_t(w[5]), f[0], f[1], f[2], 1.0f, 0.0f, f[6]);
  if (chars != nullptr && count > 0)
    video->VideoPlugin_DrawSpriteList(chars, count);
  return 0;
}

// 182: the rectangle is written only when the text was measured.
int32_t MeasureText(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneTextSystem* textSystem = FrontEndText(VMHost_Vm(s));
  uint32_t w[4];
  if (textSystem == nullptr || !ReadRecord(s, p, w, sizeof(w)) || VMView_ArraySpan(s, w[0], 16) == nullptr)
    return 0;
  std::u16string text;
  if (!ScriptText(s, w[1], text))
    return 0;
  float f[4], box[4];
  std::memcpy(f, w, sizeof(f));
  if (TextSys_MeasureText(*textSystem, &box[0], &box[1], &box[2], &box[3], text.c_str(), false, f[2], 1.0f, 0.0f,
                          f[3]) != 1)
    return 0;
  VMView_Write(s, w[0], box, sizeof(box));
  return 1;
}

// 252: the picture's rectangle on the back buffer in UI units. The machine is asked under the
// runner's lock, which ranks below the VM's locks, so it is only tried: when another thread holds
// it the size comes from the plug-in's frame alone. Without a plug-in (or off the main thread)
// the rectangle is left 0, right 1, top 0, bottom 1.
int32_t GetFrameRect(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p == nullptr)
    return 0;
  const SZorvanePluginRecord* video = MainThreadVideo(VMHost_Vm(s));
  float out[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  if (video != nullptr)
  {
    uint32_t width = 0, height = 0;
    CZorvaneEmuRunner* runner = Host_GetRunner();
    std::unique_lock<CRankedRecursiveMutex> lock;
    if (runner != nullptr)
      lock = std::unique_lock(runner->MachineLock(), std::try_to_lock);
    Host_GetPictureSize(&width, &height, video, lock.owns_lock() ? runner->GetMachine() : nullptr);
    if (lock.owns_lock())
      lock.unlock();
    float rect[4];
    Host_ComputePresentRect(rect, width, height, video);
    float sx, sy;
    UiScale(video, &sx, &sy);
    out[0] = rect[0] / sx;
    out[1] = (rect[0] + rect[2]) / sx;
    out[2] = rect[1] / sy;
    out[3] = (rect[1] + rect[3]) / sy;
  }
  VMView_Write(s, VMView_AddressOf(s, p), out, sizeof(out));
  return 0;
}

// 317-319 share their start: the main-thread rule, then the UI-restore bit, then the plug-in.
const SZorvanePluginRecord* BeginStateChange(CZorvaneVM* vm, uint32_t restoreBit)
{
  if (!VMHost_OnMainThread(vm))
    return nullptr;
  vm->uiRestoreBits |= restoreBit;
  return vm->video;
}

int32_t SetScissor(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const SZorvanePluginRecord* video = BeginStateChange(VMHost_Vm(s), kRestoreScissor);
  float r[4];
  if (video == nullptr || video->VideoPlugin_SetScissor == nullptr || !ReadRecord(s, p, r, sizeof(r)))
    return 0;
  if (a != 0)
  {
    float sx, sy;
    UiScale(video, &sx, &sy);
    r[0] /= sx;
    r[2] /= sx;
    r[1] /= sy;
    r[3] /= sy;
  }
  video->VideoPlugin_SetScissor(r[0], r[1], r[2], r[3]);
  return 0;
}

int32_t SetUITransform(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const SZorvanePluginRecord* video = BeginStateChange(VMHost_Vm(s), kRestoreTransform);
  uint32_t w[6];
  if (video == nullptr || video->VideoPlugin_SetTextStyle == nullptr || !ReadRecord(s, p, w, sizeof(w)))
    return 0;
  float t[4];
  for (int i = 0; i < 4; ++i)
  {
    const auto v = VMView_Get<float>(s, w[i]);
    if (!v)
      return 0;
    t[i] = *v;
  }
  video->VideoPlugin_SetTextStyle(Colour(s, w[4]), Colour(s, w[5]), t[0], t[1], t[2], t[3]);
  return 0;
}

int32_t SetBlendMode(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  const SZorvanePluginRecord* video = BeginStateChange(VMHost_Vm(s), kRestoreBlending);
  if (video == nullptr || video->VideoPlugin_EnableBlending == nullptr || video->VideoPlugin_SetAdditiveBlend == nullptr)
    return 0;
  switch (a)
  {
  case 0:
    video->VideoPlugin_SetAdditiveBlend(false);
    video->VideoPlugin_EnableBlending(false);
    break;
  case 1:
  case 2:
    video->VideoPlugin_EnableBlending(true);
    video->VideoPlugin_SetAdditiveBlend(a == 2);
    break;
  default:
    Log_Printf(1, "Invalid high-level blend: %i\n", a);
    break;
  }
  return 0;
}

int32_t DrawTriangles(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  uint32_t w[6];
  if (!VMHost_InUiContext(vm) || !ReadRecord(s, p, w, sizeof(w)))
    return 0;
  const uint32_t indexCount = w[2];
  if (indexCount % 3 != 0)
  {
    Log_Printf(1, "Bad index count for triangle draw: %i\n", int32_t(indexCount));
    return 0;
  }
  const SZorvanePluginRecord* video = vm->video;
  if (video == nullptr || video->VideoPlugin_DrawTriangles == nullptr || indexCount == 0)
    return 0;
  const uint8_t* indices = VMView_ArraySpan(s, w[1], uint64_t(indexCount) * 2);
  if (indices == nullptr)
    return 0;
  uint32_t vertexCount = 0;
  for (uint32_t i = 0; i < indexCount; ++i)
    vertexCount = std::max<uint32_t>(vertexCount, VMView_Element<uint16_t>(indices, i) + 1u);
  const uint8_t* positions = VMView_ArraySpan(s, w[3], uint64_t(vertexCount) * 12);
  const uint8_t* uv = VMView_ArraySpan(s, w[4], uint64_t(vertexCount) * 8);
  const uint8_t* colours = VMView_ArraySpan(s, w[5], uint64_t(vertexCount) * 16);
  if (positions == nullptr || uv == nullptr || colours == nullptr)
    return 0;
  video->VideoPlugin_DrawTriangles(w[0] != 0 ? VMHost_TextureAt(s, w[0]) : nullptr, indexCount / 3,
                                   reinterpret_cast<const uint16_t*>(indices), vertexCount,
                                   reinterpret_cast<const float*>(positions), reinterpret_cast<const float*>(uv),
                                   reinterpret_cast<const float*>(colours));
  return 0;
}

int32_t ScaleUIPoint(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const SZorvanePluginRecord* video = MainThreadVideo(VMHost_Vm(s));
  float xy[2];
  if (video == nullptr || !ReadRecord(s, p, xy, sizeof(xy)))
    return 0;
  float sx, sy;
  UiScale(video, &sx, &sy);
  if (a != 0)
  {
    xy[0] *= sx;
    xy[1] *= sy;
  }
  else
  {
    xy[0] /= sx;
    xy[1] /= sy;
  }
  VMView_Write(s, VMView_AddressOf(s, p), xy, sizeof(xy));
  return 0;
}

} // namespace

bool VMHost_InUiContext(const CZorvaneVM* vm)
{
  if (vm->currentEvent == kVMEvent_DrawUnderUI || vm->currentEvent == kVMEvent_DrawOverUI || vm->drawCallback != 0)
    return true;
  Log_Printf(2, "drawui function called outside of UI rendering context.\n");
  return false;
}

void VMHost_FillUiServices(VMHostServiceFn* table)
{
  table[179] = GetUISize;
  table[180] = GetUIScale;
  table[181] = DrawText;
  table[182] = MeasureText;
  table[183] = DrawQuad;
  table[184] = DrawFramedRect;
  table[185] = DrawPolyline;
  table[317] = SetScissor;
  table[318] = SetUITransform;
  table[319] = SetBlendMode;
  table[320] = DrawTriangles;
  table[322] = ScaleUIPoint;
  table[252] = GetFrameRect;
}
