// DSP instances against the fake scheduler: start from a snapshot, events and ids, halt and wake,
// the command queue and its bound, sample alignment and zeros while halted.
#include "machine_ki/sound/ki_instanced_adsp.h"
#include "machine_ki/sound/tests/sound_fixture.h"

#include <cstring>

namespace
{
// Builds DSP instances from a byte snapshot of the fixture's board and DSP and checks their timing
// on a scheduler that moves only when told. A test prepares the main DSP state and board block,
// takes the snapshot, creates the instance from it, then fires events and reads back the result.
// Changes to the main state after the snapshot do not reach the instance. Both share one
// scheduler, so the tests tell events apart by the instance's own ids: index 0 is the sample
// event, 2 the command, 3 the patch and 4 the halt.
class SoundInstanceTest : public SoundFixture
{
protected:
  std::vector<uint8_t> Snapshot()
  {
    // Layout the instance expects: the DSP state first, the board block straight after it. The
    // vector starts zeroed, so bytes not covered by the two copies are zero.
    std::vector<uint8_t> snapshot(kKIInstanceSnapshotBytes);
    std::memcpy(snapshot.data(), &State(), sizeof(SADSPState));
    std::memcpy(snapshot.data() + sizeof(SADSPState), &m_board.Block(), sizeof(SKISoundBoardBlock));
    return snapshot;
  }
  std::unique_ptr<CInstancedADSP> Create(std::span<const uint8_t> snapshot)
  {
    auto instance = std::make_unique<CInstancedADSP>();
    // The main board's sample event id lets the instance line its own sample event up with the
    // main one. The port points into the fixture, so an instance must be destroyed before it; a
    // local in the test body is.
    instance->Init(m_scheduler.Port(), m_board.SampleEventId(), m_rom.data(), m_rom.size(), snapshot);
    return instance;
  }
  /// A program that spins at 0 and, at 0x10, reads the command latch when IRQ2 comes.
  void LoadSpinProgram(bool readsLatch)
  {
    // Word 0 unmasks the interrupt and word 1 jumps to itself. The handler sits at words 4 and 5;
    // with NOP in place of the read, the command latch stays untaken.
    LoadProgram(0, AssembleProgram({"IMASK = 0x20", "JUMP 0x0001"}));
    LoadProgram(4, AssembleProgram({readsLatch ? "AY0 = DM(0x3400)" : "NOP", "RTI"}));
    State().icntl = 4;
  }
  /// Starts the embedded board's sample timer (length 512, step 1: an event every 8,192 us).
  void StartMainTimer()
  {
    // The buffer registers are set before the timer update, which depends on them. One event
    // covers half the buffer: 512 / 2 = 256 samples in 8,192 us, or 32 us each.
    SADSPDag& d = State().dag[0];
    d.l = 512;
    d.mask = ADSP_CircularMask(512);
    d.i = d.base = 0x3800;
    State().dag[1].m = 1;
    m_dsp.Core().WriteDataMemory(0x3FEF, 0x0082);
    m_dsp.Core().WriteDataMemory(0x3FFF, 0x0800);
    m_board.UpdateSampleTimer();
  }
};

TEST_F(SoundInstanceTest, StartsFromTheSnapshotWithItsOwnEvents)
{
  LoadSpinProgram(true);
  State().bank.ar = 0x4242;
  m_board.Block().commandLatch = 0x1234;
  const size_t before = m_scheduler.handlers.size();
  auto instance = Create(Snapshot());
  // The fake never shrinks its handler list, even on release, so the growth equals the number of
  // registrations.
  EXPECT_EQ(m_scheduler.handlers.size(), before + 5);
  EXPECT_EQ(instance->Dsp().State().bank.ar, 0x4242);
  EXPECT_EQ(instance->Board().Block().commandLatch, 0x1234);
  EXPECT_EQ(instance->Dsp().State().pm[0], State().pm[0]);
  const auto ids = instance->EventIds();
  const auto patch = m_scheduler.Pending(ids[3]);
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_DOUBLE_EQ(patch[0].time, 100.0);
  EXPECT_EQ(m_scheduler.Pending(ids[4]).size(), 1u) << "the halt armed at init stays scheduled";
  EXPECT_EQ(instance->Dsp().State().runFlags, 0u) << "the snapshot overwrote the run flags";
}

TEST_F(SoundInstanceTest, ShortSnapshotLeavesTheRestZero)
{
  std::vector<uint8_t> snapshot = Snapshot();
  // Changed after the snapshot was taken, so finding this value in the instance would mean it read
  // the live DSP.
  State().pm[0] = 0x123456;
  snapshot.resize(8); // two PM words
  snapshot[0] = 0x11;
  auto instance = Create(snapshot);
  EXPECT_EQ(instance->Dsp().State().pm[0], 0x11u);
  EXPECT_EQ(instance->Dsp().State().sstat, 0u);
  EXPECT_EQ(instance->Board().Block().status, 0u);
}

TEST_F(SoundInstanceTest, DestructionReleasesItsIdsLastRegisteredFirstAndLeavesNoEvents)
{
  LoadSpinProgram(false);
  StartMainTimer();
  auto instance = Create(Snapshot());
  instance->QueueCommand(1);
  // Copied out because the ids are still needed once the instance is gone.
  const std::vector<uint32_t> ids = instance->EventIds();
  // The running main timer, the queued byte and creation itself leave events on these four ids.
  // Index 1 is not expected to have one here.
  for (uint32_t id : {ids[0], ids[2], ids[3], ids[4]})
    EXPECT_FALSE(m_scheduler.Pending(id).empty()) << id;
  instance.reset();
  EXPECT_EQ(m_scheduler.released, std::vector<uint32_t>(ids.rbegin(), ids.rend()));
  for (uint32_t id : ids)
    EXPECT_TRUE(m_scheduler.Pending(id).empty()) << id;
}

TEST_F(SoundInstanceTest, HaltsAbout1100MicrosecondsAfterCreation)
{
  LoadSpinProgram(false);
  auto instance = Create(Snapshot());
  // The patch at 100 us arms the halt 1,000 us ahead, giving 1,100. FireUntil includes its end
  // time, so 1,099 is still before the halt.
  m_scheduler.FireUntil(1099.0);
  EXPECT_FALSE(instance->Halted());
  m_scheduler.FireUntil(1100.0);
  EXPECT_TRUE(instance->Halted());
  SADSPState& s = instance->Dsp().State();
  const uint32_t pc = s.pc;
  // A halted instance reports the whole request as used, so its caller's time moves on, yet
  // executes nothing.
  EXPECT_EQ(instance->RunUntil(500), 500u);
  EXPECT_EQ(s.pc, pc);
  EXPECT_EQ(s.cycles, 0u);
  EXPECT_EQ(s.cycleTarget, 0u);
}

TEST_F(SoundInstanceTest, RepeatedArmDoesNotPostponeAndWakeCancels)
{
  LoadSpinProgram(false);
  auto instance = Create(Snapshot());
  m_scheduler.FireUntil(500.0); // patched at 100: the halt is due at 1,100
  // A second arm that restarted the delay would move the halt to 500 + 1,000 = 1,500.
  instance->ArmHalt();
  const auto halt = m_scheduler.Pending(instance->EventIds()[4]);
  ASSERT_EQ(halt.size(), 1u);
  EXPECT_DOUBLE_EQ(halt[0].time, 1100.0);
  instance->Wake();
  EXPECT_TRUE(m_scheduler.Pending(instance->EventIds()[4]).empty());
  EXPECT_EQ(instance->Dsp().State().runFlags, 0u);
}

TEST_F(SoundInstanceTest, QueuedBytesWaitForTheDspToTakeEachOne)
{
  LoadSpinProgram(false); // never reads DM 0x3400
  auto instance = Create(Snapshot());
  const uint32_t command = instance->EventIds()[2];
  for (uint8_t b : {1, 2, 3, 4})
    instance->QueueCommand(b);
  ASSERT_TRUE(m_scheduler.Fire(command));
  EXPECT_EQ(instance->Board().Block().commandLatch, 1);
  EXPECT_EQ(instance->QueuedCommands(), 3u);
  // The next byte is tried 0.5 us later, then every 1.0 us while the latch stays unread.
  for (double expected : {0.5, 1.5, 2.5})
  {
    // Firing at 0 puts the retry at 0.5; each retry that finds the latch unread adds 1.0, giving
    // 1.5 and then 2.5.
    const auto pending = m_scheduler.Pending(command);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_DOUBLE_EQ(pending[0].time, expected);
    ASSERT_TRUE(m_scheduler.Fire(command));
  }
  // The retries neither overwrote the unread byte nor lost a queued one.
  EXPECT_EQ(instance->Board().Block().commandLatch, 1);
  EXPECT_EQ(instance->QueuedCommands(), 3u);
}

TEST_F(SoundInstanceTest, BytesQueuedWhileHaltedWakeItAndArriveHalfAMicrosecondApart)
{
  LoadSpinProgram(true);
  auto instance = Create(Snapshot());
  m_scheduler.FireUntil(2000.0);
  ASSERT_TRUE(instance->Halted());
  const uint32_t command = instance->EventIds()[2];
  instance->QueueCommand(7);
  instance->QueueCommand(8);
  ASSERT_TRUE(m_scheduler.Fire(command));
  EXPECT_FALSE(instance->Halted());
  EXPECT_EQ(instance->Board().Block().commandLatch, 7);
  const auto halt = m_scheduler.Pending(instance->EventIds()[4]);
  ASSERT_EQ(halt.size(), 1u);
  // Delivery at 2,000 also arms a fresh halt 1,000 us later.
  EXPECT_DOUBLE_EQ(halt[0].time, 3000.0);
  instance->RunUntil(20); // the DSP takes the first byte
  EXPECT_TRUE(instance->Board().CommandTaken());
  const auto next = m_scheduler.Pending(command);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_DOUBLE_EQ(next[0].time, 2000.5);
  ASSERT_TRUE(m_scheduler.Fire(command));
  EXPECT_EQ(instance->Board().Block().commandLatch, 8);
}

TEST_F(SoundInstanceTest, QueueIsBoundedWithOneWarning)
{
  auto instance = Create(Snapshot());
  // No event fires during the loop, so nothing drains the queue and every byte past the limit is
  // dropped.
  for (int k = 0; k < 300; ++k)
    instance->QueueCommand(static_cast<uint8_t>(k));
  EXPECT_EQ(instance->QueuedCommands(), kKIInstanceQueueLimit);
  EXPECT_EQ(instance->DroppedCommands(), 300 - kKIInstanceQueueLimit);
  EXPECT_EQ(LogCount("command queue full"), 1u);
  // One pending event serves the whole queue, however many bytes wait.
  EXPECT_EQ(m_scheduler.Pending(instance->EventIds()[2]).size(), 1u);
}

TEST_F(SoundInstanceTest, SampleEventsFollowTheMainBoardAndAreZeroWhileHalted)
{
  LoadSpinProgram(false);
  // A nonzero fill, so real samples can be told from the zeros of a halted instance.
  for (uint16_t& w : State().dm)
    w = 0x0101;
  StartMainTimer(); // main sample event pending at 8,192
  auto instance = Create(Snapshot());
  const uint32_t sample = instance->EventIds()[0];
  auto first = m_scheduler.Pending(sample);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_DOUBLE_EQ(first[0].time, 8192.0) << "aligned with the main board's pending event";

  m_scheduler.FireUntil(8192.0); // halted since 1,100
  ASSERT_TRUE(instance->Halted());
  EXPECT_EQ(instance->Board().RingCount(), 256u);
  EXPECT_FALSE(instance->Board().Produced());
  EXPECT_TRUE(std::all_of(instance->Board().Ring().begin(), instance->Board().Ring().end(),
                          [](int16_t v) { return v == 0; }));
  EXPECT_EQ(instance->Dsp().State().dag[0].i, 0x3800u) << "a halted DSP's buffer is left alone";

  instance->Wake();
  // Emptied so that the next count covers a single event.
  instance->Board().ClearRing();
  m_scheduler.FireUntil(2 * 8192.0);
  EXPECT_TRUE(instance->Board().Produced());
  ASSERT_EQ(instance->Board().RingCount(), 256u);
  EXPECT_EQ(instance->Board().Ring()[0], 0x0101);
  const auto next = m_scheduler.Pending(sample);
  ASSERT_EQ(next.size(), 1u);
  // Waking does not shift the sample grid: after 8,192 and 16,384 comes 24,576.
  EXPECT_DOUBLE_EQ(next[0].time, 3 * 8192.0);
}

TEST_F(SoundInstanceTest, RestoredTimerStartsOnlyWhenItIsValid)
{
  struct SCase
  {
    const char* what;
    uint32_t step;
    double interval;
    bool starts;
  };
  const SCase cases[] = {
      {"valid", 1, 8192.0, true},
      {"step 0", 0, 8192.0, false},
      {"interval 0", 1, 0.0, false},
  };
  for (const SCase& c : cases)
  {
    // Written straight into the block, indexed from 0x3FE0, so the main board schedules no sample
    // event for the instance to align with.
    m_board.Block().control[0x3FEF - 0x3FE0] = 0x0002;
    m_board.Block().control[0x3FFF - 0x3FE0] = 0x0800;
    m_board.Block().txLength = 512;
    m_board.Block().txStep = c.step;
    m_board.Block().eventInterval = c.interval;
    // Set before creation because the fallback counts from then: 10 + 8,192 = 8,202.
    m_scheduler.now = 10.0;
    auto instance = Create(Snapshot());
    const auto pending = m_scheduler.Pending(instance->EventIds()[0]);
    ASSERT_EQ(pending.size(), c.starts ? 1u : 0u) << c.what;
    if (c.starts)
    {
      EXPECT_DOUBLE_EQ(pending[0].time, 8202.0) << "no main board event: one interval from now";
    }
  }
}

TEST_F(SoundInstanceTest, BootForceArmsAHaltAndSchedulesThePatch)
{
  LoadSpinProgram(false);
  auto instance = Create(Snapshot());
  m_scheduler.FireUntil(2000.0);
  ASSERT_TRUE(instance->Halted());
  instance->Wake();
  // Moves the clock without firing anything. The patch from creation already ran at 100, so one
  // found below comes from the register write, 1,000 us after it.
  m_scheduler.now = 2500.0;
  instance->Dsp().Core().WriteDataMemory(0x3FFF, 0x0200);
  EXPECT_EQ(instance->Dsp().State().runFlags, kKIInstanceRunHaltPending);
  const auto patch = m_scheduler.Pending(instance->EventIds()[3]);
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_DOUBLE_EQ(patch[0].time, 3500.0);
}

TEST_F(SoundInstanceTest, InstanceRoutinesWakeAndHalt)
{
  LoadSpinProgram(false);
  // Both words must be in place before the snapshot. The value sits above the low four bits, which
  // pick the register: 0x343BC1 holds 0x3BC and 1, for I1.
  State().pm[0x0170] = 0x343900; // I0 = 0x390
  State().pm[0x0182] = 0x343BC1; // I1 = 0x3BC
  auto instance = Create(Snapshot());
  m_scheduler.FireUntil(100.0); // the patch writes both escapes and arms the halt
  SADSPState& s = instance->Dsp().State();
  EXPECT_EQ(s.pm[0x0170], 0x010004u);
  EXPECT_EQ(s.pm[0x0182], 0x010005u);
  s.pc = 0x0170;
  // One cycle is enough for the escape alone. It must still do the load it replaced, hence the
  // check of I0, and it clears the halt the patch armed.
  instance->RunUntil(1);
  EXPECT_EQ(s.dag[0].i, 0x390u);
  EXPECT_EQ(s.runFlags, 0u) << "routine 4 wakes";
  s.pc = 0x0182;
  instance->RunUntil(1);
  EXPECT_EQ(s.dag[1].i, 0x3BCu);
  EXPECT_EQ(s.runFlags, kKIInstanceRunHaltPending) << "routine 5 arms the halt";
}
} // namespace
