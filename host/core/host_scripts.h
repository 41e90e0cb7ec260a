// The program's script VM: made when the plug-ins are (re)initialised, loaded from ScriptsEnabled
// and the machine's own module, and released at shut-down.
#pragma once

/// Makes the VM on first use (developer mode from the command line, the open video plug-in, this
/// thread as the main thread), then runs the loading pass and applies the stored settings. Main
/// thread.
void Host_StartScripts();
/// The reload action: running content is powered off, the scripts' settings written into the
/// configuration, then the loading pass again. Main thread.
void Host_ReloadScripts();
/// The rebuild action: captures the running content and powers it off (its machine state kept
/// when "ScriptsPreserveState" is 1), saves the configuration, unloads the modules, builds the
/// marked sources (Script_RebuildAll), runs the loading pass and loads the content again. Main
/// thread.
void Host_RebuildScripts();
/// Unloads every module and destroys the VM. Main thread, at shut-down.
void Host_ReleaseScripts();
