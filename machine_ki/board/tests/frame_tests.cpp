#include "machine_ki/board/tests/machine_fixture.h"

#include <cmath>
#include <cstring>

namespace
{
using FrameLoop = MachineFixture;

TEST_F(FrameLoop, SixtyHertzFrameSlicesAtVBlankAndFrameEnd)
{
  ASSERT_TRUE(LoadDemo());
  std::vector<std::pair<double, bool>> samples; // (time, IP2) as the CPU sees them
  cpu.stepCycles = 10000;
  cpu.onStep = [&](CStubCpu& c) { samples.push_back({machine->GetCurrentTime(), (c.GetCause() & kCauseIP2) != 0}); };
  machine->RunFrame();
  // The sound DSP's program patch event (1,000 us after the boot at reset) and the drive's two
  // reset steps (2,000 us each) cut the first slices; then up to 15,267.176 us at 100 MHz, then
  // the rest of the 16,666.667 us frame.
  ASSERT_EQ(cpu.budgets.size(), 5u);
  EXPECT_EQ(cpu.budgets[0], 100000u);
  EXPECT_EQ(cpu.budgets[1], 100000u);
  EXPECT_EQ(cpu.budgets[2], 200000u);
  EXPECT_EQ(cpu.budgets[3], 1126718u);
  EXPECT_EQ(cpu.budgets[4], 139949u);
  EXPECT_NEAR(machine->GetCpuTime(), 16666.67, 0.01);
  for (auto [t, ip2] : samples)
    EXPECT_EQ(ip2, t > 15267.18) << t;
  EXPECT_EQ(cpu.GetCause() & kCauseIP2, 0u); // cleared at the frame end
  EXPECT_EQ(machine->GetFrameNumber(), 1u);
  EXPECT_EQ(framesOut, 1);
}

TEST_F(FrameLoop, TimingChangeTakesEffectNextFrame)
{
  ASSERT_TRUE(LoadDemo());
  machine->RunFrame();
  IntSetting(kKISettingMachTiming)[0] = 2;
  machine->ApplySettings();
  cpu.budgets.clear();
  machine->RunFrame();
  EXPECT_NEAR(machine->GetFramePeriod(), 33333.33, 0.01);
  ASSERT_EQ(cpu.budgets.size(), 2u);
  EXPECT_EQ(cpu.budgets[0], static_cast<uint32_t>(30534.351 * 100 + 0.5));
  EXPECT_NEAR(machine->GetCpuTime(), 33333.33, 0.01);
}

TEST_F(FrameLoop, ClockSettingAppliesAtFrameStart)
{
  ASSERT_TRUE(LoadDemo());
  IntSetting(kKISettingMIPSClock)[0] = 3;
  machine->ApplySettings();
  EXPECT_EQ(machine->GetCpuClockMHz(), 100.0); // not before the next frame
  machine->RunFrame();
  EXPECT_EQ(machine->GetCpuClockMHz(), 300.0);
  EXPECT_EQ(cpu.clockMHz, 300.0);
  EXPECT_NEAR(static_cast<double>(cpu.totalCycles), 16666.667 * 300, 2);
}

TEST_F(FrameLoop, TinySyncTargetRunsOneCycle)
{
  machine->SyncMIPSToTime(0.004);
  ASSERT_EQ(cpu.budgets.size(), 1u);
  EXPECT_EQ(cpu.budgets[0], 1u);
  EXPECT_DOUBLE_EQ(machine->GetCpuTime(), 0.01);
  machine->SyncMIPSToTime(0.005); // already past: nothing runs
  EXPECT_EQ(cpu.budgets.size(), 1u);
}

TEST_F(FrameLoop, ScanoutPageSelectAndColourWidening)
{
  ASSERT_TRUE(LoadDemo());
  // The guest writes page 1's first pixels and selects it before vertical blank.
  cpu.onStep = [&](CStubCpu&)
  {
    const uint16_t page1[] = {0x7FFF, 0x0001, 0x8000 | (31 << 10)}; // bit 15 ignored
    std::memcpy(machine->GetMemoryBase() + kKIPage1, page1, sizeof(page1));
    const uint16_t page0 = 0x1234;
    std::memcpy(machine->GetMemoryBase() + kKIPage0, &page0, 2);
    PortWrite(0x10000080, 0x4, 4); // control: page 1
  };
  cpu.stepCycles = 1000000;
  machine->RunFrame();
  const uint8_t expected[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x08, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0, 0, 0, 0xFF};
  EXPECT_EQ(0, std::memcmp(frame.data(), expected, sizeof(expected)));
}

TEST_F(FrameLoop, HiddenFrameWritesNoPixelsButCounts)
{
  ASSERT_TRUE(LoadDemo());
  frameKind = 2;
  machine->RunFrame();
  EXPECT_EQ(frame[0], 0xEE);
  EXPECT_EQ(machine->GetFrameNumber(), 1u);
  EXPECT_EQ(framesOut, 1);
}

TEST_F(FrameLoop, NoContentGivesBlackFrames)
{
  EXPECT_FALSE(machine->IsContentLoaded());
  machine->RunFrame();
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(cpu.budgets.empty());
  EXPECT_EQ(machine->GetFrameNumber(), 1u);
}

TEST_F(FrameLoop, MissingFrameEndEventIsReArmed)
{
  ASSERT_TRUE(LoadDemo());
  bool removed = false;
  cpu.onStep = [&](CStubCpu&)
  {
    if (!removed)
      machine->GetScheduler().RemoveEvents(kKIEventVBlankEnd);
    removed = true;
  };
  machine->RunFrame();
  EXPECT_EQ(machine->GetFrameNumber(), 1u);
  machine->GetScheduler().RemoveEvents(0); // every event gone between frames
  machine->RunFrame();
  EXPECT_EQ(machine->GetFrameNumber(), 2u);
}

TEST_F(FrameLoop, CompareTimerRaisesIP7AndCutsTheSlice)
{
  ASSERT_TRUE(LoadDemo());
  cpu.stepCycles = 1000;
  bool inserted = false;
  cpu.onStep = [&](CStubCpu&)
  {
    if (inserted)
      return;
    inserted = true;
    machine->GetScheduler().InsertEvent(kKIEventCompare, 0, machine->GetCurrentTime() + 50.0);
  };
  machine->RunFrame();
  EXPECT_NE(cpu.GetCause() & kCauseIP7, 0u);
  ASSERT_GE(cpu.budgets.size(), 3u);
  // The insert at cycle 1000 cut the slice; the cut counts the instruction under way (1001
  // cycles), so the next slice runs the remaining 49.99 us.
  EXPECT_EQ(cpu.budgets[1], 4999u);
  EXPECT_GE(cpu.cuts, 1);
}

TEST_F(FrameLoop, ResetKeepsRomAndRestartsCounting)
{
  ASSERT_TRUE(LoadDemo());
  machine->RunFrame();
  machine->GetMemoryBase()[0x100] = 0xAB;
  machine->GetMemoryBase()[kKIMainRamOffset + 0x100] = 0xCD;
  machine->Reset();
  EXPECT_EQ(machine->GetFrameNumber(), 0u);
  EXPECT_EQ(BlockWord(0x100), 0u);
  EXPECT_EQ(BlockWord(kKIMainRamOffset + 0x100), 0u);
  EXPECT_EQ(BlockWord(kKIBootRomOffset), 0xBAADF00Du);
  EXPECT_EQ(machine->GetInputA(), ~0ull);
}

TEST_F(FrameLoop, FramesAfterAResetRunTheSameSlicesAsAfterLoading)
{
  ASSERT_TRUE(LoadDemo());
  machine->RunFrame();
  const std::vector<uint32_t> firstFrame = cpu.budgets;
  machine->RunFrame();
  machine->RunFrame();
  machine->Reset();
  for (int frame = 0; frame < 2; ++frame)
  {
    SCOPED_TRACE(frame);
    cpu.budgets.clear();
    machine->RunFrame();
    // Each frame after the reset runs one frame of cycles, the first with the drive's reset cuts.
    if (frame == 0)
    {
      EXPECT_EQ(cpu.budgets, firstFrame);
    }
    EXPECT_NEAR(machine->GetCpuTime(), 16666.67, 0.01);
    EXPECT_EQ(machine->GetScheduler().GetCurrentTime(), machine->GetFramePeriod());
  }
}

TEST_F(FrameLoop, LoadRefusesForeignContentAndClearsRoms)
{
  ASSERT_TRUE(LoadDemo());
  EXPECT_FALSE(LoadDemo(0x1234));
  EXPECT_FALSE(machine->IsContentLoaded());
  EXPECT_EQ(machine->GetImageId(), 0u);
  EXPECT_FALSE(machine->LoadContentPath(""));
  EXPECT_FALSE(machine->LoadContent(nullptr, 0, nullptr, u"/nonexistent/x.zorhard"));
  std::vector<uint8_t> damaged = Zorhard_Write(DemoInput(kKIDemoContentIdVariant0), EZorhardBreak::RomDamaged);
  CZorhardMemorySource src(damaged);
  EXPECT_FALSE(machine->LoadContentFrom(src));
  EXPECT_EQ(BlockWord(kKIBootRomOffset), 0u);
}

// Sound leaves the machine only as the DSP made it: frames whose DSP produced no samples (no sound
// program here) deliver nothing at any timing, rather than invented silence.
TEST_F(FrameLoop, FramesWithoutSamplesDeliverNoAudio)
{
  ASSERT_TRUE(LoadDemo());
  static uint32_t s_calls;
  s_calls = 0;
  machine->m_pfnAudioOut = [](CZorvaneMachineBase*, const int16_t*, uint32_t) { ++s_calls; };
  for (int32_t timing : {0, 3})
  {
    IntSetting(kKISettingMachTiming)[0] = timing;
    machine->ApplySettings();
    machine->RunFrame();
    EXPECT_EQ(s_calls, 0u) << timing;
    EXPECT_TRUE(machine->GetStereoOutput().empty());
  }
}

TEST_F(FrameLoop, JitterSeedSaturatesAndIsSetAtReset)
{
  // c = 999,999: c x 1e9 and c x 1e6 pass 2^32 and saturate; the rest truncate.
  const uint32_t expected = (0xFFFFFFFFu ^ 0xFFFFFFFFu ^ 999999000u ^ 999999u ^ 999u ^ 0u) & 0x7FFFFFFF;
  EXPECT_EQ(CKIMachine::ComputeJitterSeed(1999999.0), expected);
  EXPECT_EQ(CKIMachine::ComputeJitterSeed(-5.0), 0u);
  EXPECT_EQ(CKIMachine::ComputeJitterSeed(NAN), 0u);

  static_cast<uint8_t*>(settings.Values(kKISettingRandCycles))[0] = 1;
  machine->ApplySettings();
  hostMs = 1999999.0;
  machine->Reset();
  EXPECT_EQ(machine->GetJitterSeed(), expected);
  EXPECT_NE(machine->GetFlags() & kKIFlagJitter, 0u);
}
} // namespace
