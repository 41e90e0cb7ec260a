// Front-end figures: one frame with the menu open, four notices, the banner and a dialog over the
// shipped strings, and one frame of the on-screen keyboard prompt (µs, with the allocations per
// frame counted: "allocs"), the menu backdrop's
// capture of a 1280 x 960 picture, one ember frame at 640 x 480 and the touch overlay's shadow
// canvas with 4 blur passes and an 8-texel border (ms). The video record's slots
// do nothing, so the figures are the front end's own work.
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_prompt.h"
#include "host/frontend/ui_batch.h"
#include "host/frontend/ui_draw.h"
#include "host/text/text_system.h"

#include "base/utf.h"
#include "host/core/log.h"
#include "bench/support/counting_new.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace
{
// A file-wide counter because the record's slots are plain function pointers, so their lambdas
// cannot capture a local one. Benchmarks that report it set it to zero before their loop.
uint64_t s_sprites = 0;

// The record starts zeroed, so a slot not assigned here stays null. The size slot reports a fixed
// 640 x 480 UI, which keeps the layout the same from run to run.
SZorvanePluginRecord SilentVideo()
{
  SZorvanePluginRecord video{};
  video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
  video.VideoPlugin_GetCenteringOffset = [](float* x, float* y, float, float) { *x = *y = 0.0f; };
  video.VideoPlugin_DrawSpriteList = [](const SDrawChar* items, uint32_t count) {
    // Marks the list as used, so the compiler cannot drop the work that built it.
    benchmark::DoNotOptimize(items);
    s_sprites += count;
  };
  video.VideoPlugin_DrawQuad = [](const SGfxTextureHandle*, const float*, const float*, float, float, float, float) {};
  video.VideoPlugin_DrawPolyline = [](const float (*)[3], uint32_t, const float*, const float*, float, float, float,
                                      float) {};
  video.VideoPlugin_SetTextStyle = [](const float*, const float*, float, float, float, float) {};
  video.VideoPlugin_SetDrawMode = [](int32_t) {};
  // With the renderer kind and the effect quad's result below, this presents an OpenGL renderer
  // whose shader draws succeed.
  video.VideoPlugin_SupportsShaders = [] { return true; };
  video.VideoPlugin_DrawEffectQuad = [](const SGfxTextureHandle*, const SGfxTextureHandle*, const float*, const float*,
                                        float, float, float, float) { return true; };
  video.VideoPlugin_GetRendererKind = [] { return kRendererKindOpenGL; };
  video.VideoPlugin_UploadFrame = [](const uint8_t* rgba, uint32_t, uint32_t, uint8_t, uint32_t) {
    benchmark::DoNotOptimize(rgba);
  };
  return video;
}

// Lives for the whole program, since the getVideo hook hands out its address.
SZorvanePluginRecord s_video = SilentVideo();

// Call this before making a front end, whose constructor already creates textures. Each benchmark
// puts empty hooks back at its end.
void InstallHooks()
{
  // An empty sink keeps console output out of the timings.
  Log_SetConsoleSink([](int32_t, const char*, const char*) {});
  SFrontEndHostHooks hooks;
  hooks.getVideo = [] { return static_cast<const SZorvanePluginRecord*>(&s_video); };
  // This clock stands still at 10,000 ms, even in benchmarks that pass an advancing time to
  // FrontEnd_Frame.
  hooks.now = [] { return 10000.0; };
  hooks.contentLoaded = [] { return true; };
  // A folder that is not expected to exist, so pictures lying beside the program do not change the
  // figures.
  hooks.programFolder = [] { return u"/nonexistent-zorv-folder/"; };
  FrontEnd_SetHostHooks(hooks);
}

std::unique_ptr<CZorvaneTextSystem> ShippedTextSystem()
{
  // The program folder beside the benchmark's folder unless ZORV_BIN_DIR names one.
  const char* bin = std::getenv("ZORV_BIN_DIR");
  // A program at /work/build/bench gives /work/build/../bin/. The closing slash is added to a
  // folder from ZORV_BIN_DIR as well. Without that variable the lookup needs Linux's /proc.
  const std::string dir = (bin != nullptr ? std::string(bin)
                                          : std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
                                                "/../bin") + "/";
  return std::make_unique<CZorvaneTextSystem>(Utf_ToUtf16(dir), u"Strings/strings_en.txt", u"", STextSysEnv{});
}

void BannerText(char16_t* out, CZorvaneFrontEnd&, uint64_t)
{
  const std::u16string text = u"Fast forward x4";
  std::copy(text.begin(), text.end() + 1, out);
}

void BM_FrameWithNoticesBannerAndDialog(benchmark::State& state)
{
  InstallHooks();
  // Declared before the front end, which does not own it, so it is destroyed after it.
  auto text = ShippedTextSystem();
  CZorvaneFrontEnd frontEnd(text.get());
  FrontEnd_OpenMenu(frontEnd);
  // Four notices fill the panel, as kNotifyShownMax is 4.
  for (int i = 0; i < 4; ++i)
    FrontEnd_Notify(frontEnd, u"Saved state %i", i);
  // The user value carries the address of a string literal, which stays valid for as long as the
  // dialog may read it.
  FrontEnd_OpenDialog(frontEnd, Dialog_CopyText, Dialog_CloseOnAnyKey,
                      uint64_t(uintptr_t(u"Load the automatic state of the last session?")), kDialogMode_AcceptCancel);
  frontEnd.m_menuTime = 1000.0; // fully faded in; the clock stands still, so nothing expires
  // Equal to the hook's clock, so notices and banner do not age between iterations.
  double now = 10000.0;
  uint64_t allocations = 0;
  // The library may run this function several times while it settles on an iteration count, so
  // totals must start afresh in each run.
  s_sprites = 0;
  for (auto _ : state)
  {
    // The banner has to be refreshed for every frame. The call is timed, but it stands before the
    // first reading of the allocation count, so its allocations are left out.
    FrontEnd_ShowBanner(frontEnd, BannerText, 0, 2, 1.0f, 16.0f, 16.0f);
    const uint64_t before = Bench_AllocationCount();
    FrontEnd_Frame(frontEnd, &s_video, text.get(), now);
    allocations += Bench_AllocationCount() - before;
  }
  // kAvgIterations divides the total by the iterations: 3,000 allocations over 1,000 frames show
  // as 3.
  state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
  state.counters["glyphs"] = benchmark::Counter(double(s_sprites), benchmark::Counter::kAvgIterations);
  FrontEnd_SetHostHooks({});
}
BENCHMARK(BM_FrameWithNoticesBannerAndDialog)->Unit(benchmark::kMicrosecond);

void BM_PromptFrame(benchmark::State& state)
{
  InstallHooks();
  auto text = ShippedTextSystem();
  CZorvaneFrontEnd frontEnd(text.get());
  // The starting text has 18 units, below the limit of 31. No completion function is given, as the
  // prompt is never accepted here.
  FrontEnd_OpenTextPrompt(frontEnd, u"Player name", u"Harrowquill player", 31, nullptr);
  FrontEnd_TextPromptInput(frontEnd, kUIInput_Down, kUIInput_Down); // the wheel shows its selection
  double now = 10000.0;
  uint64_t allocations = 0;
  s_sprites = 0;
  for (auto _ : state)
  {
    const uint64_t before = Bench_AllocationCount();
    // Time advances 16 ms per frame, below the 50 ms cap on a frame's delta, so animations move as
    // they would in use.
    FrontEnd_Frame(frontEnd, &s_video, text.get(), now += 16.0);
    allocations += Bench_AllocationCount() - before;
  }
  state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
  state.counters["glyphs"] = benchmark::Counter(double(s_sprites), benchmark::Counter::kAvgIterations);
  FrontEnd_SetHostHooks({});
}
BENCHMARK(BM_PromptFrame)->Unit(benchmark::kMicrosecond);

// A non-null address that serves only as a handle. It points at no object and must never be
// dereferenced; the destroy slot below ignores it.
SGfxTextureHandle* const kAnyTexture = reinterpret_cast<SGfxTextureHandle*>(uintptr_t(16));

// The silent video record with textures (never drawn) and triangle draws, for the overlay and the
// input diagram.
SZorvanePluginRecord TexturedVideo()
{
  // Starts from the silent record, so its size, centring and renderer answers hold here too.
  SZorvanePluginRecord video = SilentVideo();
  video.VideoPlugin_GetUIScale = [](float* x, float* y) { *x = *y = 1.0f; };
  // The comma expression stores the handle first and then returns true as the result.
  video.VideoPlugin_CreateTexture = [](SGfxTextureHandle** handle, const void*, int32_t, uint32_t, uint32_t, uint32_t,
                                       uint32_t) { return *handle = kAnyTexture, true; };
  video.VideoPlugin_DestroyTexture = [](SGfxTextureHandle*) {};
  video.VideoPlugin_DrawTriangles = [](const SGfxTextureHandle*, uint32_t count, const uint16_t* indices, uint32_t,
                                       const float*, const float*, const float*) {
    benchmark::DoNotOptimize(indices);
    s_sprites += count;
  };
  video.VideoPlugin_DrawSpriteListTransformed = [](const SDrawChar* items, const float*, uint32_t count) {
    benchmark::DoNotOptimize(items);
    s_sprites += count;
  };
  return video;
}

// One frame of play with the touch overlay (textures built before the loop): "items" counts its
// triangles and label characters.
void BM_TouchOverlayFrame(benchmark::State& state)
{
  InstallHooks();
  auto text = ShippedTextSystem();
  CZorvaneFrontEnd frontEnd(text.get());
  // Only FrontEnd_Frame receives this record. The getVideo hook still returns s_video, which has
  // no texture slots.
  const SZorvanePluginRecord video = TexturedVideo();
  // The settings are global, so the old value is kept and put back at the end; otherwise later
  // benchmarks would run with the touch UI on.
  const int32_t touchUI = g_Settings.Input.TouchUI;
  g_Settings.Input.TouchUI = 1;
  // Builds the overlay's textures outside the measurement. It has to follow the setting above and
  // precede the counter's reset.
  FrontEnd_Frame(frontEnd, &video, text.get(), 10000.0);
  double now = 10000.0;
  uint64_t allocations = 0;
  s_sprites = 0;
  for (auto _ : state)
  {
    const uint64_t before = Bench_AllocationCount();
    FrontEnd_Frame(frontEnd, &video, text.get(), now += 16.0);
    allocations += Bench_AllocationCount() - before;
  }
  state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
  state.counters["items"] = benchmark::Counter(double(s_sprites), benchmark::Counter::kAvgIterations);
  g_Settings.Input.TouchUI = touchUI;
  FrontEnd_SetHostHooks({});
}
BENCHMARK(BM_TouchOverlayFrame)->Unit(benchmark::kMicrosecond);

void BM_InputDiagramFrame(benchmark::State& state)
{
  InstallHooks();
  auto text = ShippedTextSystem();
  CZorvaneFrontEnd frontEnd(text.get());
  const SZorvanePluginRecord video = TexturedVideo();
  // Set directly in place of the host's hot key. No frame is drawn before the loop, so whatever
  // the diagram makes on first use falls into the first iteration and is averaged over all of
  // them.
  frontEnd.m_showControllerDiagram = true;
  double now = 10000.0;
  uint64_t allocations = 0;
  for (auto _ : state)
  {
    const uint64_t before = Bench_AllocationCount();
    FrontEnd_Frame(frontEnd, &video, text.get(), now += 16.0);
    allocations += Bench_AllocationCount() - before;
  }
  state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
  FrontEnd_SetHostHooks({});
}
BENCHMARK(BM_InputDiagramFrame)->Unit(benchmark::kMicrosecond);

void BM_OverlayShadowCanvasPasses4Border8(benchmark::State& state)
{
  std::vector<uint8_t> pad(256 * 256 * 4), buttons(128 * 128 * 4);
  // Starting at 3 in steps of 4 touches only the alpha bytes; the colours stay zero. Values wrap
  // at 256: byte 3 gets 21 and byte 39 gets 17.
  for (size_t i = 3; i < pad.size(); i += 4)
    pad[i] = uint8_t(i * 7);
  for (size_t i = 3; i < buttons.size(); i += 4)
    buttons[i] = uint8_t(i * 13);
  // One buffer serves as both button images, since they are the same size.
  const uint8_t* images[3] = {pad.data(), buttons.data(), buttons.data()};
  const uint32_t widths[3] = {256, 128, 128}, heights[3] = {256, 128, 128};
  // Allocated once outside the loop, so only the building of the canvas is timed.
  std::vector<float> canvas(size_t(kUIShadowSide) * kUIShadowSide);
  for (auto _ : state)
  {
    UI_BuildShadowCanvas(canvas.data(), images, widths, heights, 8, 4);
    benchmark::DoNotOptimize(canvas.data());
  }
}
BENCHMARK(BM_OverlayShadowCanvasPasses4Border8)->Unit(benchmark::kMillisecond);

// A fixed pattern instead of random bytes, so every run works on the same picture. Byte 1000, for
// example, is 136 xor 1, or 137.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height)
{
  std::vector<uint8_t> px(size_t(width) * height * 4);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = uint8_t((i * 37) ^ (i >> 9));
  return px;
}

void BM_CaptureBackdrop1280x960(benchmark::State& state)
{
  InstallHooks();
  // These backdrop benchmarks draw no text, so they pass no text system.
  CZorvaneFrontEnd frontEnd(nullptr);
  FrontEnd_OpenMenu(frontEnd);
  const std::vector<uint8_t> px = Picture(1280, 960);
  // Holds only a pointer into px, which must outlive the loop.
  const SFrontEndFrameImage frame{px.data(), 1280, 960, 0};
  for (auto _ : state)
  {
    // A capture is made once per opening of the menu. Clearing the flag makes each iteration do
    // the full work instead of returning early.
    frontEnd.m_flags &= ~kUIFlag_BackdropCaptured;
    FrontEnd_CaptureMenuBackdrop(frontEnd, &frame);
  }
  FrontEnd_SetHostHooks({});
}
BENCHMARK(BM_CaptureBackdrop1280x960)->Unit(benchmark::kMillisecond);

void BM_EmberFrame640x480(benchmark::State& state)
{
  InstallHooks();
  CZorvaneFrontEnd frontEnd(nullptr);
  FrontEnd_OpenMenu(frontEnd);
  const std::vector<uint8_t> px = Picture(640, 480);
  const SFrontEndFrameImage frame{px.data(), 640, 480, 0};
  // The draw works on the captured picture, so the capture must come first; it is done once and
  // not timed.
  FrontEnd_CaptureMenuBackdrop(frontEnd, &frame);
  // Well past the 300 ms menu fade, so the loop does not measure the opening.
  frontEnd.m_menuTime = 1000.0;
  for (auto _ : state)
    FrontEnd_DrawMenuBackdrop(frontEnd, &s_video, 0.0);
  FrontEnd_SetHostHooks({});
}
BENCHMARK(BM_EmberFrame640x480)->Unit(benchmark::kMillisecond);
} // namespace

// Defines main, so it must stand outside the unnamed namespace; it runs the benchmarks registered
// above.
BENCHMARK_MAIN();
