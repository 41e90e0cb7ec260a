// The destroy path and the ordered shut-down, and the automatic-state prompt's answer.
//
// Deliberate difference: confirming the automatic-state prompt keeps the file when loading it
// failed, so a state that could not be read this time is not lost; declining still deletes it.
#include "host/netplay/net_host.h"
#include "host/core/startup.h"

#include "base/utf.h"
#include "host/audio/audio_mixer.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/core/host_scripts.h"
#include "host/content/content_load.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_notice.h"
#include "host/run/frame_state.h"
#include "host/run/host_watch_power.h"
#include "host/plugins/host_api.h"
#include "host/run/host_runner.h"
#include "host/run/job_pool.h"
#include "host/core/log.h"
#include "host/plugins/plugin_choice.h"
#include "host/core/single_instance.h"
#include "host/discs/disc_rip.h"
#include "host/states/auto_state.h"
#include "host/states/movie.h"
#include "host/shell/touch_input.h"
#include "host/shell/window_shell.h"
#include "platform/message.h"

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr uint32_t kAnswerConfirm = 0x10;
constexpr uint32_t kAnswerAny = 0x10 | 0x20 | 0x40;

SAutoStateHooks s_autoState;

} // namespace

void Host_SetAutoStateHooks(const SAutoStateHooks& hooks)
{
  s_autoState = hooks;
}

const SAutoStateHooks& Host_GetAutoStateHooks()
{
  return s_autoState;
}

bool Host_OnAutoStatePrompt(uint32_t answerBits)
{
  if ((answerBits & kAnswerAny) == 0)
    return false;
  bool keepFile = false;
  if ((answerBits & kAnswerConfirm) != 0)
  {
    bool loaded = s_autoState.load != nullptr && s_autoState.load();
    if (loaded && g_FrontEnd)
    {
      FrontEnd_BeginCloseMenu(*g_FrontEnd);
      g_FrontEnd->m_closeTime = kMenuFadeMs;
    }
    else if (!loaded)
      Host_PostNotice(u"%ls", TextSys_GetString(g_Host.textSystem.get(), u"STR_AUTOLOADFAILED", true));
    keepFile = !loaded;
  }
  const std::u16string path = State_AutoStatePath();
  std::string native;
  if (!keepFile && File_Exists(path) && File_ToNativePath(path, native))
    std::remove(native.c_str());
  return true;
}

bool Host_HasAutoState()
{
  if (s_autoState.has)
    return s_autoState.has();
  if (g_Settings.DevMode.PreserveState != 1)
    return false;
  CZorvaneFile file;
  return file.Open(State_AutoStatePath(), CZorvaneFile::kModeRead);
}

void Host_OnDestroy()
{
  Host_Shutdown();
  Host_CloseScriptFolderWatch();
  g_Host.mainWindow = nullptr;
  SingleInstance_Release();
}

void Host_Shutdown()
{
  Host_Trace("shutdown begins");
  if (s_autoState.write != nullptr && s_autoState.write())
    Host_Trace("automatic state written");
  Movie_StopRecording();
  Movie_StopPlayback();
  Disc_ReleaseRipState(); // a rip still running stops, and its partial file goes with it
  g_FrameStep.menuPaused = false;
  g_FrameStep.fastForwardActive = false;
  g_FrameStep.rewindActive = false;
  if (CZorvaneConfig* config = Config_GetCurrent())
  {
    Config_Save(*config);
    Host_Trace("config saved");
    Config_Release();
  }
  Net_Shutdown();
  // The runner stops before anything it calls goes away.
  if (Host_GetRunner() != nullptr)
  {
    Host_DestroyRunner();
    Host_Trace("runner destroyed");
  }
  Host_ReleaseBiosImages();
  Host_CancelContentRequests();
  Host_ReleaseScripts();
  // The frame ring is emptied by Net_Shutdown above; the async audio context's sources join with
  // their issue.
  // The front end draws with the text system and owns textures of the video plug-in.
  g_FrontEnd.reset();
  g_Host.textSystem.reset();
  Host_Trace("strings released");
  Host_ReinitPlugins(false, false);
  if (g_Host.machineInitialised)
  {
    if (const SMachineApi* machine = Host_GetMachineApi())
      machine->MachineApi_GlobalShutdown();
    g_Host.machineInitialised = false;
    Host_Trace("machine shut down");
  }
  Plugin_SetLoader(nullptr);
  Plugin_ResetMachineChoice();
  Host_Trace("plugins unloaded");
  Audio_Shutdown();
  Host_DestroyJobPool();
  Host_GetTouchInput().TextQueue().clear();
  Host_UnmountArchives();
  g_CmdLine.hrirData.reset();
  Host_Trace("shutdown done");
  Log_CloseFile();
}
