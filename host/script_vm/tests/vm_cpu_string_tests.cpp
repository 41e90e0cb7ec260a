// String instructions and the repeat and lock prefixes: counts, cycles, the REPE/REPNE stops,
// 0x67 with CX and SI/DI wrap, the prefix scan after F2/F3, the resume at a slice end, the source
// override, and copies that overlap or run over decoded code and the instruction itself.
#include "host/script_vm/tests/vm_cpu_case_table.h"

#include <memory>

namespace
{

using namespace vmtest;

constexpr Case kStringCases[] = {
    {"REP STOSB with ECX 0 does nothing", "F3 AA", R(0x55, 0, 0, 0, kStack, 0, 0, 0x200), 0,
     R(0x55, 0, 0, 0, kStack, 0, 0, 0x200), 0, 0x1002, 0, {0x200, 0}, {0x200, 0}},
    {"REP STOSB three bytes", "F3 AA", R(0x55, 3, 0, 0, kStack, 0, 0, 0x200), 0, R(0x55, 0, 0, 0, kStack, 0, 0, 0x203),
     0, 0x1002, 20, {0x200, 0xAA000000}, {0x200, 0xAA555555}},
    {"REP MOVSD with DF 1 walks down",
     "F3 A5",
     R(0, 2, 0, 0, kStack, 0, 0x2004, 0x3004),
     DF,
     R(0, 0, 0, 0, kStack, 0, 0x1FFC, 0x2FFC),
     DF,
     0x1002,
     16,
     {0x2000, 0x11111111},
     {0x3000, 0x11111111},
     {0x2004, 0x22222222}},
    {"REPE CMPSB stops at the first difference",
     "F3 A6",
     R(0, 5, 0, 0, kStack, 0, 0x2000, 0x3000),
     ZF,
     R(0, 2, 0, 0, kStack, 0, 0x2003, 0x3003),
     0,
     0x1002,
     32,
     {0x2000, 0x00424141},
     {},
     {0x3000, 0x00414141}},
    {"REPNE SCASB stops at the first equal byte", "F2 AE", R(0x42, 10, 0, 0, kStack, 0, 0, 0x3000), 0,
     R(0x42, 7, 0, 0, kStack, 0, 0, 0x3003), ZF | PF, 0x1002, 29, {0x3000, 0x43424141}},
    {"REPE SCASD runs out of count", "F3 AF", R(7, 2, 0, 0, kStack, 0, 0, 0x3000), 0,
     R(7, 0, 0, 0, kStack, 0, 0, 0x3008), ZF | PF, 0x1002, 21, {0x3000, 7}, {}, {0x3004, 7}},
    {"REP LODSB costs 5 + 6n and keeps the last byte", "F3 AC", R(0xFFFFFF00, 3, 0, 0, kStack, 0, 0x2000), 0,
     R(0xFFFFFF33, 0, 0, 0, kStack, 0, 0x2003), 0, 0x1002, 23, {0x2000, 0x00332211}},
    {"LODSD", "AD", R(0, 0, 0, 0, kStack, 0, 0x2000), 0, R(0xCAFEF00D, 0, 0, 0, kStack, 0, 0x2004), 0, 0x1001, 5,
     {0x2000, 0xCAFEF00D}},
    {"CMPSD flags are source minus destination", "A7", R(0, 0, 0, 0, kStack, 0, 0x2000, 0x3000), 0,
     R(0, 0, 0, 0, kStack, 0, 0x2004, 0x3004), CF | SF | AF | PF, 0x1001, 10, {0x2000, 1}, {}, {0x3000, 2}},
    {"0x67 counts CX and wraps SI and DI",
     "67 F3 A4",
     R(0, 0xFFFF0002, 0, 0, kStack, 0, 0x1234FFFF, 0xABCD2000),
     0,
     R(0, 0xFFFF0000, 0, 0, kStack, 0, 0x12340001, 0xABCD2002),
     0,
     0x1003,
     16,
     {0xFFFC, 0x11000000},
     {0x2000, 0x2211},
     {0x0, 0x22}},
    {"0x67 twice after the prefix is 32-bit again", "F3 67 67 AA", R(0x77, 0x10002, 0, 0, kStack, 0, 0, 0x30000), 0,
     R(0x77, 0, 0, 0, kStack, 0, 0, 0x40002), 0, 0x1004, 5 + 5 * 0x10002, {0x3FFFC, 0}, {0x3FFFC, 0x77777777}},
    {"REP INSB only writes zeros and counts", "F3 6C", R(0, 2, 0, 0, kStack, 0, 0, 0x2000), 0,
     R(0, 0, 0, 0, kStack, 0, 0, 0x2002), 0, 0x1002, 8 + 2 * 25, {0x2000, 0xFFFFFFFF}, {0x2000, 0xFFFF0000}},
    {"PAUSE costs 3 cycles", "F3 90", R(1, 1), 0, R(1, 1), 0, 0x1002, 3},
    {"F2 90 acts the same", "F2 90", R(), 0, R(), 0, 0x1002, 3},
    {"F3 0F ends after two bytes", "F3 0F AF C1", R(3, 3), 0, R(3, 3), 0, 0x1002, 0},
    {"F3 C3 drops the prefix; RET runs next", "F3 C3", R(), 0, R(), 0, 0x1001, 0},
    {"LOCK ADD [EAX],EAX costs 1 + 7", "F0 01 00", R(0x2000), 0, R(0x2000), PF, 0x1003, 8, {0x2000, 5},
     {0x2000, 0x2005}},
    {"LOCK runs 0x0F opcodes", "F0 0F C8", R(0x11223344), 0, R(0x44332211), 0, 0x1003, 2},
    {"a run of LOCK prefixes", "F0 F0 F0 40", R(1), 0, R(2), 0, 0x1004, 5},
};

class VmCpuString : public CVMCaseTableTest
{
};

TEST_F(VmCpuString, CountsCyclesConditionsAndPrefixScan)
{
  RunTable(kStringCases);
}

// The override applies to the source only; the destination stays in ES.
TEST_F(VmCpuString, SegmentOverrideAppliesToTheSource)
{
  SVMCpuState& s = m_mem.State();
  for (const auto& [code, base] : {std::pair{"F3 26 A4", 0x100u}, std::pair{"F3 64 A4", 0x200u}, std::pair{"F3 A4", 0u}})
  {
    SCOPED_TRACE(code);
    m_mem.ResetState();
    s.seg[kVMSeg_ES].base = 0x100;
    s.seg[kVMSeg_FS].base = 0x200;
    m_mem.Poke32(0x2000, 0xAA);
    m_mem.Poke32(0x2100, 0xBB);
    m_mem.Poke32(0x2200, 0xCC);
    m_mem.Poke32(0x3100, 0);
    m_mem.Poke(0x1000, VMTest_Hex(code));
    s.eip = 0x1000;
    s.regs[kVMReg_ECX] = 1;
    s.regs[kVMReg_ESI] = 0x2000;
    s.regs[kVMReg_EDI] = 0x3000;
    VMCpu_Step(&s);
    EXPECT_EQ(m_mem.Peek8(0x3100), base == 0 ? 0xAA : base == 0x100 ? 0xBB : 0xCC);
  }
}

// A REP MOVSB entered 6 cycles below the budget does one element, goes back to its first prefix
// and takes the entry cost back; later slices finish it with the same result as one long slice.
TEST_F(VmCpuString, ResumesAtTheFirstPrefixWhenTheSliceEnds)
{
  SVMCpuState& s = m_mem.State();
  auto setup = [&]
  {
    m_mem.ResetState();
    for (uint32_t i = 0; i < 5; ++i)
      m_mem.Base()[0x2000 + i] = static_cast<uint8_t>(0x10 + i);
    m_mem.Poke(0x1000, VMTest_Hex("3E F3 A4 F4"));
    s.eip = 0x1000;
    s.regs[kVMReg_ECX] = 5;
    s.regs[kVMReg_ESI] = 0x2000;
    s.regs[kVMReg_EDI] = 0x3000;
  };
  setup();
  s.cycles = 100;
  s.budget = 106;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_ECX], 4u);
  EXPECT_EQ(s.eip, 0x1000u);
  EXPECT_EQ(s.cycles, 100u + 8 + 8 - 4 - 8);
  EXPECT_EQ(m_mem.Peek8(0x3000), 0x10);
  EXPECT_EQ(m_mem.Peek8(0x3001), 0);
  VMTest_RunTo(m_mem, 0x1004, 3, false); // the HLT ends the last slice
  const SVMTestSnapshot split = VMTest_Take(m_mem);
  setup();
  VMTest_RunTo(m_mem, 0x1004, kVMCpuSliceCycles, false);
  EXPECT_TRUE(VMTest_Take(m_mem) == split);
  EXPECT_EQ(m_mem.Peek32(0x3000), 0x13121110u);
  EXPECT_EQ(s.regs[kVMReg_ECX], 0u);
}

