// The sandbox and the host-service gate: memory of size 0 and odd sizes, accesses straddling the
// end, self-modifying code, a service that moves the block, the gate's block, pointer, result and
// pop, and whole calls through the fixture's call helper. Programs run both step by step and in
// slices of many budgets; the final states must be identical.
#include "host/script_vm/tests/vm_test_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace
{

TEST(VmCpuSandbox, MemorySizeZeroReadsZerosAndDropsWrites)
{
  CVMFlatMemory mem(0);
  SVMCpuState& s = mem.State();
  EXPECT_EQ(s.memSize, 0u);
  EXPECT_EQ(VM_Read8(&s, 0), 0u);
  EXPECT_EQ(VM_Read64(&s, 0xFFFFFFF8), 0u);
  VM_Write32(&s, 0, 0x12345678); // dropped, and no host access
  s.regs[kVMReg_EAX] = 0x1234;
  s.eip = 0;
  s.budget = 20;
  // Zero bytes decode as ADD [EAX], AL: 7 cycles each, so three instructions fill the budget.
  EXPECT_EQ(VMCpu_RunSlice(&s), 3u);
  EXPECT_EQ(s.eip, 6u);
}

struct BoundsCase
{
  std::string_view name;
  uint32_t address;
  uint32_t width;
  bool admitted;
};

TEST(VmCpuSandbox, AccessorsAdmitOnlyWholeRanges)
{
  static constexpr BoundsCase kCases[] = {
      {"last dword", 0xFFFFFC, 4, true},
      {"dword straddling the end", 0xFFFFFD, 4, false},
      {"last byte", 0xFFFFFF, 1, true},
      {"byte at the size", 0x1000000, 1, false},
      {"qword at the end", 0xFFFFF8, 8, true},
      {"qword straddling", 0xFFFFF9, 8, false},
      {"word wrapping 2^32", 0xFFFFFFFF, 2, false},
      {"qword wrapping 2^32", 0xFFFFFFFC, 8, false},
  };
  CVMFlatMemory mem(0x1000000);
  SVMCpuState& s = mem.State();
  std::memset(mem.Base() + 0xFFFFF0, 0xAB, 16);
  for (const BoundsCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const VMCpuReadFn reads[] = {nullptr, VM_Read8, VM_Read16, nullptr,  VM_Read32,
                                 nullptr, nullptr,  nullptr,   VM_Read64};
    const VMCpuWriteFn writes[] = {nullptr, VM_Write8, VM_Write16, nullptr,   VM_Write32,
                                   nullptr, nullptr,   nullptr,    VM_Write64};
    const uint64_t pattern = c.width == 8 ? ~0ull : ((1ull << (8 * c.width)) - 1);
    writes[c.width](&s, c.address, 0x0102030405060708ull);
    const uint64_t v = reads[c.width](&s, c.address);
    if (c.admitted)
      EXPECT_EQ(v, 0x0102030405060708ull & pattern);
    else
      EXPECT_EQ(v, 0u);
    std::memset(mem.Base() + 0xFFFFF0, 0xAB, 16);
  }
  // A refused write changed nothing inside memory either.
  VM_Write32(&s, 0xFFFFFE, 0);
  EXPECT_EQ(mem.Peek8(0xFFFFFE), 0xAB);
  EXPECT_EQ(mem.Peek8(0xFFFFFF), 0xAB);
}

TEST(VmCpuSandbox, StraddlingOperandsAtAnOddSize)
{
  CVMFlatMemory mem(0x1003);
  SVMCpuState& s = mem.State();
  std::memset(mem.Base() + 0x1000, 0x77, 3);
  // MOV EAX,[0x1000] straddles: 0. MOV AL,[0x1002] is inside. MOV [0x1001],EAX is dropped.
  mem.Poke(0x100, VMTest_Hex("A1 00 10 00 00  A0 02 10 00 00  A3 01 10 00 00"));
  s.eip = 0x100;
  s.regs[kVMReg_EAX] = 0xFFFFFFFF;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0u);
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0x77u);
  VMCpu_Step(&s);
  EXPECT_EQ(mem.Peek8(0x1001), 0x77);
  EXPECT_EQ(mem.Peek8(0x1002), 0x77);
}

TEST(VmCpuSandbox, SelfModifyingCodeRunsTheNewBytes)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  // MOV BYTE [0x110], 0x41 turns the INC EAX (0x40) further on into INC ECX before it runs.
  mem.Poke(0x100, VMTest_Hex("C6 05 10 01 00 00 41  90 90 90 90 90 90 90 90 90  40  F4"));
  s.eip = 0x100;
  s.budget = 0x100000;
  VMCpu_RunSlice(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0u);
  EXPECT_EQ(s.regs[kVMReg_ECX], 1u);
  // The host rewrites it back and says so.
  mem.Poke(0x110, VMTest_Hex("40"));
  s.eip = 0x107;
  s.cycles = 0;
  VMCpu_RunSlice(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 1u);
}

