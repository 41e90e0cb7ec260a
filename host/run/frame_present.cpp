// Frame presentation: the produced frame goes to the video plug-in (with the screenshot of it when
// one was asked for), then the displayed frame is drawn, the UI pass laid over it and presented.
//
// Deliberate deviations:
// - A screenshot counts as taken only when the whole file was written (it is written to a
//   temporary file and renamed into place), not when the file opened.
// - Frames are RGBA8; upload flag 8 asks for nearest filtering, so it is set when "ScreenFilter"
//   is 1.
//
// The scripts and the stereo composition join with their own subsystems; each is skipped at one
// marked stand-in below.
#include "host/run/frame_present.h"
#include "host/run/run_script_vm.h"

#include "base/format.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_notice.h"
#include "host/config/config.h"
#include "host/plugins/extension_tables.h"
#include "host/run/frame_hooks.h"
#include "host/run/stereo_compose.h"
#include "host/run/host_runner.h"
#include "host/plugins/host_state.h"
#include "host/plugins/host_api.h"
#include "base/log.h"
#include "host/plugins/plugin_choice.h"
#include "host/shell/window_shell.h"
#include "host/text/glyph_pages.h"
#include "platform/message.h"
#include "plugin_api/plugin_api.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

namespace
{
std::atomic<bool> s_screenshotRequest{false};
std::atomic<bool> s_exitAfterScreenshot{false};
std::atomic<bool> s_closeRequested{false};
std::atomic<int32_t> s_playbackNotice{0};

// "MSAAPref" to the multisample count handed to video slot 101.
constexpr int32_t kMultisampleCounts[] = {0, 2, 4, 8, 16, 32};

// ---- Neighbours that join with their own issues ----

// The front end shows its menu over a frozen copy of the last picture: nothing is uploaded then.
bool IsMenuOverFrozenBackdrop()
{
  return g_FrontEnd && FrontEnd_HasMenuBackdrop(*g_FrontEnd);
}

// While VR runs, the VR plug-in gets both views of a stereo pair, or the one picture for either
// eye, besides the upload. The second call takes what the first returned.
void GiveVREyeImages(const SEmuFrameOutput& entry)
{
  const SVRApi* vr = Host_GetActiveVRApi();
  if (vr == nullptr || vr->VRApi_SetEyeImage == nullptr)
    return;
  const bool linear = g_Settings.Video.ScreenFilter == 0;
  const bool stereo = entry.secondPicture != nullptr;
  const uint8_t* second = stereo ? entry.secondPicture : entry.picture;
  const bool firstEye = stereo ? g_Settings.Video.SwapEyes == 0 : true;
  const SVRFloat4 carried = vr->VRApi_SetEyeImage(entry.picture, entry.width, entry.height, firstEye, linear, {});
  vr->VRApi_SetEyeImage(second, entry.width, entry.height, !firstEye, linear, carried);
}

// While VR runs, its frame and the configured number of sub-frames are begun and ended before the
// picture is drawn, each call taking the value the previous one returned.
void RunVRFrame(uint32_t width, uint32_t height)
{
  const SVRApi* vr = Host_GetActiveVRApi();
  if (vr == nullptr || vr->VRApi_BeginFrame == nullptr || vr->VRApi_BeginSubFrame == nullptr ||
      vr->VRApi_EndSubFrame == nullptr)
    return;
  const SVideoSettings& video = g_Settings.Video;
  VRFrameValue value = vr->VRApi_BeginFrame(int32_t(width), int32_t(height), uint32_t(video.ScreenScaling),
                                            video.EyeOffsetX, video.EyeOffsetY, video.EyeSpaceImageSize);
  for (int32_t sub = 0; sub < video.VRSubCount; ++sub)
    value = vr->VRApi_EndSubFrame(vr->VRApi_BeginSubFrame(value));
}

// Composes a stereo pair into one picture (anaglyph or side by side) and uploads it.
bool UploadStereoPair(const SZorvanePluginRecord& video, const SEmuFrameOutput& entry, uint32_t flags)
{
  uint32_t width = entry.width;
  const uint8_t* picture = Host_ComposeAnaglyph(width, entry.height, entry.picture, entry.secondPicture);
  video.VideoPlugin_UploadFrame(picture, width, entry.height, entry.aspectValue, flags);
  return true;
}

// The screenshot notice names the file; a failure is also a warning in the log.
void NotifyScreenshot(bool written, const std::u16string& path)
{
  const char16_t* key = written ? u"STR_SCREENSHOT_SUCCESS" : u"STR_SCREENSHOT_FAILED";
  const char16_t* text = TextSys_GetString(g_Host.textSystem.get(), key, true);
  if (!written)
    Log_PrintfW(1, u"%ls %ls\n", text, path.c_str());
  Host_PostNotice(u"%ls %ls", text, path.c_str());
}

// The front end uploads its menu's frozen backdrop as the picture before the frame begins.
void DrawMenuBackdrop(const SZorvanePluginRecord& video, double now)
{
  FrontEnd_DrawMenuBackdrop(*g_FrontEnd, &video, now);
}

// The background image behind the picture, darkened while the menu is open.
void DimGameImage(const SZorvanePluginRecord& video)
{
  if (g_FrontEnd)
    FrontEnd_DimGameImage(*g_FrontEnd, &video);
}

// Script callbacks of one kind (0 after the picture, 1 inside the UI pass), skipped when their
// VM generation is older than the VM's.
void CallScriptFrameCallbacks(std::vector<SEmuScriptFrameCallback>& callbacks, uint8_t kind)
{
  const SRunScriptVm& vm = Run_GetScriptVm();
  if (vm.callFrameCallback == nullptr || vm.generation == nullptr)
    return;
  const uint64_t generation = vm.generation(vm.vm);
  for (const SEmuScriptFrameCallback& c : callbacks)
    if (c.kind == kind && c.function != 0 && c.vmGeneration == generation)
      vm.callFrameCallback(vm.vm, c.function, c.argument, kind == 1);
}

// The UI pass: the scripts draw under the front end (event 5), then its frame (menu, dialogs,
// notices, banner), then the scripts' kind-1 callbacks and their drawing over it (event 6).
void DrawFrontEndUI(const SZorvanePluginRecord* video, std::vector<SEmuScriptFrameCallback>& callbacks, double nowMs,
                    int32_t)
{
  Run_DispatchScriptEvent(5, nullptr, 0);
  if (g_FrontEnd)
    FrontEnd_Frame(*g_FrontEnd, video, g_Host.textSystem.get(), nowMs);
  CallScriptFrameCallbacks(callbacks, 1);
  Run_DispatchScriptEvent(6, nullptr, 0);
}

// The script VM knows when it runs inside the UI pass (scripts may draw then).
void MarkScriptUIPass(bool inside)
{
  const SRunScriptVm& vm = Run_GetScriptVm();
  if (vm.setUiPass != nullptr)
    vm.setUiPass(vm.vm, inside);
}

// The glyph textures (pages, then the button atlas) and the distance at which glyph fields reach
// 0: the plug-in divides its edge thresholds by it, so they are distances in font pixels.
void BeginUIPass(const SZorvanePluginRecord& video)
{
  const CZorvaneTextSystem& text = *g_Host.textSystem;
  const SGfxTextureHandle* const* pages = text.m_glyphTextures ? text.m_glyphTextures->data() : nullptr;
  video.VideoPlugin_BeginUIPass(pages, int32_t(TextSys_GetPageCount(text)), TextSys_GetEdgeScale(text));
}

// ---- Presentation ----

const SZorvanePluginRecord* OpenVideoPlugin()
{
  return g_HostDevices.videoOpen ? Plugin_GetRecord(kPluginTypeVideo) : nullptr;
}

void TakeScreenshot(const SEmuFrameOutput& entry)
{
  const std::u16string path = g_FrameHooks.screenshotFileName();
  const bool written = g_FrameHooks.writeScreenshot(path, entry.picture, entry.width, entry.height);
  NotifyScreenshot(written, path);
  if (s_exitAfterScreenshot.exchange(false))
    Host_RequestClose();
}

void SendMultisampleCount(const SZorvanePluginRecord& video)
{
  const int32_t pref = std::clamp<int32_t>(g_Settings.Video.MSAAPref, 0, int32_t(std::size(kMultisampleCounts)) - 1);
  const int32_t count = kMultisampleCounts[pref];
  if (count == g_HostDevices.lastMultisample || !video.VideoPlugin_SetMultisampleCount)
    return;
  video.VideoPlugin_SetMultisampleCount(count);
  g_HostDevices.lastMultisample = count;
}

void UploadPicture(const SZorvanePluginRecord& video, const SEmuFrameOutput& entry)
{
  const uint32_t flags = g_Settings.Video.ScreenFilter == 1 ? kUploadFrameNearest : 0;
  if (entry.secondPicture && UploadStereoPair(video, entry, flags))
    return;
  video.VideoPlugin_UploadFrame(entry.picture, entry.width, entry.height, entry.aspectValue, flags);
}

template<typename T> SRange<T> RangeOf(const std::vector<T>& list)
{
  return {list.data(), list.data() + list.size()};
}

void SetImageInputs(const SZorvanePluginRecord& video, const SEmuFrameOutput* entry)
{
  if (!video.VideoPlugin_SetImageInputs)
    return;
  if (!entry)
  {
    video.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
    return;
  }
  const SMachineDrawBatchRange batches = RangeOf(entry->drawBatches);
  const SMachineImageInputRange inputs = RangeOf(entry->imageInputs);
  video.VideoPlugin_SetImageInputs(entry->drawBatches.empty() ? nullptr : &batches,
                                   entry->imageInputs.empty() ? nullptr : &inputs, entry->imageInputFlag != 0);
}

// The machine is read where it is used, under the runner's lock: a reload may have replaced it
// since the last step.
void PictureSize(uint32_t* width, uint32_t* height, const SZorvanePluginRecord& video)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr)
  {
    Host_GetPictureSize(width, height, &video, nullptr);
    return;
  }
  std::lock_guard lock(runner->MachineLock());
  Host_GetPictureSize(width, height, &video, runner->GetMachine());
}

