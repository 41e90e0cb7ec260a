#include "machine_ki/board/event_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
struct SFired
{
  uint32_t id;
  uint64_t parameter;
  double time;
};

// A scheduler with handlers 0..7 that record what fires, a listener that jumps to each target,
// and a counting change listener.
struct SchedulerFixture : ::testing::Test
{
  CEventScheduler sched;
  std::vector<SFired> fired;
  int changes = 0;
  uint32_t ids[8] = {};
  struct SHandlerCtx
  {
    SchedulerFixture* f;
    uint32_t id;
  } ctx[8];

  static void Record(void* u, uint64_t p, double t)
  {
    auto* c = static_cast<SHandlerCtx*>(u);
    c->f->fired.push_back({c->id, p, t});
  }
  static void Changed(void* u) { ++static_cast<SchedulerFixture*>(u)->changes; }

  void SetUp() override
  {
    for (uint32_t i = 0; i < 8; ++i)
    {
      ctx[i] = {this, i};
      ids[i] = sched.RegisterHandler(Record, &ctx[i]);
    }
    sched.AddChangeListener(Changed, this);
  }

  void RunAll()
  {
    while (sched.RunNextEvent())
    {
    }
  }
};

TEST_F(SchedulerFixture, TieBreaksAtEqualTimes)
{
  struct Case
  {
    const char* name;
    std::vector<std::pair<uint32_t, uint64_t>> inserted; // all at time 10
    std::vector<std::pair<uint32_t, uint64_t>> expected;
  };
  const Case cases[] = {
      {"larger id first", {{6, 0}, {7, 0}}, {{7, 0}, {6, 0}}},
      {"larger parameter first", {{3, 2}, {3, 5}}, {{3, 5}, {3, 2}}},
      {"identical in insertion order", {{3, 1}, {3, 1}, {2, 9}}, {{3, 1}, {3, 1}, {2, 9}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    fired.clear();
    for (auto [id, p] : c.inserted)
      sched.InsertEvent(id, p, 10.0);
    RunAll();
    ASSERT_EQ(fired.size(), c.expected.size());
    for (size_t i = 0; i < fired.size(); ++i)
    {
      EXPECT_EQ(fired[i].id, c.expected[i].first);
      EXPECT_EQ(fired[i].parameter, c.expected[i].second);
    }
  }
}

TEST_F(SchedulerFixture, ChangeListenersOnlyForStrictlyEarlierInsertIntoNonEmptyList)
{
  sched.InsertEvent(1, 0, 50.0); // empty list: no call
  EXPECT_EQ(changes, 0);
  sched.InsertEvent(1, 0, 50.0); // equal to the earliest: no call
  EXPECT_EQ(changes, 0);
  sched.InsertEvent(1, 0, 70.0); // later: no call
  EXPECT_EQ(changes, 0);
  sched.InsertEvent(2, 0, 49.0); // strictly earlier: one call
  EXPECT_EQ(changes, 1);
  RunAll();
  ASSERT_EQ(fired.size(), 4u);
  EXPECT_EQ(fired[0].id, 2u);
  EXPECT_DOUBLE_EQ(fired[3].time, 70.0);
}

TEST_F(SchedulerFixture, RemoveEvents)
{
  sched.InsertEvent(1, 0, 10.0);
  sched.InsertEvent(2, 0, 20.0);
  sched.InsertEvent(1, 1, 30.0);
  sched.RemoveEvents(5); // no events of that id: nothing changes
  EXPECT_EQ(sched.GetEvents().size(), 3u);
  sched.RemoveEvents(1);
  ASSERT_EQ(sched.GetEvents().size(), 1u);
  EXPECT_EQ(sched.GetEvents()[0].id, 2u);
  sched.InsertEvent(3, 0, 5.0);
  sched.RemoveEvents(0); // id 0 empties the list
  EXPECT_FALSE(sched.HasEvents());
}

TEST_F(SchedulerFixture, ReleasedIdsAreReusedLastInFirstOut)
{
  sched.InsertEvent(3, 0, 10.0);
  sched.ReleaseEventId(3);
  sched.ReleaseEventId(5);
  EXPECT_FALSE(sched.HasEvents()); // releasing removes the id's events
  EXPECT_EQ(sched.RegisterHandler(Record, &ctx[5]), 5u);
  EXPECT_EQ(sched.RegisterHandler(Record, &ctx[3]), 3u);
  EXPECT_EQ(sched.RegisterHandler(Record, &ctx[0]), 8u);
  sched.ReleaseEventId(6);
  sched.ReleaseEventId(6); // a free slot only removes events: no double entry in the free list
  EXPECT_EQ(sched.RegisterHandler(Record, &ctx[6]), 6u);
  EXPECT_EQ(sched.RegisterHandler(Record, &ctx[6]), 9u);
}

TEST_F(SchedulerFixture, RunNextEventOnEmptyListDoesNothing)
{
  EXPECT_FALSE(sched.RunNextEvent());
  EXPECT_TRUE(fired.empty());
}

TEST_F(SchedulerFixture, RebaseShiftsEventsListenersAndClocks)
{
  double clock = 16700.0;
  sched.AddListenerClock(&clock);
  auto jump = [](void*, double t) { return t; };
  sched.AddSyncListener(jump, nullptr);
  sched.InsertEvent(1, 0, 16666.7);
  sched.InsertEvent(2, 0, 16700.0);
  ASSERT_TRUE(sched.RunNextEvent());
  EXPECT_DOUBLE_EQ(sched.GetCurrentTime(), 16666.7);
  sched.Rebase();
  EXPECT_DOUBLE_EQ(sched.GetCurrentTime(), 0.0);
  ASSERT_EQ(sched.GetEvents().size(), 1u);
  EXPECT_NEAR(sched.GetEvents()[0].time, 33.3, 1e-9);
  EXPECT_NEAR(sched.GetSyncListenerTime(0), 0.0, 1e-9);
  EXPECT_NEAR(clock, 33.3, 1e-9);
}

// A listener that advances in steps of at most `step` microseconds, like a device whose slice
// is cut short, and may insert an earlier event on its first call.
struct SSteppingListener
{
  CEventScheduler* sched;
  double time = 0.0;
  double step = 1e9;
  int calls = 0;
  bool insertEarlier = false;
  static double Sync(void* u, double target)
  {
    auto* l = static_cast<SSteppingListener*>(u);
    ++l->calls;
    if (l->insertEarlier && l->calls == 1)
      l->sched->InsertEvent(2, 0, 5.0);
    l->time = std::min(target, l->time + l->step);
    return l->time;
  }
};

TEST_F(SchedulerFixture, RestartEmptiesTheListAndPutsEveryTimeBackToZero)
{
  SSteppingListener device{&sched};
  sched.AddSyncListener(SSteppingListener::Sync, &device);
  sched.AddListenerClock(&device.time);
  sched.InsertEvent(1, 0, 16666.7);
  sched.InsertEvent(2, 0, 20000.0);
  ASSERT_TRUE(sched.RunNextEvent());
  sched.Restart();
  EXPECT_FALSE(sched.HasEvents());
  EXPECT_EQ(sched.GetCurrentTime(), 0.0);
  EXPECT_EQ(sched.GetSyncListenerTime(0), 0.0);
  EXPECT_EQ(device.time, 0.0);
  // The next event brings the device from 0, not from where it stood before the restart.
  device.calls = 0;
  sched.InsertEvent(3, 0, 100.0);
  ASSERT_TRUE(sched.RunNextEvent());
  EXPECT_EQ(device.calls, 1);
  EXPECT_EQ(fired.back().id, 3u);
  EXPECT_EQ(sched.GetSyncListenerTime(0), 100.0);
}

TEST_F(SchedulerFixture, ListenerThatStopsShortIsCalledAgainBeforeTheEventFires)
{
  SSteppingListener l{&sched};
  l.step = 4.0;
  sched.AddSyncListener(SSteppingListener::Sync, &l);
  sched.InsertEvent(1, 0, 10.0);
  ASSERT_TRUE(sched.RunNextEvent());
  EXPECT_EQ(l.calls, 3); // 4, 8, 10
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_DOUBLE_EQ(fired[0].time, 10.0);
}

TEST_F(SchedulerFixture, EventInsertedEarlierDuringSyncFiresFirst)
{
  SSteppingListener l{&sched};
  l.insertEarlier = true;
  sched.AddSyncListener(SSteppingListener::Sync, &l);
  sched.InsertEvent(1, 0, 10.0);
  ASSERT_TRUE(sched.RunNextEvent());
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].id, 2u);
  EXPECT_DOUBLE_EQ(fired[0].time, 5.0);
  EXPECT_EQ(fired[1].id, 1u);
}

