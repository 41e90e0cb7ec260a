#include "machine_ki/board/tests/guest_machine.h"

namespace
{
constexpr uint64_t kInputA = ~0ull & ~0x1ull; // player 1 pressed element 0
constexpr uint64_t kInputB = ~0ull & ~0x8ull; // player 2 pressed element 1
constexpr uint64_t kDip = ~0ull & ~0x3ull;    // blood 0
constexpr uint64_t kStatus = ~0ull & ~0x8ull; // player 1 system bit 0x40

// The board's registers and map as the guest reaches them: its loads and stores on the real
// core. The guest path aligns every access down to its width, so no access straddles a region.
struct BoardIO : GuestMachineFixture
{
  void Prepare(uint64_t contentId)
  {
    IntSetting(0)[0] = 0;
    machine->ApplySettings();
    ASSERT_TRUE(LoadSpinningImage(contentId));
    machine->ApplySettings();
    machine->RunMachineFrame(); // latches the DIP word
    std::vector<SMachineInput> players = Records({{0x1, 0x40}, {0x2, 0}});
    machine->SetInput(players.data(), 2);
  }
  uint64_t Read(uint32_t address, uint32_t bytes) { return GuestLoad(address, bytes); }
  void Write(uint32_t address, uint64_t value, uint32_t bytes) { GuestStore(address, value, bytes); }
};

// Address translation against a page the scripted processor maps.
using BoardTranslation = MachineFixture;

TEST_F(BoardIO, RegisterReadMapPerVariant)
{
  struct Case
  {
    uint32_t address;
    uint64_t variant0;
    uint64_t variant1;
  };
  const Case cases[] = {
      {0x10000080, kInputA, kStatus},
      {0x10000088, kInputB, kDip},
      {0x10000090, kStatus, kInputB},
      {0x10000098, 0, kInputA},
      {0x100000A0, kDip, 0},
      {0x10000084, 0, 0},
      {0x100000A8, 0, 0},
      {0x100000B8, 0, 0},
  };
  for (uint64_t id : {kKIDemoContentIdVariant0, kKIDemoContentIdVariant1})
  {
    Prepare(id);
    const bool v1 = id == kKIDemoContentIdVariant1;
    EXPECT_EQ(machine->GetVariant(), v1 ? 1u : 0u);
    for (const Case& c : cases)
    {
      SCOPED_TRACE(testing::Message() << "variant " << v1 << " address " << std::hex << c.address);
      const uint64_t want = v1 ? c.variant1 : c.variant0;
      if (c.address % 8 == 0) // the processor aligns a doubleword access down to 8 bytes
      {
        EXPECT_EQ(Read(c.address, 8), want);
      }
      EXPECT_EQ(Read(c.address, 4), want & 0xFFFFFFFF);
      EXPECT_EQ(Read(c.address + 2, 2), want & 0xFFFF); // any byte address of the word selects it
      EXPECT_EQ(Read(c.address + 3, 1), want & 0xFF);
    }
  }
}

TEST_F(BoardIO, WritesMergeByLaneAndVariantDecides)
{
  Prepare(kKIDemoContentIdVariant0);
  Write(0x10000098, 0x11223344, 4);
  Write(0x10000099, 0xAB, 1); // only bits 8..15 change
  EXPECT_EQ(machine->GetSoundCommand(), 0x1122AB44u);
  Write(0x10000098, 0xFFFFFFFF00000000ull | 0x55667788, 8); // 64-bit: low 32 bits stored
  EXPECT_EQ(machine->GetSoundCommand(), 0x55667788u);
  Write(0x1000009B, 0xCCDD, 2); // the processor aligns the halfword down: lanes 2 and 3
  EXPECT_EQ(machine->GetSoundCommand(), 0xCCDD7788u);

  Prepare(kKIDemoContentIdVariant1);
  const uint32_t before = machine->GetControl();
  Write(0x10000088, 0xFFFFFFFF, 4); // variant 1: ignored
  EXPECT_EQ(machine->GetControl(), before);
  EXPECT_EQ(machine->GetSoundCommand(), 0u);
  Write(0x10000098, 0x4, 4); // variant 1: control register
  EXPECT_EQ(machine->GetControl(), 0x4u);
  Write(0x100000A0, 0x1234, 2); // variant 1: sound command data
  EXPECT_EQ(machine->GetSoundCommand(), 0x1234u);
}

TEST_F(BoardIO, SoundCommandsPairAndForward)
{
  Prepare(kKIDemoContentIdVariant0);
  for (uint64_t v : {1, 3, 1, 3})
    Write(0x10000090, v, 4);
  EXPECT_EQ(machine->GetSoundCommandsSent(), 2u);
  EXPECT_EQ(machine->GetFlags() & kKIFlagSoundPairing, 0u);

  std::vector<uint8_t> forwarded;
  machine->SetCommandForwarder([](void* u, uint8_t c) { static_cast<std::vector<uint8_t>*>(u)->push_back(c); },
                               &forwarded);
  for (uint8_t cmd : {0x55, 0x01, 0x02, 0x03, 0x04})
  {
    Write(0x10000098, cmd, 4);
    Write(0x10000090, 1, 4);
    Write(0x10000090, 3, 4);
  }
  EXPECT_EQ(forwarded, (std::vector<uint8_t>{0x55, 0x01, 0x02, 0x03}));
}

TEST_F(BoardIO, SoundResetLineIgnoresOddAddressesAndClearsPairing)
{
  Prepare(kKIDemoContentIdVariant0);
  Write(0x10000090, 2, 4); // one command: pairing state set
  ASSERT_NE(machine->GetFlags() & kKIFlagSoundPairing, 0u);
  Write(0x10000089, 0, 1); // odd address: ignored
  EXPECT_NE(machine->GetFlags() & kKIFlagSoundPairing, 0u);
  Write(0x10000088, 1, 4); // bit 0 set: pairing kept
  EXPECT_NE(machine->GetFlags() & kKIFlagSoundPairing, 0u);
  Write(0x10000088, 0, 4);
  EXPECT_EQ(machine->GetFlags() & kKIFlagSoundPairing, 0u);
}

TEST_F(BoardIO, ControlPageBitTogglesParityAndHandshakeReadsReady)
{
  Prepare(kKIDemoContentIdVariant0);
  Write(0x10000080, 0x4, 4);
  EXPECT_NE(machine->GetFlags() & kKIFlagPageParity, 0u);
  Write(0x10000080, 0x5, 4); // bit 2 unchanged
  EXPECT_NE(machine->GetFlags() & kKIFlagPageParity, 0u);
  Write(0x10000080, 0x1, 4);
  EXPECT_EQ(machine->GetFlags() & kKIFlagPageParity, 0u);
  EXPECT_EQ(Read(0x10000090, 4) & 0x2, 0x2u); // after a reset the sound board has no command pending
}

TEST_F(BoardIO, PhysicalMap)
{
  Prepare(kKIDemoContentIdVariant0);
  Write(0x00001000, 0x1122334455667788ull, 8);
  EXPECT_EQ(Read(0x00001004, 4), 0x11223344u);
  Write(0x08000010, 0xCAFE, 2);
  EXPECT_EQ(machine->GetMemoryBase()[0x80010], 0xFE);
  Write(0x087FFFFC, 0x600DF00D, 4); // the last word of main RAM
  EXPECT_EQ(Read(0x087FFFFC, 4), 0x600DF00Du);
  EXPECT_EQ(Read(0x1FC00000, 4), kSpinWord);   // boot ROM
  Write(0x00100000, 0xFFFF, 4);                // the gap ignores writes...
  EXPECT_EQ(Read(0x00100000, 4), 0u);          // ...and reads 0
  Write(0x12000000, 0x1122334455667788ull, 8); // unmapped: the open-bus latch takes all 64 bits
  EXPECT_EQ(Read(0x12000000, 8), 0x1122334455667788ull);
  EXPECT_EQ(Read(0x1FD00001, 1), 0x88u);       // past the boot ROM: the latch's low bytes
  EXPECT_EQ(Read(0x08800000, 4), 0x55667788u); // past main RAM
  EXPECT_EQ(Read(0x1FC7FFFC, 4), 0u);          // the last word of the boot ROM is ROM
  Write(0x1FC00000, 0x77, 4);                  // ROM is not written; the latch is
  EXPECT_EQ(Read(0x1FC00000, 4), kSpinWord);
  EXPECT_EQ(Read(0x12345678, 8), 0x77u);
  // There is one latch, and a machine reset empties it.
  machine->Reset();
  EXPECT_EQ(Read(0x12000000, 8), 0u);
}

TEST_F(BoardTranslation, TranslateAddress)
{
  struct Case
  {
    uint32_t in;
    uint32_t out;
  };
  const Case cases[] = {
      {0x00000000, 0x000000}, {0x0007FFFF, 0x07FFFF}, {0x08000000, 0x080000}, {0x087FFFFF, 0x87FFFF},
      {0x1FC00000, 0x880000}, {0x1FC7FFFF, 0x8FFFFF}, {0x1FC80000, 0xD80000}, {0x10000000, 0xD00000},
      {0x80001234, 0x001234}, {0xBFC00010, 0x880010}, {0x00080000, 0xD80000},
  };
  for (const Case& c : cases)
  {
    uint32_t a = c.in;
    EXPECT_TRUE(machine->TranslateAddress(&a));
    EXPECT_EQ(a, c.out) << std::hex << c.in;
  }
  cpu.mappedPage = 0x00400000; // a TLB page mapped onto main RAM
  cpu.mappedTo = 0x08001000;
  EXPECT_EQ(machine->GuestAddressToOffset(0x00400010), 0x81010u);
}

struct InputCase
{
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> players;
  uint64_t inputA;
  uint64_t inputB;
  uint64_t statusCleared;
  uint32_t upper0;
  uint32_t upper1;
};

TEST_F(BoardIO, InputWords)
{
  const uint64_t all = ~0ull;
  const InputCase cases[] = {
      {"no players", {}, all, all, 0, 0, 0},
      {"p1 element 3", {{1u << 3, 0}}, all & ~0x800ull, all, 0, 0, 0},
      {"p2 element 9", {{0, 0}, {1u << 9, 0}}, all, all & ~0x2ull, 0, 0, 0},
      {"third player ignored", {{0, 0}, {0, 0}, {0xFFF, 0x1FF}}, all, all, 0, 0, 0},
      {"system 0x8 clears both", {{0, 0x8}}, all & ~0x8000ull, all & ~0x8000ull, 0, 0, 0},
      {"p2 system only upper", {{0, 0}, {0, 0x1FF | (0x81u << 9)}}, all, all, 0, 0, 0x81},
      {"status bits", {{0, 0xC0 | (0xFFu << 9)}}, all, all, 0xC, 0xFF, 0},
      {"all p1 buttons", {{0xFFF, 0}}, all & ~0xFFFull, all, 0, 0, 0},
  };
  for (const InputCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<SMachineInput> records;
    for (auto [b, sys] : c.players)
      records.push_back(Records({{b, sys}})[0]);
    machine->SetInput(records.data(), static_cast<uint32_t>(records.size()));
    EXPECT_EQ(machine->GetInputA(), c.inputA);
    EXPECT_EQ(machine->GetInputB(), c.inputB);
    EXPECT_EQ(~machine->GetStatus() & ~0x2ull, c.statusCleared);
    EXPECT_EQ(machine->GetUpperSystemBits(0), c.upper0);
    EXPECT_EQ(machine->GetUpperSystemBits(1), c.upper1);
  }
}

TEST_F(BoardIO, InputRecordsKeptUpToSixteen)
{
  std::vector<SMachineInput> many = Records({{0x1, 0}});
  many.resize(20, many[0]);
  machine->SetInput(many.data(), 20);
  EXPECT_EQ(machine->GetInputRecords().size(), 16u);
  machine->SetInput(nullptr, 3);
  EXPECT_EQ(machine->GetInputRecords().size(), 0u);
  EXPECT_EQ(machine->GetInputA(), ~0ull);
}

TEST_F(BoardIO, FilterAndMenuMapping)
{
  SMachineInput r = Records({{0x1E0, 0}})[0];
  machine->FilterInput(&r, false);
  EXPECT_EQ(r.buttons, 0x140u);
  r.buttons = 0x1E0;
  machine->FilterInput(&r, true);
  EXPECT_EQ(r.buttons, 0x1E0u);
  EXPECT_EQ(machine->MapMenuInput(0x121), 0x89u);
  EXPECT_EQ(machine->MapMenuInput(0x1EF), 0x1BFu);
  EXPECT_EQ(machine->MapMenuInput(0xE10), 0u); // buttons without a menu meaning
  EXPECT_EQ(machine->GetButtonNameIndex(7), 7u);
  EXPECT_EQ(machine->GetPlaybackAbortMask(), 4u);
  EXPECT_EQ(machine->GetHoldOffMask(), 6u);
}
} // namespace
