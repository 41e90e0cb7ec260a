// Random bytes from the operating system.
#pragma once

#include "platform/export.h"

#include <cstddef>

/// Fills `size` bytes at `out` with cryptographically strong random bytes. Blocks only until
/// the kernel's pool is initialised at boot. False (and `out` unspecified) on failure. Any thread.
ZORV_PLAT_API bool Plat_GetRandomBytes(void* out, size_t size);
