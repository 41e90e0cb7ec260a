// The input exchange's rules one at a time: delay, prediction, late inputs and rollback targets,
// merged slots, waiting at the ring's edge, stalls, the bounded queues and the frame ring.
#include "host/netplay/net_input_sync.h"
#include "host/netplay/tests/net_sync_machine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
struct SClock
{
  double now = 1000.0;
  int left = 0;
  std::u16string notice;
};

SNetSyncEnv ClockEnv(SClock& clock)
{
  SNetSyncEnv env;
  env.context = &clock;
  env.now = [](void* c) { return static_cast<SClock*>(c)->now; };
  env.leave = [](void* c) { static_cast<SClock*>(c)->left++; };
  env.notify = [](void* c, const char16_t* text) { static_cast<SClock*>(c)->notice = text; };
  return env;
}

SNetSyncView TwoPlayerView(int32_t own, bool rollback, int32_t delay)
{
  SNetSyncView view;
  view.running = view.stateSync = true;
  view.rollbackAllowed = rollback;
  view.isClient = own != 0;
  view.ownSlot = own;
  view.inputDelay = delay;
  view.playerMask = 3;
  view.maskReceived = true;
  view.slots[0] = view.slots[1] = SNetSyncSlot{true, true, 0, true};
  return view;
}

SMachineInput Buttons(uint32_t buttons)
{
  SMachineInput record = Net_NeutralInput();
  record.buttons = buttons;
  return record;
}

// A host (slot 0) whose remote slot 1 has sent 0x9 for 20 frames, in time.
struct SWarmHost
{
  SClock clock;
  CNetInputSync sync{ClockEnv(clock)};
  CSyncTestMachine machine;
  explicit SWarmHost(int frames = 20);
};

// One runner step: returns whether the frame ran.
bool Step(CNetInputSync& sync, CSyncTestMachine& machine, uint32_t buttons = 0)
{
  const SMachineInput local = Buttons(buttons);
  sync.SetRunnerInputs(&local, 1);
  for (int guard = 0; guard < 64; ++guard)
  {
    if (!sync.PreFrame(&machine))
      return false;
    machine.RunFrame();
    if (sync.PostFrame(&machine))
      return true;
  }
  return true;
}

// Runs a host (slot 0) for `frames` frames while the remote slot 1 sends `remote` for each frame
// at once, so the ring fills and rollback becomes active.
void RunInStep(CNetInputSync& sync, CSyncTestMachine& machine, int frames, uint32_t remote = 0)
{
  for (int i = 0; i < frames; ++i)
  {
    sync.PushRemoteInput(SNetPlayerInput{machine.GetFrameNumber(), 1, Buttons(remote)});
    ASSERT_TRUE(Step(sync, machine));
  }
}

SWarmHost::SWarmHost(int frames)
{
  sync.SetView(TwoPlayerView(0, true, 2));
  RunInStep(sync, machine, frames, 0x9);
}

TEST(NetInputSync, DelayStampsLocalInputs)
{
  struct SCase
  {
    bool rollback;
    int32_t delay;
    uint64_t stampAfterWarmUp; // frame F's local input is stamped F + d
  };
  const SCase cases[] = {{true, 1, 0}, {true, 3, 2}, {false, 1, 1}, {false, 3, 3}};
  for (const SCase& c : cases)
  {
    SClock clock;
    CNetInputSync sync(ClockEnv(clock));
    CSyncTestMachine machine;
    sync.SetView(TwoPlayerView(0, c.rollback, c.delay));
    RunInStep(sync, machine, 30);
    const uint64_t frame = machine.GetFrameNumber();
    sync.PushRemoteInput(SNetPlayerInput{frame, 1, Buttons(0)});
    ASSERT_TRUE(Step(sync, machine, 0x5));
    std::vector<SNetOutgoingInput> out;
    sync.TakeOutgoing(out);
    ASSERT_FALSE(out.empty()) << c.delay;
    EXPECT_EQ(out.back().frame, frame + c.stampAfterWarmUp) << "rollback " << c.rollback << " delay " << c.delay;
    EXPECT_EQ(out.back().input.buttons, 0x5u);
  }
}