void DrawPicture(const SZorvanePluginRecord& video, double now)
{
  if (IsMenuOverFrozenBackdrop())
    DrawMenuBackdrop(video, now);
  uint32_t width = 0, height = 0;
  PictureSize(&width, &height, video);
  float rect[4] = {};
  Host_ComputePresentRect(rect, width, height, &video);
  RunVRFrame(width, height);
  if (video.VideoPlugin_BeginFrame)
    video.VideoPlugin_BeginFrame(now, g_Settings.Video.HDRGamma, g_Settings.Video.HDRScale, g_CmdLine.outputScale);
  DimGameImage(video);
  if (video.VideoPlugin_DrawFrame)
    video.VideoPlugin_DrawFrame(rect, uint32_t(g_Settings.Video.ScreenAnchor));
}
} // namespace

void Host_SubmitFrameVideo(const SEmuFrameOutput& entry)
{
  if (!entry.picture)
    return;
  if (s_screenshotRequest.exchange(false))
    TakeScreenshot(entry);
  const SZorvanePluginRecord* video = OpenVideoPlugin();
  if (!video)
    return;
  SendMultisampleCount(*video);
  if (!video->VideoPlugin_UploadFrame)
    return;
  if (IsMenuOverFrozenBackdrop())
  {
    SetImageInputs(*video, nullptr);
    return;
  }
  GiveVREyeImages(entry);
  UploadPicture(*video, entry);
  SetImageInputs(*video, &entry);
}

