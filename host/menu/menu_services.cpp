// The default services: each answers "none" and logs once that its subsystem is not there.
#include "host/menu/menu_services.h"

#include "base/log.h"

namespace
{
bool NoGameLoaded()
{
  return false;
}
bool NotRecording()
{
  return false;
}
bool NoScreenEffectOptions()
{
  return false;
}
bool NoScriptSettings()
{
  return false;
}
bool NoNetSession()
{
  return false;
}
bool NotHosting()
{
  return false;
}
void NoScriptSettingsLock(bool) {}
bool CloseNotAvailable()
{
  Log_Printf(1, "Closing the program from the menu is not available.\n");
  return false;
}

SMenuServices MakeDefaults()
{
  SMenuServices s;
  s.isGameLoaded = NoGameLoaded;
  s.isRecording = NotRecording;
  s.screenEffectHasOptions = NoScreenEffectOptions;
  s.scriptHasSettings = NoScriptSettings;
  s.netIsActive = NoNetSession;
  s.netIsHosting = NotHosting;
  s.scriptSettingsLock = NoScriptSettingsLock;
  s.requestClose = CloseNotAvailable;
  return s;
}

SMenuServices s_services = MakeDefaults();
} // namespace

void Menu_SetServices(const SMenuServices& services)
{
  const SMenuServices defaults = MakeDefaults();
  s_services = services;
  auto fill = [](auto& member, auto fallback) {
    if (member == nullptr)
      member = fallback;
  };
  fill(s_services.isGameLoaded, defaults.isGameLoaded);
  fill(s_services.isRecording, defaults.isRecording);
  fill(s_services.screenEffectHasOptions, defaults.screenEffectHasOptions);
  fill(s_services.scriptHasSettings, defaults.scriptHasSettings);
  fill(s_services.netIsActive, defaults.netIsActive);
  fill(s_services.netIsHosting, defaults.netIsHosting);
  fill(s_services.scriptSettingsLock, defaults.scriptSettingsLock);
  fill(s_services.requestClose, defaults.requestClose);
}

const SMenuServices& Menu_GetServices()
{
  return s_services;
}
