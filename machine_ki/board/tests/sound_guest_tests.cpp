// The sound board driven by guest code: the sound demo's boot ROM runs on the real MIPS core and
// sends the commands a test asks for through the sound latch, while the DSP boots the demo sound
// program from sound bank 0, takes IRQ2 and replies. The guest must see each command taken, the
// board must hold the DSP's reply, and the ring must carry the commanded tone.
#include "machine_ki/board/tests/guest_machine.h"
#include "machine_ki/board/tests/ring_tone.h"
#include "machine_ki/demo/e2e_sound.h"
#include "tools/ki_sound_demo/ki_sound_demo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
struct SoundGuestMachine : GuestMachineFixture
{
  uint32_t sequence = 0;

  bool LoadSoundDemo(uint32_t rate)
  {
    const char* dir = std::getenv("ZORV_TEST_BIN_DIR");
    const std::string path =
        std::string(dir ? dir : ".") + "/ki_e2e_sound/ki_e2e_sound_" + std::to_string(rate) + ".zorhard";
    if (!machine->LoadContentPath(path.c_str()))
      return false;
    machine->Reset();
    sequence = 0;
    return true;
  }

  uint32_t Mailbox(uint32_t offset)
  {
    uint32_t v;
    std::memcpy(&v, machine->GetMemoryBase() + offset, 4);
    return v;
  }

  /// Asks the guest for `action` with `command` and runs frames until it reports it done.
  bool Ask(uint32_t action, uint16_t command)
  {
    ++sequence;
    const uint32_t request = (sequence << 16) | command;
    std::memcpy(machine->GetMemoryBase() + E2E_SOUND_ACTION_OFFSET, &action, 4);
    std::memcpy(machine->GetMemoryBase() + E2E_SOUND_REQUEST_OFFSET, &request, 4);
    for (int frame = 0; frame < 10; ++frame)
    {
      machine->RunMachineFrame();
      if (Mailbox(E2E_SOUND_DONE_OFFSET) == sequence)
        return true;
    }
    return false;
  }

  std::vector<int16_t> Collect(int frames) { return CollectRing(*machine, frames); }
};

bool AllZero(const std::vector<int16_t>& samples)
{
  return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

// Each step is one request to the guest; the ring then carries the tone of the command sent, or
// silence after command 0 and after a reboot (the program starts silent again).
struct SGuestStep
{
  uint32_t action;
  uint16_t command;
  bool tone;
};
constexpr SGuestStep kGuestSteps[] = {
    {E2E_SOUND_ACTION_COMMAND, 16, true},
    {E2E_SOUND_ACTION_COMMAND, 40, true},
    {E2E_SOUND_ACTION_RESET, 0, false},
    {E2E_SOUND_ACTION_COMMAND, 24, true}, // the rebooted program takes commands again
    {E2E_SOUND_ACTION_COMMAND, 0, false},
};

TEST_F(SoundGuestMachine, GuestCommandsReachTheDspAndSetTheRingsTone)
{
  for (uint32_t rate : kKISoundDemoRates)
  {
    ASSERT_TRUE(LoadSoundDemo(rate)) << rate;
    const uint32_t sentAtLoad = machine->GetSoundCommandsSent(); // the count runs on across loads
    const std::vector<int16_t> before = Collect(3);
    EXPECT_EQ(machine->GetAudioSampleRate(), rate);
    EXPECT_FALSE(before.empty()) << "the DSP started its output from sound bank 0 at " << rate;
    EXPECT_TRUE(AllZero(before)) << "silence until a command at " << rate;
    EXPECT_EQ(machine->GetSoundCommandsSent(), sentAtLoad) << "the guest sends nothing unasked at " << rate;

    for (const SGuestStep& step : kGuestSteps)
    {
      SCOPED_TRACE(testing::Message() << rate << " Hz, action " << step.action << ", command " << step.command);
      const uint32_t sent = machine->GetSoundCommandsSent();
      const uint32_t waits = Mailbox(E2E_SOUND_WAITS_OFFSET);
      ASSERT_TRUE(Ask(step.action, step.command)) << "the guest never finished the request";
      const SKISoundBoardBlock& block = machine->GetSoundBoard().Block();
      if (step.action == E2E_SOUND_ACTION_RESET)
      {
        // The reboot resets the board: latches cleared, nothing pending, no reply yet.
        EXPECT_EQ(machine->GetSoundCommandsSent(), sent);
        EXPECT_EQ(block.status, kKISoundStatusReset);
        EXPECT_EQ(block.commandLatch, 0);
        EXPECT_EQ(block.replyLatch, 0);
      }
      else
      {
        // One command per request, and the guest found the handshake clear before the DSP took it.
        EXPECT_EQ(machine->GetSoundCommandsSent(), sent + 1);
        EXPECT_GT(Mailbox(E2E_SOUND_WAITS_OFFSET), waits);
        EXPECT_EQ(block.commandLatch, step.command);
        EXPECT_EQ(block.replyLatch, step.command) << "the IRQ2 handler echoes the command";
        EXPECT_EQ(block.status & kKISoundStatusNoReply, 0u);
      }

      Collect(3); // the buffers already filled drain first
      const std::vector<int16_t> samples = Collect(20);
      // A third of a second of frames holds a third of the rate's samples, give or take one event.
      EXPECT_NEAR(static_cast<double>(samples.size()), rate / 3.0, 256.0);
      if (!step.tone)
      {
        EXPECT_TRUE(AllZero(samples));
        continue;
      }
      const double binHz = static_cast<double>(rate) / 8192;
      EXPECT_NEAR(PeakFrequency(samples, rate), KISoundDemo_ToneHz(step.command, rate), binHz * 1.5);
    }
  }
}
} // namespace
