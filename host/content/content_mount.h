// Mounting content and powering it off, reading cartridge images, paths in the user data folder.
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Classifies `path` as disc or cartridge, loads it and records it in the configuration.
bool Game_Mount(const char16_t* path);
/// Closes the running content.
void Game_PowerOff();
/// Reads a cartridge image (plain file up to 256 MiB, first suitable ZIP entry, or the built-in
/// boot stub) into `image`, replacing what it held. On failure `reason` (when not null) gets a
/// static English phrase saying why.
bool Cart_LoadImage(std::vector<uint8_t>& image, const char16_t* path, const char** reason = nullptr);
/// Reads the companion "<content without extension>.mrq" (at most kMrqMaxBytes) into `out`; true
/// only when it was read and holds more than 107 bytes (`out` is empty otherwise). Silent.
bool Cart_LoadMrqCompanion(std::vector<uint8_t>& out, const char16_t* contentPath);
/// Both companion layouts are near 32 KiB; a larger file is no companion.
inline constexpr uint64_t kMrqMaxBytes = 64 * 1024;
/// The companion of the content that was loaded last (empty when it had none). Main thread.
const std::vector<uint8_t>& Cart_GetLoadedMrqCompanion();
/// The user data folder joined with `fileName`.
std::u16string UserData_PathJoin(std::u16string_view fileName);
