// Change notices for a folder tree: one watch per sub-folder, sub-folders made later included.
#pragma once

#include "platform/export.h"

#include <string>
#include <vector>

struct SPlatFolderWatch;

/// Watches `folder` and every sub-folder below it for files made, written, renamed or removed.
/// Null when the folder cannot be watched.
ZORV_PLAT_API SPlatFolderWatch* Plat_OpenFolderWatch(const std::string& folder);
/// Appends the names (last path element) of files changed since the last call, without waiting;
/// a new sub-folder is watched from now on. Main thread.
ZORV_PLAT_API void Plat_PollFolderWatch(SPlatFolderWatch* watch, std::vector<std::string>& names);
ZORV_PLAT_API void Plat_CloseFolderWatch(SPlatFolderWatch* watch);
