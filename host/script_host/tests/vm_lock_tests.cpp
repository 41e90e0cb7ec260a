// The VM's locks: a service steps out of every level it holds to take a lock ranked before them,
// and other threads get in meanwhile.
#include "host/script_host/vm_object.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

TEST(ScriptHostLocks, WaitOutsideLocksStepsOutOfEveryLevel)
{
  CZorvaneVM vm;
  CRankedMutexT<std::recursive_mutex, true> machine(ELockRank::Machine);
  vm.runLock.lock();
  vm.runLock.lock(); // a nested call
  vm.eventLock.lock();
  bool otherThreadGotIn = false;
  VM_WaitOutsideLocks(&vm,
                      [&]
                      {
                        EXPECT_EQ(vm.runLock.HeldDepth(), 0u);
                        EXPECT_EQ(vm.eventLock.HeldDepth(), 0u);
                        std::lock_guard m(machine); // ranked before the VM locks
                        std::thread other(
                            [&]
                            {
                              std::lock_guard run(vm.runLock);
                              otherThreadGotIn = true;
                            });
                        other.join();
                      });
  EXPECT_TRUE(otherThreadGotIn);
  EXPECT_EQ(vm.runLock.HeldDepth(), 2u);
  EXPECT_EQ(vm.eventLock.HeldDepth(), 1u);
  vm.eventLock.unlock();
  vm.runLock.unlock();
  vm.runLock.unlock();
  EXPECT_EQ(vm.runLock.HeldDepth(), 0u);
}

TEST(ScriptHostLocks, DepthBelongsToTheHoldingThread)
{
  CZorvaneVM vm;
  std::lock_guard run(vm.runLock);
  uint32_t seenElsewhere = 99;
  std::thread other([&] { seenElsewhere = vm.runLock.HeldDepth(); });
  other.join();
  EXPECT_EQ(seenElsewhere, 0u);
  EXPECT_EQ(vm.runLock.ReleaseAll(), 1u);
  vm.runLock.Retake(1);
}

} // namespace
