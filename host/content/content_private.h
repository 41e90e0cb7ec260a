// Inside content loading: what the loader, the boot and the per-content configuration share.
#pragma once

#include <cstdint>
#include <string>

/// A CD BIOS image is loaded (set by the last content start).
bool Host_HasCdBiosImage();
/// Makes a configuration current again after content failed to start: the per-content file at
/// `perContentPath`, or the main file when the path is empty. The current (failed) content's file
/// is not saved.
void Host_RestoreContentConfig(const std::u16string& perContentPath);
