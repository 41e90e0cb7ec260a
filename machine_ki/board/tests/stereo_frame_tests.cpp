// Stereo-view frames on the scripted CPU: the eye's frame loop takes its picture only after the
// scripts' capture request has seen the guest flip pages twice, and gives up (scanning out once,
// marked as no picture) on a stop request, a stale request or a fourth frame end; the machine's
// own stereo-view frame runs the game on the normal path and puts its flags back.
#include "machine_ki/board/ki_script_commands.h"
#include "machine_ki/board/tests/machine_fixture.h"

#include <functional>

namespace
{
struct StereoFrame : MachineFixture
{
  std::vector<uint8_t> vm = std::vector<uint8_t>(64, 0);

  /// Command 66 as a script sends it: stereo view on, with `requests`.
  void Controls(uint32_t requests)
  {
    const uint32_t block[2] = {1, requests};
    std::memcpy(vm.data(), block, sizeof(block));
    KIScript_Command(machine.get(), vm.data(), static_cast<uint32_t>(vm.size()), 66, 0);
  }
  /// The guest shows the other page (the loop clears the parity flag, not the page register).
  uint32_t shown = 0;
  void Flip()
  {
    shown ^= 4;
    PortWrite(0x10000080, shown, 4);
  }
  /// Frame ends the frame passed, from the time it reached.
  double FrameEnds() const { return machine->GetCurrentTime() / machine->GetFramePeriod(); }
  /// Both pages filled with their own colour, so a picture tells which one was displayed.
  void PaintPages()
  {
    for (uint32_t i = 0; i < 320 * 240; ++i)
    {
      const uint16_t red = 31 << 10, blue = 31;
      std::memcpy(machine->GetMemoryBase() + kKIPage0 + 2 * i, &red, 2);
      std::memcpy(machine->GetMemoryBase() + kKIPage1 + 2 * i, &blue, 2);
    }
  }
};

// What the guest and the scripts do, at a time in the frame: C asks for the left capture, F
// flips the displayed page, S asks to stop, N only keeps stereo view on. Flips are counted
// after each event, so a test's flips lie in different frames as a game's do.
struct SAct
{
  double ms;
  char what;
};
struct SEyeCase
{
  const char* name;
  std::vector<SAct> acts;
  bool picture;
  double frameEnds; ///< where the loop stopped, in frame periods from the frame's start
  uint8_t firstRed; ///< red byte of the first pixel: which page the picture shows
  bool armedBefore = false; ///< a capture armed and a flip seen before the frame
};

// At 60 Hz vertical blank starts at 15.27 ms and 31.94 ms, frames end at 16.67 ms and 33.33 ms.
TEST_F(StereoFrame, TheEyeLoopCapturesAfterTwoFlipsOrGivesUp)
{
  const double blank2 = 31.94 / 16.667;
  const SEyeCase cases[] = {
      {"capture, then two flips: the page shown after the second, at the event after it",
       {{2, 'C'}, {5, 'F'}, {20, 'F'}}, true, blank2, 0xFF},
      {"a flip before the capture counts: one more after it is enough",
       {{5, 'F'}, {17, 'C'}, {20, 'F'}}, true, blank2, 0xFF},
      {"one flip only: no picture after the fourth frame end", {{2, 'C'}, {5, 'F'}}, false, 4.0, 0x00},
      {"two flips without a capture request: no picture", {{2, 'N'}, {5, 'F'}, {20, 'F'}}, false, 4.0, 0xFF},
      {"a stop request ends the loop at the first frame end", {{2, 'S'}}, false, 1.0, 0xFF},
      {"a flip seen under an earlier frame's capture does not carry over", {{5, 'F'}, {20, 'F'}}, false, 4.0, 0x00,
       true},
  };
  for (const SEyeCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadDemo());
    shown = 0;
    PaintPages();
    Controls(1); // stereo view on, the capture marker at this frame
    if (c.armedBefore)
    {
      Controls(2), Controls(1), Flip();
      ASSERT_NE(machine->GetFlags() & kKIFlagPageFlipInCapture, 0u);
    }
    size_t next = 0;
    cpu.stepCycles = 20000;
    cpu.onStep = [&](CStubCpu&)
    {
      for (; next < c.acts.size() && machine->GetCurrentTime() >= c.acts[next].ms * 1000.0; ++next)
        switch (c.acts[next].what)
        {
        case 'C': Controls(2), Controls(1); break;
        case 'F': Flip(); break;
        case 'S': Controls(8); break;
        default: Controls(0); break;
        }
    };
    std::fill(frame.begin(), frame.end(), 0xEE);
    machine->RunMachineFrame();
    cpu.onStep = nullptr;
    EXPECT_EQ(next, c.acts.size()) << "every act happened";
    EXPECT_EQ((machine->GetFlags() & kKIFlagNoPicture) == 0, c.picture);
    EXPECT_NEAR(FrameEnds(), c.frameEnds, 0.02);
    EXPECT_EQ(frame[0], c.firstRed) << "the picture shows the other page";
    EXPECT_EQ(frame[3], 0xFF) << "the eye's frame always ends with a scan-out";
    EXPECT_EQ(machine->GetFrameNumber(), 1u);
    EXPECT_EQ(machine->GetFlags() & kKIFlagNoScanout, 0u);
    if (c.picture)
      EXPECT_EQ(machine->GetFlags() & (kKIFlagCaptureLeft | kKIFlagCaptureRight | kKIFlagCaptureRequest), 0u);
  }
}

