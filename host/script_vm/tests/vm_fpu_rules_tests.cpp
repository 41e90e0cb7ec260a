// The x87 unit's own rules, where it deliberately differs from a chip or where a chip would trap:
// stack faults, unmasked exceptions, precision control, the pending check, the escape entries
// without a handler, and the last-instruction pointers.
#include "host/script_vm/tests/vm_fpu_test_values.h"
#include "host/script_vm/tests/vm_test_fixture.h"
#include "host/script_vm/vm_fpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace
{

using namespace vmfputest;

constexpr uint32_t kOperand = 0x2000;

constexpr uint16_t IE = 0x01, ZE = 0x04, OE = 0x08, UE = 0x10, PE = 0x20, SF = 0x40, ES = 0x80;
constexpr uint16_t C0 = 0x100, C1 = 0x200, C2 = 0x400, C3 = 0x4000;

struct RuleCase
{
  std::string_view name;
  std::string_view code;
  uint16_t cw;
  uint16_t swIn; ///< TOP bits are set from depth
  int depth;     ///< values loaded: ST(0), ST(1)
  SXFloat80 st0, st1;
  uint64_t operand; ///< at [EAX] = 0x2000
  // Expected afterwards.
  uint16_t swOut; ///< without TOP
  uint32_t topOut;
  uint32_t position; ///< ST(position) is checked
  SXFloat80 value;
  uint32_t tag; ///< of that register; kEmpty for an empty one (value then unchecked)
  uint32_t cycles;
  uint32_t eipOut;
  uint32_t cr0 = 0;
};

// Two values loaded leave TOP at 6, one at 7.
constexpr RuleCase kRuleCases[] = {
    // Invalid results the unit declares itself are the indefinite; the library's are all ones.
    {"FADD m32 -inf to +inf", "D8 00", 0x37F, 0, 1, kInf, kZero, 0xFF800000, IE, 7, 0, kIndefinite, 0, 8, 2},
    {"FSUB m32 -inf from +inf", "D8 20", 0x37F, 0, 1, kInf, kZero, 0xFF800000, 0, 7, 0, kInf, 2, 8, 2},
    {"FSUB m32 +inf from +inf", "D8 20", 0x37F, 0, 1, kInf, kZero, 0x7F800000, IE, 7, 0, kIndefinite, 0, 8, 2},
    {"FSUBR ST(1) inf - inf", "D8 E9", 0x37F, 0, 2, kInf, kInf, 0, IE, 6, 0, kIndefinite, 0, 8, 2},
    {"FADD ST(1) with a signalling NaN", "D8 C1", 0x37F, 0, 2, kSNaN, kOne, 0, IE, 6, 0, kIndefinite, 0, 8, 2},
    {"FMUL m32 0 by inf under PC 3", "D8 08", 0x37F, 0, 1, kZero, kZero, 0x7F800000, IE, 7, 0, kAllOnes, 0, 11, 2},
    {"FMUL m32 0 by inf under PC 0", "D8 08", 0x07F, 0, 1, kZero, kZero, 0x7F800000, IE, 7, 0,
     Ext(0xFFFF, 0xFFFFFF0000000000ull), 0, 11, 2},
    {"FDIV m64 0 by 0 under PC 2", "DC 30", 0x27F, 0, 1, kZero, kZero, 0, IE, 7, 0,
     Ext(0xFFFF, 0xFFFFFFFFFFFFF800ull), 0, 73, 2},
    {"FADD m32 signalling NaN is quietened first", "D8 00", 0x37F, 0, 1, kQNaN, kZero, 0x7FA00000, IE, 7, 0,
     Ext(0x7FFF, 0xE000000000000000ull), 0, 8, 2},
    // Division by zero, masked and not; a sticky unmasked flag withholds later results.
    {"FDIV m32 1 by 0", "D8 30", 0x37F, 0, 1, kOne, kZero, 0, ZE, 7, 0, kInf, 2, 73, 2},
    {"FDIV m32 1 by 0 with ZM clear", "D8 30", 0x37B, 0, 1, kOne, kZero, 0, ZE | ES, 7, 0, kOne, 0, 73, 2},
    {"sticky unmasked PE withholds FADD", "D8 C0", 0x35F, PE | ES, 1, kOne, kZero, 0, PE | ES, 7, 0, kOne, 0, 8, 2},
    {"unmasked OE still writes", "D8 08", 0x377, 0, 1, kMax, kZero, 0x40000000, OE | PE | ES, 7, 0, kInf, 2, 11, 2},
    {"unmasked UE still writes", "D8 30", 0x36F, 0, 1, Ext(0x0001, 0xC000000000000001ull), kZero, 0x40000000,
     UE | PE | ES, 7, 0, Ext(0x0000, 0x6000000000000000ull), 0, 73, 2},
    {"an exact tiny result raises no UE", "D8 30", 0x36F, 0, 1, Ext(0x0001, 1ull << 63), kZero, 0x40000000, 0, 7,
     0, Ext(0x0000, 1ull << 62), 0, 73, 2},
    // Stack faults: the memory operand is not read (the address is outside VM memory).
    {"FADD m32 with ST(0) empty, IM set", "D8 05 00 00 00 F0", 0x37F, C1, 0, kZero, kZero, 0, IE | SF, 0, 0,
     kIndefinite, 0, 8, 6},
    {"FADD m32 with ST(0) empty, IM clear", "D8 05 00 00 00 F0", 0x37E, 0, 0, kZero, kZero, 0, IE | SF | ES, 0, 0,
     kZero, kEmpty, 8, 6},
    {"DC E1 with ST(1) empty", "DC E1", 0x37F, 0, 1, kOne, kZero, 0, IE | SF, 7, 1, kIndefinite, 0, 8, 2},
    {"FADDP with ST(1) empty pops", "DE C1", 0x37F, 0, 1, kOne, kZero, 0, IE | SF, 0, 0, kIndefinite, 0, 8, 2},
    // Compares.
    {"FCOM m32 1 < 2", "D8 10", 0x37F, C1 | C3, 1, kOne, kZero, 0x40000000, C0, 7, 0, kOne, 0, 4, 2},
    {"FCOM m32 1 = 1", "D8 10", 0x37F, 0, 1, kOne, kZero, 0x3F800000, C3, 7, 0, kOne, 0, 4, 2},
    {"FCOM m32 -0 = +0", "D8 10", 0x37F, 0, 1, kZero, kZero, 0x80000000, C3, 7, 0, kZero, 1, 4, 2},
    {"FCOM m32 2 > 1", "D8 10", 0x37F, C0 | C2, 1, kTwo, kZero, 0x3F800000, 0, 7, 0, kTwo, 0, 4, 2},
    {"FCOM m32 quiet NaN", "D8 10", 0x37F, 0, 1, kOne, kZero, 0x7FC00000, C3 | C2 | C0 | IE, 7, 0, kOne, 0, 4, 2},
    {"FICOMP m16 pops", "DE 18", 0x37F, 0, 2, kOne, kTwo, 1, C3, 7, 0, kTwo, 0, 16, 2},
    {"FCOMP ST(1) empty ST(0), IM set", "D8 D9", 0x37F, 0, 0, kZero, kZero, 0, C3 | C2 | C0 | IE | SF, 1, 0,
     kZero, kEmpty, 4, 2},
    {"FCOMP ST(1) empty ST(0), IM clear", "D8 D9", 0x37E, 0, 0, kZero, kZero, 0, C3 | C2 | C0 | IE | SF | ES, 0, 0,
     kZero, kEmpty, 4, 2},
    // Integer operands.
    {"FIADD m16 0x8000", "DE 00", 0x37F, 0, 1, kOne, kZero, 0x8000, 0, 7, 0, Ext(0xC00D, 0xFFFE000000000000ull), 0,
     20, 2},
    {"FIADD m32 -1 to 1", "DA 00", 0x37F, 0, 1, kOne, kZero, 0xFFFFFFFF, 0, 7, 0, kZero, 1, 19, 2},
    {"FIDIVR m32", "DA 38", 0x37F, 0, 1, kTwo, kZero, 10, 0, 7, 0, kFive, 0, 73, 2},
    // Register forms into ST(i) in Intel operand order.
    {"DC E1: ST(1) = ST(0) - ST(1)", "DC E1", 0x37F, 0, 2, kFive, kTwo, 0, 0, 6, 1, kThree, 0, 8, 2},
    {"DC E9: ST(1) = ST(1) - ST(0)", "DC E9", 0x37F, 0, 2, kTwo, kFive, 0, 0, 6, 1, kThree, 0, 8, 2},
    {"DE F9 divides ST(1) by ST(0) and pops", "DE F9", 0x37F, 0, 2, kTwo, Ext(0x4001, 0xC000000000000000ull), 0, 0,
     7, 0, kThree, 0, 73, 2},
    {"DE C9 with ZM clear and a pending ZE keeps both", "DE C9", 0x37B, ZE | ES, 2, kTwo, kFive, 0, ZE | ES, 6, 1,
     kFive, 0, 16, 2},
    {"FADDP under a masked sticky PE adds and pops", "DE C1", 0x37F, PE, 2, kOne, kTwo, 0, PE, 7, 0, kThree, 0, 8,
     2},
    {"FADDP under an unmasked sticky PE keeps the stack", "DE C1", 0x35F, PE, 2, kOne, kTwo, 0, PE | ES, 6, 1, kTwo,
     0, 8, 2},
    {"FMULP overflowing with OM clear still writes and pops", "DE C9", 0x377, 0, 2, kMax, kTwo, 0, OE | PE | ES, 7, 0,
     kInf, 2, 16, 2},
    {"FSUBP ST(0) with ST(0) empty pops its own result", "DE E8", 0x37F, 0, 0, kZero, kZero, 0, IE | SF, 1, 7,
     kZero, kEmpty, 8, 2},
    {"FSUBRP while pending does nothing", "DE E1", 0x35F, PE | ES, 2, kOne, kTwo, 0, PE | ES, 6, 0, kOne, 0, 0, 2,
     0x20},
    // Precision control.
    {"PC 1 gives +0 without flags", "D8 C1", 0x17F, 0, 2, kOne, Ext(0x3FFF, 0xC000000000000001ull), 0, 0, 6, 0,
     kZero, 1, 8, 2},
    {"PC 0: 1 + 2^-30 rounds to 1", "D8 00", 0x07F, 0, 1, kOne, kZero, 0x30800000, PE, 7, 0, kOne, 0, 8, 2},
    {"PC 0: an inexact narrowing sets PE", "D8 00", 0x07F, 0, 1, Ext(0x3FFF, 0x8000000000800000ull), kZero, 0, PE, 7,
     0, kOne, 0, 8, 2},
    {"PC 2 uses the double range", "DC 08", 0x27F, 0, 1, Ext(0x43FE, 1ull << 63), kZero, 0x4000000000000000ull,
     OE | PE, 7, 0, kInf, 2, 14, 2},
    {"compares ignore PC", "D8 D1", 0x07F, 0, 2, kOne, Ext(0x3FFF, 0x8000000000000001ull), 0, C0, 6, 0, kOne, 0, 4,
     2},
    // C1 never reports the rounding direction (1/3 rounds up here).
    {"C1 stays clear after rounding up", "D8 30", 0x37F, 0, 1, kOne, kZero, 0x40400000, PE, 7, 0,
     Ext(0x3FFD, 0xAAAAAAAAAAAAAAABull), 0, 73, 2},
    {"arithmetic leaves C1 as it was", "D8 C0", 0x37F, C1, 1, kOne, kZero, 0, C1, 7, 0, kTwo, 0, 8, 2},
    // The pending check: nothing decoded, nothing added.
    {"ES with CR0.NE stops FADD m32", "D8 05 10 00 00 00", 0x37F, PE | ES, 1, kOne, kZero, 0, PE | ES, 7, 0, kOne, 0,
     0, 2, 0x20},
    {"ES without CR0.NE runs", "D8 C0", 0x37F, PE | ES, 1, kOne, kZero, 0, PE | ES, 7, 0, kTwo, 0, 8, 2},
    // Entries without a handler, and the DB no-ops.
    {"DC D1 is empty", "DC D1", 0x37F, 0, 2, kOne, kTwo, 0, 0, 6, 0, kOne, 0, 0, 2},
    {"DE D8 is empty", "DE D8", 0x37F, 0, 2, kOne, kTwo, 0, 0, 6, 0, kOne, 0, 0, 2},
    {"DE DA is empty", "DE DA", 0x37F, 0, 2, kOne, kTwo, 0, 0, 6, 0, kOne, 0, 0, 2},
    {"DC /2 memory is FCOM m64, not arithmetic", "DC 10", 0x37F, C3, 1, kOne, kZero, 0, 0, 7, 0, kOne, 0, 4, 2},
    {"DB E4 is a NOP", "DB E4", 0x37F, ES, 1, kOne, kZero, 0, ES, 7, 0, kOne, 0, 3, 2, 0x20},
};

TEST(VmFpuRules, ByTable)
{
  CVMFlatMemory mem(0x10000);
  for (const RuleCase& c : kRuleCases)
  {
    SCOPED_TRACE(c.name);
    mem.ResetState();
    SVMCpuState& s = mem.State();
    mem.Poke(0, VMTest_Hex(c.code));
    uint8_t bytes[8];
    std::memcpy(bytes, &c.operand, 8);
    mem.Poke(kOperand, bytes);
    s.regs[kVMReg_EAX] = kOperand;
    s.cr[0] = c.cr0;
    LoadStack(s, c.cw, c.swIn, c.depth, c.st0, c.st1);
    const uint32_t cyclesBefore = s.cycles;
    VMCpu_Step(&s);
    EXPECT_EQ(s.fpuStatus & ~0x3800u, c.swOut);
    const uint32_t topOut = (s.fpuStatus >> 11) & 7u;
    EXPECT_EQ(topOut, c.topOut);
    const uint32_t phys = (topOut + c.position) & 7u;
    const uint32_t tag = (s.fpuTag >> (2 * phys)) & 3u;
    EXPECT_EQ(tag, c.tag);
    if (c.tag != kEmpty)
    {
      const SXFloat80 v = VMFpu_ReadReg(&s, phys);
      EXPECT_EQ(v.signExp, c.value.signExp);
      EXPECT_EQ(v.signif, c.value.signif);
    }
    EXPECT_EQ(s.cycles - cyclesBefore, c.cycles);
    EXPECT_EQ(s.eip, c.eipOut);
  }
}

TEST(VmFpuRules, OperandsAreReadOnceAtTheirExactWidth)
{
  // FIDIV m16 at the last two bytes of VM memory reads exactly those two bytes.
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  mem.Poke(0, VMTest_Hex("DE 30"));
  const uint8_t two[2] = {0x02, 0x00};
  mem.Poke(0xFFFE, two);
  s.regs[kVMReg_EAX] = 0xFFFE;
  VMFpu_SetControlWord(&s, 0x37F);
  s.fpuStatus = 7u << 11;
  VMFpu_WriteReg(&s, 7, kFive);
  s.fpuTag = 0x3FFF;
  VMCpu_Step(&s);
  const SXFloat80 v = VMFpu_ReadReg(&s, 7);
  EXPECT_EQ(v.signExp, 0x4000);
  EXPECT_EQ(v.signif, 0xA000000000000000ull);
  EXPECT_EQ(s.fpuStatus & 0x3F, 0);
}

struct PointerCase
{
  std::string_view name;
  std::string_view code;
  uint32_t cr0;
  uint32_t vmFlag;
  uint16_t fds;
  uint32_t fdp;
  uint16_t fop;
  uint32_t fip;
};

// Code at 0x100 with CS selector 0x0020 and DS selector 0x1234 (base 0x12340), EAX = 0x10.
constexpr PointerCase kPointerCases[] = {
    {"real mode adds selector x 16", "D8 00", 0, 0, 0x1234, 0x12350, 0x000, 0x300},
    {"protected mode keeps offsets", "D8 00", 1, 0, 0x1234, 0x10, 0x000, 0x100},
    {"virtual-8086 adds selector x 16", "D8 00", 1, 1, 0x1234, 0x12350, 0x000, 0x300},
    {"disp32 form", "D8 05 10 00 00 00", 1, 0, 0x1234, 0x10, 0x005, 0x100},
    {"register form clears the data pointer", "DC F8", 1, 0, 0, 0, 0x4F8, 0x100},
    {"DE memory form", "DE 38", 0, 0, 0x1234, 0x12350, 0x638, 0x300},
};

TEST(VmFpuRules, LastInstructionPointers)
{
  CVMFlatMemory mem(0x20000);
  for (const PointerCase& c : kPointerCases)
  {
    SCOPED_TRACE(c.name);
    mem.ResetState();
    SVMCpuState& s = mem.State();
    mem.Poke(0x100, VMTest_Hex(c.code));
    s.eip = 0x100;
    s.cr[0] = c.cr0;
    s.flags[kVMFlag_VM] = static_cast<uint8_t>(c.vmFlag);
    s.seg[kVMSeg_CS].selector = 0x20;
    s.seg[kVMSeg_DS].selector = 0x1234;
    s.seg[kVMSeg_DS].base = 0x12340;
    s.regs[kVMReg_EAX] = 0x10;
    VMFpu_SetControlWord(&s, 0x37F);
    s.fpuStatus = 6u << 11;
    VMFpu_WriteReg(&s, 6, kOne);
    VMFpu_WriteReg(&s, 7, kTwo);
    s.fpuTag = 0x0FFF;
    s.fpuDataSelector = 0xFFFF;
    s.fpuDataPointer = 0xFFFFFFFF;
    VMCpu_Step(&s);
    EXPECT_EQ(s.fpuDataSelector, c.fds);
    EXPECT_EQ(s.fpuDataPointer, c.fdp);
    EXPECT_EQ(s.fpuLastOpcode, c.fop);
    EXPECT_EQ(s.fpuInstrSelector, 0x20);
    EXPECT_EQ(s.fpuInstrPointer, c.fip);
  }
}

TEST(VmFpuRules, ControlWordSetsTheLibraryRounding)
{
  // RC counts nearest, down, up, toward zero; the soft-float counts nearest, zero, down, up.
  constexpr uint8_t kExpected[4] = {kXFloatRound_NearestEven, kXFloatRound_Down, kXFloatRound_Up,
                                    kXFloatRound_TowardZero};
  CVMFlatMemory mem(0x1000);
  SVMCpuState& s = mem.State();
  EXPECT_EQ(s.fpuEnv.roundingMode, kXFloatRound_NearestEven);
  for (uint16_t rc = 0; rc < 4; ++rc)
  {
    VMFpu_SetControlWord(&s, static_cast<uint16_t>(0xF37F | (rc << 10)));
    EXPECT_EQ(s.fpuControl, 0xF37F | (rc << 10));
    EXPECT_EQ(s.fpuEnv.roundingMode, kExpected[rc]);
  }
  VMCpu_Reset(&s);
  EXPECT_EQ(s.fpuEnv.roundingMode, kXFloatRound_NearestEven);
  EXPECT_EQ(s.fpuControl, 0x037F);
}

} // namespace

