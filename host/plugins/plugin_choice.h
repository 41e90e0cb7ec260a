// Which plug-ins are loaded (chosen by configuration key with fallback and write-back), the
// plug-ins' own requests to be loaded as further types, opening and closing the devices in order,
// a choice made in the menu, and the reset of every setting.
#pragma once

#include "host/plugins/plugin_loader.h"

#include <atomic>
#include <cstdint>

/// Device state of the whole process. Owned and written by the main thread. The frame's thread
/// reads the open flags inside a frame: the input flag under the device lock (every change to it
/// holds that lock or happens with no content running), the audio flag only through the audio
/// path's copy, refreshed under the machine lock.
struct SHostDevices
{
  bool videoOpen = false;
  bool audioOpen = false;
  bool inputOpen = false;
  bool networkOpen = false;
  /// The host wants joystick added/removed notices (the window handler checks it).
  bool deviceNotifyRegistered = false;
  /// "XboxAnus" as the input device was opened with it (combined triggers).
  bool inputCombinedTriggers = false;
  /// Multisample count last sent through video slot 101, and the blender's doubled-width flag.
  int32_t lastMultisample = 0;
  bool doubledWidth = false;
};

extern SHostDevices g_HostDevices;
/// Plug-in reload request: 0 none, 1 restart devices, 2 also strings and front end, 3 also the
/// main window. Any thread sets it; the main loop consumes it.
extern std::atomic<int32_t> g_PluginReloadLevel;

/// A configuration key naming a plug-in, its type bit and its default plug-in.
struct SPluginKey
{
  const char* key;
  uint32_t typeBit;
  const char16_t* defaultName;
};

/// The key of `typeBit` (video, audio, input, network, VR, machine), or null.
const SPluginKey* Plugin_FindKey(uint32_t typeBit);

/// The name "typeBit"'s key holds (the default when absent), for failure messages.
std::u16string Plugin_ConfiguredName(uint32_t typeBit);
/// Gives a plug-in the main window (slot 3; no drawing surface or instance on this platform).
void Plugin_GiveWindow(const SZorvanePluginRecord& record);

/// Loads the plug-in the key names (writing the default into an absent key); when that fails the
/// default, whose name is then written to the key. Keeps a held plug-in of the same name. When
/// the default fails too, the previous holder and the key stay. Returns the holder afterwards.
std::shared_ptr<SLoadedPlugin> Plugin_LoadOrDefault(const SPluginKey& key);
/// Video, audio and input by their keys, then each one's reload request (slot 99).
void Plugin_LoadDevicePlugins();
/// Asks `record`'s slot 99 which further types its library wants to be, and loads them.
uint32_t Plugin_ApplyReloadRequest(uint32_t typeBit, const SZorvanePluginRecord* record);
/// The machine interface; the first call of a run chooses the machine plug-in.
const SMachineApi* Host_GetMachineApi();
/// Forgets that the machine plug-in was chosen (shut-down, so a new start-up chooses again).
void Plugin_ResetMachineChoice();

void Host_CreateVideoDevice();
void Host_ResetVideoDevice(bool create);
void Host_OpenAudioDevice(bool open);
void Host_OpenInputDevice(bool open);
/// The input plug-in's record while its device is open, else null.
const SZorvanePluginRecord* Host_GetOpenInputRecord();
/// Closes the network device when open; with `open` and (it was open or `force`) opens it again.
void Plugin_InitNetwork(bool open, bool force);

/// Offers each controller of the input plug-in to the binding tables (only with AutoAssign).
void Input_AutoAssignControllers(const SZorvanePluginRecord* input);
/// Raises the plug-in reload request to `level`; a higher request already pending stays. Any thread.
void Plugin_RequestReload(int32_t level);
/// Records the menu's choice and requests a reload (level 3 for video, else 1) when it changed.
void Plugin_SetSelection(const char* key, const char16_t* name);
const SZorvanePluginRecord* Plugin_GetVideoRecord();
const SZorvanePluginRecord* Plugin_GetAudioRecord();
/// Every setting back to its default, plug-in keys to the default plug-ins, saved; reload level 3.
void Host_ResetAllSettings();

/// Latency and chunk arguments (ms) of the audio open for a BufferSize value (clamped to 0-4).
void Plugin_GetAudioBufferArgs(int32_t bufferSize, int32_t* latencyMs, int32_t* chunkMs);