// Copies that the element-by-element rule decides: an overlapping MOVSB replicates its first
// bytes, and a copy over the instruction's own opcode or over code already run takes effect.
TEST_F(VmCpuString, OverlappingAndSelfModifyingCopies)
{
  SVMCpuState& s = m_mem.State();
  m_mem.ResetState();
  m_mem.Poke(0x2000, VMTest_Hex("41 42 43"));
  m_mem.Poke(0x1000, VMTest_Hex("F3 A4 F4"));
  s.eip = 0x1000;
  s.regs[kVMReg_ECX] = 13;
  s.regs[kVMReg_ESI] = 0x2000;
  s.regs[kVMReg_EDI] = 0x2003;
  VMTest_RunTo(m_mem, 0x1003, kVMCpuSliceCycles, false);
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(m_mem.Peek8(0x2000 + i), 0x41 + i % 3) << i;

  // REP STOSB over a cached NOP, its own prefix and opcode and the HLT after it: the opcode byte
  // becomes INC EAX, which is no string opcode, so the STOSB carries on to the end; the NOP's
  // record is dropped, so INC EAX runs there afterwards.
  m_mem.ResetState();
  m_mem.Poke(0x1000, VMTest_Hex("90 F3 AA F4 F4"));
  s.eip = 0x1000;
  VMCpu_RunSlice(&s, 1); // decode the NOP and leave it cached
  s.regs[kVMReg_EAX] = 0x40;
  s.regs[kVMReg_ECX] = 4;
  s.regs[kVMReg_EDI] = 0x1000;
  VMCpu_RunSlice(&s, 1);
  EXPECT_EQ(s.eip, 0x1003u);
  EXPECT_EQ(s.regs[kVMReg_ECX], 0u);
  EXPECT_EQ(m_mem.Peek32(0x1000), 0x40404040u);
  s.eip = 0x1000;
  VMCpu_RunSlice(&s, 1); // the cached NOP was dropped: this runs INC EAX
  EXPECT_EQ(s.regs[kVMReg_EAX], 0x41u);
}

} // namespace