TEST(NetInputSync, TheLocalPlayerRunsTheRecordItsPeersRead)
{
  SClock clock;
  CNetInputSync sync(ClockEnv(clock));
  CSyncTestMachine machine;
  sync.SetView(TwoPlayerView(0, true, 1));
  RunInStep(sync, machine, 20);
  SMachineInput local = Buttons(0x5);
  local.flags = kMachineInputAxesValid; // fields the compact packet does not carry
  local.scale = 0.5f;
  local.axes[1] = -300;
  sync.SetRunnerInputs(&local, 1);
  sync.PushRemoteInput(SNetPlayerInput{machine.GetFrameNumber(), 1, Buttons(0)});
  ASSERT_TRUE(sync.PreFrame(&machine));
  machine.RunFrame();
  sync.PostFrame(&machine);
  std::vector<SNetOutgoingInput> out;
  sync.TakeOutgoing(out);
  ASSERT_FALSE(out.empty());
  const std::vector<uint8_t> packet = Net_BuildPlayerInput(SNetPlayerInput{out.back().frame, 0, out.back().input});
  SNetPlayerInput peer;
  ASSERT_TRUE(Net_ParsePlayerInput(packet.data() + 4, packet.size() - 4, peer));
  const std::vector<SNetInputEntry> own = sync.Queue(0);
  ASSERT_FALSE(own.empty());
  const SMachineInput& ran = own.back().input;
  EXPECT_EQ(own.back().frame, out.back().frame);
  EXPECT_EQ(ran.buttons, peer.input.buttons);
  EXPECT_EQ(ran.flags, peer.input.flags);
  EXPECT_EQ(ran.scale, peer.input.scale);
  EXPECT_TRUE(std::equal(ran.axes, ran.axes + 4, peer.input.axes));
}

TEST(NetInputSync, WithoutRollbackAMissingInputStallsUntilItArrives)
{
  SClock clock;
  CNetInputSync sync(ClockEnv(clock));
  CSyncTestMachine machine;
  sync.SetView(TwoPlayerView(0, false, 1));
  RunInStep(sync, machine, 10);
  const uint64_t frame = machine.GetFrameNumber();
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(Step(sync, machine));
  EXPECT_EQ(machine.GetFrameNumber(), frame);
  sync.PushRemoteInput(SNetPlayerInput{frame, 1, Buttons(0)});
  EXPECT_TRUE(Step(sync, machine));
  EXPECT_EQ(machine.GetFrameNumber(), frame + 1);
}

TEST(NetInputSync, PredictionCopiesTheNewestRealInput)
{
  SWarmHost host;
  CNetInputSync& sync = host.sync;
  CSyncTestMachine& machine = host.machine;
  const uint64_t frame = machine.GetFrameNumber();
  ASSERT_TRUE(Step(sync, machine)); // no input for this frame: predicted
  const std::vector<SNetInputEntry> q = sync.Queue(1);
  const auto it = std::find_if(q.begin(), q.end(), [&](const SNetInputEntry& e) { return e.frame == frame; });
  ASSERT_NE(it, q.end());
  EXPECT_TRUE(it->predicted);
  EXPECT_EQ(it->input.buttons, 0x9u);
}

