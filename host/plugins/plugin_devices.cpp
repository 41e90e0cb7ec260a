// Opening and closing the plug-ins' devices, automatic controller assignment and the reset of
// every setting.
#include "host/plugins/plugin_choice.h"

#include "base/format.h"
#include "host/config/bindings.h"
#include "host/plugins/host_notice.h"
#include "host/config/config.h"
#include "host/plugins/device_hooks.h"
#include "host/plugins/device_lock.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/host_state.h"
#include "base/log.h"
#include "host/plugins/host_trace.h"
#include "platform/window.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

// Opens and closes the video, audio, input and network devices through the records of the held
// plug-ins and keeps the outcome in g_HostDevices. Host_ResetVideoDevice, Host_OpenAudioDevice and
// Host_OpenInputDevice close an open device first, so they serve as a restart too. A close goes to
// whichever plug-in holds the type at that moment, so a device must be closed before its plug-in
// is replaced. Opening follows one pattern: hand over the main window, open, and log a failure
// under the configured name. The settings reset reopens nothing itself and ends in a reload
// request.
struct SAudioBufferRow
{
  int32_t latencyMs;
  int32_t chunkMs;
};

// Indexed directly by the clamped BufferSize, so the row count and the clamp's upper bound of 4
// must change together.
constexpr SAudioBufferRow kAudioBuffers[] = {{50, 20}, {100, 30}, {200, 50}, {300, 100}, {400, 200}};

} // namespace

// `typeBit` must have a row in the key table, because the found key is used without a null check.
std::u16string Plugin_ConfiguredName(uint32_t typeBit)
{
  const SPluginKey* key = Plugin_FindKey(typeBit);
  const char16_t* name = nullptr;
  if (!Config_GetString(&name, Config_GetCurrentDocument(), key->key, key->defaultName))
    return key->defaultName;
  return name;
}

void Plugin_GiveWindow(const SZorvanePluginRecord& record)
{
  if (record.Plugin_SetWindow != nullptr)
    record.Plugin_SetWindow(g_Host.mainWindow, nullptr, nullptr);
}

CRankedRecursiveMutex& Host_GetDeviceLock()
{
  // Built on the first call, which C++ makes thread-safe for a local static. Being recursive, it
  // may be locked again by the thread that already holds it.
  static CRankedRecursiveMutex s_deviceLock(ELockRank::Device);
  return s_deviceLock;
}

void Plugin_GetAudioBufferArgs(int32_t bufferSize, int32_t* latencyMs, int32_t* chunkMs)
{
  // A BufferSize of 2 gives 200 and 50; 9 is clamped to 4 and gives 400 and 200; -1 is clamped to
  // 0 and gives 50 and 20.
  const SAudioBufferRow& row = kAudioBuffers[std::clamp(bufferSize, 0, 4)];
  *latencyMs = row.latencyMs;
  *chunkMs = row.chunkMs;
}

void Host_CreateVideoDevice()
{
  // Cleared before the attempt, so a missing plug-in or a null create slot ends in the failure
  // branch with no state left from an earlier device.
  g_HostDevices.videoOpen = false;
  g_HostDevices.doubledWidth = false;
  g_HostDevices.lastMultisample = 0;
  const SZorvanePluginRecord* video = Plugin_GetVideoRecord();
  if (video != nullptr && video->VideoPlugin_CreateDevice != nullptr)
  {
    // The window goes first, so the plug-in already has it when it creates the device.
    Plugin_GiveWindow(*video);
    g_HostDevices.videoOpen =
        video->VideoPlugin_CreateDevice(g_CmdLine.forceCompat != 0, g_Settings.Video.HDROutput == 1,
                                        g_CmdLine.forceGpuSync || g_Settings.Video.ForceGPUSync == 1);
  }
  Host_Trace(g_HostDevices.videoOpen ? "video open" : "video failed");
  if (g_HostDevices.videoOpen)
  {
    int width = 0, height = 0;
    Plat_GetWindowSize(g_Host.mainWindow, &width, &height);
    g_DeviceHooks.onWindowResized(uint32_t(width), uint32_t(height));
  }
  if (g_HostDevices.videoOpen && g_DeviceHooks.onVideoOpened != nullptr)
    g_DeviceHooks.onVideoOpened();
  if (!g_HostDevices.videoOpen)
    Log_PrintfW(2, u"Video init failure: %ls\n", Plugin_ConfiguredName(kPluginTypeVideo).c_str());
}

