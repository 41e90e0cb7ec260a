// The sound board inside the machine: images whose sound bank 0 holds the demo sound program,
// commands and the reset line through the real board registers of both variants, and the ring's
// samples checked by their rate and, through an FFT, by their tone.
#include "machine_ki/board/tests/machine_fixture.h"
#include "machine_ki/board/tests/ring_tone.h"
#include "tools/adsp_encode/adsp_assemble.h"
#include "tools/ki_sound_demo/ki_sound_demo.h"

namespace
{
// Board register addresses per variant.
struct SSoundRegs
{
  uint64_t contentId;
  uint32_t command, control, reset, status;
};
constexpr SSoundRegs kVariants[] = {
    {kKIDemoContentIdVariant0, 0x10000098, 0x10000090, 0x10000088, 0x10000090},
    {kKIDemoContentIdVariant1, 0x100000A0, 0x10000080, 0x10000090, 0x10000080},
};

struct SoundMachine : MachineFixture
{
  SSoundRegs regs = kVariants[0];

  bool LoadWithProgram(const SSoundRegs& r, uint32_t rate)
  {
    regs = r;
    std::vector<uint32_t> words;
    std::string error;
    EXPECT_TRUE(KISoundDemo_Program(rate, &words, &error)) << error;
    SZorhardWriterInput in = DemoInput(r.contentId);
    in.roms[1] = KISoundDemo_BootPage(words);
    return LoadInput(in);
  }

  /// Sends a command as the MIPS program does: the data word, then a 0-to-1 change of bit 1.
  void SendCommand(uint16_t command)
  {
    PortWrite(regs.command, command, 4);
    PortWrite(regs.control, 0, 4);
    PortWrite(regs.control, 2, 4);
  }
  bool Handshake() { return (PortRead(regs.status, 4) & 2) != 0; }

  std::vector<int16_t> Collect(int frames) { return CollectRing(*machine, frames); }
};

TEST_F(SoundMachine, CommandHandshakeThroughTheBoardRegistersOfBothVariants)
{
  for (const SSoundRegs& r : kVariants)
  {
    ASSERT_TRUE(LoadWithProgram(r, 31250));
    EXPECT_TRUE(Handshake()) << "nothing pending after a reset";
    machine->RunMachineFrame();
    const uint32_t sent = machine->GetSoundCommandsSent();
    SendCommand(0x0021);
    EXPECT_FALSE(Handshake()) << "the DSP has not read the latch yet";
    EXPECT_EQ(machine->GetSoundBoard().Block().commandLatch, 0x0021);
    PortWrite(r.control, 2, 4); // bit 1 stays set: no second command
    machine->RunMachineFrame();
    EXPECT_TRUE(Handshake());
    EXPECT_EQ(machine->GetSoundBoard().Block().replyLatch, 0x0021);
    EXPECT_EQ(machine->GetSoundBoard().Block().status & kKISoundStatusNoReply, 0u);
    EXPECT_EQ(machine->GetSoundCommandsSent(), sent + 1);
  }
}

TEST_F(SoundMachine, RingReceivesTheProgramsToneAtBothRates)
{
  for (uint32_t rate : kKISoundDemoRates)
  {
    ASSERT_TRUE(LoadWithProgram(kVariants[0], rate));
    Collect(2);
    EXPECT_EQ(machine->GetAudioSampleRate(), rate);
    const std::vector<int16_t> silent = Collect(2);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; })) << rate;

    for (uint16_t command : {16, 40})
    {
      SendCommand(command);
      Collect(3); // the buffers already filled drain first
      const std::vector<int16_t> tone = Collect(60);
      // One second of frames holds the rate's samples, give or take one event's words.
      EXPECT_NEAR(static_cast<double>(tone.size()), rate * 60 / 60.0, 256.0) << rate;
      const double binHz = static_cast<double>(rate) / 16384;
      EXPECT_NEAR(PeakFrequency(tone, rate), KISoundDemo_ToneHz(command, rate), binHz * 1.5)
          << "command " << command << " at " << rate;
    }

    SendCommand(0);
    Collect(3);
    const std::vector<int16_t> after = Collect(2);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; })) << rate;
  }
}

