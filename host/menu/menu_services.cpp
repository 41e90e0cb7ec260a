// The default services: each answers "none" (or "failed") and says so in the log.
#include "host/menu/menu_services.h"

#include "base/log.h"

#include <atomic>

namespace
{
// Each default says once that its subsystem is not there; the queries run every frame.
void Missing(std::atomic<bool>& said, const char* what)
{
  if (!said.exchange(true))
    Log_Printf(1, "Menu: %s is not available in this build.\n", what);
}

bool NoGameLoaded()
{
  static std::atomic<bool> said{false};
  Missing(said, "the running machine");
  return false;
}
bool NotRecording()
{
  static std::atomic<bool> said{false};
  Missing(said, "movie recording");
  return false;
}
bool NoScreenEffectOptions()
{
  static std::atomic<bool> said{false};
  Missing(said, "the screen-effect options");
  return false;
}
bool NoScriptSettings()
{
  static std::atomic<bool> said{false};
  Missing(said, "the script settings");
  return false;
}
bool NoNetSession()
{
  static std::atomic<bool> said{false};
  Missing(said, "netplay");
  return false;
}
bool NotHosting()
{
  static std::atomic<bool> said{false};
  Missing(said, "netplay hosting");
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