TEST_F(SchedulerFixture, ListenerThatCannotAdvanceDoesNotHang)
{
  auto stuck = [](void*, double) { return 0.0; };
  sched.AddSyncListener(stuck, nullptr);
  sched.InsertEvent(1, 0, 10.0);
  EXPECT_TRUE(sched.RunNextEvent());
  EXPECT_TRUE(fired.empty());
}

TEST_F(SchedulerFixture, StateRoundTripAndListenerCountMismatch)
{
  auto jump = [](void*, double t) { return t; };
  sched.AddSyncListener(jump, nullptr);
  sched.InsertEvent(6, 0, 16666.0);
  sched.InsertEvent(7, 3, 15267.0);
  sched.RunNextEvent();
  std::vector<uint8_t> saved;
  sched.SaveState(saved);
  EXPECT_EQ(saved.size(), 8u + 4 + 4 + 24 + 8);

  CEventScheduler same;
  same.AddSyncListener(jump, nullptr);
  size_t pos = 0;
  same.LoadState(saved, &pos);
  EXPECT_EQ(pos, saved.size());
  EXPECT_DOUBLE_EQ(same.GetCurrentTime(), 15267.0);
  ASSERT_EQ(same.GetEvents().size(), 1u);
  EXPECT_EQ(same.GetEvents()[0].id, 6u);
  EXPECT_DOUBLE_EQ(same.GetSyncListenerTime(0), 15267.0);

  CEventScheduler twoListeners;
  twoListeners.AddSyncListener(jump, nullptr);
  twoListeners.AddSyncListener(jump, nullptr);
  pos = 0;
  twoListeners.LoadState(saved, &pos);
  EXPECT_EQ(pos, saved.size());                               // read past the stored times...
  EXPECT_DOUBLE_EQ(twoListeners.GetSyncListenerTime(0), 0.0); // ...without applying them
}