void Host_ResetVideoDevice(bool create)
{
  // VR draws through the video device: it ends first and starts again once the loop asks.
  Host_StopVR();
  // Fetched after VR has stopped and used only for closing; Host_CreateVideoDevice looks the
  // record up again.
  const SZorvanePluginRecord* video = Plugin_GetVideoRecord();
  if (g_HostDevices.videoOpen)
  {
    // The hook runs while the device still exists, so work that needs a live device belongs there
    // and not after the destroy call.
    if (g_DeviceHooks.onVideoClosing != nullptr)
      g_DeviceHooks.onVideoClosing();
    if (video != nullptr && video->VideoPlugin_DestroyDevice != nullptr)
      video->VideoPlugin_DestroyDevice();
    // Cleared even when the plug-in has no destroy slot, so the device counts as closed either
    // way.
    g_HostDevices.videoOpen = false;
    g_HostDevices.lastMultisample = 0;
    Host_Trace("video closed");
  }
  if (create)
    Host_CreateVideoDevice();
}

void Host_OpenAudioDevice(bool open)
{
  const SZorvanePluginRecord* audio = Plugin_GetAudioRecord();
  // With `open` true on an open device this is a restart: close, then open with the current
  // BufferSize. The flag is false after this block, so a failed reopening is reported as a failure
  // and not as the old device.
  if (g_HostDevices.audioOpen)
  {
    if (audio != nullptr && audio->AudioPlugin_Close != nullptr)
      audio->AudioPlugin_Close();
    g_HostDevices.audioOpen = false;
    Host_Trace("audio closed");
  }
  if (!open)
    return;
  // A capture table that came from the audio plug-in belongs to the device being reopened.
  Host_ForgetCaptureTable(true);
  if (audio != nullptr && audio->AudioPlugin_Open != nullptr)
  {
    Plugin_GiveWindow(*audio);
    int32_t latency = 0, chunk = 0;
    Plugin_GetAudioBufferArgs(g_Settings.Audio.BufferSize, &latency, &chunk);
    g_HostDevices.audioOpen = audio->AudioPlugin_Open(16, 48000, 2, latency, chunk, 0);
  }
  Host_Trace(g_HostDevices.audioOpen ? "audio open" : "audio failed");
  if (!g_HostDevices.audioOpen)
    Log_PrintfW(2, u"Audio init failure: %ls\n", Plugin_ConfiguredName(kPluginTypeAudio).c_str());
}

const SZorvanePluginRecord* Host_GetOpenInputRecord()
{
  // Null covers a closed device as well as an empty holder or absent loader, so callers need no
  // separate look at the open flag.
  return g_HostDevices.inputOpen ? Plugin_GetRecord(kPluginTypeInput) : nullptr;
}

void Host_OpenInputDevice(bool open)
{
  // The device lock is not taken here; a caller that runs while content is running must already
  // hold it, as the frame thread reads the open flag under that lock.
  const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
  if (g_HostDevices.inputOpen)
  {
    if (input != nullptr && input->InputPlugin_Close != nullptr)
      input->InputPlugin_Close();
    g_HostDevices.inputOpen = false;
    Host_Trace("input closed");
  }
  // Cleared on every path, including a plain close and a failed open; only the end of a successful
  // open can set it again.
  g_HostDevices.deviceNotifyRegistered = false;
  // Angles integrated from the closed device's axes would carry over to whatever opens next.
  Bind_ResetHeadAngles();
  if (!open)
    return;
  if (input != nullptr && input->InputPlugin_Open != nullptr)
  {
    Plugin_GiveWindow(*input);
    // Keeps the value the device was opened with, which a later change of the setting does not
    // alter.
    g_HostDevices.inputCombinedTriggers = g_Settings.Input.XboxAnus == 1;
    g_HostDevices.inputOpen = input->InputPlugin_Open(g_HostDevices.inputCombinedTriggers, g_CmdLine.noCalibDelay != 0);
  }
  Host_Trace(g_HostDevices.inputOpen ? "input open" : "input failed");
  // Past this block `input` is not null: the flag was cleared above and only a successful open
  // through `input` sets it again.
  if (!g_HostDevices.inputOpen)
  {
    Log_PrintfW(2, u"Input init failure: %ls\n", Plugin_ConfiguredName(kPluginTypeInput).c_str());
    return;
  }
  // Joystick added/removed notices come from the platform layer to the main window; the handler
  // acts on them only while registered. A null slot 67 counts as wanting them.
  bool wanted = input->InputPlugin_WantsDeviceNotifications == nullptr || input->InputPlugin_WantsDeviceNotifications();
  // The command line option wins: with noDeviceChange set the result is false even if the plug-in
  // wants notices.
  g_HostDevices.deviceNotifyRegistered = wanted && !g_CmdLine.noDeviceChange;
}

