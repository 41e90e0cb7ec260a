// Starting another program and keeping the display awake.
#pragma once

#include "platform/export.h"

#include <string>
#include <vector>

/// Starts `program` (a path, or a name looked up in $PATH) with `arguments` as its argv after the
/// program name, never through a shell. With exitCode null the program runs on its own; otherwise
/// this waits for it and writes its exit code (-1 when it did not exit normally). False when it
/// could not be started.
ZORV_PLAT_API bool Plat_LaunchProgram(const std::string& program, const std::vector<std::string>& arguments,
                                      int* exitCode = nullptr);

/// Opens a web address in the user's browser through xdg-open (an argv, no shell); the child is
/// reaped when it ends. Only "http://" and "https://" addresses without spaces or control
/// characters are opened. False when refused or when xdg-open could not be started.
ZORV_PLAT_API bool Plat_OpenUrl(const std::string& url);

/// Keeps the screensaver and display sleep away while on. Main thread.
ZORV_PLAT_API void Plat_InhibitScreensaver(bool on);
/// True while the screensaver is held off (needs the platform's video, as windows do).
ZORV_PLAT_API bool Plat_IsScreensaverInhibited();

/// The user's desktop folder when it is an existing folder, else $HOME when that is one; with a
/// trailing '/'. Empty when neither exists. The desktop is $XDG_DESKTOP_DIR, else the
/// XDG_DESKTOP_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else $HOME/Desktop.
ZORV_PLAT_API std::string Plat_GetUserDesktopOrHome();