namespace
{

// REP MOVS and REP STOS that may run many elements at once must match one element at a time in
// memory, registers, cycles and where each slice ends. The reference is the same copy under 0x67
// (16-bit addressing, which always runs element by element) with indexes and counts below 64 KiB,
// so both compute the same addresses; it sits one byte lower so both end at the same EIP.
TEST(VmCpuStringRuns, BlockRunsMatchOneElementAtATime)
{
  struct Placement
  {
    uint32_t src, dst;
  };
  static constexpr Placement kPlacements[] = {{0x2000, 0x6000}, {0x2000, 0x1F00}, {0x2000, 0x2003}, {0x6000, 0x1000}};
  for (uint8_t op : {0xA4, 0xA5, 0xAA, 0xAB})
    for (uint32_t count : {1u, 7u, 100u, 1500u})
      for (uint32_t budget : {1u, 13u, 200u, kVMCpuSliceCycles})
        for (const Placement& p : kPlacements)
        {
          SCOPED_TRACE(testing::Message() << "op " << std::hex << int{op} << std::dec << " count " << count
                                          << " budget " << budget << " src " << p.src << " dst " << p.dst);
          auto run = [&](bool reference, std::vector<std::array<uint32_t, 6>>* trace)
          {
            auto mem = std::make_unique<CVMFlatMemory>(0x10000);
            for (uint32_t a = 0x1800; a < 0xA000; ++a)
              mem->Base()[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
            const uint32_t start = reference ? 0x0FF0 : 0x0FF1;
            mem->Poke(start, VMTest_Hex(reference ? "67 F3" : "F3"));
            mem->Poke(0x0FF2, {&op, 1});
            SVMCpuState& s = mem->State();
            s.eip = start;
            s.regs[kVMReg_EAX] = 0x5A6B7C8D;
            s.regs[kVMReg_ECX] = count;
            s.regs[kVMReg_ESI] = p.src;
            s.regs[kVMReg_EDI] = p.dst;
            for (int guard = 0; guard < 100000 && s.eip != 0x0FF3; ++guard)
            {
              s.cycles = 0;
              s.budget = budget;
              VMCpu_RunSlice(&s, 1);
              trace->push_back({s.regs[kVMReg_ECX], s.regs[kVMReg_ESI], s.regs[kVMReg_EDI], s.cycles,
                                s.eip == 0x0FF3 ? 0u : s.eip - start, 0});
            }
            std::vector<uint8_t> data = VMTest_Take(*mem).memory;
            data.erase(data.begin() + 0x0FF0, data.begin() + 0x0FF3); // the two encodings differ here
            return data;
          };
          std::vector<std::array<uint32_t, 6>> a, b;
          const std::vector<uint8_t> ref = run(true, &a);
          const std::vector<uint8_t> got = run(false, &b);
          ASSERT_EQ(a, b);
          ASSERT_TRUE(ref == got);
        }
}

} // namespace
