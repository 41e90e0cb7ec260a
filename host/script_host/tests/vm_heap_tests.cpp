// The VM object's memory, block heap and transfer rings.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_view.h"

#include <gtest/gtest.h>

namespace
{

// Returns a copy, so a test can compare the whole free list with an expected vector, the order of
// the ranges included. The callers hold the run lock.
std::vector<SVMFreeRange> Ranges(const CZorvaneVM& vm)
{
  return vm.freeList;
}

TEST(ScriptHostHeap, NewVmHasNoMemoryAndReadsZero)
{
  CZorvaneVM vm;
  EXPECT_EQ(vm.memSize, 0u);
  EXPECT_EQ(vm.heapTop, kVMHeapStart);
  EXPECT_EQ(vm.cpu.read32(&vm.cpu, 0), 0u);
  EXPECT_EQ(vm.cpu.read8(&vm.cpu, 4096), 0u);
  EXPECT_EQ(VMView_Span(&vm.cpu, 0, 0), nullptr);
}

TEST(ScriptHostHeap, FirstBlockStartsAt4096In16MiB)
{
  CZorvaneVM vm;
  std::lock_guard run(vm.runLock);
  // The block starts at 4096 and 4096 + 0xFFF000 is 0x1000000, so it ends exactly at the end of
  // the memory and heapTop equals memSize.
  EXPECT_EQ(VM_AllocBlock(&vm, 0xFFF000), 4096u);
  EXPECT_EQ(vm.memSize, 0x1000000u);
  // The CPU state keeps its own base and size, which must match the VM's after each change of the
  // memory.
  EXPECT_EQ(vm.cpu.memSize, vm.memSize);
  EXPECT_EQ(vm.cpu.memBase, vm.memory.base);
  EXPECT_EQ(vm.heapTop, 0x1000000u);
}

TEST(ScriptHostHeap, AccessorsAdmitOnlyWholeAccessesInside)
{
  CZorvaneVM vm;
  std::lock_guard run(vm.runLock);
  // Even a 16-byte block brings in 16 MiB, so the last valid address below is 0xFFFFFF.
  ASSERT_EQ(VM_AllocBlock(&vm, 16), 4096u);
  SVMCpuState* s = &vm.cpu;
  s->write32(s, 0xFFFFFC, 0x11223344);
  EXPECT_EQ(s->read32(s, 0xFFFFFC), 0x11223344u);
  s->write8(s, 0xFFFFFD, 0x55);
  // Bytes 0xFFFFFD to 0xFFFFFF are inside, but the fourth would be 0x1000000. The whole read gives
  // 0, not the three bytes that exist.
  EXPECT_EQ(s->read32(s, 0xFFFFFD), 0u) << "crosses the end";
  s->write8(s, 0xFFFFFF, 0x77);
  EXPECT_EQ(s->read8(s, 0xFFFFFF), 0x77u);
  s->write8(s, 0x1000000, 0x99);
  EXPECT_EQ(s->read8(s, 0x1000000), 0u);
  // 0xFFFFFFFC + 8 is 4 in 32-bit arithmetic, which would look like an address inside the memory.
  EXPECT_EQ(s->read64(s, 0xFFFFFFFC), 0u) << "no 32-bit wrap";
}

TEST(ScriptHostHeap, GrowingKeepsContentsAndZeroesTheTail)
{
  CZorvaneVM vm;
  std::lock_guard run(vm.runLock);
  const uint32_t a = VM_AllocBlock(&vm, 64);
  VMView_Put<uint32_t>(&vm.cpu, a, 0xCAFEF00D);
  VMView_Put<uint32_t>(&vm.cpu, 0xFFFFFC, 0x01020304);
  // The block starts at 4160 and ends at 0x1001040, just past 16 MiB, so the memory grows to 32
  // MiB.
  const uint32_t big = VM_AllocBlock(&vm, 0x1000000);
  EXPECT_EQ(big, 4096u + 64);
  EXPECT_EQ(vm.memSize, 0x2000000u);
  EXPECT_EQ(vm.cpu.memBase, vm.memory.base);
  EXPECT_EQ(*VMView_Get<uint32_t>(&vm.cpu, a), 0xCAFEF00Du);
  // This is the last word of the old memory, and the next check reads the last word of the new
  // part.
  EXPECT_EQ(*VMView_Get<uint32_t>(&vm.cpu, 0xFFFFFC), 0x01020304u);
  EXPECT_EQ(*VMView_Get<uint32_t>(&vm.cpu, 0x1FFFFFC), 0u);
}

TEST(ScriptHostHeap, HeapLimitRefusesAndLeavesEverything)
{
  CZorvaneVM vm;
  std::lock_guard run(vm.runLock);
  // 4096 + (0x80000000 - 4096) is exactly 0x80000000, so a block that ends on the limit is already
  // refused.
  EXPECT_EQ(VM_AllocBlock(&vm, 0x80000000u - 4096), kVMNoBlock);
  EXPECT_EQ(vm.heapTop, kVMHeapStart);
  EXPECT_EQ(vm.memSize, 0u);
  // 4096 bytes less fits below the limit and would take 2 GiB of memory; mappings here are lazy.
  EXPECT_EQ(VM_AllocBlock(&vm, 0x80000000u - 8192), 4096u);
  EXPECT_EQ(vm.memSize, 0x80000000u);
  // The previous block ended at 0x7FFFF000. This byte moves the top to 0x7FFFF001, and 0x1000 more
  // would end at 0x80000001.
  EXPECT_EQ(VM_AllocBlock(&vm, 1), 0x7FFFF000u);
  EXPECT_EQ(VM_AllocBlock(&vm, 0x1000), kVMNoBlock);
}

TEST(ScriptHostHeap, FreeMergesWithOneNeighbourOnly)
{
  struct Case
  {
    const char* name;
    std::vector<SVMFreeRange> before;
    SVMFreeRange freed;
    std::vector<SVMFreeRange> after;
  };
  constexpr uint32_t A = 0x2000;
  // In the third case the freed block touches both ranges. It joins only the one below, which
  // gives {A - 32, 48}; that ends at A + 16, where the other range starts, and the two stay
  // separate.
  const Case cases[] = {
      {"joins the range above", {{A + 16, 32}}, {A, 16}, {{A, 48}}},
      {"joins the range below", {{A - 32, 32}}, {A, 16}, {{A - 32, 48}}},
      {"first touching pair wins", {{A - 32, 32}, {A + 16, 8}}, {A, 16}, {{A - 32, 48}, {A + 16, 8}}},
      {"no neighbour appends", {{A + 64, 8}}, {A, 16}, {{A + 64, 8}, {A, 16}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CZorvaneVM vm;
    std::lock_guard run(vm.runLock);
    // The list is set by hand, so freeing is tested on addresses that were never allocated, in a
    // VM without memory.
    vm.freeList = c.before;
    VM_FreeBlock(&vm, c.freed.address, c.freed.size);
    EXPECT_EQ(Ranges(vm), c.after);
  }
}

TEST(ScriptHostHeap, FirstFitTakesExactOrFrontOfRange)
{
  CZorvaneVM vm;
  std::lock_guard run(vm.runLock);
  const uint32_t a = VM_AllocBlock(&vm, 100);
  const uint32_t b = VM_AllocBlock(&vm, 50);
  const uint32_t top = vm.heapTop;
  VM_FreeBlock(&vm, b, 50);
  VM_FreeBlock(&vm, a, 100); // touches b's range: merges into {a, 150}
  EXPECT_EQ(Ranges(vm), (std::vector<SVMFreeRange>{{a, 150}}));
  EXPECT_EQ(vm.heapTop, top) << "freeing never lowers the top";
  // The request takes the front of {a, 150}, and the rest stays in the list as {a + 10, 140}.
  EXPECT_EQ(VM_AllocBlock(&vm, 10), a) << "no alignment, exact size";
  EXPECT_EQ(Ranges(vm), (std::vector<SVMFreeRange>{{a + 10, 140}}));
  EXPECT_EQ(VM_AllocBlock(&vm, 140), a + 10);
  EXPECT_TRUE(vm.freeList.empty());
  // The 140-byte request used up the last range, so this block comes from the top of the heap.
  EXPECT_EQ(VM_AllocBlock(&vm, 1), top);
}

TEST(ScriptHostHeap, TransferRingsWrapAndRefuseOversize)
{
  CZorvaneVM vm;
  // One byte more than the ring's capacity is refused, yet the ring has its block and capacity
  // afterwards.
  EXPECT_EQ(VM_AllocTransfer(&vm, 0x400001, 1), 0u);
  const uint32_t block = vm.rings[1].block;
  EXPECT_EQ(vm.rings[1].capacity, 0x400000u);
  EXPECT_EQ(VM_AllocTransfer(&vm, 0x300000, 1), block);
  EXPECT_EQ(VM_AllocTransfer(&vm, 0x300000, 1), block) << "second request wraps to the start";
  // After the wrap the next free offset is 0x300000, and 0x300000 + 0x100000 fills the 0x400000
  // ring exactly.
  EXPECT_EQ(VM_AllocTransfer(&vm, 0x100000, 1), block + 0x300000);
  EXPECT_EQ(VM_AllocTransfer(&vm, 16, 2), 0u);
  vm.rings[0].sizeHint = 0x8000000;
  const uint32_t big = VM_AllocTransfer(&vm, 16, 0);
  EXPECT_NE(big, 0u);
  // The capacity here is eight times the hint: 0x8000000 * 8 is 0x40000000.
  EXPECT_EQ(vm.rings[0].capacity, 0x40000000u);
}

TEST(ScriptHostHeap, UnloadAllEmptiesTheVm)
{
  CZorvaneVM vm;
  {
    // The run lock covers only the heap calls. It is released before the transfer and the unload,
    // which are called without it.
    std::lock_guard run(vm.runLock);
    VM_AllocBlock(&vm, 4096);
    VM_FreeBlock(&vm, 4096, 16);
  }
  VM_AllocTransfer(&vm, 16, 0);
  vm.eventMask = 0xF0;
  vm.declaredFlags = 3;
  vm.namedValues["x"] = 1;
  const uint64_t generation = vm.generation;
  VM_UnloadAll(&vm);
  EXPECT_EQ(vm.memSize, 0u);
  EXPECT_EQ(vm.cpu.memBase, nullptr);
  EXPECT_EQ(vm.heapTop, kVMHeapStart);
  EXPECT_TRUE(vm.freeList.empty());
  EXPECT_EQ(vm.rings[0].block, 0u);
  EXPECT_EQ(vm.eventMask.load(), 0u);
  EXPECT_EQ(vm.declaredFlags.load(), 0u);
  EXPECT_TRUE(vm.namedValues.empty());
  EXPECT_EQ(vm.generation, generation + 1);
}

TEST(ScriptHostViews, RangesStringsAndCells)
{
  CZorvaneVM vm;
  std::lock_guard run(vm.runLock);
  VM_AllocBlock(&vm, 16);
  SVMCpuState* s = &vm.cpu;
  const uint32_t end = vm.memSize;
  // A span may end exactly at the end of the memory; one byte further on, the next check gets
  // null.
  EXPECT_NE(VMView_Span(s, end - 8, 8), nullptr);
  EXPECT_EQ(VMView_Span(s, end - 7, 8), nullptr);
  EXPECT_EQ(VMView_Span(s, 0xFFFFFFF8u, 16), nullptr) << "a + n wraps in 32 bits";
  EXPECT_FALSE(VMView_GetU64(s, end - 4));
  EXPECT_TRUE(VMView_PutU64(s, end - 8, 0x1122334455667788ull));
  EXPECT_EQ(*VMView_GetU64(s, end - 8), 0x1122334455667788ull);
  const char text[] = "abc";
  VMView_Write(s, 5000, text, 4);
  EXPECT_EQ(*VMView_String(s, 5000, 16), "abc");
  // The cap counts the NUL: "abc" takes four bytes, so a cap of 3 finds no end.
  EXPECT_FALSE(VMView_String(s, 5000, 3)) << "NUL beyond the cap";
  VMView_Fill(s, end - 4, 'x', 4);
  EXPECT_FALSE(VMView_String(s, end - 4, 100)) << "NUL beyond the memory";
  EXPECT_FALSE(VMView_String(s, end, 100));
}

} // namespace
