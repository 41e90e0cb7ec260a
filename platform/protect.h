// Protected data: secrets sealed with a per-user key so that they are never stored in clear.
// The key is 32 random bytes in a key file that only the user can read, made on first use.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Where the key lives and what else the sealing is bound to.
struct SPlatProtectScope
{
  /// Folder of the key file "protect.key" (created with its parents, mode 0700, when missing).
  /// Empty: the user data folder (Plat_GetDefaultUserDataFolder).
  std::string keyFolder;
  /// Optional extra bytes the data is bound to; unprotecting needs the same bytes. May be null.
  const void* entropy = nullptr;
  size_t entropySize = 0;
};

/// Seals `size` bytes at `data` into `blob` (a fresh random nonce each call, so equal inputs give
/// different blobs). Creates the key file on first use. False with a reason in `error` (may be
/// null) when the key cannot be had. The reason never contains the data. Any thread.
ZORV_PLAT_API bool Plat_ProtectData(const void* data, size_t size, std::vector<uint8_t>* blob,
                                    const SPlatProtectScope& scope = {}, std::string* error = nullptr);

/// Opens a blob from Plat_ProtectData into `data`. False (and `data` cleared) when the blob is
/// damaged, was sealed with another key or entropy, or the key file is missing; a missing key
/// file is not created. Any thread.
ZORV_PLAT_API bool Plat_UnprotectData(const void* blob, size_t size, std::vector<uint8_t>* data,
                                      const SPlatProtectScope& scope = {}, std::string* error = nullptr);