TEST(VmCpuSandbox, LongPrefixRunsKeepTheHostStackFlat)
{
  constexpr uint32_t kRun = 16u << 20;
  CVMFlatMemory mem(kRun + 0x1000);
  SVMCpuState& s = mem.State();
  std::memset(mem.Base(), 0x66, kRun);
  mem.Poke(kRun, VMTest_Hex("89 C1")); // MOV CX, AX after 16 MiB of 0x66
  s.regs[kVMReg_EAX] = 0x11112222;
  s.regs[kVMReg_ECX] = 0x33334444;
  s.eip = 0;
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, kRun + 2);
  EXPECT_EQ(s.regs[kVMReg_ECX], 0x33332222u);
  EXPECT_EQ(s.cycles, 2u);
}

TEST(VmCpuSandbox, SliceStopsAfterMaxStepsOfFreeInstructions)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  std::memset(mem.Base(), 0xF1, 0x10000); // empty entries cost no cycles
  s.eip = 0;
  s.budget = 0x100000;
  EXPECT_EQ(VMCpu_RunSlice(&s, 5000), 5000u);
  EXPECT_EQ(s.eip, 5000u);
  EXPECT_EQ(s.cycles, 0u);
}

class VmCpuGate : public ::testing::Test
{
protected:
  void SetUp() override { VMTest_InstallFakeServices(); }
  void TearDown() override
  {
    VMHost_InstallServices(nullptr, 0);
    g_vmFakeServiceMemory = nullptr;
  }
};

TEST_F(VmCpuGate, NearCallRunsTheServiceWithItsBlock)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  // push b; push a; push p; push N; call 0xFFFFFFFF; add esp,16
  mem.Poke(0x100, VMTest_Hex("6A 05  6A 07  68 00 30 00 00  6A 00  E8 EF FE FF FF  83 C4 10"));
  const uint32_t esp = s.regs[kVMReg_ESP];
  s.eip = 0x100;
  for (int i = 0; i < 4; ++i)
    VMCpu_Step(&s);
  const uint32_t cyclesBefore = s.cycles;
  const uint32_t flagsBefore = VMCpu_GetEflags(&s);
  VMCpu_Step(&s);
  EXPECT_EQ(s.cycles - cyclesBefore, 7u); // the call's own count, nothing for the gate
  EXPECT_EQ(VMCpu_GetEflags(&s), flagsBefore);
  EXPECT_EQ(s.eip, 0x110u);
  EXPECT_EQ(s.regs[kVMReg_EAX], 12u);
  EXPECT_EQ(s.regs[kVMReg_ESP], esp - 16); // the block still lies at ESP
  EXPECT_EQ(g_vmFakeServiceLog.calls, 1u);
  EXPECT_EQ(g_vmFakeServiceLog.p, mem.Base() + 0x3000);
  EXPECT_EQ(g_vmFakeServiceLog.a, 7);
  EXPECT_EQ(g_vmFakeServiceLog.b, 5);
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_ESP], esp);
}

struct GateCase
{
  std::string_view name;
  uint32_t number;
  uint32_t pointer;
  bool ran;
  bool nullP;
  uint32_t eax;
};

TEST_F(VmCpuGate, BlockRules)
{
  static constexpr GateCase kCases[] = {
      {"pointer 0 is null", 1, 0, true, true, 0x1234},
      {"pointer past memory is null", 1, 0x10000, true, true, 0x1234},
      {"pointer at the last byte", 1, 0xFFFF, true, false, 0x1234},
      {"unassigned number returns 0", 200, 0, false, true, 0},
      {"number 339 is the last entry", 339, 0, false, true, 0},
      {"number above 339 runs nothing", 340, 0, false, true, 0},
      {"huge number runs nothing", 0xFFFFFFFF, 0, false, true, 0},
  };
  CVMFlatMemory mem(0x10000);
  for (const GateCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    mem.ResetState();
    g_vmFakeServiceLog = {};
    SVMCpuState& s = mem.State();
    s.regs[kVMReg_ESP] = 0x8000;
    const uint32_t block[4] = {c.number, c.pointer, 3, 4};
    for (uint32_t i = 0; i < 4; ++i)
      mem.Poke32(0x8000 + 4 * i, block[i]);
    s.regs[kVMReg_EAX] = 0xEEEEEEEE;
    mem.Poke(0x100, VMTest_Hex("E8 FA FE FF FF")); // call 0xFFFFFFFF
    s.eip = 0x100;
    VMCpu_Step(&s);
    EXPECT_EQ(s.eip, 0x105u);
    EXPECT_EQ(s.regs[kVMReg_ESP], 0x8000u);
    EXPECT_EQ(s.regs[kVMReg_EAX], c.eax);
    EXPECT_EQ(g_vmFakeServiceLog.calls, c.ran ? 1u : 0u);
    if (c.ran)
    {
      EXPECT_EQ(g_vmFakeServiceLog.p == nullptr, c.nullP);
    }
  }
}