void Plugin_InitNetwork(bool open, bool force)
{
  bool wasOpen = g_HostDevices.networkOpen;
  const SZorvanePluginRecord* network = Plugin_GetRecord(kPluginTypeNetwork);
  if (wasOpen)
  {
    if (network != nullptr && g_DeviceHooks.onNetworkClosing != nullptr)
      g_DeviceHooks.onNetworkClosing();
    if (network != nullptr && network->NetworkPlugin_Shutdown != nullptr)
      network->NetworkPlugin_Shutdown();
    g_HostDevices.networkOpen = false;
  }
  // A closed device stays closed unless `force` is set, while one that was open is reopened
  // without it. With `open` false the call ends here in either case, after the close above.
  if ((!wasOpen && !force) || !open)
    return;
  // The network plug-in is chosen here because Plugin_LoadDevicePlugins covers only video, audio
  // and input. It must follow the shutdown, since loading may replace the holder that had the
  // device open.
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeNetwork));
  // The earlier pointer may belong to a plug-in that the load has just released.
  network = Plugin_GetRecord(kPluginTypeNetwork);
  if (network != nullptr && network->NetworkPlugin_Init != nullptr)
  {
    Plugin_GiveWindow(*network);
    g_HostDevices.networkOpen = network->NetworkPlugin_Init();
  }
  if (!g_HostDevices.networkOpen)
    Log_PrintfW(2, u"Network init failure: %ls\n", Plugin_ConfiguredName(kPluginTypeNetwork).c_str());
}

void Input_AutoAssignControllers(const SZorvanePluginRecord* input)
{
  if (input == nullptr || g_Settings.Input.AutoAssign != 1 || input->InputPlugin_GetControllerCount == nullptr)
    return;
  int32_t count = input->InputPlugin_GetControllerCount();
  for (int32_t i = 0; i < count; ++i)
  {
    SGuid guid{};
    if (input->InputPlugin_GetControllerId == nullptr || !input->InputPlugin_GetControllerId(&guid, i))
      continue;
    // A negative result means nothing was assigned, so no notice is posted for this controller.
    if (Bind_AutoAssignController(i, guid, input) < 0)
      continue;
    char16_t name[4096] = {};
    std::u16string controller;
    if (input->InputPlugin_GetControllerName != nullptr && input->InputPlugin_GetControllerName(name, &guid))
      controller = name;
    else
    {
      // Without a name the notice shows the GUID's 16 bytes as two 64-bit numbers. On a
      // little-endian machine the bytes of each half appear in reverse: 01 followed by seven zero
      // bytes prints as 0000000000000001.
      uint64_t halves[2];
      std::memcpy(halves, guid.bytes, sizeof(halves));
      controller = Fmt_StringW(u"%016llX-%016llX", static_cast<unsigned long long>(halves[0]),
                               static_cast<unsigned long long>(halves[1]));
    }
    // The device names itself: its name never carries markup into the notice.
    TextSys_NeutraliseMarkup(controller.data());
    Host_PostNotice(u"%ls %ls", TextSys_GetString(g_Host.textSystem.get(), u"STR_SETTING_AUTOASSIGNNOTIF", true),
                    controller.c_str());
  }
}

void Host_ResetAllSettings()
{
  const SMachineApi* machine = Host_GetMachineApi();
  if (machine != nullptr && machine->MachineApi_ResetSettings != nullptr)
    machine->MachineApi_ResetSettings();
  Config_GetDefaultSettings(g_Settings);
  SConfigDocument* doc = Config_GetCurrentDocument();
  // The machine key is not in this list, so the chosen machine plug-in survives the reset.
  for (uint32_t type : {kPluginTypeVideo, kPluginTypeInput, kPluginTypeAudio, kPluginTypeNetwork, kPluginTypeVR})
  {
    const SPluginKey* key = Plugin_FindKey(type);
    Config_SetString(doc, key->key, key->defaultName);
  }
  Config_SetString(doc, "StringsPath", u"strings_en.txt");
  Config_SetString(doc, "ScreenEffect", u"");
  Config_SetString(doc, "VRLens", u"");
  CZorvaneConfig* config = Config_GetCurrent();
  if (config != nullptr)
    Config_RemoveScreenEffectOptions(*config);
  const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
  if (input != nullptr)
  {
    // The frame thread reads the tables under the device lock.
    std::lock_guard lock(Host_GetDeviceLock());
    // The defaults come from the input plug-in held now; the one its key names after the reset is
    // not loaded until the reload request is served.
    Bind_BuildAllDefaultBindings(input);
    g_Settings.Input.InputPluginVer =
        input->InputPlugin_ConfigHook != nullptr ? input->InputPlugin_ConfigHook(config) : 0;
  }
  // Saved after the keys, bindings and plug-in version are set, so the file holds the complete
  // reset state.
  if (config != nullptr)
    Config_Save(*config);
  Plugin_RequestReload(3);
}
