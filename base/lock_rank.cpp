/*
 * Keeps a list of held locks per thread and aborts when a blocking acquire would break the rank
 * order. The ranked mutex runs the check before it blocks, records the hold once it has the lock,
 * and drops it just before unlocking; try_lock only records. The list is thread-local, so it needs
 * no lock itself.
 */
#include "base/lock_rank.h"

#include <cstdio>
#include <cstdlib>

namespace
{
struct SHeldLock
{
  const void* mutex;
  ELockRank rank;
};

// Deeper nesting than this is itself a fault; a fixed array keeps the check free of allocation.
constexpr int kMaxHeld = 64;

struct SHeldLocks
{
  SHeldLock entries[kMaxHeld];
  int count = 0;
};

thread_local SHeldLocks t_held;

[[noreturn]] void Fail(const char* what, ELockRank taking, ELockRank held)
{
  std::fprintf(stderr, "lock order violation: %s: taking the %s lock (rank %u) while holding the %s lock (rank %u)\n",
               what, LockRank_Name(taking), unsigned(taking), LockRank_Name(held), unsigned(held));
  std::fflush(stderr);
  std::abort();
}
} // namespace

const char* LockRank_Name(ELockRank rank)
{
  for (const SLockRankName& entry : kLockRankNames)
  {
    if (entry.rank == rank)
      return entry.name;
  }
  return "unnamed";
}

void LockRank_CheckAcquire(const void* mutex, ELockRank rank, bool recursive)
{
  const SHeldLocks& held = t_held;
  if (recursive)
  {
    // Must come before the rank scan, where the mutex's own entry would fail.
    for (int i = 0; i < held.count; ++i)
    {
      if (held.entries[i].mutex == mutex)
        return; // re-entry cannot wait on anyone
    }
  }
  // Scans every entry because try_lock can leave ranks unsorted: with Log (1500) then Device (200)
  // held, File (1200) passes Device but fails on Log. Equal ranks fail too.
  for (int i = 0; i < held.count; ++i)
  {
    const SHeldLock& h = held.entries[i];
    if (h.mutex == mutex)
      Fail("the thread already holds this lock", rank, h.rank);
    if (h.rank >= rank)
      Fail("rank not above a held lock", rank, h.rank);
  }
}

void LockRank_NoteAcquired(const void* mutex, ELockRank rank)
{
  SHeldLocks& held = t_held;
  // Each recursive re-entry uses an entry of its own.
  if (held.count == kMaxHeld)
  {
    std::fprintf(stderr, "lock order check: more than %d locks held by one thread\n", kMaxHeld);
    std::abort();
  }
  held.entries[held.count++] = SHeldLock{mutex, rank};
}

void LockRank_NoteReleased(const void* mutex)
{
  // Locks may be released in any order: drop the latest hold of this mutex.
  SHeldLocks& held = t_held;
  for (int i = held.count - 1; i >= 0; --i)
  {
    if (held.entries[i].mutex == mutex)
    {
      // Closes the gap while keeping acquisition order, which the latest-first search relies on.
      for (int j = i; j + 1 < held.count; ++j)
        held.entries[j] = held.entries[j + 1];
      --held.count;
      return;
    }
  }
}