namespace
{

struct CycleRow
{
  uint8_t escape;
  uint8_t firstModRM; ///< the /0 member (memory [eax]) or the C0+i member with i = 1
  uint8_t cycles[8];  ///< by reg field; 0 = not a member here
};

// Costs of one instruction, by escape, operand form and member, under extended and double
// precision (whose double members take a road of their own).
constexpr CycleRow kCycleRows[] = {
    {0xD8, 0x00, {8, 11, 4, 4, 8, 8, 73, 73}},    {0xD8, 0xC1, {8, 16, 4, 4, 8, 8, 73, 73}},
    {0xDA, 0x00, {19, 22, 15, 15, 19, 19, 73, 73}}, {0xDE, 0x00, {20, 22, 16, 16, 20, 20, 73, 73}},
    {0xDC, 0x00, {8, 14, 0, 0, 8, 8, 73, 73}},    {0xDC, 0xC1, {8, 16, 0, 0, 8, 8, 73, 73}},
    {0xDE, 0xC1, {8, 16, 0, 0, 8, 8, 73, 73}},
};

TEST(VmFpuRules, CyclesOfEveryMember)
{
  CVMFlatMemory mem(0x10000);
  for (const uint16_t cw : {0x37F, 0x27F})
    for (const CycleRow& row : kCycleRows)
      for (uint8_t reg = 0; reg < 8; ++reg)
      {
        if (row.cycles[reg] == 0)
          continue;
        const uint8_t code[2] = {row.escape, static_cast<uint8_t>(row.firstModRM + (reg << 3))};
        SCOPED_TRACE(::testing::Message() << std::hex << int(code[0]) << " " << int(code[1]) << " cw " << cw);
        mem.ResetState();
        SVMCpuState& s = mem.State();
        mem.Poke(0, code);
        mem.Poke32(kOperand, 0);
        mem.Poke32(kOperand + 4, 0x40000000); // 2.0 as a double; 0 as the narrower operands
        s.regs[kVMReg_EAX] = kOperand;
        LoadStack(s, cw, 0, 2, kThree, kFive);
        VMCpu_Step(&s);
        EXPECT_EQ(s.cycles, row.cycles[reg]);
      }
}

} // namespace
