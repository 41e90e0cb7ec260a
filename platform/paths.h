// Well-known folders: the program's own, the user's data home and the per-user runtime folder.
// Every folder returned here ends with '/'.
#pragma once

#include "platform/export.h"

#include <string>
#include <vector>

/// The folder holding the running program (from /proc/self/exe). Empty on failure. Any thread.
ZORV_PLAT_API std::string Plat_GetProgramFolder();

/// The running program's full path (from /proc/self/exe). Empty on failure. Any thread.
ZORV_PLAT_API std::string Plat_GetProgramPath();

/// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config, with a trailing '/'. Not
/// created. Empty when there is no home.
ZORV_PLAT_API std::string Plat_GetConfigHome();

/// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (the home folder comes
/// from the password database when HOME is unset). Not created. Empty when there is no home.
ZORV_PLAT_API std::string Plat_GetDataHome();

/// The program's user data folder in the data home ("Harrowquill/" under Plat_GetDataHome()).
/// Not created; empty when there is no data home.
ZORV_PLAT_API std::string Plat_GetDefaultUserDataFolder();

/// A folder only this user can reach, for sockets and lock files: $XDG_RUNTIME_DIR when it is
/// an absolute folder owned by the user with no access for others; otherwise a per-user folder
/// under /tmp, created with mode 0700 and checked (a real folder, owned by the user, no access
/// for others). Empty (and the reason logged) when neither can be had.
ZORV_PLAT_API std::string Plat_GetRuntimeFolder();

/// Creates `path` and its missing parents, each new one with `mode` (e.g. 0700). True when
/// `path` is a folder afterwards (including when it already was).
ZORV_PLAT_API bool Plat_CreateFolders(const std::string& path, unsigned mode);

/// The places a folder walk starts from: "/", the home folder (without its trailing '/'), then
/// every mount point in `mountTable` (the format of /proc/self/mounts, octal escapes such as
/// \040 decoded) that lies below /media, /run/media or /mnt, each once, in table order.
ZORV_PLAT_API std::vector<std::string> Plat_ListPlaces(const char* mountTable = "/proc/self/mounts");
