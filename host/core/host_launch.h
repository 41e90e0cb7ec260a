// Starting another program, the updater hand-off, and the user folder offered in Steam mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Starts `program` with `arguments` as separate argv entries, never through a shell; false when
/// it could not be started.
bool Host_LaunchProgram(const std::u16string& program, const std::vector<std::u16string>& arguments);
/// Refused: the update check never downloads, so there is no updater to install or start at exit.
/// Writes nothing and returns false.
bool Host_InstallUpdate(const uint8_t* data, uint32_t size);
/// Steam mode only: the desktop folder, else the home folder (computed once); null otherwise or
/// when neither exists.
const char16_t* Host_GetUserFolder();
