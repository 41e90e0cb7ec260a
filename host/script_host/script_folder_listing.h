// One folder listed through the host's folder browser, for the script host's own needs: the
// developer build's scan of the Scripts folder and the scripts' folder listings. The browser
// lists on its own worker thread; the caller blocks here until it ends or the wait runs out.
#pragma once

#include "host/menu/menu_browser.h"

#include <optional>
#include <string>
#include <vector>

/// How long a caller waits for one listing, and how often it looks at the browser meanwhile.
struct SScriptListingWait
{
  double limitMs = 4000.0;
  double pollMs = 5.0;
};

/// The developer build's scan of the Scripts folder: all its folders within this time.
inline constexpr double kScriptScanLimitMs = 5000.0;
inline constexpr double kScriptScanPollMs = 10.0;
/// A script's folder listing (the main thread waits for it).
inline constexpr SScriptListingWait kScriptListingWait{4000.0, 5.0};

/// True when `path` itself is a symbolic link (it is not followed).
bool Script_IsLink(const std::u16string& path);

/// The entries of `folder` (a full path, with or without its trailing '/') in the browser's order
/// (folders, then files, by folded name), with `filter` (';'-joined extensions with their dots;
/// null: every file). "." and ".." are left out, and a link is listed as a file, never as the
/// folder it names, so no caller walks into a folder through a link. Nothing when the folder
/// cannot be listed or the listing did not end within `wait.limitMs`.
std::optional<std::vector<SBrowserEntry>> Script_ListFolder(const std::u16string& folder, const char16_t* filter,
                                                            const SScriptListingWait& wait);
