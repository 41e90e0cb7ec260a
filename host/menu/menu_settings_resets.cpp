// The settings resets: each row only asks; accepting puts one group of settings back to its
// defaults. None saves the configuration: it is written when the menu finishes closing.
#include "host/menu/menu_triggers.h"

#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/plugins/device_lock.h"
#include "host/plugins/plugin_choice.h"
#include "host/plugins/plugin_loader.h"
#include "host/shell/window_shell.h"
#include "plugin_api/machine_api.h"

#include <iterator>
#include <mutex>
#include <utility>

namespace
{
// The defaults come from the one defaults function, so the resets never disagree with a fresh
// configuration.
SZorvaneSettings Defaults()
{
  SZorvaneSettings defaults;
  Config_GetDefaultSettings(defaults);
  return defaults;
}

void ResetSystem()
{
  g_Settings.System = Defaults().System;
  const SMachineApi* machine = Host_GetMachineApi();
  if (machine != nullptr && machine->MachineApi_ResetSettings != nullptr)
    machine->MachineApi_ResetSettings();
}

void ResetInput()
{
  g_Settings.Input = Defaults().Input;
  const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
  const bool complete = input != nullptr && input->InputPlugin_GetControllerCount != nullptr &&
                        input->InputPlugin_GetDefaultKey != nullptr && input->InputPlugin_GetStandardBinding != nullptr;
  // The thread that runs the frame reads the binding tables under the device lock.
  std::lock_guard lock(Host_GetDeviceLock());
  for (int32_t device = 0; device < kConfigDeviceCount; ++device)
    Bind_BuildDefaultBindings(complete ? input : nullptr, device);
  g_Settings.Input.InputPluginVer = input != nullptr && input->InputPlugin_ConfigHook != nullptr
                                        ? input->InputPlugin_ConfigHook(Config_GetCurrent())
                                        : 0;
}

void ResetVideo()
{
  g_Settings.Video = Defaults().Video;
  Host_ApplyWindowMode();
}

void ResetAudio()
{
  g_Settings.Audio = Defaults().Audio;
}

void ResetDeveloper()
{
  g_Settings.DevMode = Defaults().DevMode;
  // The intro is a menu preference held only in memory; a reset turns it back on.
  g_Settings.DevMode.AppIntro = 1;
}

void ResetNetwork()
{
  Pref_InitNetworkDefaults(g_Settings.Network);
}

struct SSettingsReset
{
  const char* trigger;
  const char16_t* question;
  void (*reset)();
};

constexpr SSettingsReset kResets[] = {
  {"ResetSystemSettings", u"STR_DEFAULTS_CONFIRM", ResetSystem},
  {"ResetInputSettings", u"STR_DEFAULTS_INPUT_CONFIRM", ResetInput},
  {"ResetVideoSettings", u"STR_DEFAULTS_VIDEO_CONFIRM", ResetVideo},
  {"ResetAudioSettings", u"STR_DEFAULTS_AUDIO_CONFIRM", ResetAudio},
  {"ResetDevSettings", u"STR_DEFAULTS_DEV_CONFIRM", ResetDeveloper},
  // The strings have no network question of their own: the developer text is written for both.
  {"ResetNetSettings", u"STR_DEFAULTS_DEV_CONFIRM", ResetNetwork},
  {"FactoryDefault", u"STR_FACTORYDEFAULT_CONF", Host_ResetAllSettings},
};

template <size_t Index>
bool ConfirmReset(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  bool accepted = false;
  if (!Menu_TakeAnswer(frontEnd, pressed, accepted))
    return false;
  if (accepted)
    kResets[Index].reset();
  return true;
}

template <size_t Index>
void AskReset(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  Menu_AskConfirm(frontEnd, kResets[Index].question, ConfirmReset<Index>);
}

template <size_t... Index>
void FillResets(CZorvaneMenu& menu, std::index_sequence<Index...>)
{
  ((Menu_TriggerSlot(menu, kResets[Index].trigger) = AskReset<Index>), ...);
}
} // namespace

void Menu_FillResetTriggers(CZorvaneMenu& menu)
{
  FillResets(menu, std::make_index_sequence<std::size(kResets)>());
}
