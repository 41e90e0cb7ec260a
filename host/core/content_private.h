// Inside content loading: what the loader, the boot and the per-content configuration share.
#pragma once

#include <cstdint>

/// A CD BIOS image is loaded (set by the last content start).
bool Host_HasCdBiosImage();
/// Host_ApplyContentConfig; without `saveCurrent` a per-content configuration that is current is
/// left unsaved (it belongs to content that never ran).
void Host_ApplyContentConfigFor(const char16_t* contentPath, bool saveCurrent);