TEST_F(StereoFrame, AStaleCaptureRequestGivesUpAtTheFirstFrameEnd)
{
  ASSERT_TRUE(LoadDemo());
  Controls(1); // the marker at frame 0
  for (int i = 0; i < 4; ++i)
    machine->RunMachineFrame(); // frames 0-3 run as eyes and give up
  ASSERT_EQ(machine->GetFrameNumber(), 4u);
  machine->RunMachineFrame();
  EXPECT_NE(machine->GetFlags() & kKIFlagNoPicture, 0u);
  EXPECT_NEAR(FrameEnds(), 1.0, 0.1) << "frame 4 is more than three frames past the request";
}

// The machine's own frame in stereo-view mode: hidden frames present nothing, visible ones the
// machine's own picture (no eye pictures exist); both run at the normal pace, one frame end, and
// leave the stereo flags as the scripts set them.
TEST_F(StereoFrame, TheMachinesOwnFrameRunsNormallyAndKeepsTheScriptsFlags)
{
  for (int32_t kind : {2, 1})
  {
    SCOPED_TRACE(kind == 1 ? "visible" : "hidden");
    ASSERT_TRUE(LoadDemo());
    PaintPages();
    Controls(2); // stereo view on, left capture asked for
    const uint32_t flags = machine->GetFlags();
    ASSERT_NE(flags & kKIFlagStereoView, 0u);
    frameKind = kind;
    framesOut = 0;
    std::fill(frame.begin(), frame.end(), 0xEE);
    int modeSeen = -1;
    cpu.stepCycles = 100000;
    cpu.onStep = [&](CStubCpu&)
    {
      KIScript_Command(machine.get(), vm.data(), static_cast<uint32_t>(vm.size()), 67, 0);
      std::memcpy(&modeSeen, vm.data(), 4);
    };
    machine->RunFrame();
    cpu.onStep = nullptr;
    EXPECT_EQ(modeSeen, 0) << "scripts see the machine's own frame as no stereo view";
    EXPECT_NEAR(FrameEnds(), 1.0, 0.05);
    EXPECT_EQ(machine->GetFrameNumber(), 1u);
    EXPECT_EQ(machine->GetFlags(), flags);
    EXPECT_EQ(framesOut, kind == 1 ? 1 : 0);
    EXPECT_EQ(frame[0], kind == 1 ? 0xFF : 0xEE);
  }
}
} // namespace