void Host_PresentFrame(std::vector<SEmuScriptFrameCallback>& callbacks)
{
  const SZorvanePluginRecord* video = OpenVideoPlugin();
  if (!video)
    return;
  const double now = Host_GetTimeMS();
  DrawPicture(*video, now);
  CallScriptFrameCallbacks(callbacks, 0);
  Host_DrawFrameUI(video, callbacks, now);
  if (video->VideoPlugin_Present)
    video->VideoPlugin_Present();
}

void Host_DrawFrameUI(const SZorvanePluginRecord* video, std::vector<SEmuScriptFrameCallback>& callbacks, double nowMs)
{
  if (!video || !g_Host.textSystem || !video->VideoPlugin_BeginUIPass || !video->VideoPlugin_EndUIPass ||
      !video->VideoPlugin_DrawSpriteList || !video->VideoPlugin_DrawQuad)
    return;
  MarkScriptUIPass(true);
  BeginUIPass(*video);
  uint64_t discId = 0;
  if (g_FrameHooks.takePhysicalDiscNotice != nullptr && g_FrameHooks.takePhysicalDiscNotice(discId))
    Host_PostNotice(u"%ls %016llX", TextSys_GetString(g_Host.textSystem.get(), u"STR_PHYSDISC_LOAD", true),
                    static_cast<unsigned long long>(discId));
  const int32_t notice = s_playbackNotice.exchange(0);
  DrawFrontEndUI(video, callbacks, nowMs, notice);
  video->VideoPlugin_EndUIPass();
  MarkScriptUIPass(false);
}

void Host_RequestScreenshot(bool exitAfter)
{
  if (exitAfter)
    s_exitAfterScreenshot.store(true);
  s_screenshotRequest.store(true);
}

bool Host_RequestClose()
{
  if (s_closeRequested.exchange(true))
    return false;
  if (g_Host.mainWindow)
    Plat_PostMessage(g_Host.mainWindow, PlatMsg_Close, 0, 0);
  return true;
}

void Host_SetPlaybackNotice(int32_t code)
{
  s_playbackNotice.store(code);
}

void Host_ResetPresentation()
{
  s_screenshotRequest.store(false);
  s_exitAfterScreenshot.store(false);
  s_closeRequested.store(false);
  s_playbackNotice.store(0);
  g_FrameHooks.resetScreenshotCounter();
}
