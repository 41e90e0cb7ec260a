#include "base/lock_rank.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

static_assert(kLockRankCheck, "this test is built with the check on");

namespace
{
class LockRankDeathTest : public testing::Test
{
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(LockRank, NameTableIsOrderedAndFound)
{
  // Ranks must be distinct and ascending in the table, as in the enum, so no two locks share
  // a rank by accident.
  for (size_t i = 1; i < std::size(kLockRankNames); ++i)
    EXPECT_LT(kLockRankNames[i - 1].rank, kLockRankNames[i].rank) << kLockRankNames[i].name;
  EXPECT_STREQ(LockRank_Name(ELockRank::FrameQueue), "frame queue");
  EXPECT_STREQ(LockRank_Name(static_cast<ELockRank>(1)), "unnamed");
}

TEST(LockRank, NestingInRankOrderIsAllowed)
{
  CRankedRecursiveMutex machine(ELockRank::Machine);
  CRankedRecursiveMutex device(ELockRank::Device);
  CRankedMutex queue(ELockRank::FrameQueue);
  CRankedMutex log(ELockRank::Log);
  std::lock_guard a(machine);
  std::unique_lock b(device);
  {
    std::lock_guard c(queue);
    std::lock_guard d(log);
  }
  // Re-entering a recursive lock is fine even while a higher one is held.
  std::lock_guard again(machine);
  std::lock_guard deeper(device);
}

TEST(LockRank, TryLockAgainstTheOrderIsExempt)
{
  CRankedRecursiveMutex machine(ELockRank::Machine);
  CRankedMutex queue(ELockRank::FrameQueue);
  std::lock_guard held(queue);
  std::unique_lock second(machine, std::try_to_lock);
  EXPECT_TRUE(second.owns_lock());
}

TEST(LockRank, ReleasesAreTrackedInAnyOrder)
{
  CRankedMutex low(ELockRank::RewindRing);
  CRankedMutex mid(ELockRank::FrameQueue);
  CRankedMutex high(ELockRank::Log);
  low.lock();
  mid.lock();
  low.unlock(); // out of order: mid is still held
  high.lock();
  high.unlock();
  mid.unlock();
  // Nothing is held now, so the lowest rank may be taken again.
  std::lock_guard again(low);
}

TEST(LockRank, ConditionWaitKeepsTheHeldListRight)
{
  CRankedMutex queue(ELockRank::FrameQueue);
  CRankedMutex log(ELockRank::Log);
  std::condition_variable_any produced;
  bool ready = false;
  std::thread producer(
      [&]
      {
        std::lock_guard g(queue);
        ready = true;
        produced.notify_one();
      });
  {
    std::unique_lock lock(queue);
    produced.wait(lock, [&] { return ready; });
    std::lock_guard inner(log); // the queue lock, taken again by the wait, is held once
  }
  producer.join();
  // Everything was released, so a lower rank may follow.
  CRankedRecursiveMutex machine(ELockRank::Machine);
  std::lock_guard again(machine);
}

TEST(LockRank, EachThreadHasItsOwnHeldLocks)
{
  CRankedMutex machineLike(ELockRank::Machine);
  CRankedMutex log(ELockRank::Log);
  std::lock_guard held(log);
  std::thread other([&] { std::lock_guard g(machineLike); });
  other.join();
}

TEST(LockRank, UncheckedFormIgnoresTheOrder)
{
  CRankedMutexT<std::mutex, false> low(ELockRank::Machine);
  CRankedMutexT<std::mutex, false> high(ELockRank::Log);
  std::lock_guard a(high);
  std::lock_guard b(low);
}

TEST_F(LockRankDeathTest, LowerRankAfterHigherAborts)
{
  EXPECT_DEATH(
      {
        CRankedRecursiveMutex machine(ELockRank::Machine);
        CRankedMutex queue(ELockRank::FrameQueue);
        std::lock_guard a(queue);
        std::lock_guard b(machine);
      },
      "lock order violation: .*taking the machine lock \\(rank 100\\) while holding the frame queue lock");
}

TEST_F(LockRankDeathTest, TwoLocksOfOneRankAbort)
{
  EXPECT_DEATH(
      {
        CRankedMutex fileA(ELockRank::File);
        CRankedMutex fileB(ELockRank::File);
        std::lock_guard a(fileA);
        std::lock_guard b(fileB);
      },
      "rank not above a held lock");
}

TEST_F(LockRankDeathTest, RelockingAPlainMutexAbortsInsteadOfHanging)
{
  EXPECT_DEATH(
      {
        CRankedMutex log(ELockRank::Log);
        log.lock();
        log.lock();
      },
      "already holds this lock");
}
} // namespace
