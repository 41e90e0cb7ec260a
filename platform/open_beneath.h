// Opening a path that comes from outside (a script, a file) strictly inside one folder: no "..",
// symbolic link or /proc link may lead out of it, and only what was asked for opens.
#pragma once

#include "platform/export.h"

#include <string>

enum class EPlatBeneathKind
{
  ReadFile,  ///< an existing regular file, for reading
  WriteFile, ///< a regular file for writing: created (mode 0644 less the umask) when missing, its
             ///< contents kept (Plat_TruncateDescriptor empties it once the caller agrees)
  Folder,    ///< an existing folder, for listing
};

enum class EPlatBeneathWay
{
  Best,     ///< the kernel's own confinement (openat2), else the portable walk
  Portable, ///< the portable walk only (tests run both)
};

/// Opens relative (separated by '/', not beginning with '/', no NUL) beneath the folder root.
/// Links that stay inside are followed (at most 40); anything that would leave root, an absolute
/// link, a FIFO, a device or the wrong kind of entry is refused. Returns a descriptor the caller
/// closes (Plat_CloseDescriptor), or -1. Any thread.
ZORV_PLAT_API int Plat_OpenBeneath(const std::string& root, const std::string& relative, EPlatBeneathKind kind,
                                   EPlatBeneathWay way = EPlatBeneathWay::Best);
/// The path the descriptor names now, links resolved (empty when the system does not say).
ZORV_PLAT_API std::string Plat_DescriptorPath(int fd);
/// Empties the file behind a descriptor opened for writing; false when it cannot.
ZORV_PLAT_API bool Plat_TruncateDescriptor(int fd);
/// The folder with every link resolved, ending in '/' (empty when it does not exist).
ZORV_PLAT_API std::string Plat_ResolvedFolder(const std::string& folder);
/// Closes a descriptor from Plat_OpenBeneath (negative does nothing).
ZORV_PLAT_API void Plat_CloseDescriptor(int fd);
