// The processor register commands on the real processor's state: each row writes a block, runs a
// command and compares what it read or wrote, with register numbers outside their file and VM
// ranges past the end refused, and general register 0 kept at 0; then the COP0 and slice
// commands against a slice in progress.
#include "machine_ki/board/ki_script_commands.h"
#include "machine_ki/board/tests/guest_machine.h"

#include <functional>

namespace
{
// Runs script commands 20 to 38 and 75 through KIScript_Command on a real machine's processor
// state, with a byte vector as the script VM's memory. Commands such as 23 get the address of a
// block whose words are VM addresses themselves, so a row stores a register number at kNum and a
// value at kVal, then passes {kNum, kVal}. Both tests walk a table of act and check pairs and
// refill the memory with kFill before each row, which makes an untouched byte recognisable. The
// rows share one machine, so a row has to set up the registers it depends on.
constexpr uint32_t kVmSize = 0x1000;
constexpr uint32_t kArg = 0x100;
constexpr uint32_t kNum = 0x200; // the register number
constexpr uint32_t kVal = 0x300; // the value
constexpr uint32_t kSel = 0x400; // the single's selector
constexpr uint8_t kFill = 0xCD;

struct ScriptCpuRegisters : GuestMachineFixture
{
  // VM addresses are offsets into this vector, and its size goes with each command as the limit
  // for the range checks.
  std::vector<uint8_t> vm = std::vector<uint8_t>(kVmSize, kFill);

  void SetUp() override
  {
    GuestMachineFixture::SetUp();
    ASSERT_TRUE(LoadSpinningImage());
  }
  // The accessors check no bounds, so `at` plus the width must stay within kVmSize. The
  // past-the-end rows therefore look at kVmSize - 4 with Get32: an 8-byte read there would leave
  // the vector.
  void Put32(uint32_t at, uint32_t v) { std::memcpy(vm.data() + at, &v, 4); }
  void Put64(uint32_t at, uint64_t v) { std::memcpy(vm.data() + at, &v, 8); }
  uint64_t Get64(uint32_t at) const
  {
    uint64_t v;
    std::memcpy(&v, vm.data() + at, 8);
    return v;
  }
  uint32_t Get32(uint32_t at) const
  {
    uint32_t v;
    std::memcpy(&v, vm.data() + at, 4);
    return v;
  }
  // Lays the words out from kArg, whatever `argument` says, then runs the command: {kNum, kVal}
  // puts 0x200 at 0x100 and 0x300 at 0x104. A command that takes its operand directly, such as 21,
  // gets it through `argument` with an empty block. A block may hold at most 64 words, or it
  // reaches kNum and overwrites the register number.
  void Run(uint32_t command, std::initializer_list<uint32_t> block, uint32_t argument = kArg)
  {
    uint32_t at = kArg;
    for (uint32_t w : block)
      Put32(at, w), at += 4;
    KIScript_Command(machine.get(), vm.data(), kVmSize, command, argument);
  }
};

TEST_F(ScriptCpuRegisters, ReadAndWriteTheirRegisterOnly)
{
  struct SCase
  {
    const char* name;
    std::function<void(ScriptCpuRegisters&)> act;
    std::function<void(ScriptCpuRegisters&)> check;
  };
  // Row 26 shows the word order: the first block word is the low half, so {0x89ABCDEF, 0x01234567}
  // makes LO 0x0123456789ABCDEF. In row 34 selector 1 replaces bits 32 to 63 and keeps the rest;
  // in row 33 selector 0 reads bits 0 to 31 and must write just 4 bytes. The condition word is
  // read whole: 0xA5 written by 30, with 0x100 then set in the state, comes back as 0x1A5.
  const SCase cases[] = {
      {"20 reads the PC", [](auto& t) { t.State().pc = 0x80001230; t.Run(20, {}); },
       [](auto& t) { EXPECT_EQ(t.Get32(kArg), 0x80001230u); EXPECT_EQ(t.vm[kArg + 4], kFill); }},
      {"21 and 22 take the argument itself",
       [](auto& t) { t.Run(21, {}, 0x80004000); t.Run(22, {}, 0x80005000); },
       [](auto& t) { EXPECT_EQ(t.State().pc, 0x80004000u); EXPECT_EQ(t.State().delayTarget, 0x80005000u); }},
      {"23 reads a general register", [](auto& t) { t.State().gpr[7] = 0x1122334455667788ull; t.Put32(kNum, 7); t.Run(23, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), 0x1122334455667788ull); }},
      {"23 with register 32 writes nothing", [](auto& t) { t.Put32(kNum, 32); t.Run(23, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), 0xCDCDCDCDCDCDCDCDull); }},
      {"24 writes a general register", [](auto& t) { t.Put32(kNum, 9); t.Put64(kVal, 0xABCDull << 32); t.Run(24, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.State().gpr[9], 0xABCDull << 32); }},
      {"24 leaves register 0 at 0", [](auto& t) { t.Put32(kNum, 0); t.Put64(kVal, 5); t.Run(24, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.State().gpr[0], 0u); }},
      {"25 and 27 read LO and HI over the block",
       [](auto& t) { t.State().lo = 0x0102030405060708ull; t.State().hi = 9; t.Run(25, {}); t.Run(27, {}, kVal); },
       [](auto& t) { EXPECT_EQ(t.Get64(kArg), 0x0102030405060708ull); EXPECT_EQ(t.Get64(kVal), 9u); }},
      {"26 and 28 write them from the block",
       [](auto& t) { t.Run(26, {0x89ABCDEF, 0x01234567}); t.Run(28, {3, 0}); },
       [](auto& t) { EXPECT_EQ(t.State().lo, 0x0123456789ABCDEFull); EXPECT_EQ(t.State().hi, 3u); }},
      {"29 and 30 the condition word", [](auto& t) { t.Run(30, {0xA5}); t.State().fpuCond |= 0x100; t.Run(29, {}); },
       [](auto& t) { EXPECT_EQ(t.Get32(kArg), 0x1A5u); }},
      {"31 and 32 a floating-point register as 64 bits",
       [](auto& t) { t.Put32(kNum, 31); t.Put64(kVal, 0x4000000000000000ull); t.Run(32, {kNum, kVal}); t.Put64(kVal, 0); t.Run(31, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.State().fpr[31], 0x4000000000000000ull); EXPECT_EQ(t.Get64(kVal), 0x4000000000000000ull); }},
      {"34 writes the upper single only",
       [](auto& t) { t.State().fpr[2] = 0x1111111122222222ull; t.Put32(kNum, 2); t.Put32(kSel, 1); t.Put32(kVal, 0x3F800000); t.Run(34, {kNum, kVal, kSel}); },
       [](auto& t) { EXPECT_EQ(t.State().fpr[2], 0x3F80000022222222ull); }},
      {"33 reads the lower single",
       [](auto& t) { t.State().fpr[2] = 0x1111111122222222ull; t.Put32(kNum, 2); t.Put32(kSel, 0); t.Run(33, {kNum, kVal, kSel}); },
       [](auto& t) { EXPECT_EQ(t.Get32(kVal), 0x22222222u); EXPECT_EQ(t.vm[kVal + 4], kFill); }},
      {"31 into a VM range past its end writes nothing",
       [](auto& t) { t.Put32(kNum, 1); t.Run(31, {kNum, kVmSize - 4}); },
       [](auto& t) { EXPECT_EQ(t.Get32(kVmSize - 4), 0xCDCDCDCDu); }},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Rows that expect no write compare with the fill, so values left by an earlier row would
    // break them. The processor state is not reset here.
    std::fill(vm.begin(), vm.end(), kFill);
    c.act(*this);
    c.check(*this);
  }
}