TEST_F(SoundMachine, ResetLineRebootsOncePerFallingEdge)
{
  ASSERT_TRUE(LoadWithProgram(kVariants[0], 31250));
  machine->RunMachineFrame();
  SADSPState& s = machine->GetSoundDSP().State();
  struct SStep
  {
    uint32_t address;
    uint32_t value;
    bool reboots;
  };
  const SStep steps[] = {
      {kVariants[0].reset, 0, true},       {kVariants[0].reset, 0, false}, // held low
      {kVariants[0].reset + 1, 1, false},  // odd addresses are not the line
      {kVariants[0].reset, 0, false},      {kVariants[0].reset, 1, false},
      {kVariants[0].reset, 2, true},       // bit 0 is the level
  };
  for (const SStep& step : steps)
  {
    s.pc = 0x300;
    PortWrite(step.address, step.value, step.address & 1 ? 1 : 4);
    EXPECT_EQ(s.pc == 0, step.reboots) << std::hex << step.address << " " << step.value;
  }
  // After a reboot the program sets its output up again.
  const std::vector<int16_t> samples = Collect(3);
  EXPECT_GT(samples.size(), 1000u);
  EXPECT_EQ(machine->GetAudioSampleRate(), 31250u);
}

// The built demo images carry the demo sound program in sound bank 0, and a command through the
// real latch changes the ring's tone.
TEST_F(SoundMachine, DemoImagesBootTheDemoSoundProgram)
{
  std::vector<uint32_t> words;
  std::string error;
  ASSERT_TRUE(KISoundDemo_Program(31250, &words, &error)) << error;
  const char* dir = std::getenv("ZORV_TEST_BIN_DIR");
  for (int variant = 0; variant < 2; ++variant)
  {
    const std::string path =
        std::string(dir ? dir : ".") + "/ki_demo/ki_demo_v" + std::to_string(variant) + ".zorhard";
    ASSERT_TRUE(machine->LoadContentPath(path.c_str())) << path;
    machine->Reset();
    regs = kVariants[variant];
    for (size_t i = 0; i < words.size(); ++i)
      ASSERT_EQ(machine->GetSoundDSP().State().pm[i], words[i]) << "variant " << variant << " word " << i;
    Collect(2);
    SendCommand(24);
    Collect(3);
    const std::vector<int16_t> tone = Collect(40);
    EXPECT_NEAR(PeakFrequency(tone, 31250), KISoundDemo_ToneHz(24, 31250), 31250.0 / 16384 * 1.5)
        << "variant " << variant;
  }
}

// The patch event 1,000 us after the boot writes the escape of a matching loop, unless a script
// has a DSP hook routine registered.
TEST_F(SoundMachine, PatchEventAfterBootWritesEscapes)
{
  for (bool hookRoutine : {false, true})
  {
    std::vector<uint32_t> words(0x30, 0);
    uint32_t idle = 0;
    ASSERT_TRUE(adspenc::Assemble("JUMP 0x0000", &idle, nullptr));
    words[0] = idle;
    const SKISoundPattern& p = KISound_Patterns()[0];
    std::copy(p.words.begin(), p.words.end(), words.begin() + p.address);
    SZorhardWriterInput in = DemoInput(kKIDemoContentIdVariant0);
    in.roms[1] = KISoundDemo_BootPage(words);
    machine->GetDSPHooks().SetHasHookRoutine(hookRoutine);
    ASSERT_TRUE(LoadInput(in));
    EXPECT_EQ(machine->GetSoundDSP().State().pm[0x21], p.words[0]);
    machine->RunMachineFrame();
    EXPECT_EQ(machine->GetSoundDSP().State().pm[0x21], hookRoutine ? p.words[0] : 0x010000u) << hookRoutine;
    // A reboot loads the page again; the next patch event puts the escape back.
    PortWrite(regs.reset, 0, 4);
    EXPECT_EQ(machine->GetSoundDSP().State().pm[0x21], p.words[0]);
  }
}

TEST_F(SoundMachine, InstancesTakeForwardedPairsHaltAndGoWithoutATrace)
{
  ASSERT_TRUE(LoadWithProgram(kVariants[0], 31250));
  machine->RunMachineFrame();
  const size_t handlers = machine->GetScheduler().GetHandlerCount();
  machine->CreateDSPInstances(3);
  ASSERT_EQ(machine->GetDSPInstances().size(), 3u);
  // Ids 8 to 22, five per instance in registration order.
  uint32_t expectedId = 8;
  for (const auto& record : machine->GetDSPInstances())
  {
    EXPECT_EQ(record->time, machine->GetDspTime());
    for (uint32_t id : record->instance->EventIds())
      EXPECT_EQ(id, expectedId++);
  }

  // A 0x55 opening a pair reaches the instances with the next three; one closing a pair does not.
  SendCommand(0x55);
  SendCommand(0x10);
  SendCommand(0x11);
  SendCommand(0x12);
  SendCommand(0x13);
  for (const auto& record : machine->GetDSPInstances())
    EXPECT_EQ(record->instance->QueuedCommands(), 4u);
  machine->RunMachineFrame();
  for (const auto& record : machine->GetDSPInstances())
  {
    EXPECT_EQ(record->instance->QueuedCommands(), 0u);
    EXPECT_EQ(record->instance->Board().Block().replyLatch, 0x12) << "the fourth forwarded byte was 0x12";
    EXPECT_NEAR(record->time, machine->GetCpuTime(), 0.2);
  }
  // Five commands so far, so the pair 0x13 opened is still open.
  SendCommand(0x55); // closes it: no forwarding
  SendCommand(0x21);
  for (const auto& record : machine->GetDSPInstances())
    EXPECT_EQ(record->instance->QueuedCommands(), 0u);

  // With no commands they halt about 1.1 ms later and then cost nothing.
  for (int f = 0; f < 3; ++f)
    machine->RunMachineFrame();
  for (const auto& record : machine->GetDSPInstances())
    EXPECT_TRUE(record->instance->Halted());

  machine->CreateDSPInstances(0);
  EXPECT_TRUE(machine->GetDSPInstances().empty());
  for (const CEventScheduler::SEvent& e : machine->GetScheduler().GetEvents())
    EXPECT_LT(e.id, 8u) << "an instance's event outlived it";
  // The ids come back in the same order.
  machine->CreateDSPInstances(2);
  EXPECT_EQ(machine->GetDSPInstances()[0]->instance->EventIds()[0], 8u);
  EXPECT_EQ(machine->GetDSPInstances()[1]->instance->EventIds()[4], 17u);
  EXPECT_GE(machine->GetScheduler().GetHandlerCount(), handlers);
  machine->RunMachineFrame();
}