TEST(NetInputSync, LateInputsSetTheEarliestDifferingFrameAsTarget)
{
  struct SCase
  {
    const char* name;
    std::vector<std::pair<uint64_t, uint32_t>> late; // frames back from F, buttons
    uint64_t target;                                 // frames back from F; 0 = none
  };
  const SCase cases[] = {
      {"equal to the prediction", {{2, 0x9}}, 0},
      {"one differing", {{3, 0x1}}, 3},
      {"two differing, later first", {{2, 0x1}, {4, 0x2}}, 4},
      {"an equal one before a differing one", {{4, 0x9}, {2, 0x3}}, 2},
  };
  for (const SCase& c : cases)
  {
    SWarmHost host;
    CNetInputSync& sync = host.sync;
    CSyncTestMachine& machine = host.machine;
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(Step(sync, machine)); // predicted with 0x9
    const uint64_t frame = machine.GetFrameNumber();
    std::vector<SNetPlayerInput> late;
    for (const auto& [back, buttons] : c.late)
      late.push_back(SNetPlayerInput{frame - back, 1, Buttons(buttons)});
    sync.MergeRemoteInput(frame, late);
    EXPECT_EQ(sync.RewindTarget(), c.target == 0 ? 0 : frame - c.target) << c.name;
  }
}

TEST(NetInputSync, RollbackReRunsTheFramesWithTheCorrectedInput)
{
  SWarmHost host;
  CNetInputSync& sync = host.sync;
  CSyncTestMachine& machine = host.machine;
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(Step(sync, machine));
  const uint64_t frame = machine.GetFrameNumber();
  const uint32_t loadsBefore = machine.loads;
  // The remote player really pressed 0x2 for the five predicted frames.
  for (uint64_t f = frame - 5; f < frame; ++f)
    sync.PushRemoteInput(SNetPlayerInput{f, 1, Buttons(0x2)});
  sync.PushRemoteInput(SNetPlayerInput{frame, 1, Buttons(0x2)});
  ASSERT_TRUE(Step(sync, machine));
  EXPECT_EQ(machine.loads, loadsBefore + 1);
  EXPECT_EQ(machine.GetFrameNumber(), frame + 1);
  EXPECT_FALSE(sync.CatchingUp());
  EXPECT_EQ(sync.RewindTarget(), 0u);
}

TEST(NetInputSync, ARollbackTargetOlderThanTheRingIsNotLoaded)
{
  SWarmHost host(40);
  CNetInputSync& sync = host.sync;
  CSyncTestMachine& machine = host.machine;
  const uint32_t loads = machine.loads;
  const uint64_t frame = machine.GetFrameNumber();
  // Older than the 16 entries: dropped as older than the ring; just inside: found.
  sync.MergeRemoteInput(frame, {SNetPlayerInput{frame - 30, 1, Buttons(0x1)}});
  EXPECT_EQ(sync.RewindTarget(), 0u);
  EXPECT_EQ(sync.Ring().Find(frame - 30), -1);
  EXPECT_GE(sync.Ring().Find(frame - 10), 0);
  EXPECT_EQ(machine.loads, loads);
}

TEST(NetInputSync, AtTheRingsEdgeTheHostWaitsInsteadOfPredicting)
{
  struct SCase
  {
    uint64_t behind;
    bool runs;
  };
  // w = 16 with a full ring: 15 frames behind waits, 14 predicts.
  for (const SCase c : {SCase{15, false}, SCase{14, true}, SCase{1, true}})
  {
    SWarmHost host(40);
    CNetInputSync& sync = host.sync;
    CSyncTestMachine& machine = host.machine;
    // Predict until the last real input lies `behind` frames back.
    for (uint64_t i = 1; i < c.behind; ++i)
      ASSERT_TRUE(Step(sync, machine)) << i;
    EXPECT_EQ(Step(sync, machine), c.runs) << c.behind;
  }
}

