// The worker thread: one job at a time, idle waits, and destruction waiting for a running job.
#include "menu_test_fixture.h"

#include <atomic>

namespace
{
struct SJobState
{
  CPlatEvent started;
  CPlatEvent gate;
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
};

void GatedJob(uint64_t argument)
{
  auto* state = reinterpret_cast<SJobState*>(uintptr_t(argument));
  state->started.Set();
  state->gate.Wait();
  state->runs.fetch_add(1);
  state->finished.store(true);
}

const std::string kEmpty = R"({"ZorvaneMenu":{}})";
} // namespace

TEST_F(MenuTest, WorkerRunsOneJobAtATime)
{
  auto menu = Build(&kEmpty, nullptr);
  SJobState state;
  EXPECT_TRUE(Menu_IsWorkerIdle(*menu));
  ASSERT_TRUE(Menu_QueueJob(*menu, GatedJob, uint64_t(uintptr_t(&state))));
  state.started.Wait();
  EXPECT_FALSE(Menu_IsWorkerIdle(*menu));
  // Busy: a second request is refused rather than queued behind it.
  EXPECT_FALSE(Menu_QueueJob(*menu, GatedJob, uint64_t(uintptr_t(&state))));
  state.gate.Set();
  Menu_WaitForIdle(*menu);
  EXPECT_EQ(state.runs.load(), 1);
  // Idle again: the next job runs.
  ASSERT_TRUE(Menu_QueueJob(*menu, GatedJob, uint64_t(uintptr_t(&state))));
  state.gate.Set();
  Menu_WaitForIdle(*menu);
  EXPECT_EQ(state.runs.load(), 2);
}

TEST_F(MenuTest, DestroyingTheMenuWaitsForItsJob)
{
  auto menu = Build(&kEmpty, nullptr);
  SJobState state;
  ASSERT_TRUE(Menu_QueueJob(*menu, GatedJob, uint64_t(uintptr_t(&state))));
  state.started.Wait();
  std::thread opener([&] { state.gate.Set(); });
  menu.reset();
  EXPECT_TRUE(state.finished.load());
  opener.join();
}

TEST_F(MenuTest, AnIdleMenuIsDestroyedAtOnce)
{
  // No job ever queued: the worker sleeps on its event and the destructor wakes it.
  for (int i = 0; i < 20; ++i)
    Build(&kEmpty, nullptr).reset();
  SUCCEED();
}

// Without the subsystems the actions refuse (and log) instead of calling nothing.
TEST(MenuServices, ActionsRefuseUntilTheirSubsystemsAreInstalled)
{
  Menu_SetServices({});
  const SMenuServices& s = Menu_GetServices();
  std::shared_ptr<CZorvaneCDImageBase> image;
  uint64_t id = 7;
  EXPECT_FALSE(s.loadState());
  EXPECT_FALSE(s.undoState());
  EXPECT_FALSE(s.playMovie());
  EXPECT_FALSE(s.toggleRecording());
  EXPECT_FALSE(s.openDisc(image, &id, u"disc.cue"));
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(id, 7u);
  s.saveState();
  s.remountDisc();
}
