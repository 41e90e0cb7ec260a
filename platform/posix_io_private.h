// Whole reads and writes on POSIX file descriptors, shared by the platform's file code.
#pragma once

#include <cstddef>

/// Writes all `size` bytes, retrying short writes and interruptions. False when a write fails
/// or makes no progress (errno says why; ENOSPC when the system gave no reason).
bool PosixIo_WriteAll(int fd, const void* data, size_t size);
