// Filling the lower libraries' hook records with the functions above them.
#include "host/core/layer_hooks.h"

#include "host/audio/audio_mixer.h"
#include "host/config/config_settings.h"
#include "host/run/run_script_vm.h"
#include "host/content/content_load.h"
#include "host/content/content_mount.h"
#include "host/content/screenshot.h"
#include "host/core/single_instance.h"
#include "host/core/startup.h"
#include "host/discs/disc_mount.h"
#include "host/discs/disc_rip.h"
#include "host/effects/screen_fx_host.h"
#include "host/frontend/frontend.h"
#include "host/netplay/join_link.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/device_hooks.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/frame_hooks.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/shell/window_hooks.h"
#include "host/states/auto_state.h"
#include "host/states/state_ui.h"
#include "host/states/states_install.h"
#include "host/shell/window_shell.h"

#include <string>
#include <utility>

namespace
{
// Connects the lower libraries to the code above them by filling their hook records, partly with
// existing functions and partly with small adapters defined here. Host_InstallLayerHooks does the
// wiring in one call; the adapters run later, when a library calls through its record. Those that
// need the runner or the front end look it up at each call and cope with null, so the hooks can be
// installed before either exists. Save-state messages and questions keep their text in this file,
// because an open dialog holds only its address.
bool GetHrirBuffer(const void** data, uint32_t* size)
{
  const auto& buffer = g_CmdLine.hrirData;
  // The size is reported in 32 bits, so a larger buffer is refused: 4294967296 bytes would
  // otherwise be reported as 0. On false both outputs are left untouched.
  if (!buffer || buffer->empty() || buffer->size() > UINT32_MAX)
    return false;
  *data = buffer->data();
  *size = uint32_t(buffer->size());
  return true;
}

bool OpenDisc(std::shared_ptr<CZorvaneCDImageBase>& image, uint64_t& discId, const char16_t* path)
{
  return Disc_OpenImage(image, &discId, path);
}

// The local-audio disc reads the host's own mix; the system-audio disc the capture device's.
const SMMDevApi* CaptureTable(bool localStream)
{
  // Set on every call, so opening the system-audio disc also withdraws an earlier wish for local
  // audio. The table request is the same for both.
  Host_SetLocalAudioWanted(localStream);
  return Host_GetMMDevApi(false);
}

bool IsContentRunning()
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  // A missing runner and a missing machine both count as nothing running.
  return runner != nullptr && runner->GetMachine() != nullptr && runner->GetMachine()->IsContentLoaded();
}

// The scripts hear of the machine's reset (event 2) before its content goes.
void UnloadRunningContent()
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr)
    return;
  // The event is sent only when content is loaded, while the unload below is requested whenever a
  // runner exists.
  if (CZorvaneMachineBase* machine = runner->GetMachine(); machine != nullptr && machine->IsContentLoaded())
    Run_DispatchScriptEvent(2, machine, 0);
  runner->LoadContent(nullptr, 0, nullptr, nullptr);
}

bool IsEmulationPaused()
{
  const CZorvaneEmuRunner* runner = Host_GetRunner();
  // Without a runner the answer is "not paused".
  return runner != nullptr && runner->IsPaused();
}

// Save states speak to the player through the front end: notices, a one-button message and
// closing the menu after a state action.
std::u16string s_stateMessage;

void StateNotify(const std::u16string& text)
{
  // The text goes in as an argument, not as the format, so a percent sign in it, as in "50% done",
  // is shown literally.
  Host_PostNotice(u"%ls", text.c_str());
}

void StateMessage(const std::u16string& text)
{
  // With no front end there is nowhere to open a dialog, so the message becomes a notice.
  if (!g_FrontEnd)
  {
    StateNotify(text);
    return;
  }
  // The dialog reads its text every frame, so it lives here until the next message replaces it.
  s_stateMessage = text;
  // The address is taken after the assignment, which may have moved the string's storage, and
  // travels as the dialog's 64-bit parameter.
  FrontEnd_OpenDialog(*g_FrontEnd, Dialog_CopyText, Dialog_CloseOnAnyKey, uint64_t(uintptr_t(s_stateMessage.c_str())),
                      kDialogMode_Accept);
}

// The rip's progress dialog: its text and per-frame call are the rip session's own.
void RipDialogText(char16_t* out, CZorvaneFrontEnd&, uint64_t)
{
  DiscRip_FormatProgress(out);
}

bool RipDialogExec(CZorvaneFrontEnd&, uint32_t, uint32_t pressed, uint64_t)
{
  return DiscRip_PollDialog(pressed) != 0;
}

void InstallRipHooks()
{
  g_DiscRipHooks.notify = [](const std::u16string& text) {
    if (g_FrontEnd)
      FrontEnd_Notify(*g_FrontEnd, u"%ls", text.c_str());
  };
  g_DiscRipHooks.text = [](const char16_t* key) { return State_Text(key); };
  // Without a front end no dialog opens, and the caller is not told.
  g_DiscRipHooks.openDialog = [] {
    if (g_FrontEnd)
      FrontEnd_OpenDialog(*g_FrontEnd, RipDialogText, RipDialogExec, 0, kDialogMode_Cancel);
  };
  g_DiscRipHooks.closeDialog = [] {
    if (g_FrontEnd)
      FrontEnd_CloseDialog(*g_FrontEnd);
  };
  // With no machine interface, or one lacking this entry, no extension counts as a disc.
  g_DiscRipHooks.isDiscExtension = [](const char16_t* extension) {
    const SMachineApi* api = Host_GetMachineApi();
    return api != nullptr && api->MachineApi_IsDiscExtension != nullptr && api->MachineApi_IsDiscExtension(extension);
  };
  g_DiscRipHooks.userDataPath = [](const std::u16string& name) { return UserData_PathJoin(name); };
}

