// Starting read content on the runner with the BIOS images. Calls into neighbours that do not
// exist yet (the script host, netplay) are marked "Not yet:" where they belong.
#include "host/content/content_load.h"
#include "host/content/content_private.h"

#include "host/config/config.h"
#include "host/run/run_script_vm.h"
#include "host/content/content_mount.h"
#include "host/content/script_state.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/run/netplay_hooks.h"
#include "host/run/state_hooks.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "base/log.h"

#include <vector>

namespace
{
std::vector<uint8_t> s_bootRom;
std::vector<uint8_t> s_cdBios;

} // namespace

void Host_RestartAudioOutput()
{
  const SZorvanePluginRecord* audio = Plugin_GetAudioRecord();
  if (audio == nullptr)
    return;
  if (audio->AudioPlugin_Stop != nullptr)
    audio->AudioPlugin_Stop();
  Host_RequestAudioRestart();
}

namespace
{

void HandImagesToRunner(CZorvaneEmuRunner& runner, bool cdBiosFlag)
{
  SEmuBiosImages images;
  images.bootRom = s_bootRom.empty() ? nullptr : s_bootRom.data();
  images.bootRomSize = uint32_t(s_bootRom.size());
  images.cdBios = s_cdBios.empty() ? nullptr : s_cdBios.data();
  images.cdBiosSize = uint32_t(s_cdBios.size());
  images.cdBiosFlag = cdBiosFlag;
  runner.SetBiosImages(images);
}

// Runs under the machine lock once the machine accepted the content.
void OnMachineLoaded(CZorvaneMachineBase* machine, uint64_t)
{
  Host_OnMachineLoaded(machine);
}
} // namespace

void Host_LoadBiosImage(std::vector<uint8_t>& image, const char* key)
{
  image.clear();
  CZorvaneConfig* config = Config_GetCurrent();
  const char16_t* name = nullptr;
  if (config == nullptr || !Config_GetString(&name, config->document.get(), key, nullptr) || name[0] == u'\0')
    return;
  const char* reason = nullptr;
  if (Cart_LoadImage(image, name, &reason))
    return;
  image.clear();
  Log_Printf(1, "Failed to load the %s image %ls: %s\n", key, name, reason != nullptr ? reason : "unreadable");
}

bool Host_HasCdBiosImage()
{
  return !s_cdBios.empty();
}

void Host_ReleaseBiosImages()
{
  // The runner lets go of the bytes before they are freed.
  if (CZorvaneEmuRunner* runner = Host_GetRunner())
    runner->SetBiosImages(SEmuBiosImages{});
  s_bootRom = {};
  s_cdBios = {};
}

bool Host_BootContent(const uint8_t* cart, uint64_t cartSize, std::shared_ptr<CZorvaneCDImageBase> disc,
                      const char16_t* path)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr)
    return false;
  Host_CancelContentRequests();
  if (g_StateHooks.stopRecording != nullptr)
    g_StateHooks.stopRecording();
  Host_RestartAudioOutput();
  runner->ApplyRunAheadSetting(g_Settings.System.RunAhead);
  // The scripts hear that the machine's content goes (machine reset).
  if (CZorvaneMachineBase* machine = runner->GetMachine(); machine != nullptr && machine->IsContentLoaded())
    Run_DispatchScriptEvent(2, machine, 0);
  // The old content goes before the images it may still use are replaced.
  // A running netplay session forces this empty load too, so every peer starts from the same machine.
  if (!s_bootRom.empty() || !s_cdBios.empty() || sNetModeActive.load() != 0)
    runner->LoadContent(nullptr, 0, nullptr, nullptr);
  runner->SetBiosImages(SEmuBiosImages{});
  Host_LoadBiosImage(s_bootRom, "BootROM");
  bool cdBiosFlag = false;
  if (disc != nullptr || path != nullptr)
  {
    Host_LoadBiosImage(s_cdBios, "CDBIOS");
    cdBiosFlag = cart != nullptr && !s_cdBios.empty();
  }
  else
    s_cdBios = {};
  HandImagesToRunner(*runner, cdBiosFlag);
  // A netplay session starts its sync afresh with the new content.
  Run_NetplayStateLoaded();
  // A script's pause asked for the old content does not carry over to the new one.
  g_FrameStep.scriptPauseRequest.store(-1);
  return runner->LoadContent(cart, cartSize, std::move(disc), path, OnMachineLoaded);
}
