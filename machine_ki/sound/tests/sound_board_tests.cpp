// The sound board against a fake scheduler: latches and IRQ2, the reset line, the ROM window and
// boot pages, the control registers, the sample timer and the sample event.
#include "machine_ki/sound/tests/sound_fixture.h"

#include <cmath>
#include <limits>

namespace
{
// Drives the board through DSP data memory writes and direct calls, then checks its register
// block, the DSP state and the events left in the fake scheduler. Timer tests share a sequence:
// SetDag prepares the address registers, EnableAutobuffer switches the port on, and
// UpdateSampleTimer reads both and schedules the sample event. Time stands still unless a test
// sets the scheduler's clock or fires an event, so due times can be compared exactly. The two
// masks select the IRQ1 and IRQ2 bits in the line and latch words.
constexpr uint32_t kIrq1 = 1u << 1;
constexpr uint32_t kIrq2 = 1u << 2;

class SoundBoardTest : public SoundFixture
{
protected:
  // Goes through the core's memory handlers, so a register write has its side effects; storing
  // into State().dm would bypass them.
  void WriteDM(uint32_t address, uint16_t value) { m_dsp.Core().WriteDataMemory(address, value); }
  uint16_t ReadDM(uint32_t address) { return m_dsp.Core().ReadDataMemory(address); }
  uint32_t SampleId() const { return m_board.SampleEventId(); }

