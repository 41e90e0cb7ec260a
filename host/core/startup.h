// Start-up and shut-down of the host program: the entry sequence, application initialisation,
// plug-in reinitialisation, the user data folder, the strings, the start-up check and the ordered
// shut-down. Everything here runs on the main thread.
#pragma once

#include "host/plugins/host_state.h"
#include "host/plugins/host_trace.h"
#include "plugin_api/extension_api.h"

#include <cstdint>
#include <string>
#include <vector>

/// The program's entry sequence after the system hands over `args` (without the program name):
/// tokenised arguments, main window, Host_Init, the start-up check, the main loop, shut-down.
/// Returns the exit code: non-zero when start-up failed.
int Host_Main(std::vector<std::u16string> args);

/// Holiday index of a date (month 1-12, day 1-31): 0 on ordinary days.
int32_t Host_ComputeHolidayIndex(int32_t year, int32_t month, int32_t day);

/// Makes the main window (hidden), computes the holiday index and runs Host_Init. False (window
/// destroyed) when either fails.
bool Host_CreateMainWindow();
/// Application initialisation. False ends the process.
bool Host_Init();
/// True when video, audio and input opened, the text system exists and the machine initialised.
bool Host_StartupCheck();
/// The message of a failed start-up check: the localised text, or the built-in English one when
/// no strings loaded.
std::u16string Host_StartupFailureText();

/// Tears down every device and plug-in resource; with `restart` makes them again, and with
/// `loadConfig` also loads the configuration and initialises the machine plug-in.
bool Host_ReinitPlugins(bool restart, bool loadConfig);
/// Steam mode: the command line the Steam extension launched the program with, when it gives one,
/// replaces the argument vector and is parsed for its "-steam_*" options only (the text comes from
/// outside). Logs "Parsed Steam-driven command line.".
void Host_ParseSteamLaunchCommandLine(const SSteamApi& steam);
/// The first screen, from the argument vector: its content queued for the first frame step, or
/// the menu (with a join link's lookup, or the notice of a path that names nothing). `steam` is
/// the Steam table in Steam mode, else null: with it and the command line's "-steam_connect", the
/// launch session is joined and the argument vector is not read.
void Host_ChooseFirstScreen(const SSteamApi* steam);
/// Shuts the machine plug-in's global state down when initialised; with `init` initialises it.
bool Host_InitMachinePlugin(bool init);
/// Random source, protection, version text and the user data folder (created with its parents).
void UserData_Init();
/// Loads the strings named by StringsPath (a single file name in Strings/), falling back to
/// "strings_en.txt" once.
void Host_LoadStrings();

/// Answer handler of the automatic-state dialog; true when the answer bits were handled.
bool Host_OnAutoStatePrompt(uint32_t answerBits);
/// Whether the automatic-state dialog is offered at start-up.
bool Host_HasAutoState();
/// The main window's destroy path.
void Host_OnDestroy();
/// Releases everything in the fixed order.
void Host_Shutdown();

/// What the automatic-state prompt and the shut-down need of the saved-state code.
struct SAutoStateHooks
{
  bool (*load)() = nullptr;  ///< loads the automatic state; false on failure
  bool (*has)() = nullptr;   ///< the automatic state is on and its file exists
  bool (*write)() = nullptr; ///< writes the running content's automatic state at shut-down
};
/// The installed hooks (the front end asks `has` before it offers the prompt).
const SAutoStateHooks& Host_GetAutoStateHooks();
void Host_SetAutoStateHooks(const SAutoStateHooks& hooks);
