// Between the file object and the mount list: entry handles and their reads.
#pragma once

#include "host/files/file_object.h"

#include <optional>

struct CZorvaneFile::SEntryHandle
{
  uint32_t archiveIndex = 0;
  uint32_t entryIndex = 0;
  uint64_t generation = 0; ///< mount-list generation the handle was made in
  uint64_t position = 0;
};

/// The entry that a program-folder-relative name ('/' separators, exact case) maps to.
std::optional<CZorvaneFile::SEntryHandle> Archive_Find(std::u16string_view relativeName);
/// True while the handle's archive is still mounted.
bool Archive_IsValid(const CZorvaneFile::SEntryHandle& handle);
/// Size of the handle's entry; 0 when the archive is gone.
uint64_t Archive_GetEntrySize(const CZorvaneFile::SEntryHandle& handle);
/// Reads at the handle's position under the archive's lock and advances it.
size_t Archive_ReadEntry(CZorvaneFile::SEntryHandle& handle, void* dst, size_t n);
