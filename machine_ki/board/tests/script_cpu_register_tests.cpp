// The processor register commands on the real processor's state: each row writes a block, runs a
// command and compares what it read or wrote, with register numbers outside their file and VM
// ranges past the end refused, and general register 0 kept at 0.
#include "machine_ki/board/ki_script_commands.h"
#include "machine_ki/board/tests/guest_machine.h"

#include <functional>

namespace
{
constexpr uint32_t kVmSize = 0x1000;
constexpr uint32_t kArg = 0x100;
constexpr uint32_t kNum = 0x200; // the register number
constexpr uint32_t kVal = 0x300; // the value
constexpr uint32_t kSel = 0x400; // the single's selector
constexpr uint8_t kFill = 0xCD;

struct ScriptCpuRegisters : GuestMachineFixture
{
  std::vector<uint8_t> vm = std::vector<uint8_t>(kVmSize, kFill);

  void SetUp() override
  {
    GuestMachineFixture::SetUp();
    ASSERT_TRUE(LoadSpinningImage());
  }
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
    std::fill(vm.begin(), vm.end(), kFill);
    c.act(*this);
    c.check(*this);
  }
}
} // namespace
