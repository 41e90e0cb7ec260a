// Replacing a whole file so that a reader, a crash or a full disk never sees it half written.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <string>

/// Writes `size` bytes to a new temporary file beside `path` (a random name, created
/// exclusively, so files left by killed runs never stand in the way), flushes it to the disk,
/// renames it over `path` and flushes the folder. True only when every byte reached the file and
/// the rename succeeded; on failure the temporary file is removed, `path` keeps its old contents
/// and `error` (when not null) says why. `data` may be null only when `size` is 0. Any thread.
ZORV_PLAT_API bool Plat_WriteFileReplacing(const std::string& path, const void* data, size_t size,
                                           std::string* error = nullptr);

/// Moves the file at `from` to `to` unless something already exists at `to` (which is then left
/// untouched and the move fails with EEXIST). True when moved; else `error` says why. Any thread.
ZORV_PLAT_API bool Plat_RenameNoReplace(const std::string& from, const std::string& to, std::string* error = nullptr);

/// Removes the file at `path`; true when it is gone (also when it was not there).
ZORV_PLAT_API bool Plat_RemoveFile(const std::string& path);
