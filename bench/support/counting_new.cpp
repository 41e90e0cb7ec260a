#include "bench/support/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<uint64_t> s_allocations{0};
} // namespace

uint64_t Bench_AllocationCount()
{
  return s_allocations.load(std::memory_order_relaxed);
}

// Every operator new of the process goes through here. GCC cannot see that the replaced new and
// delete pair up (both are malloc and free), hence the silenced warning.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
  s_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1))
    return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
  std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
  std::free(p);
}
