// Message boxes. Main thread.
#pragma once

#include "platform/export.h"

#include <cstdint>

struct SPlatWindow;

enum EPlatMessageBoxIcon : uint32_t
{
  PlatMessageBox_Error = 0,
  PlatMessageBox_Warning = 1,
  PlatMessageBox_Information = 2,
};

/// Writes the text to the log (level by icon), then shows it in a modal box with an OK button
/// over `parent` (may be null) when a display is available, and waits for the user. Without a
/// display (offscreen or dummy video, or no video system) it returns after logging. True when
/// the box was shown.
ZORV_PLAT_API bool Plat_MessageBox(SPlatWindow* parent, const char* utf8Text, const char* utf8Caption, uint32_t icon);
