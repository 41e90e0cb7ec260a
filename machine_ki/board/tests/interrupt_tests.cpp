// The board's interrupt lines as the guest meets them on the real core: a line raised by the
// guest's own register access must be taken straight after that access, not at the next event.
#include "machine_ki/board/tests/guest_machine.h"

namespace
{
using namespace enc;

constexpr uint32_t kStatusIE = 0x1;
constexpr uint32_t kStatusIM3 = 0x800;
// Task-file registers through kseg1 with r1 = 0xB0000000: register n at 0x100 + 8n.
constexpr int32_t kData = 0x100, kCount = 0x110, kSector = 0x118, kCylLow = 0x120, kCylHigh = 0x128, kDevHead = 0x130,
                  kCommand = 0x138;

constexpr uint32_t Lbu(uint32_t rt, uint32_t base, int32_t off)
{
  return I(36, base, rt, static_cast<uint32_t>(off));
}
constexpr uint32_t Lhu(uint32_t rt, uint32_t base, int32_t off)
{
  return I(37, base, rt, static_cast<uint32_t>(off));
}
constexpr uint32_t Sb(uint32_t rt, uint32_t base, int32_t off)
{
  return I(40, base, rt, static_cast<uint32_t>(off));
}

// Hand-assembled guest code at the fixture's code address; branches name word indices.
struct SProgram
{
  std::vector<uint32_t> words;
  uint32_t Here() const { return static_cast<uint32_t>(words.size()); }
  void Add(uint32_t w) { words.push_back(w); }
  void BranchTo(uint32_t op, uint32_t rs, uint32_t rt, uint32_t target)
  {
    Add(Branch(op, rs, rt, Here() * 4, target * 4));
    Add(kNop);
  }
  /// Polls the status register until `mask` reads as `set` (a status read lowers the line).
  void WaitStatus(uint32_t mask, bool set)
  {
    const uint32_t top = Here();
    Add(Lbu(3, 1, kCommand));
    Add(Andi(3, 3, mask));
    BranchTo(set ? 4 : 5, 3, 0, top); // beq r3, r0 (wait for set) or bne r3, r0 (wait for clear)
  }
  /// Writes `command` and then counts in r5 for ever: r5 tells how long the guest ran on
  /// between the command and the interrupt.
  void CommandThenCount(uint32_t command)
  {
    Add(Ori(2, 0, command));
    Add(Sb(2, 1, kCommand));
    const uint32_t loop = Here();
    Add(Addiu(5, 5, 1));
    BranchTo(4, 0, 0, loop);
  }
};

struct GuestInterrupts : GuestMachineFixture
{
  void SetUp() override
  {
    GuestMachineFixture::SetUp();
    IntSetting(kKISettingExtraReadTime)[0] = 0;
    machine->ApplySettings();
    ASSERT_TRUE(LoadSpinningImage());
    // The handler spins, so the counter stops where the interrupt was taken.
    std::memcpy(machine->GetMemoryBase() + kVectorOffset, &kSpinWord, 4);
  }

  /// Runs frames until the processor has entered the exception vector; false after `frames`.
  bool RunUntilTaken(int frames)
  {
    for (int i = 0; i < frames; ++i)
    {
      machine->RunFrame();
      if (State().cop0[14] != 0)
        return true;
    }
    return false;
  }
};

TEST_F(GuestInterrupts, CommandF9IsTakenRightAfterTheCommandWrite)
{
  SProgram p;
  p.Add(Lui(1, 0xB000));
  p.WaitStatus(kATAStatusBSY, false);
  p.CommandThenCount(0xF9);
  Place(p.words);
  State().cop0[12] = kStatusIM3 | kStatusIE; // BEV and ERL clear: the vector in low RAM
  ASSERT_TRUE(RunUntilTaken(3));
  EXPECT_NE(State().cop0[13] & kCauseIP3, 0u);
  // The store ends the slice; only the rest of its run (one count) goes before the interrupt.
  EXPECT_LE(State().gpr[5], 1u);
}

TEST_F(GuestInterrupts, ReReadOfTheAddressedSectorIsTakenRightAfterTheCommandWrite)
{
  SProgram p;
  p.Add(Lui(1, 0xB000));
  p.WaitStatus(kATAStatusBSY, false);
  // Sector 5 by LBA: a seek away from sector 0, so this first read completes by an event.
  const uint32_t setup[][2] = {{1, kCount},   {5, kSector},     {0, kCylLow},
                               {0, kCylHigh}, {0x40, kDevHead}, {0x20, kCommand}};
  for (auto [value, reg] : setup)
  {
    p.Add(Ori(2, 0, value));
    p.Add(Sb(2, 1, static_cast<int32_t>(reg)));
  }
  p.WaitStatus(kATAStatusDRQ, true);
  p.Add(Ori(4, 0, 256));
  const uint32_t drain = p.Here();
  p.Add(Lhu(3, 1, kData));
  p.Add(Addiu(4, 4, -1));
  p.BranchTo(5, 4, 0, drain);
  // The same sector again: no seek and no extra read time, so the data and the interrupt are
  // there inside the command write.
  p.Add(Ori(2, 0, 1));
  p.Add(Sb(2, 1, kCount));
  p.Add(Ori(2, 0, kStatusIM3 | kStatusIE));
  p.Add(Mtc0(2, 12));
  p.CommandThenCount(0x20);
  Place(p.words);
  ASSERT_TRUE(RunUntilTaken(3));
  EXPECT_NE(State().cop0[13] & kCauseIP3, 0u);
  EXPECT_LE(State().gpr[5], 1u);
  EXPECT_TRUE(machine->GetAta().GetRegisters().status & kATAStatusDRQ);
}
} // namespace