TEST_F(SoundMachine, WithoutInstancesA55StartsNoForwarding)
{
  ASSERT_TRUE(LoadWithProgram(kVariants[0], 31250));
  SendCommand(0x55);
  SendCommand(0x01);
  machine->CreateDSPInstances(1);
  SendCommand(0x02); // opens a pair, not 0x55
  SendCommand(0x03);
  EXPECT_EQ(machine->GetDSPInstances()[0]->instance->QueuedCommands(), 0u);
}

TEST_F(SoundMachine, ResetWithoutContentLeavesTheDspUnbooted)
{
  machine->Reset();
  EXPECT_TRUE(machine->GetScheduler().GetEvents().empty() ||
              std::none_of(machine->GetScheduler().GetEvents().begin(), machine->GetScheduler().GetEvents().end(),
                           [](const CEventScheduler::SEvent& e) { return e.id == kKIEventDspPatch; }));
  ASSERT_TRUE(LoadWithProgram(kVariants[0], 31250));
  bool patchPending = false;
  for (const CEventScheduler::SEvent& e : machine->GetScheduler().GetEvents())
    patchPending |= e.id == kKIEventDspPatch && e.time == 1000.0;
  EXPECT_TRUE(patchPending) << "a reset with content boots the DSP and schedules its patch";
  EXPECT_NE(machine->GetSoundDSP().State().pm[0], 0u);
}

TEST_F(SoundMachine, SyncBringsTheDspToTheCpusTimeAndEndsItsSlice)
{
  ASSERT_TRUE(LoadWithProgram(kVariants[0], 31250));
  machine->RunMachineFrame();
  EXPECT_NEAR(machine->GetDspTime(), machine->GetCpuTime(), 0.1);
  EXPECT_FALSE(machine->GetSoundDSP().IsRunning());
}
} // namespace

// A reset empties the event list; the instances it keeps must still run: a command forwarded
// after it reaches every instance, their samples keep pace with the board's, and the places
// scripts gave them stay.
TEST_F(SoundMachine, InstancesKeptOverAResetStillPlay)
{
  ASSERT_TRUE(LoadWithProgram(kVariants[0], 31250));
  machine->RunMachineFrame();
  machine->CreateDSPInstances(2);
  const_cast<CKIMachine::SDSPInstanceRecord&>(*machine->GetDSPInstances()[1]).position[0] = 3.5f;
  const_cast<CKIMachine::SDSPInstanceRecord&>(*machine->GetDSPInstances()[1]).radius = 9.0f;
  machine->Reset();
  ASSERT_EQ(machine->GetDSPInstances().size(), 2u);
  EXPECT_EQ(machine->GetDSPInstances()[1]->position[0], 3.5f);
  EXPECT_EQ(machine->GetDSPInstances()[1]->radius, 9.0f);
  Collect(2);
  SendCommand(0x55);
  SendCommand(0x10);
  SendCommand(0x11);
  SendCommand(0x12);
  Collect(1);
  for (const auto& r : machine->GetDSPInstances())
    r->instance->Board().ClearRing();
  const std::vector<int16_t> own = Collect(2);
  for (const auto& r : machine->GetDSPInstances())
  {
    EXPECT_EQ(r->instance->Board().Block().replyLatch, 0x12);
    EXPECT_NEAR(static_cast<double>(r->instance->Board().RingCount()), static_cast<double>(own.size()), 64.0)
        << "the instance's samples keep pace with the board's";
  }
}