// A yes/no question: accept answers yes, back or escape no; either closes the dialog.
std::u16string s_stateQuestion;
// The callback of the question being asked; it is cleared when taken, so one answer calls it once.
void (*s_stateAnswer)(bool accepted) = nullptr;

bool AnswerStateQuestion(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  // Accept wins when it arrives together with back or escape. Input with none of the three leaves
  // the question open.
  const bool yes = (pressed & kUIInput_Accept) != 0;
  if (!yes && !(pressed & (kUIInput_Back | kUIInput_Escape)))
    return false;
  // Closed before the callback runs, because the callback may ask another question and
  // StateConfirm refuses while a dialog is open.
  FrontEnd_CloseDialog(frontEnd);
  // The slot is emptied before the call, not after it, so a callback that asks a new question does
  // not have its new answer function wiped out.
  if (void (*answer)(bool) = std::exchange(s_stateAnswer, nullptr))
    answer(yes);
  return true;
}

bool StateConfirm(const std::u16string& text, void (*onAnswer)(bool accepted))
{
  // Refusing while any dialog is open protects the text and callback of a question still waiting.
  // On false, onAnswer is not stored and will not be called.
  if (!g_FrontEnd || (g_FrontEnd->m_flags & kUIFlag_DialogOpen))
    return false;
  s_stateQuestion = text;
  s_stateAnswer = onAnswer;
  FrontEnd_OpenDialog(*g_FrontEnd, Dialog_CopyText, AnswerStateQuestion, uint64_t(uintptr_t(s_stateQuestion.c_str())),
                      kDialogMode_AcceptCancel);
  // True means the question was opened, not that it was accepted; the player's choice arrives
  // later through onAnswer.
  return true;
}

void StateCloseMenu(bool animated)
{
  if (!g_FrontEnd)
    return;
  if (animated)
    FrontEnd_BeginCloseMenu(*g_FrontEnd);
  else
    FrontEnd_CloseMenuAtOnce(*g_FrontEnd);
}
} // namespace

void Host_InstallLayerHooks()
{
  SAudioMixerHooks audio;
  audio.isEmulationPaused = IsEmulationPaused;
  // The settings are read at each call, so a change takes effect without installing the hooks
  // again.
  audio.spatialSetting = [] { return g_Settings.Audio.AudioSpatial; };
  audio.interpolation = [] { return g_Settings.Audio.AudioInterpolation; };
  audio.defaultHRIR = GetHrirBuffer;
  AudioMixer_SetHooks(audio);

  g_DeviceHooks.onWindowResized = Host_OnWindowResized;
  g_DeviceHooks.onVideoOpened = ScreenFX_OnVideoOpened;
  g_DeviceHooks.onVideoClosing = ScreenFX_OnVideoClosing;

  g_WindowHooks.onDestroy = Host_OnDestroy;
  g_WindowHooks.decodeHandOver = SingleInstance_DecodeContentPath;
  g_WindowHooks.offerJoinLink = Master_TryJoinLink;
  g_WindowHooks.requestContent = Host_RequestContent;
  g_WindowHooks.deliverHandOvers = SingleInstance_DeliverPending;

  g_FrameHooks.mountContent = Game_Mount;
  g_FrameHooks.capturePendingContent = Host_CapturePendingContent;
  g_FrameHooks.applyPendingContent = Host_ApplyPendingContent;
  g_FrameHooks.screenshotFileName = Screenshot_FileName;
  g_FrameHooks.writeScreenshot = Screenshot_WriteTGA;
  g_FrameHooks.resetScreenshotCounter = Screenshot_ResetCounter;
  g_FrameHooks.reinitPlugins = Host_ReinitPlugins;
  g_FrameHooks.loadStrings = Host_LoadStrings;
  g_FrameHooks.onDestroy = Host_OnDestroy;
  g_FrameHooks.takePhysicalDiscNotice = Disc_TakePendingPhysicalDiscNotice;

  States_InstallHooks();
  SStateUiHooks stateUi;
  stateUi.notify = StateNotify;
  stateUi.message = StateMessage;
  stateUi.confirm = StateConfirm;
  stateUi.closeMenu = StateCloseMenu;
  stateUi.frontEndExists = [] { return g_FrontEnd != nullptr; };
  State_SetUiHooks(stateUi);
  SAutoStateHooks autoState;
  autoState.load = State_LoadAutoState;
  autoState.has = State_HasAutoState;
  autoState.write = State_WriteAutoState;
  Host_SetAutoStateHooks(autoState);
  g_DiscMountHooks.captureTable = CaptureTable;
  g_DiscMountHooks.contentRunning = IsContentRunning;
  g_DiscMountHooks.unloadContent = UnloadRunningContent;
  // These two hand over addresses, not values: the hooks are installed before main, and the
  // command line is read after that.
  g_DiscMountHooks.captureDeviceIndex = &g_CmdLine.audioCaptureIndex;
  g_DiscMountHooks.physicalDriveIndex = &g_CmdLine.physicalDriveIndex;
  Host_SetDiscImageOpener(OpenDisc);
  InstallRipHooks();
}