TEST(NetInputSync, SlotsRemappedToOnePlayerMerge)
{
  SClock clock;
  CNetInputSync sync(ClockEnv(clock));
  CSyncTestMachine machine;
  SNetSyncView view = TwoPlayerView(0, false, 1);
  view.playerMask = 7;
  view.slots[1] = SNetSyncSlot{true, true, 2, true};
  view.slots[2] = SNetSyncSlot{true, true, 2, true};
  sync.SetView(view);
  const uint64_t frame = 0; // the delay is still filling, so nothing waits
  SMachineInput a = Buttons(0x1), b = Buttons(0x4);
  a.axes[0] = -300, b.axes[0] = 200, a.axes[1] = 10, b.axes[1] = -20;
  a.scale = 1.0f, b.scale = 2.5f;
  sync.MergeRemoteInput(frame, {SNetPlayerInput{frame, 1, a}, SNetPlayerInput{frame, 2, b}});
  {
    const SMachineInput local = Buttons(0);
    sync.SetRunnerInputs(&local, 1);
  }
  const uint32_t count = sync.GatherFrameInput(&machine, 1);
  ASSERT_EQ(count, 2u);
  const SMachineInput& merged = sync.Staging()[1];
  EXPECT_EQ(merged.buttons, 0x5u);
  EXPECT_EQ(merged.axes[0], -300);
  EXPECT_EQ(merged.axes[1], -20);
  EXPECT_EQ(merged.scale, 2.5f);
}

TEST(NetInputSync, StalledClientLeavesAfterFourWarningsAndReconnects)
{
  for (const bool client : {true, false})
  {
    SClock clock;
    CNetInputSync sync(ClockEnv(clock));
    CSyncTestMachine machine;
    sync.SetView(TwoPlayerView(client ? 1 : 0, false, 1));
    for (int i = 0; i < 5; ++i)
    {
      sync.PushRemoteInput(SNetPlayerInput{machine.GetFrameNumber(), client ? 0u : 1u, Buttons(0)});
      ASSERT_TRUE(Step(sync, machine));
    }
    // 4 warnings 3 s apart: each stall of 33.3 ms or more may warn once every 3 s.
    for (int i = 0; i < 4 * 3100 / 50; ++i)
    {
      clock.now += 50.0;
      EXPECT_FALSE(Step(sync, machine));
    }
    EXPECT_EQ(clock.left, client ? 1 : 0);
    if (client)
    {
      EXPECT_NE(clock.notice.find(u"STR_NET_CONNTIMEOUT"), std::u16string::npos);
      EXPECT_GT(sync.ReconnectTime(), 0.0);
    }
    else
      EXPECT_EQ(sync.ReconnectTime(), 0.0);
  }
}

TEST(NetInputSync, QueuesDropFarAheadAndOtherGenerationInputs)
{
  SClock clock;
  CNetInputSync sync(ClockEnv(clock));
  CSyncTestMachine machine;
  sync.SetView(TwoPlayerView(0, false, 1));
  sync.MergeRemoteInput(0, {SNetPlayerInput{kNetInputMaxAhead + 1, 1, Buttons(1)},
                            SNetPlayerInput{kNetInputMaxAhead, 1, Buttons(1)}, SNetPlayerInput{3, 16, Buttons(1)}});
  ASSERT_EQ(sync.Queue(1).size(), 1u);
  EXPECT_EQ(sync.Queue(1)[0].frame, kNetInputMaxAhead);
  std::vector<SNetPlayerInput> many;
  for (uint64_t f = 0; f < kNetInputQueueMax + 20; ++f)
    many.push_back(SNetPlayerInput{f % kNetInputMaxAhead, 2, Buttons(1)});
  sync.MergeRemoteInput(0, many);
  EXPECT_EQ(sync.Queue(2).size(), kNetInputQueueMax);
  // A received input waiting from the old generation is dropped by the new one.
  sync.PushRemoteInput(SNetPlayerInput{1, 1, Buttons(1)});
  sync.SetSyncGeneration(5);
  EXPECT_TRUE(sync.Queue(1).empty());
  sync.PushRemoteInput(SNetPlayerInput{0, 1, Buttons(1)});
  Step(sync, machine);
  const std::vector<SNetInputEntry> q = sync.Queue(1);
  for (const SNetInputEntry& e : q)
    EXPECT_EQ(e.syncGeneration, 5u);
}

