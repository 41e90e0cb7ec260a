// The block heap over VM memory: first fit from an unordered free list, then the top. Sizes are
// exact (no rounding, no alignment), a freed range merges with at most one neighbour, and the top
// only ever goes down in VM_UnloadAll. Memory grows to the next power of two (16 MiB at least) and
// may move when it does; the processor state always mirrors the current base and size.
#include "host/script_host/vm_object.h"

#include <algorithm>

namespace
{

uint64_t GrownSize(uint64_t needed)
{
  uint64_t size = kVMMinMemory;
  while (size < needed)
    size <<= 1;
  return size;
}

bool Grow(CZorvaneVM* vm, uint64_t needed)
{
  const uint64_t size = GrownSize(needed);
  const bool ok = vm->memory.base == nullptr ? Plat_VMMemoryCreate(&vm->memory, size, true)
                                             : Plat_VMMemoryResize(&vm->memory, size);
  if (!ok)
    return false;
  vm->memSize = static_cast<uint32_t>(size);
  vm->cpu.memBase = vm->memory.base;
  vm->cpu.memSize = vm->memSize;
  // Decoded code is keyed by VM address, so it survives a move; the pages it came from did too.
  return true;
}

} // namespace

uint32_t VM_AllocBlock(CZorvaneVM* vm, uint32_t size)
{
  for (size_t i = 0; i < vm->freeList.size(); ++i)
  {
    SVMFreeRange& range = vm->freeList[i];
    if (range.size < size)
      continue;
    const uint32_t start = range.address;
    if (range.size == size)
    {
      vm->freeList.erase(vm->freeList.begin() + static_cast<ptrdiff_t>(i));
    }
    else
    {
      range.address += size;
      range.size -= size;
    }
    return start;
  }
  const uint64_t end = uint64_t(vm->heapTop) + size;
  if (end > kVMHeapLimit)
    return kVMNoBlock;
  if (end > vm->memSize && !Grow(vm, end))
    return kVMNoBlock;
  const uint32_t start = vm->heapTop;
  vm->heapTop = static_cast<uint32_t>(end);
  return start;
}

void VM_FreeBlock(CZorvaneVM* vm, uint32_t address, uint32_t size)
{
  for (SVMFreeRange& range : vm->freeList)
  {
    if (range.address == address + size)
    {
      range.address = address;
      range.size += size;
      return;
    }
    if (range.address + range.size == address)
    {
      range.size += size;
      return;
    }
  }
  vm->freeList.push_back(SVMFreeRange{address, size});
}

uint32_t VM_AllocTransfer(CZorvaneVM* vm, uint32_t size, uint32_t ringNumber)
{
  if (ringNumber > 1)
    return 0;
  std::lock_guard run(vm->runLock);
  SVMTransferRing& ring = vm->rings[ringNumber];
  if (ring.block == 0)
  {
    const uint32_t capacity = ring.sizeHint > 0x7FFFFFFu ? 0x40000000u : std::max(ring.sizeHint * 8u, 0x400000u);
    const uint32_t block = VM_AllocBlock(vm, capacity);
    if (block == kVMNoBlock)
      return 0;
    ring.block = block;
    ring.capacity = capacity;
  }
  if (size > ring.capacity)
    return 0;
  const uint32_t offset = uint64_t(ring.nextOffset) + size > ring.capacity ? 0 : ring.nextOffset;
  ring.nextOffset = offset + size;
  return ring.block + offset;
}
