// The default services: each answers "none" (or "failed") and says so in the log.
#include "host/menu/menu_services.h"

#include "base/log.h"
#include "host/effects/screen_fx.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/plugins/host_clipboard.h"

#include <atomic>

namespace
{
// Each default says once that its subsystem is not there; the queries run every frame.
void Missing(std::atomic<bool>& said, const char* what)
{
  // The exchange sets the flag and returns its old value in one step, so only the first call logs,
  // even with several threads.
  if (!said.exchange(true))
    Log_Printf(1, "Menu: %s is not available in this build.\n", what);
}

bool NoGameLoaded()
{
  // Each query has its own flag, so one missing subsystem does not silence the message of another.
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
// The loaded effect (one with passes) has options to list.
bool EffectHasOptions()
{
  // Both lists must be filled: options without a pass do not count as a loaded effect.
  const SScreenFXHost* fx = ScreenFX_GetHost();
  return fx != nullptr && !fx->stack.passes.empty() && !fx->stack.options.empty();
}

// The script host's VM record (none while no scripts run) lists at least one setting.
bool ScriptHasSettings()
{
  // The record is fetched anew on each call, and its function pointer is tested before the VM is
  // passed to it.
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  return vm.settingCount != nullptr && vm.settingCount(vm.vm) > 0;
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
// Passes enter straight on, so callers must pair each true with a false. Without a lock function
// the call does nothing.
void ScriptSettingsLock(bool enter)
{
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  if (vm.settingsLock != nullptr)
    vm.settingsLock(vm.vm, enter);
}
bool CloseNotAvailable()
{
  Log_Printf(1, "Closing the program from the menu is not available.\n");
  return false;
}

// The actions say so every time: each is one user's request.
void NoStates()
{
  Log_Printf(1, "Menu: save states are not available in this build.\n");
}
// Serves both loadState and undoState; the message comes from NoStates.
bool NoStateLoad()
{
  NoStates();
  return false;
}
bool NoMovies()
{
  Log_Printf(1, "Menu: movies are not available in this build.\n");
  return false;
}
// Leaves the image and the id untouched, so a caller must test the result before it reads them.
bool NoDiscOpen(std::shared_ptr<CZorvaneCDImageBase>&, uint64_t*, const char16_t*)
{
  Log_Printf(1, "Menu: disc images are not available in this build.\n");
  return false;
}
void NoDiscRemount()
{
  Log_Printf(1, "Menu: disc images are not available in this build.\n");
}

int32_t NoUndoEntry()
{
  return -1;
}
bool NoMovieFile()
{
  return false;
}
bool NoContentToReset()
{
  Log_Printf(1, "Menu: resetting the machine is not available in this build.\n");
  return false;
}
bool NoContentReload()
{
  Log_Printf(1, "Menu: reloading content is not available in this build.\n");
  return false;
}
bool NoContentLoad(const char16_t*, const char16_t*)
{
  Log_Printf(1, "Menu: loading content is not available in this build.\n");
  return false;
}
void NoPowerOff()
{
  Log_Printf(1, "Menu: closing the content is not available in this build.\n");
}
void NoScriptRebuild()
{
  Log_Printf(1, "Menu: the script host is not available in this build.\n");
}

bool NoContentMount(const char16_t*)
{
  Log_Printf(1, "Menu: loading content is not available in this build.\n");
  return false;
}
// Stays 0 even after NoContentLoad has returned false, so a caller can't tell from this code alone
// that a load succeeded.
int32_t NoLoadError()
{
  return 0;
}
const char16_t* NoUserFolder()
{
  return nullptr;
}
// Empties the caller's vector, so labels from an earlier call don't remain in the list.
void NoDrives(std::vector<std::u16string>& labels)
{
  labels.clear();
}
// Returns 1, which the service's contract calls handled, although nothing was ripped.
int NoRipFromDrive(int32_t)
{
  Log_Printf(1, "Menu: ripping discs is not available in this build.\n");
  return 1;
}
int NoRipFromImage(const std::u16string&)
{
  // The index is ignored there; the call only shares the message and the result.
  return NoRipFromDrive(0);
}

void NoScriptReload()
{
  Log_Printf(1, "Menu: the script host is not available in this build.\n");
}

// Clears the lines, so a reused vector shows no clients of an earlier session.
void NoNetClients(std::vector<std::u16string>& lines)
{
  lines.clear();
}
void NoNetKick(const std::u16string&, bool)
{
  Log_Printf(1, "Menu: netplay is not available in this build.\n");
}

void NoNetListen(CZorvaneFrontEnd&)
{
  Log_Printf(1, "Menu: netplay is not available in this build.\n");
}
void NoNetMode()
{
  Log_Printf(1, "Menu: netplay is not available in this build.\n");
}
uint64_t NoJoinId()
{
  return 0;
}
// False tells the caller that the text was not taken as a join link.
bool NoJoinLinks(std::u16string_view)
{
  return false;
}
// No size is passed on, so out must have room for the 4096 units the service's contract names.
bool ReadClipboard(char16_t* out)
{
  return Host_GetClipboardText(out);
}

// Writes neither id nor size; both are meaningful only after a true result.
bool NoIdentify(const char16_t*, uint64_t*, uint64_t*)
{
  return false;
}
// Clears the buffer as well as returning false, so bytes of a previous companion can't be taken
// for this content's.
bool NoCompanion(std::vector<uint8_t>& out, const char16_t*)
{
  out.clear();
  return false;
}

// Must set every member of SMenuServices. Menu_SetServices takes its fallbacks from here, and a
// member left out would stay null in both the initial table and the filled one.
SMenuServices MakeDefaults()
{
  SMenuServices s;
  s.isGameLoaded = NoGameLoaded;
  s.isRecording = NotRecording;
  s.screenEffectHasOptions = EffectHasOptions;
  s.scriptHasSettings = ScriptHasSettings;
  s.netIsActive = NoNetSession;
  s.netIsHosting = NotHosting;
  s.scriptSettingsLock = ScriptSettingsLock;
  s.requestClose = CloseNotAvailable;
  s.saveState = NoStates;
  s.loadState = NoStateLoad;
  s.undoState = NoStateLoad;
  s.playMovie = NoMovies;
  s.toggleRecording = NoMovies;
  s.openDisc = NoDiscOpen;
  s.remountDisc = NoDiscRemount;
  s.undoNewestKind = NoUndoEntry;
  s.movieFileExists = NoMovieFile;
  s.resetMachine = NoContentToReset;
  s.reloadContent = NoContentReload;
  s.loadContent = NoContentLoad;
  s.powerOff = NoPowerOff;
  s.rebuildScripts = NoScriptRebuild;
  s.mountContent = NoContentMount;
  s.lastLoadError = NoLoadError;
  s.userFolder = NoUserFolder;
  s.listDrives = NoDrives;
  s.ripFromDrive = NoRipFromDrive;
  s.ripFromImage = NoRipFromImage;
  s.identifyContent = NoIdentify;
  s.loadMrqCompanion = NoCompanion;
  s.reloadScripts = NoScriptReload;
  s.listNetClients = NoNetClients;
  s.kickNetClient = NoNetKick;
  s.netListen = NoNetListen;
  // One function serves both connecting and leaving, as neither takes arguments or returns a
  // result.
  s.netConnect = NoNetMode;
  s.netDisconnect = NoNetMode;
  s.ownJoinId = NoJoinId;
  s.tryJoinLink = NoJoinLinks;
  s.readClipboard = ReadClipboard;
  s.writeClipboard = Host_SetClipboardText;
  return s;
}

// Filled during static initialisation, so the table can be used before any Menu_SetServices call.
// Static initialisers in other source files must not rely on it, as their order against this one
// is not fixed.
SMenuServices s_services = MakeDefaults();
} // namespace

// Replaces the whole table. A null member goes back to its default, not to what was installed
// before: installing only saveState and later only powerOff leaves saveState at NoStates. To add
// to an installed table, copy Menu_GetServices(), change the copy and install that.
void Menu_SetServices(const SMenuServices& services)
{
  const SMenuServices defaults = MakeDefaults();
  s_services = services;
  // Generic because the members have different function types; the member is taken by reference so
  // that the assignment reaches s_services.
  auto fill = [](auto& member, auto fallback) {
    if (member == nullptr)
      member = fallback;
  };
  // A new member needs a line here as well as in MakeDefaults. Callers such as the scripts list
  // call through the table without a null test, so a gap would crash them.
  fill(s_services.isGameLoaded, defaults.isGameLoaded);
  fill(s_services.isRecording, defaults.isRecording);
  fill(s_services.screenEffectHasOptions, defaults.screenEffectHasOptions);
  fill(s_services.scriptHasSettings, defaults.scriptHasSettings);
  fill(s_services.netIsActive, defaults.netIsActive);
  fill(s_services.netIsHosting, defaults.netIsHosting);
  fill(s_services.scriptSettingsLock, defaults.scriptSettingsLock);
  fill(s_services.requestClose, defaults.requestClose);
  fill(s_services.saveState, defaults.saveState);
  fill(s_services.loadState, defaults.loadState);
  fill(s_services.undoState, defaults.undoState);
  fill(s_services.playMovie, defaults.playMovie);
  fill(s_services.toggleRecording, defaults.toggleRecording);
  fill(s_services.openDisc, defaults.openDisc);
  fill(s_services.remountDisc, defaults.remountDisc);
  fill(s_services.undoNewestKind, defaults.undoNewestKind);
  fill(s_services.movieFileExists, defaults.movieFileExists);
  fill(s_services.resetMachine, defaults.resetMachine);
  fill(s_services.reloadContent, defaults.reloadContent);
  fill(s_services.loadContent, defaults.loadContent);
  fill(s_services.powerOff, defaults.powerOff);
  fill(s_services.rebuildScripts, defaults.rebuildScripts);
  fill(s_services.mountContent, defaults.mountContent);
  fill(s_services.lastLoadError, defaults.lastLoadError);
  fill(s_services.userFolder, defaults.userFolder);
  fill(s_services.listDrives, defaults.listDrives);
  fill(s_services.ripFromDrive, defaults.ripFromDrive);
  fill(s_services.ripFromImage, defaults.ripFromImage);
  fill(s_services.identifyContent, defaults.identifyContent);
  fill(s_services.loadMrqCompanion, defaults.loadMrqCompanion);
  fill(s_services.reloadScripts, defaults.reloadScripts);
  fill(s_services.listNetClients, defaults.listNetClients);
  fill(s_services.kickNetClient, defaults.kickNetClient);
  fill(s_services.netListen, defaults.netListen);
  fill(s_services.netConnect, defaults.netConnect);
  fill(s_services.netDisconnect, defaults.netDisconnect);
  fill(s_services.ownJoinId, defaults.ownJoinId);
  fill(s_services.tryJoinLink, defaults.tryJoinLink);
  fill(s_services.readClipboard, defaults.readClipboard);
  fill(s_services.writeClipboard, defaults.writeClipboard);
}

// Returns the live table, not a copy: a reference kept by a caller sees the functions of a later
// Menu_SetServices.
const SMenuServices& Menu_GetServices()
{
  return s_services;
}
