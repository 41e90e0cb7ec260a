// A block of memory for a sandboxed guest: reserved lazily (pages cost nothing until touched and
// read as zero), resizable, optionally fenced by inaccessible guard pages so that a stray host
// access just past either end faults at once instead of reaching other data.
#pragma once

#include "platform/export.h"

#include <cstdint>

struct SPlatVMMemory
{
  uint8_t* base;   ///< first usable byte; null while size is 0
  uint64_t size;   ///< usable bytes
  uint64_t mapped; ///< bytes of the whole mapping, guard pages included (0: none)
  bool guarded;    ///< one guard page before and after the usable bytes
};

/// Makes a zeroed block of `size` bytes (0 allowed). False, with *mem empty, when the system
/// refuses the mapping. Any thread; the record belongs to the caller.
ZORV_PLAT_API bool Plat_VMMemoryCreate(SPlatVMMemory* mem, uint64_t size, bool guardPages);

/// Changes the size, keeping the first min(old, new) bytes; bytes beyond the old size read as
/// zero. The block may move: base changes, and old host pointers into it are invalid. False,
/// with the block unchanged, when the system refuses.
ZORV_PLAT_API bool Plat_VMMemoryResize(SPlatVMMemory* mem, uint64_t newSize);

/// Gives the block back and empties the record. Safe on an empty record.
ZORV_PLAT_API void Plat_VMMemoryRelease(SPlatVMMemory* mem);
