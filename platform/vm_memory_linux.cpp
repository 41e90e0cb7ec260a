// Guest memory blocks over anonymous mappings: the kernel hands out zero pages on first touch,
// so a large block costs only what the guest uses.
#include "platform/vm_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace
{

uint64_t PageSize()
{
  static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return page;
}

uint64_t RoundUp(uint64_t size)
{
  return (size + PageSize() - 1) & ~(PageSize() - 1);
}

// Maps a fresh block of at least `size` usable bytes into *out (which is left empty on failure).
bool MapBlock(SPlatVMMemory* out, uint64_t size, bool guarded)
{
  *out = SPlatVMMemory{nullptr, 0, 0, guarded};
  if (size == 0)
    return true;
  const uint64_t usable = RoundUp(size);
  if (usable < size)
    return false;
  const uint64_t guard = guarded ? PageSize() : 0;
  const uint64_t total = usable + 2 * guard;
  void* p = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED)
    return false;
  uint8_t* bytes = static_cast<uint8_t*>(p);
  if (mprotect(bytes + guard, usable, PROT_READ | PROT_WRITE) != 0)
  {
    munmap(p, total);
    return false;
  }
  *out = SPlatVMMemory{bytes + guard, size, total, guarded};
  return true;
}

void UnmapBlock(const SPlatVMMemory& mem)
{
  if (mem.mapped != 0)
    munmap(mem.base - (mem.guarded ? PageSize() : 0), mem.mapped);
}

} // namespace

bool Plat_VMMemoryCreate(SPlatVMMemory* mem, uint64_t size, bool guardPages)
{
  return MapBlock(mem, size, guardPages);
}

bool Plat_VMMemoryResize(SPlatVMMemory* mem, uint64_t newSize)
{
  SPlatVMMemory fresh{};
  if (!MapBlock(&fresh, newSize, mem->guarded))
    return false;
  // Copying only the bytes that survive keeps the rest of the new block as untouched zero pages.
  const uint64_t keep = std::min(mem->size, newSize);
  if (keep != 0)
    std::memcpy(fresh.base, mem->base, keep);
  UnmapBlock(*mem);
  *mem = fresh;
  return true;
}

void Plat_VMMemoryRelease(SPlatVMMemory* mem)
{
  UnmapBlock(*mem);
  *mem = SPlatVMMemory{nullptr, 0, 0, mem->guarded};
}