TEST_F(VmCpuGate, BlockOutsideMemoryRunsNoService)
{
  CVMFlatMemory mem(0x8008);
  SVMCpuState& s = mem.State();
  s.regs[kVMReg_ESP] = 0x8000; // return slot fits, the block at 0x8004 does not
  s.regs[kVMReg_EAX] = 99;
  mem.Poke(0x100, VMTest_Hex("E8 FA FE FF FF"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(g_vmFakeServiceLog.calls, 0u);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0u);
  EXPECT_EQ(s.eip, 0x105u);
}

TEST_F(VmCpuGate, FarCallReadsTheBlockEightAbove)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  s.regs[kVMReg_ESP] = 0x8000;
  const uint32_t block[4] = {0, 0, 40, 2};
  for (uint32_t i = 0; i < 4; ++i)
    mem.Poke32(0x8000 + 4 * i, block[i]);
  mem.Poke(0x100, VMTest_Hex("9A FF FF FF FF 33 00"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 42u);
  EXPECT_EQ(s.regs[kVMReg_ESP], 0x8000u);
  EXPECT_EQ(s.eip, 0x107u);
  EXPECT_EQ(s.seg[kVMSeg_CS].selector, 0x33);
  EXPECT_EQ(s.cycles, 34u);
}

TEST_F(VmCpuGate, SixteenBitStackPop)
{
  CVMFlatMemory mem(0x60000);
  SVMCpuState& s = mem.State();
  s.seg[kVMSeg_SS].defaultSize32 = 0;
  s.regs[kVMReg_ESP] = 0x00050004; // SP 4: the call pushes at SP 0
  const uint32_t block[4] = {0, 0, 1, 1};
  for (uint32_t i = 0; i < 4; ++i)
    mem.Poke32(0x50004 + 4 * i, block[i]); // ESP + 4 after the push, no SS base in the read
  mem.Poke(0x100, VMTest_Hex("E8 FA FE FF FF"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 2u);
  EXPECT_EQ(s.eip, 0x105u);
  EXPECT_EQ(s.regs[kVMReg_ESP], 0x00050004u);
}

TEST_F(VmCpuGate, IndirectCallsReachTheGate)
{
  struct Row
  {
    std::string_view name;
    std::string_view code;
    uint32_t cycles;
  };
  static constexpr Row kRows[] = {
      {"CALL EAX", "FF D0", 7},
      {"CALL [0x3000]", "FF 15 00 30 00 00", 10},
      {"CALL FAR [0x3000]", "FF 1D 00 30 00 00", 38},
  };
  CVMFlatMemory mem(0x10000);
  for (const Row& r : kRows)
  {
    SCOPED_TRACE(r.name);
    mem.ResetState();
    g_vmFakeServiceLog = {};
    SVMCpuState& s = mem.State();
    s.regs[kVMReg_ESP] = 0x8000;
    s.regs[kVMReg_EAX] = kVMHostAddress;
    mem.Poke32(0x3000, kVMHostAddress);
    mem.Poke32(0x3004, 0x0023);
    // Near calls push 4 bytes and read the block 4 above; far calls push 8 and read 8 above:
    // either way the block starts at the old stack top.
    const uint32_t block = 0x8000;
    const uint32_t words[4] = {0, 0, 30, 12};
    for (uint32_t i = 0; i < 4; ++i)
      mem.Poke32(block + 4 * i, words[i]);
    mem.Poke(0x100, VMTest_Hex(r.code));
    s.eip = 0x100;
    VMCpu_Step(&s);
    EXPECT_EQ(s.regs[kVMReg_EAX], 42u);
    EXPECT_EQ(s.eip, 0x100 + VMTest_Hex(r.code).size());
    EXPECT_EQ(s.regs[kVMReg_ESP], 0x8000u);
    EXPECT_EQ(s.cycles, r.cycles);
  }
}

TEST_F(VmCpuGate, JumpToTheHostAddressRunsNothing)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  mem.Poke(0x100, VMTest_Hex("E9 FA FE FF FF"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, kVMHostAddress);
  EXPECT_EQ(g_vmFakeServiceLog.calls, 0u);
}

TEST_F(VmCpuGate, NativeCalloutHookReplacesTheService)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  s.nativeCallout = [](SVMCpuState* st)
  {
    st->regs[kVMReg_EAX] = 0xC0FFEE;
    return true;
  };
  mem.Poke(0x100, VMTest_Hex("E8 FA FE FF FF"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0xC0FFEEu);
  EXPECT_EQ(g_vmFakeServiceLog.calls, 0u);
  EXPECT_EQ(s.eip, 0x105u);
}

TEST_F(VmCpuGate, ServiceThatMovesTheBlock)
{
  CVMFlatMemory mem(0x10000);
  g_vmFakeServiceMemory = &mem;
  SVMCpuState& s = mem.State();
  // call service 3 (doubles memory); then store EAX at 0xC000, beyond the old size.
  mem.Poke(0x100, VMTest_Hex("6A 00 6A 00 6A 00 6A 03  E8 F2 FE FF FF  83 C4 10  A3 00 C0 01 00  C3"));
  const uint8_t* before = mem.Base();
  bool finished = false;
  const uint32_t eax = VMTest_CallFunction(mem, 0x100, {}, 4, &finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(eax, 0x20000u);
  EXPECT_EQ(s.memSize, 0x20000u);
  EXPECT_NE(mem.Base(), before);
  EXPECT_EQ(mem.Peek32(0x1C000), 0x20000u);
}

TEST_F(VmCpuGate, CallFunctionEndsAtTheSentinel)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  // int f(int x, int y) { return x * 3 + y; } with a host service call in the middle.
  mem.Poke(0x200, VMTest_Hex("55 89 E5  8B 45 08  6B C0 03  03 45 0C  "
                             "50  6A 00 6A 00 6A 00 6A 01  E8 E5 FD FF FF  83 C4 10  58  C9 C3"));
  const uint32_t esp = s.regs[kVMReg_ESP];
  const uint32_t args[] = {5, 4};
  bool finished = false;
  EXPECT_EQ(VMTest_CallFunction(mem, 0x200, args, 4, &finished), 19u);
  EXPECT_TRUE(finished);
  EXPECT_EQ(g_vmFakeServiceLog.number, 1u);
  EXPECT_EQ(s.regs[kVMReg_ESP], esp - 8); // the arguments stay for the caller
  EXPECT_EQ(s.runFlags & kVMRun_Leave, 0u);
  // A service can stop the call.
  mem.Poke(0x300, VMTest_Hex("6A 00 6A 00 6A 00 6A 02  E8 F2 FC FF FF  EB FE"));
  EXPECT_EQ(VMTest_CallFunction(mem, 0x300, {}, 4, &finished), 7u);
  EXPECT_TRUE(finished);
  // An endless loop runs out of slices instead of hanging.
  mem.Poke(0x400, VMTest_Hex("EB FE"));
  VMTest_CallFunction(mem, 0x400, {}, 3, &finished);
  EXPECT_FALSE(finished);
}

// A small program touching stack, memory, flags and branches: every budget gives the same end.
TEST(VmCpuSlices, StepAndSlicesOfEveryBudgetAgree)
{
  const std::vector<uint8_t> program =
      VMTest_Hex("B9 20 00 00 00" // mov ecx, 32
                 "31 C0"          // xor eax, eax
                 "BB 00 20 00 00" // mov ebx, 0x2000
                 "01 C8"          // L: add eax, ecx
                 "89 03"          // mov [ebx], eax
                 "83 C3 04"       // add ebx, 4
                 "50 5A"          // push eax; pop edx
                 "9C 5E"          // pushf; pop esi
                 "E2 F3"          // loop L
                 "0F A2"          // CPUID is an empty two-byte entry: EAX stays
                 "0F 95 C2"       // setne dl
                 "F4");
  auto run = [&](uint32_t budget, bool step)
  {
    auto mem = std::make_unique<CVMFlatMemory>(0x10000);
    mem->Poke(0x100, program);
    SVMCpuState& s = mem->State();
    s.eip = 0x100;
    VMTest_RunTo(*mem, 0x100 + static_cast<uint32_t>(program.size()), budget, step);
    return VMTest_Take(*mem);
  };
  const SVMTestSnapshot reference = run(1, true);
  EXPECT_EQ(reference.regs[kVMReg_EAX], 528u);
  for (uint32_t budget : {1u, 2u, 3u, 7u, 11u, 13u, 31u, 64u, 0x100000u})
  {
    SCOPED_TRACE(budget);
    EXPECT_TRUE(run(budget, false) == reference);
  }
}

} // namespace