  /// SPORT1 on with transmit autobuffering through I`i` and the M register `m` of its DAG.
  void EnableAutobuffer(uint32_t i, uint32_t m, uint16_t sport1 = 0, uint16_t sclkdiv = 0)
  {
    WriteDM(0x3FF1, sclkdiv);
    WriteDM(0x3FF2, sport1);
    // The register number goes in from bit 9, the low two bits of the M number in bits 7-8, and
    // bit 1 turns autobuffering on. For I2 and M1 the word is 0x0400 + 0x80 + 0x2 = 0x0482.
    WriteDM(0x3FEF, static_cast<uint16_t>((i << 9) | ((m & 3) << 7) | 0x2));
    WriteDM(0x3FFF, 0x0800);
  }
  void SetDag(uint32_t k, uint32_t i, uint32_t l, int32_t m)
  {
    SADSPDag& d = State().dag[k];
    d.l = l;
    // The mask has to be set before the base, which is the index cut by that mask. A test that
    // wants an inconsistent base overwrites it afterwards.
    d.mask = ADSP_CircularMask(l);
    d.i = i;
    d.base = i & d.mask;
    d.m = m;
  }
};

TEST_F(SoundBoardTest, ResetLeavesTheCommandTakenAndNothingPending)
{
  // Gives the reset a pending command to discard; without it the checks below could pass on a
  // fresh board.
  m_board.WriteCommandLatch(0x77);
  m_board.Reset();
  EXPECT_EQ(m_board.Block().status, kKISoundStatusReset);
  EXPECT_TRUE(m_board.CommandTaken());
  EXPECT_EQ(m_board.Block().commandLatch, 0);
  EXPECT_EQ(m_board.GetAudioSampleRate(), 31250u);
}

TEST_F(SoundBoardTest, CommandLatchRoundTripRaisesAndLowersIrq2)
{
  m_board.WriteCommandLatch(0x1234);
  EXPECT_FALSE(m_board.CommandTaken());
  EXPECT_EQ(State().irqLatched & kIrq2, kIrq2);
  EXPECT_EQ(State().irqLines & kIrq2, kIrq2);
  EXPECT_EQ(m_scheduler.changes, 1) << "a command must end the running CPU slice";

  // This read has side effects: it marks the command as taken and lowers the IRQ2 line, so the
  // checks of the pending state must come before it.
  EXPECT_EQ(ReadDM(0x3400), 0x1234);
  EXPECT_TRUE(m_board.CommandTaken());
  EXPECT_EQ(State().irqLines & kIrq2, 0u);
  EXPECT_EQ(State().irqLatched & kIrq2, kIrq2) << "the latched request stays";
  EXPECT_EQ(ReadDM(0x37FF), 0x1234) << "the whole 0x3400-0x37FF range reads the latch";
}

TEST_F(SoundBoardTest, Irq2LatchesOnlyOnARisingLine)
{
  m_board.WriteCommandLatch(1);
  // Clearing the latch by hand while the line stays high separates the two: if the second write
  // set the bit again, it would be latching on level.
  State().irqLatched = 0;
  m_board.WriteCommandLatch(2); // the line is still high: no new edge
  EXPECT_EQ(State().irqLatched & kIrq2, 0u);
}

TEST_F(SoundBoardTest, ReplyLatchClearsTheNoReplyBit)
{
  // Writes in the range that reads the command latch go to the reply latch instead, so the two
  // directions share addresses but not storage.
  WriteDM(0x3456, 0xBEEF);
  EXPECT_EQ(m_board.Block().replyLatch, 0xBEEF);
  EXPECT_EQ(m_board.Block().status, kKISoundStatusReset & ~kKISoundStatusNoReply);
}

TEST_F(SoundBoardTest, ResetLineRebootsOncePerFallingEdge)
{
  struct SCase
  {
    std::vector<uint32_t> levels;
    int reboots;
  };
  // Only bit 0 of the level counts: 2 is low and reboots, 3 is high and does not. In {0, 0, 1, 0,
  // 0} the first and fourth writes are falling edges, which gives 2.
  const SCase cases[] = {
      {{0}, 1}, {{0, 0}, 1}, {{0, 1, 0}, 2}, {{1, 1}, 0}, {{0, 0, 1, 0, 0}, 2}, {{2}, 1}, {{3, 0}, 1},
  };
  for (const SCase& c : cases)
  {
    // Raises the line first, so a row's leading 0 is a falling edge whatever the previous row left
    // behind.
    m_board.WriteResetLine(1);
    int reboots = 0;
    for (uint32_t level : c.levels)
    {
      // A reboot is recognised by the PC returning to 0, so it is set to a non-zero value before
      // each write.
      State().pc = 0x55;
      m_board.WriteResetLine(level);
      reboots += State().pc == 0 ? 1 : 0;
    }
    EXPECT_EQ(reboots, c.reboots) << "levels " << ::testing::PrintToString(c.levels);
  }
}

TEST_F(SoundBoardTest, ResetLineResetsTheBoardAndBootsThePage)
{
  WriteBootPage(0, {0x123456, 0x0ABCDE}, 0);
  m_board.WriteCommandLatch(0x99);
  // A non-zero start time shows that the patch event is scheduled relative to now: 50 + 1000
  // microseconds = 1050.
  m_scheduler.now = 50.0;
  m_board.WriteResetLine(0);
  EXPECT_EQ(m_board.Block().commandLatch, 0);
  EXPECT_EQ(m_board.Block().resetHeld, 1);
  EXPECT_EQ(State().pm[0], 0x123456u);
  EXPECT_EQ(State().pm[1], 0x0ABCDEu);
  EXPECT_EQ(State().sstat, kSstatReset);
  const auto patch = m_scheduler.Pending(m_dsp.PatchEventId());
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_DOUBLE_EQ(patch[0].time, 1050.0);
}

TEST_F(SoundBoardTest, BankRegisterMovesTheWindow)
{
  struct SCase
  {
    uint16_t value;
    uint32_t bank;
    uint32_t offset;
  };
  // The offset is (low byte + 128 x bits 8-10) x 4096. For 0x0105 that is (5 + 128) x 4096 =
  // 0x85000, and for 0x07FF it is (255 + 7 x 128) x 4096 = 0x47F000.
  const SCase cases[] = {
      {0x0105, 0x105, 0x85000},
      {0x0000, 0x000, 0x00000},
      {0x00FF, 0x0FF, 0xFF000},
      {0xF805, 0x005, 0x05000},  // only 11 bits count
      {0x07FF, 0x7FF, 0x47F000}, // past the ROM's end
  };
  for (const SCase& c : cases)
  {
    WriteDM(0x3000, 0x0001); // somewhere else first, so each row is a change
    WriteDM(0x33FF, c.value);
    EXPECT_EQ(m_board.Block().bankRegister, c.bank) << std::hex << c.value;
    EXPECT_EQ(m_board.Block().windowOffset, c.offset) << std::hex << c.value;
    // The DSP's owner record holds its own copy of the offset, which has to move together with the
    // board's.
    EXPECT_EQ(m_dsp.Owner().romWindowOffset, c.offset) << std::hex << c.value;
  }
}

TEST_F(SoundBoardTest, WindowReadsTheRomWithTheUpperByteHigh)
{
  // These are the first and last bytes of the 4096-byte window that value 0x0105 selects, so both
  // of its ends are checked.
  m_rom[0x85000] = 0x80;
  m_rom[0x85FFF] = 0x01;
  WriteDM(0x3000, 0x0105);
  EXPECT_EQ(ReadDM(0x2000), 0xFF80);
  EXPECT_EQ(ReadDM(0x2FFF), 0xFF01);
  // The same value again is no change: a window moved behind the board's back stays.
  m_board.Block().windowOffset = 0;
  WriteDM(0x3000, 0x0105);
  EXPECT_EQ(m_board.Block().windowOffset, 0u);
  // Past the ROM's end the bytes read as 0.
  WriteDM(0x3000, 0x07FF);
  EXPECT_EQ(ReadDM(0x2000), 0xFF00);
  EXPECT_EQ(ReadDM(0x3000), 0) << "the bank register does not read back";
}

TEST_F(SoundBoardTest, BootPageLengthByteSetsTheWordCount)
{
  struct SCase
  {
    uint8_t lengthByte;
    uint32_t words;
  };
  // The word count is (length byte + 1) x 8, so 127 gives 128 x 8 = 1024 and 0xFF gives 256 x 8 =
  // 2048.
  const SCase cases[] = {{0, 8}, {1, 16}, {127, 1024}, {0xFF, 2048}};
  for (const SCase& c : cases)
  {
    std::fill(m_rom.begin(), m_rom.begin() + 0x4000, 0);
    // One word more than the longest page, so a copy that runs too far would find data to copy.
    // The words carry their own index, which lets the checks tell which one arrived.
    std::vector<uint32_t> page(2049);
    for (uint32_t i = 0; i < page.size(); ++i)
      page[i] = 0x100000 + i;
    page[0] = 0x200000;
    WriteBootPage(0, page, c.lengthByte);
    // The filler differs from the page's words and from zero, so a place the boot did not write
    // can be told from one it cleared.
    std::fill(std::begin(State().pm), std::end(State().pm), 0xEEEEEE);
    std::fill(std::begin(State().ext), std::end(State().ext), 0xEEEEEE);
    m_board.BootDSP();
    EXPECT_EQ(State().pm[0], 0x200000u);
    const uint32_t last = c.words - 1;
    // Words 0-1023 land in internal memory and the rest in external memory from index 0, so word
    // 2047 is found at ext[1023].
    const uint32_t lastWord = last < 1024 ? State().pm[last] : State().ext[last - 1024];
    EXPECT_EQ(lastWord, 0x100000 + last) << "length byte " << int(c.lengthByte);
    if (c.words < 1024)
    {
      EXPECT_EQ(State().pm[c.words], 0xEEEEEEu);
    }
    if (c.words == 2048)
      EXPECT_EQ(State().ext[1023], 0x100000u + 2047);
    else
      EXPECT_EQ(State().ext[1023], 0xEEEEEEu);
  }
}

TEST_F(SoundBoardTest, BootPagePastTheRomEndReadsZeros)
{
  // This is byte 3 of the page at 0x3FF000, its length byte. At four bytes a word, 1,024 words
  // reach 0x400000, and the byte at 0x3FFFFC is the top byte of word 1023, which therefore reads
  // 0x120000.
  m_rom[0x3FF003] = 0xFF; // 2,048 words from a page with only 1,024 inside the ROM
  m_rom[0x3FFFFC] = 0x12;
  WriteDM(0x3000, 0x03FF); // (0xFF + 3 x 128) x 4096 = 0x27F000
  // The boot reads from the block's stored offset, not from the bank register, so this replaces
  // the value the write above produced.
  m_board.Block().windowOffset = 0x3FF000;
  std::fill(std::begin(State().ext), std::end(State().ext), 0xEEEEEE);
  m_board.BootDSP();
  EXPECT_EQ(State().pm[1023], 0x120000u);
  EXPECT_EQ(State().ext[0], 0u);
  EXPECT_EQ(State().ext[1023], 0u);

  m_board.Block().windowOffset = 0x47F000; // wholly outside: byte 3 reads 0, so 8 zero words
  // Word 0 must be overwritten with zero while word 8, the first one past the eight-word page,
  // must keep this value.
  State().pm[0] = State().pm[8] = 0x111111;
  m_board.BootDSP();
  EXPECT_EQ(State().pm[0], 0u);
  EXPECT_EQ(State().pm[8], 0x111111u);
}

TEST_F(SoundBoardTest, BootReplacesThePendingPatchEvent)
{
  m_board.BootDSP();
  // A second boot at a later time must move the patch event to 10 + 1000; two pending events would
  // patch the program twice.
  m_scheduler.now = 10.0;
  m_board.BootDSP();
  const auto patch = m_scheduler.Pending(m_dsp.PatchEventId());
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_DOUBLE_EQ(patch[0].time, 1010.0);
}

TEST_F(SoundBoardTest, ControlRegistersAreStoredAndReadZero)
{
  WriteDM(0x3FE0, 0x1111);
  WriteDM(0x3FFE, 0x2222);
  // The register's index is its address minus 0x3FE0, so 0x3FFE is entry 30.
  EXPECT_EQ(m_board.Block().control[0], 0x1111);
  EXPECT_EQ(m_board.Block().control[30], 0x2222);
  EXPECT_EQ(ReadDM(0x3FE0), 0);
}

TEST_F(SoundBoardTest, BootForceRebootsAndKeepsTheLatchAndStatus)
{
  WriteBootPage(0x5000, {0x0A0B0C}, 0);
  WriteDM(0x3000, 0x0005);
  m_board.WriteCommandLatch(0x4321);
  WriteDM(0x3456, 0x1);
  // Taken after both the command and the reply, so the status differs from its reset value and a
  // boot that reset it would be noticed.
  const uint32_t status = m_board.Block().status;
  const int changes = m_scheduler.changes;
  State().pc = 0x200;
  State().sstat = 0;
  // Bit 9 of this register forces the boot. The page comes from bank 5, offset 0x5000, and unlike
  // the reset line this path must leave the board's latches alone.
  WriteDM(0x3FFF, 0x0200);
  EXPECT_EQ(State().pc, 0u);
  EXPECT_EQ(State().sstat, kSstatReset);
  EXPECT_EQ(State().pm[0], 0x0A0B0Cu);
  EXPECT_EQ(m_board.Block().commandLatch, 0x4321);
  EXPECT_EQ(m_board.Block().status, status);
  EXPECT_EQ(m_scheduler.changes, changes + 1);
  EXPECT_EQ(m_scheduler.Pending(m_dsp.PatchEventId()).size(), 1u);
}

TEST_F(SoundBoardTest, SampleTimerFollowsTheSerialClock)
{
  struct SCase
  {
    uint16_t sport1;
    uint16_t sclkdiv;
    uint32_t length;
    int32_t step;
    double period;
    double interval;
    uint32_t rate;
  };
  // With 0x4000 in the SPORT1 control word the period is 3.2 x (divider + 1) microseconds, so 9
  // gives 32 and 4 gives 16; with 0 it is 32. The interval is period x length / (2 x step), not
  // rounded to whole words: 32 x 511 / 4 = 4088.
  const SCase cases[] = {
      {0x0000, 0, 512, 1, 32.0, 8192.0, 31250},
      {0x4000, 9, 512, 1, 32.0, 8192.0, 31250},
      {0x4000, 4, 512, 1, 16.0, 4096.0, 62500},
      {0x0000, 0, 511, 2, 32.0, 4088.0, 31250},
      {0x4000, 0, 2, 1, 3.2, 3.2, 312500},
      {0x0000, 0, 0x3FFE, 0x1FFF, 32.0, 32.0, 31250},
  };
  for (const SCase& c : cases)
  {
    // The index starts off a 16-word boundary on purpose, so that the rounding checked below has
    // something to clear.
    SetDag(2, 0x3807, c.length, 0);
    SetDag(1, 0, 0, c.step);
    m_scheduler.now = 100.0;
    EnableAutobuffer(2, 1, c.sport1, c.sclkdiv);
    m_board.UpdateSampleTimer();
    EXPECT_DOUBLE_EQ(m_board.Block().wordPeriod, c.period);
    EXPECT_DOUBLE_EQ(m_board.Block().eventInterval, c.interval);
    EXPECT_EQ(m_board.GetAudioSampleRate(), c.rate);
    EXPECT_EQ(m_board.Block().txRegister, 2u);
    EXPECT_EQ(m_board.Block().txLength, c.length);
    EXPECT_EQ(m_board.Block().txStep, static_cast<uint32_t>(c.step));
    EXPECT_EQ(State().dag[2].i, 0x3800u) << "the low four index bits clear";
    EXPECT_EQ(m_board.Block().txBase, 0x3800u);
    const auto pending = m_scheduler.Pending(SampleId());
    // Earlier rows have already started the timer, so a count of one also shows that restarting
    // replaces the old event.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_DOUBLE_EQ(pending[0].time, 100.0 + c.interval);
  }
  EXPECT_EQ(m_board.TimerWarnings(), 0u);
}

TEST_F(SoundBoardTest, SampleTimerRefusesSettingsThatWouldFloodTheScheduler)
{
  struct SCase
  {
    const char* what;
    uint32_t length;
    int32_t step;
  };
  // A step must lie in 1-0x1FFF and the length must cover two steps: 3 is below 2 x 2. Step 0x1FFF
  // with length 0x3FFE, the largest step allowed, is accepted in the table of the test before.
  const SCase cases[] = {
      {"length 0", 0, 1},
      {"step 0", 512, 0},
      {"negative modifier", 512, -1},
      {"step at 0x2000", 0x3FFF, 0x2000},
      {"length below two steps", 3, 2},
  };
  for (const SCase& c : cases)
  {
    SetDag(0, 0x3800, c.length, 0);
    SetDag(1, 0, 0, c.step);
    EnableAutobuffer(0, 1);
    m_scheduler.events.push_back({SampleId(), 0, 5.0}); // a stale event goes as well
    m_board.UpdateSampleTimer();
    EXPECT_TRUE(m_scheduler.Pending(SampleId()).empty()) << c.what;
    EXPECT_EQ(m_board.Block().eventInterval, 0.0) << c.what;
  }
  // The counter rises with every refusal although the log line appears once, so repeats can still
  // be seen.
  EXPECT_EQ(m_board.TimerWarnings(), std::size(cases));
  EXPECT_EQ(LogCount("refused"), 1u) << "one warning, however often it is refused";
}

TEST_F(SoundBoardTest, SampleTimerStopsWhenSport1OrAutobufferingIsOff)
{
  SetDag(0, 0x3800, 512, 0);
  SetDag(1, 0, 0, 1);
  EnableAutobuffer(0, 1);
  m_board.UpdateSampleTimer();
  ASSERT_EQ(m_scheduler.Pending(SampleId()).size(), 1u);
  // Clearing the autobuffer bit removes the pending event at once, without a call to
  // UpdateSampleTimer.
  WriteDM(0x3FEF, 0x0000);
  EXPECT_TRUE(m_scheduler.Pending(SampleId()).empty());

  EnableAutobuffer(0, 1);
  m_board.UpdateSampleTimer();
  WriteDM(0x3FEF, 0x0082); // autobuffer still on: nothing happens until the next TX1 write
  EXPECT_EQ(m_scheduler.Pending(SampleId()).size(), 1u);
  // Dropping the SPORT1 enable bit, 0x0800, is the second way to stop the timer and works while
  // autobuffering is still on.
  WriteDM(0x3FFF, 0x0000);
  EXPECT_TRUE(m_scheduler.Pending(SampleId()).empty());

  WriteDM(0x3FFF, 0x0800);
  WriteDM(0x3FEF, 0x0000);
  m_board.UpdateSampleTimer(); // a TX1 write with autobuffering off starts nothing
  EXPECT_TRUE(m_scheduler.Pending(SampleId()).empty());
}

TEST_F(SoundBoardTest, SampleEventsDrainTheBufferAndPulseTheTransmitInterrupt)
{
  for (uint32_t k = 0; k < 512; ++k)
    State().dm[k] = static_cast<uint16_t>(k * 3 - 700);
  SetDag(0, 0x3800, 512, 0);
  SetDag(1, 0, 0, 1);
  EnableAutobuffer(0, 1);
  m_board.UpdateSampleTimer();
  State().imask = 0x04; // SPORT1 transmit enabled
  State().icntl = 0x02;

  ASSERT_TRUE(m_scheduler.Fire(SampleId()));
  // One event takes half the buffer: 256 words at step 1 move the index from 0x3800 to 0x3900. The
  // second event wraps it and raises the interrupt.
  EXPECT_EQ(m_board.RingCount(), 256u);
  EXPECT_EQ(State().dag[0].i, 0x3900u);
  EXPECT_EQ(State().pc, 0u) << "no interrupt before the buffer's end";
  ASSERT_TRUE(m_scheduler.Fire(SampleId()));
  EXPECT_EQ(m_board.RingCount(), 512u);
  EXPECT_EQ(State().dag[0].i, 0x3800u);
  EXPECT_EQ(State().pc, 0x0010u) << "the transmit interrupt is taken at the buffer's end";
  EXPECT_EQ(State().irqLines & kIrq1, 0u) << "the pulse leaves the line low";
  for (uint32_t k = 0; k < 512; ++k)
    ASSERT_EQ(m_board.Ring()[k], static_cast<int16_t>(k * 3 - 700)) << k;
  const auto next = m_scheduler.Pending(SampleId());
  ASSERT_EQ(next.size(), 1u);
  // The next event is due one interval after the second: 3 x 8192 = 24576 microseconds, so the
  // interval does not drift.
  EXPECT_DOUBLE_EQ(next[0].time, 3 * 8192.0);
}

TEST_F(SoundBoardTest, OddLengthsAndStepsGiveWholeWordsPerEvent)
{
  SetDag(4, 0x3800, 511, 0);
  SetDag(5, 0, 0, 2);
  EnableAutobuffer(4, 1); // M number 1 OR (4 AND 4) = M5
  m_board.UpdateSampleTimer();
  ASSERT_TRUE(m_scheduler.Fire(SampleId()));
  // 511 / (2 x 2) = 127.75 is cut to 127 words, and 127 x 2 = 254 is how far the index moves.
  EXPECT_EQ(m_board.RingCount(), 127u);
  EXPECT_EQ(State().dag[4].i, 0x3800u + 254);
}

TEST_F(SoundBoardTest, FullRingDropsTheWordsButConsumesTheBuffer)
{
  SetDag(0, 0x3800, 512, 0);
  SetDag(1, 0, 0, 1);
  EnableAutobuffer(0, 1);
  m_board.UpdateSampleTimer();
  // Fifteen events of 256 words store 3,840. The sixteenth is an even one and so ends the buffer,
  // which is why it must raise the interrupt even though its words are dropped.
  for (int k = 0; k < 15; ++k)
    ASSERT_TRUE(m_scheduler.Fire(SampleId()));
  ASSERT_EQ(m_board.RingCount(), 3840u);
  // Earlier buffer ends have latched IRQ1 already; clearing it here ties the bit checked below to
  // the dropped event.
  State().irqLatched = 0;
  ASSERT_TRUE(m_scheduler.Fire(SampleId())); // 3,840 + 256 reaches 4,096: dropped
  EXPECT_EQ(m_board.RingCount(), 3840u);
  EXPECT_EQ(State().dag[0].i, 0x3800u);
  EXPECT_EQ(State().irqLatched & kIrq1, kIrq1) << "the DSP still sees its buffer consumed";
  m_board.ClearRing();
  ASSERT_TRUE(m_scheduler.Fire(SampleId()));
  EXPECT_EQ(m_board.RingCount(), 256u);
}

TEST_F(SoundBoardTest, AddressesPastTheTopReadThroughTheirLow14Bits)
{
  State().ext[0] = 0x123400; // DM 0x0000 is external RAM's upper 16 bits
  SetDag(0, 0x3FF0, 64, 0);
  SetDag(1, 0, 0, 1);
  EnableAutobuffer(0, 1);
  m_board.UpdateSampleTimer();
  State().dag[0].base = 0x3FF0; // as a state may hold it: the buffer runs past 0x3FFF
  // Half of 64 words are read, from 0x3FF0 on. Word 15 is at 0x3FFF and word 16 at 0x4000, and the
  // final index 0x4010 is stored as 0x0010.
  ASSERT_TRUE(m_scheduler.Fire(SampleId()));
  ASSERT_EQ(m_board.RingCount(), 32u);
  EXPECT_EQ(m_board.Ring()[15], 0) << "DM 0x3FFF has no handler";
  EXPECT_EQ(m_board.Ring()[16], 0x1234) << "0x4000 reads as 0x0000";
  EXPECT_EQ(State().dag[0].i, 0x0010u) << "the index written back is cut to 14 bits";
}

TEST_F(SoundBoardTest, RestoredTimerIsCheckedAtEachEvent)
{
  struct SCase
  {
    const char* what;
    uint32_t step;
    uint32_t length;
    double interval;
  };
  // These values go straight into the block, past the checks in UpdateSampleTimer, so the event
  // handler has to refuse them itself. An interval of 0, for example, would make the event due
  // again at the same time for ever.
  const SCase cases[] = {
      {"step 0", 0, 512, 8192.0},
      {"huge step", 0xFFFFFFFF, 512, 8192.0},
      {"interval 0", 1, 512, 0.0},
      {"interval NaN", 1, 512, std::numeric_limits<double>::quiet_NaN()},
      {"interval infinite", 1, 512, std::numeric_limits<double>::infinity()},
      {"length too short", 4, 7, 8192.0},
  };
  for (const SCase& c : cases)
  {
    m_scheduler.events.clear();
    m_board.Block().txStep = c.step;
    m_board.Block().txLength = c.length;
    m_board.Block().eventInterval = c.interval;
    // The event is queued by hand because the timer is not started here; the row passes when
    // firing it schedules no successor.
    m_scheduler.events.push_back({SampleId(), 0, 10.0});
    ASSERT_TRUE(m_scheduler.Fire(SampleId()));
    EXPECT_TRUE(m_scheduler.Pending(SampleId()).empty()) << c.what;
  }
}

TEST_F(SoundBoardTest, SampleRateFromTheWordPeriod)
{
  struct SCase
  {
    double period;
    uint32_t rate;
  };
  // The rate is 1,000,000 / period with the fraction cut: 3.0 gives 333333. Zero, negative and NaN
  // periods fall back to 31250, and a quotient too large for 32 bits stops at the maximum, as
  // converting it directly would be undefined.
  const SCase cases[] = {
      {0.0, 31250},     {-5.0, 31250},   {std::numeric_limits<double>::quiet_NaN(), 31250},
      {32.0, 31250},    {16.0, 62500},   {3.0, 333333},
      {1e-300, 0xFFFFFFFFu},
  };
  for (const SCase& c : cases)
  {
    m_board.Block().wordPeriod = c.period;
    EXPECT_EQ(m_board.GetAudioSampleRate(), c.rate) << c.period;
  }
}

TEST_F(SoundBoardTest, InterruptLineClearEventLowersOneLine)
{
  State().irqLines = 0x7;
  // The event's parameter is the line number: clearing bit 1 of 0x7 leaves 0x5.
  m_scheduler.events.push_back({m_board.IrqClearEventId(), 1, 1.0});
  ASSERT_TRUE(m_scheduler.Fire(m_board.IrqClearEventId()));
  EXPECT_EQ(State().irqLines, 0x5u);
}

TEST_F(SoundBoardTest, ResetRemovesTheBoardsEventsOnly)
{
  SetDag(0, 0x3800, 512, 0);
  SetDag(1, 0, 0, 1);
  EnableAutobuffer(0, 1);
  m_board.UpdateSampleTimer();
  // The boot queues a patch event, which belongs to the DSP and must survive the board's reset.
  m_board.BootDSP();
  m_scheduler.events.push_back({m_board.IrqClearEventId(), 0, 3.0});
  m_board.Reset();
  EXPECT_TRUE(m_scheduler.Pending(SampleId()).empty());
  EXPECT_TRUE(m_scheduler.Pending(m_board.IrqClearEventId()).empty());
  EXPECT_EQ(m_scheduler.Pending(m_dsp.PatchEventId()).size(), 1u);
  EXPECT_EQ(m_board.Block().wordPeriod, 0.0);
}
} // namespace