TEST(NetFrameRing, EntriesAreSizedByTheStateSavedAndGrowOnce)
{
  CNetFrameRing ring;
  CSyncTestMachine machine;
  ring.Resize(60);
  for (int i = 0; i < 60; ++i)
  {
    ASSERT_TRUE(ring.SaveAtWriteIndex(&machine, machine.GetFrameNumber()));
    ring.Advance();
    machine.RunFrame();
  }
  // 20 state bytes and the 4-byte host-section length: no entry holds the machine's largest size.
  EXPECT_EQ(ring.BytesHeld(), 60u * 24u);
  machine.padBytes = 1000;
  const uint32_t saves = machine.saves;
  ASSERT_TRUE(ring.SaveAtWriteIndex(&machine, machine.GetFrameNumber()));
  EXPECT_EQ(machine.saves, saves + 2); // too small once: grown, saved again
  ring.Advance();
  EXPECT_EQ(ring.BytesHeld(), 59u * 24u + 1024u);
  // That entry grew once: the next time round it saves once.
  for (int i = 0; i < 60; ++i)
  {
    ASSERT_TRUE(ring.SaveAtWriteIndex(&machine, machine.GetFrameNumber()));
    ring.Advance();
  }
  EXPECT_EQ(ring.BytesHeld(), 60u * 1024u);
  const int32_t index = ring.Find(machine.GetFrameNumber());
  ASSERT_GE(index, 0);
  EXPECT_TRUE(ring.Load(uint32_t(index), &machine));
}

TEST(NetFrameRing, RewindStepsBackOneEntryAtATime)
{
  CNetFrameRing ring;
  CSyncTestMachine machine;
  ring.Resize(8);
  std::vector<uint64_t> history;
  for (int i = 0; i < 5; ++i)
  {
    ring.SaveAtWriteIndex(&machine, machine.GetFrameNumber());
    history.push_back(machine.GetStateChecksum());
    ring.Advance();
    const SMachineInput input = Buttons(uint32_t(i + 1));
    machine.SetInput(&input, 1);
    machine.RunFrame();
  }
  for (int i = 4; i >= 1; --i)
  {
    ASSERT_GE(ring.StepBack(&machine), 0);
    EXPECT_EQ(machine.GetStateChecksum(), history[size_t(i)]);
    EXPECT_EQ(machine.GetFrameNumber(), uint64_t(i));
  }
  // The last entry stays: rewinding further shows the oldest state again.
  EXPECT_EQ(ring.Valid(), 1u);
  ASSERT_GE(ring.StepBack(&machine), 0);
  EXPECT_EQ(machine.GetFrameNumber(), 0u);
}
} // namespace

// The host's rewind outside netplay (RewindCount 60): going forward 30 frames and stepping back,
// each frame run again shows the checksum it had going forward.
TEST(NetInputSync, RewindShowsEachFrameAsItWasGoingForward)
{
  CNetInputSync sync;
  CSyncTestMachine machine;
  SNetSyncView view;
  view.rewindCount = 60;
  sync.SetView(view);
  std::vector<uint64_t> forward; // checksum after frame f
  for (uint32_t f = 0; f < 30; ++f)
  {
    const SMachineInput input = Buttons(f * 7 + 1);
    sync.SetRunnerInputs(&input, 1);
    machine.SetInput(&input, 1);
    ASSERT_TRUE(sync.PreFrame(&machine));
    machine.RunFrame();
    ASSERT_TRUE(sync.PostFrame(&machine));
    forward.push_back(machine.GetStateChecksum());
  }
  view.rewinding = true;
  sync.SetView(view);
  const SMachineInput held = Buttons(0x800); // the rewind key's step: not what the frames had
  for (int f = 29; f >= 1; --f)
  {
    sync.SetRunnerInputs(&held, 1);
    machine.SetInput(&held, 1);
    ASSERT_TRUE(sync.PreFrame(&machine));
    EXPECT_EQ(machine.GetFrameNumber(), uint64_t(f));
    machine.RunFrame();
    ASSERT_TRUE(sync.PostFrame(&machine));
    EXPECT_EQ(machine.GetStateChecksum(), forward[size_t(f)]) << "frame " << f;
  }
}