TEST_F(SchedulerFixture, ShortOrLyingStateStaysBounded)
{
  std::vector<uint8_t> saved;
  sched.InsertEvent(6, 1, 100.0);
  sched.SaveState(saved);
  std::vector<uint8_t> cut(saved.begin(), saved.end() - 10); // last event record short
  CEventScheduler s;
  size_t pos = 0;
  s.LoadState(cut, &pos);
  ASSERT_EQ(s.GetEvents().size(), 1u);
  EXPECT_EQ(s.GetEvents()[0].parameter, 0u); // the short field reads as zero

  // A count of four billion events in a 16-byte stream allocates next to nothing.
  std::vector<uint8_t> lying(16, 0);
  lying[8] = lying[9] = lying[10] = lying[11] = 0xFF;
  CEventScheduler t;
  pos = 0;
  t.LoadState(lying, &pos);
  EXPECT_LE(t.GetEvents().size(), 1u);
  // An event whose id has no handler is dropped when it comes up, not called.
  t.InsertEvent(999, 0, 1.0);
  while (t.RunNextEvent())
  {
  }
  EXPECT_FALSE(t.HasEvents());
}

TEST_F(SchedulerFixture, TimesThatAreNotNumbersInAStateAreDropped)
{
  auto jump = [](void*, double t) { return t; };
  sched.AddSyncListener(jump, nullptr);
  sched.InsertEvent(ids[6], 0, 20.0);
  sched.InsertEvent(ids[7], 0, 10.0);
  std::vector<uint8_t> saved;
  sched.SaveState(saved);
  // The stream: the current time, two counts, the events latest first, then the listener's time.
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)})
  {
    std::vector<uint8_t> damaged = saved;
    std::memcpy(damaged.data(), &bad, 8);           // the current time
    std::memcpy(damaged.data() + 16 + 24, &bad, 8); // the earlier event's time
    std::memcpy(damaged.data() + 16 + 48, &bad, 8); // the listener's time
    size_t pos = 0;
    sched.LoadState(damaged, &pos);
    EXPECT_EQ(pos, damaged.size());
    ASSERT_EQ(sched.GetEvents().size(), 1u) << bad;
    EXPECT_EQ(sched.GetEvents()[0].id, ids[6]);
    EXPECT_DOUBLE_EQ(sched.GetCurrentTime(), 0.0);
    EXPECT_DOUBLE_EQ(sched.GetSyncListenerTime(0), 0.0);
    // The run goes on to the sound event instead of waiting for the damaged one forever.
    fired.clear();
    RunAll();
    ASSERT_EQ(fired.size(), 1u) << bad;
    EXPECT_EQ(fired[0].id, 6u);
  }
}
} // namespace
