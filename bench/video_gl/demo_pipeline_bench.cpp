// Pipeline states the Direct3D 12 build makes over the first 100 frames of the real demo: the KI
// machine plug-in runs the shipped demo image (a private copy), and every frame it shows, with its
// draw batches, is uploaded, drawn scaled into 1920 x 1080 and presented, as the host does. One
// iteration opens a device and a machine, runs the 100 frames and closes both; the counter
// "pipelines" is the number of pipeline states in the layer's cache after the 100th frame ("shown"
// and "batches" count the frames and draw batches the machine handed over). Run with
// SDL_VIDEODRIVER=offscreen.
#include "gl_on_d3d12/dx12gl_context.h"
#include "machine_ki/board/tests/fake_host.h"
#include "platform/window.h"
#include "plugin_api/host_api.h"
#include "plugin_api/machine_api.h"
#include "plugin_api/plugin_api.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr int32_t kWindowW = 1920;
constexpr int32_t kWindowH = 1080;

// The machine tests' host table (log, zlib, hash, one frame buffer) with a user data folder of the
// benchmark's own, and what the frame callback draws into.
std::u16string s_userDir;
SZorvanePluginRecord* s_video = nullptr;
int s_shown = 0;
size_t s_batches = 0; ///< draw batches the shown frames carried

SZorvaneHostApi MachineHost()
{
  SZorvaneHostApi h = MakeFakeHost();
  h.HostApi_GetUserDataDir = [] { return s_userDir.c_str(); };
  return h;
}

// The machine's frame, as the host shows it: picture and batches drawn into the window.
void ShowFrame(CZorvaneMachineBase*, const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t,
               const SMachineDrawBatchRange* batches, const SMachineImageInputRange* inputs, bool scissorToTarget)
{
  SZorvanePluginRecord& video = *s_video;
  if (batches)
    s_batches += static_cast<size_t>(batches->last - batches->first);
  video.VideoPlugin_UploadFrame(pixels, width, height, 0, 0);
  video.VideoPlugin_SetImageInputs(batches, inputs, scissorToTarget);
  video.VideoPlugin_BeginFrame(s_shown * 16.7, 1.0f, 1.0f, 1.0f);
  const float rect[4] = {240.0f, 0.0f, 1440.0f, 1080.0f};
  video.VideoPlugin_DrawFrame(rect, 0);
  video.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
  video.VideoPlugin_Present();
  ++s_shown;
}

// A private folder holding a copy of the demo image (the machine writes its disk back).
bool MakeDemoFolder(fs::path* dir, std::string* error)
{
  std::string pattern = (fs::temp_directory_path() / "zorv_demo_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    return (*error = "no temporary folder", false);
  *dir = pattern;
  std::error_code failed;
  fs::copy_file(ZORV_BIN_DIR "/Content/ki_e2e_demo.zorhard", *dir / "demo.zorhard", failed);
  if (failed)
    return (*error = "the demo image is missing: " + failed.message(), false);
  const std::string folder = dir->string();
  s_userDir.assign(folder.begin(), folder.end());
  return true;
}

void BM_PipelineStatesInTheDemosFirst100Frames(benchmark::State& state)
{
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  std::string error;
  fs::path dir;
  setenv("ZORV_BIN_DIR", ZORV_BIN_DIR, 0);
  const ZorvanePluginInitFn machineInit = LoadKIPlugin();
  static const SZorvaneHostApi s_host = MachineHost();
  SZorvanePluginRecord machineRecord{};
  const SMachineApi* api = nullptr;
  if (!machineInit || !machineInit(&machineRecord, &s_host) || !(api = machineRecord.MachinePlugin_GetMachineAPI()) ||
      !api->MachineApi_GlobalInit() || !MakeDemoFolder(&dir, &error))
  {
    state.SkipWithError(("the machine plug-in did not start: " + error).c_str());
    return;
  }
  SZorvanePluginRecord video{};
  SPlatWindow* window = nullptr;
  SPlatWindowDesc desc;
  desc.utf8Title = "demo pipeline bench";
  desc.width = kWindowW;
  desc.height = kWindowH;
  if (!ZorvanePlugin_Init(&video, nullptr) || !(window = Plat_CreateWindow(desc, &error)))
  {
    state.SkipWithError(("no video plug-in or window: " + error).c_str());
    api->MachineApi_GlobalShutdown();
    return;
  }
  video.Plugin_SetWindow(window, nullptr, nullptr);
  s_video = &video;
  const std::string image = (dir / "demo.zorhard").string();
  const std::u16string imagePath(image.begin(), image.end());
  size_t pipelines = 0;
  for (auto _ : state)
  {
    if (!video.VideoPlugin_CreateDevice(false, false, false))
    {
      state.SkipWithError("no device");
      break;
    }
    video.VideoPlugin_SetViewport(kWindowW, kWindowH, false, 0, 0, 1, 1);
    CZorvaneMachineBase* machine = api->MachineApi_CreateMachine();
    machine->m_pfnFrameKind = [](CZorvaneMachineBase*) { return kMachineFrameShown; };
    machine->m_pfnFrameOut = ShowFrame;
    machine->m_pfnAudioOut = [](CZorvaneMachineBase*, const int16_t*, uint32_t) {};
    if (!machine->LoadContent(nullptr, 0, nullptr, imagePath.c_str()))
    {
      state.SkipWithError("the demo image did not load");
      api->MachineApi_DestroyMachine(machine);
      video.VideoPlugin_DestroyDevice();
      break;
    }
    machine->Reset();
    SMachineInput input[2] = {};
    input[0].scale = input[1].scale = 1.0f;
    s_shown = 0;
    s_batches = 0;
    for (int f = 0; f < 100; ++f)
    {
      machine->SetInput(input, 2);
      machine->RunFrame();
    }
    pipelines = gDx12GlCurrent ? gDx12GlCurrent->pipelineCache.size() : 0;
    api->MachineApi_DestroyMachine(machine);
    video.VideoPlugin_Finish();
    video.VideoPlugin_DestroyDevice();
  }
  state.counters["pipelines"] = static_cast<double>(pipelines);
  state.counters["shown"] = static_cast<double>(s_shown);
  state.counters["batches"] = static_cast<double>(s_batches);
  Plat_DestroyWindow(window);
  api->MachineApi_GlobalShutdown();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_PipelineStatesInTheDemosFirst100Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
} // namespace
