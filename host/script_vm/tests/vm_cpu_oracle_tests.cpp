// Results and flags against the host CPU: the eight ALU operations, INC, DEC, TEST and the
// three-operand IMUL, on 8 and 32 bits, in register, memory and immediate forms, over edge and
// seeded random operands with all six flags seeded at random. Flags the chip leaves undefined
// (AF after logic ops and TEST, SF ZF AF PF after IMUL) must keep their input values here.
#include "host/script_vm/tests/vm_cpu_host_oracle.h"
#include "host/script_vm/tests/vm_test_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#if VMTEST_HOST_ORACLE

namespace
{

constexpr uint32_t kArithFlags = 0x8D5; // CF PF AF ZF SF OF
constexpr uint32_t kAF = 0x10;
constexpr uint32_t kData = 0x2000;

std::vector<uint32_t> Operands(uint32_t width, uint32_t randomCount)
{
  std::vector<uint32_t> v = {0, 1, 2, 0x0F, 0x10, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
  if (width == 32)
    v.insert(v.end(),
             {0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF});
  std::mt19937 rng(width * 7919u);
  for (uint32_t i = 0; i < randomCount; ++i)
    v.push_back(width == 8 ? rng() & 0xFFu : rng());
  return v;
}

struct VmOutcome
{
  uint32_t result;
  uint32_t flags;
};

// Runs one instruction with EAX = a, ECX = b, EBX = kData and the dword at kData = a.
VmOutcome RunVm(CVMFlatMemory& mem, const std::vector<uint8_t>& code, uint32_t a, uint32_t b, uint32_t flagsIn,
                bool resultInMemory, uint32_t width)
{
  mem.ResetState();
  SVMCpuState& s = mem.State();
  s.regs[kVMReg_EAX] = a;
  s.regs[kVMReg_ECX] = b;
  s.regs[kVMReg_EBX] = kData;
  mem.Poke32(kData, a);
  VMCpu_SetFlagsFromImage(&s, flagsIn);
  mem.Poke(0x100, code);
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, 0x100 + code.size());
  const uint32_t mask = width == 8 ? 0xFFu : 0xFFFFFFFFu;
  const uint32_t raw = resultInMemory ? mem.Peek32(kData) : s.regs[kVMReg_EAX];
  return {raw & mask, VMCpu_GetEflags(&s) & kArithFlags};
}

std::vector<uint8_t> Imm(std::vector<uint8_t> code, uint32_t value, uint32_t bytes)
{
  for (uint32_t i = 0; i < bytes; ++i)
    code.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return code;
}

struct Form
{
  const char* name;
  std::vector<uint8_t> code;
  bool resultInMemory;
};

// The encodings that compute a := a op b for ALU operation k.
std::vector<Form> AluForms(uint32_t k, uint32_t width, uint32_t b)
{
  const uint8_t w = width == 32 ? 1 : 0;
  const uint8_t op = static_cast<uint8_t>(k << 3);
  return {
      {"r/m, reg register", {static_cast<uint8_t>(op | w), 0xC8}, false},
      {"r/m, reg memory", {static_cast<uint8_t>(op | w), 0x0B}, true},
      {"reg, r/m register", {static_cast<uint8_t>(op | 2 | w), 0xC1}, false},
      {"accumulator, immediate", Imm({static_cast<uint8_t>(op | 4 | w)}, b, width / 8), false},
      {"group 1 register", Imm({static_cast<uint8_t>(0x80 | w), static_cast<uint8_t>(0xC0 | op)}, b, width / 8), false},
      {"group 1 memory", Imm({static_cast<uint8_t>(0x80 | w), static_cast<uint8_t>(0x03 | op)}, b, width / 8), true},
  };
}

TEST(VmCpuOracle, AluOperationsMatchTheHost)
{
  static const char* kNames[] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"};
  CVMFlatMemory mem(0x10000);
  std::mt19937 rng(12345);
  for (uint32_t width : {8u, 32u})
  {
    const std::vector<uint32_t> operands = Operands(width, 12);
    for (uint32_t k = 0; k < 8; ++k)
    {
      SCOPED_TRACE(std::string(kNames[k]) + (width == 8 ? " 8-bit" : " 32-bit"));
      const bool logic = k == 1 || k == 4 || k == 6;
      for (uint32_t a : operands)
        for (uint32_t b : operands)
        {
          const uint32_t flagsIn = rng() & kArithFlags;
          uint32_t hostFlags = 0;
          const uint32_t expected = VMTest_HostOp(static_cast<EVMHostOp>(k), width, a, b, flagsIn, &hostFlags);
          if (logic)
            hostFlags = (hostFlags & ~kAF) | (flagsIn & kAF);
          for (const Form& f : AluForms(k, width, b))
          {
            const VmOutcome got = RunVm(mem, f.code, a, b, flagsIn, f.resultInMemory, width);
            ASSERT_EQ(got.result, expected) << f.name << " a=" << a << " b=" << b;
            ASSERT_EQ(got.flags, hostFlags) << f.name << " a=" << a << " b=" << b << " flags in " << flagsIn;
          }
        }
    }
  }
}

TEST(VmCpuOracle, IncDecTestAndImulMatchTheHost)
{
  struct Row
  {
    const char* name;
    EVMHostOp op;
    uint32_t width;
    std::vector<uint8_t> code; // the immediate, if any, is appended from b
    uint32_t immBytes;
    bool resultInMemory;
    bool aInEcx;        // IMUL reads its source from ECX or memory
    uint32_t keptFlags; // flags the chip leaves undefined: they must keep their input
  };
  const Row rows[] = {
      {"INC r32", kHostOp_Inc, 32, {0x40}, 0, false, false, 0},
      {"DEC r32", kHostOp_Dec, 32, {0x48}, 0, false, false, 0},
      {"INC r/m8", kHostOp_Inc, 8, {0xFE, 0xC0}, 0, false, false, 0},
      {"DEC r/m8 memory", kHostOp_Dec, 8, {0xFE, 0x0B}, 0, true, false, 0},
      {"INC r/m32 memory", kHostOp_Inc, 32, {0xFF, 0x03}, 0, true, false, 0},
      {"DEC r/m32", kHostOp_Dec, 32, {0xFF, 0xC8}, 0, false, false, 0},
      {"TEST r/m8, r8", kHostOp_Test, 8, {0x84, 0xC8}, 0, false, false, kAF},
      {"TEST r/m32, r32 memory", kHostOp_Test, 32, {0x85, 0x0B}, 0, true, false, kAF},
      {"TEST AL, imm8", kHostOp_Test, 8, {0xA8}, 1, false, false, kAF},
      {"TEST EAX, imm32", kHostOp_Test, 32, {0xA9}, 4, false, false, kAF},
      {"IMUL r32, r/m32, imm32", kHostOp_Imul, 32, {0x69, 0xC1}, 4, false, true, 0xD4},
      {"IMUL r32, m32, imm32", kHostOp_Imul, 32, {0x69, 0x03}, 4, false, false, 0xD4},
      {"IMUL r32, r/m32, imm8", kHostOp_Imul, 32, {0x6B, 0xC1}, 1, false, true, 0xD4},
  };
  CVMFlatMemory mem(0x10000);
  std::mt19937 rng(777);
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    const std::vector<uint32_t> operands = Operands(r.width, 12);
    for (uint32_t a : operands)
      for (uint32_t b : operands)
      {
        const uint32_t flagsIn = rng() & kArithFlags;
        // An 8-bit immediate is sign-extended by IMUL; the host sees the value the VM uses.
        const uint32_t hostB =
            r.immBytes == 1 && r.op == kHostOp_Imul ? static_cast<uint32_t>(static_cast<int8_t>(b)) : b;
        uint32_t hostFlags = 0;
        const uint32_t expected = VMTest_HostOp(r.op, r.width, a, hostB, flagsIn, &hostFlags);
        hostFlags = (hostFlags & ~r.keptFlags) | (flagsIn & r.keptFlags);
        const std::vector<uint8_t> code = Imm(r.code, b, r.immBytes);
        mem.ResetState();
        SVMCpuState& s = mem.State();
        s.regs[kVMReg_EAX] = a;
        s.regs[kVMReg_ECX] = r.aInEcx ? a : b;
        s.regs[kVMReg_EBX] = kData;
        mem.Poke32(kData, a);
        VMCpu_SetFlagsFromImage(&s, flagsIn);
        mem.Poke(0x100, code);
        s.eip = 0x100;
        VMCpu_Step(&s);
        const uint32_t mask = r.width == 8 ? 0xFFu : 0xFFFFFFFFu;
        const uint32_t got = (r.resultInMemory ? mem.Peek32(kData) : s.regs[kVMReg_EAX]) & mask;
        const uint32_t wantResult = r.op == kHostOp_Test ? (a & mask) : expected;
        ASSERT_EQ(got, wantResult) << "a=" << a << " b=" << b;
        ASSERT_EQ(VMCpu_GetEflags(&s) & kArithFlags, hostFlags) << "a=" << a << " b=" << b << " flags in " << flagsIn;
      }
  }
}

