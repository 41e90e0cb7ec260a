// The developer-mode watch on the script sources and the request that keeps the display awake.
#pragma once

#include <string>

/// Starts watching `folder` (the program's "Scripts/") and its sub-folders; false when it cannot.
bool Host_OpenScriptFolderWatch(const std::u16string& folder);
void Host_CloseScriptFolderWatch();
/// Reads the watch's notices without waiting; a ".c" or ".h" source (exact case) made, written,
/// renamed or removed sets the frame step's scripts-changed flag. True when it did.
bool Host_PollScriptFolderWatch();

/// Keeps the display and the screensaver away while on; repeated calls with the same state do
/// nothing. Main thread.
void Host_SetPowerRequest(bool on);