// COP0 and slice commands as a script calling from inside a slice (a breakpoint or a hook) sees
// them: the slice is 1,000 cycles with 100 used, 2,000 cycles before it and Count zero at 0.
TEST_F(ScriptCpuRegisters, Cop0AndSliceCommandsKeepToTheSlice)
{
  struct SCase
  {
    const char* name;
    // False leaves budget and executed at 0, which is how the state looks with no slice in
    // progress.
    bool inSlice;
    std::function<void(ScriptCpuRegisters&)> act;
    std::function<void(ScriptCpuRegisters&)> check;
  };
  // Count is half of the cycle total less countBase: (2000 + 100) / 2 is 1050, taken before the
  // 64-cycle stall is added. From 990 the stall would reach 1054, so it stops at 999, and Count is
  // 2990 / 2 = 1495. Writing 50 moves the base to 2100 - 2 * 50 = 2000. Random is 2100 & 31 = 20,
  // plus 48 - 40, so 28. Command 37 clamps at the budget, where 100 + 0xFFFFFFF0 would wrap to 84
  // in 32 bits. Command 38 records the executed count plus one, 101.
  const SCase cases[] = {
      {"35 reads Count from the cycle total and stalls 64 cycles", true,
       [](auto& t) { t.Put32(kNum, 9); t.Run(35, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), 1050u); EXPECT_EQ(t.State().executed, 164u); }},
      {"35's stall stops one cycle before the slice end", true,
       [](auto& t) { t.State().executed = 990; t.Put32(kNum, 9); t.Run(35, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), 1495u); EXPECT_EQ(t.State().executed, 999u); }},
      {"35 outside a slice costs nothing", false,
       [](auto& t) { t.Put32(kNum, 9); t.Run(35, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), 1000u); EXPECT_EQ(t.State().executed, 0u); EXPECT_EQ(t.State().budget, 0u); }},
      {"35 reads the stored Cause and stalls", true,
       [](auto& t) { t.State().cop0[13] = 0x8400; t.Put32(kNum, 13); t.Run(35, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), 0x8400u); EXPECT_EQ(t.State().executed, 164u); }},
      {"35 reads Random below the TLB size", true,
       [](auto& t) { t.State().cop0[6] = 40; t.Put32(kNum, 1); t.Run(35, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), (2100u & 31) + 48 - 40); EXPECT_EQ(t.State().executed, 100u); }},
      {"35 reads a plain register's 64 bits without a stall", true,
       [](auto& t) { t.State().cop0[14] = 0xFFFFFFFF80001000ull; t.Put32(kNum, 14); t.Run(35, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), 0xFFFFFFFF80001000ull); EXPECT_EQ(t.State().executed, 100u); }},
      {"35 with register 32 writes nothing", true,
       [](auto& t) { t.Put32(kNum, 32); t.Run(35, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), 0xCDCDCDCDCDCDCDCDull); EXPECT_EQ(t.State().executed, 100u); }},
      {"35 into a VM range past its end writes nothing", true,
       [](auto& t) { t.Put32(kNum, 9); t.Run(35, {kNum, kVmSize - 4}); },
       [](auto& t) { EXPECT_EQ(t.Get32(kVmSize - 4), 0xCDCDCDCDu); EXPECT_EQ(t.State().executed, 100u); }},
      {"36 writes Count as a guest write does: the base moves", true,
       [](auto& t) { t.Put32(kNum, 9); t.Put64(kVal, 50); t.Run(36, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.State().countBase, 2100u - 100u); }},
      {"36 keeps Cause's interrupt lines", true,
       [](auto& t) { t.State().cop0[13] = 0x0400; t.Put32(kNum, 13); t.Put64(kVal, 0x8000 | 0x7C); t.Run(36, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.State().cop0[13], 0x047Cu); }},
      {"36 with register 40 changes nothing", true,
       [](auto& t) { t.Put32(kNum, 40); t.Put64(kVal, 1); t.Run(36, {kNum, kVal}); },
       [](auto& t) { EXPECT_EQ(t.State().countBase, 0u); EXPECT_EQ(t.State().executed, 100u); }},
      {"37 adds cycles", true, [](auto& t) { t.Run(37, {}, 250); },
       [](auto& t) { EXPECT_EQ(t.State().executed, 350u); EXPECT_EQ(t.State().earlyEnd, 0u); }},
      {"37 stops at the slice end instead of wrapping", true, [](auto& t) { t.Run(37, {}, 0xFFFFFFF0u); },
       [](auto& t) { EXPECT_EQ(t.State().executed, 1000u); }},
      {"37 with all ones moves to the slice end", true, [](auto& t) { t.Run(37, {}, 0xFFFFFFFFu); },
       [](auto& t) { EXPECT_EQ(t.State().executed, 1000u); EXPECT_EQ(t.State().earlyEnd, 0u); }},
      {"37 outside a slice leaves the count at 0", false, [](auto& t) { t.Run(37, {}, 5); },
       [](auto& t) { EXPECT_EQ(t.State().executed, 0u); }},
      {"38 records where the slice ended and ends it", true, [](auto& t) { t.Run(38, {}); },
       [](auto& t) { EXPECT_EQ(t.State().earlyEnd, 101u); EXPECT_EQ(t.State().executed, 1000u); }},
      {"38 keeps an end already recorded", true, [](auto& t) { t.State().earlyEnd = 40; t.Run(38, {}); },
       [](auto& t) { EXPECT_EQ(t.State().earlyEnd, 40u); EXPECT_EQ(t.State().executed, 1000u); }},
      {"75 writes nothing: the board has no analogue input", true,
       [](auto& t) { t.Run(75, {kVal, 0}); t.Run(75, {kVal + 8, 1}); },
       [](auto& t) { EXPECT_EQ(t.Get64(kVal), 0xCDCDCDCDCDCDCDCDull); EXPECT_EQ(t.Get64(kVal + 8), 0xCDCDCDCDCDCDCDCDull); }},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::fill(vm.begin(), vm.end(), kFill);
    SMIPSState& s = State();
    // Set again for each row, because commands 35 to 38 change these counters. With countBase at
    // 0, Count follows from totalExecuted plus executed alone.
    s.countBase = 0;
    s.totalExecuted = 2000;
    s.earlyEnd = 0;
    s.budget = c.inSlice ? 1000 : 0;
    s.executed = c.inSlice ? 100 : 0;
    c.act(*this);
    c.check(*this);
  }
  // The last row leaves a slice open with a budget of 1,000, so the counters go back to 0 before
  // the fixture takes the machine down.
  State().budget = State().executed = State().earlyEnd = 0;
}
} // namespace