TEST(VmCpuOracle, SixteenConditionsOverAllFlagStates)
{
  CVMFlatMemory mem(0x10000);
  // The five flags the conditions read: CF PF ZF SF OF.
  static constexpr uint32_t kBits[5] = {0x1, 0x4, 0x40, 0x80, 0x800};
  for (uint32_t state = 0; state < 32; ++state)
  {
    uint32_t flags = 0;
    for (uint32_t i = 0; i < 5; ++i)
      if (state & (1u << i))
        flags |= kBits[i];
    for (uint32_t cc = 0; cc < 16; ++cc)
    {
      SCOPED_TRACE("cc " + std::to_string(cc) + " flags " + std::to_string(flags));
      const bool want = VMTest_HostCondition(cc, flags);
      for (const std::vector<uint8_t>& code :
           {std::vector<uint8_t>{static_cast<uint8_t>(0x70 + cc), 0x10},
            std::vector<uint8_t>{0x0F, static_cast<uint8_t>(0x80 + cc), 0x10, 0, 0, 0}})
      {
        mem.ResetState();
        SVMCpuState& s = mem.State();
        VMCpu_SetFlagsFromImage(&s, flags);
        mem.Poke(0x100, code);
        s.eip = 0x100;
        VMCpu_Step(&s);
        const uint32_t next = 0x100 + static_cast<uint32_t>(code.size());
        EXPECT_EQ(s.eip, want ? next + 0x10 : next);
        EXPECT_EQ(s.cycles, want ? 7u : 3u);
      }
    }
  }
}

} // namespace

#endif
