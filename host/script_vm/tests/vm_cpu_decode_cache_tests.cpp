// The decode cache behind VMCpu_RunSlice: code rewritten by the guest or the host runs its new
// bytes, data stored beside code is read fresh, the host-memory cap holds, and a reset or a block
// that shrank under decoded code never runs stale records. Every program also runs step by step
// as the reference; both roads must end in the same state.
#include "host/script_vm/tests/vm_test_fixture.h"
#include "host/script_vm/vm_cpu_private.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

namespace
{

struct SmcCase
{
  std::string_view name;
  uint32_t origin;
  std::string_view code;
  uint32_t reg;      // register to check
  uint32_t expected; // its value at HLT
};

// Each program loops twice over an instruction it rewrites during the first pass, so a record
// kept from the first pass would run the old bytes.
constexpr SmcCase kSmcCases[] = {
    {"opcode rewritten", 0x100,
     "B9 02 00 00 00"       // mov ecx, 2
     "40"                   // L: inc eax  (0x105; becomes inc ebx)
     "C6 05 05 01 00 00 43" // mov byte [0x105], 0x43
     "E2 F6 F4",            // loop L; hlt
     kVMReg_EAX, 1},
    {"prefix rewritten", 0x100,
     "B9 02 00 00 00"       // mov ecx, 2
     "66 89 C2"             // L: mov dx, ax  (0x105; the 66 becomes a DS override)
     "C6 05 05 01 00 00 3E" // mov byte [0x105], 0x3E
     "E2 F4 F4",            // loop L; hlt
     kVMReg_EDX, 0x11112222},
    {"opcode on the next page after its prefix", 0xFF0,
     "B9 02 00 00 00" // mov ecx, 2
     "EB 08 90 90 90 90 90 90 90 90"
     "66 89 C2"             // L: (0xFFF) mov dx, ax; its 89 at 0x1000 becomes 01 (add edx, eax)
     "C6 05 00 10 00 00 01" // mov byte [0x1000], 0x01
     "E2 F4 F4",            // loop L; hlt
     kVMReg_EDX, 0x44444444},
    {"store across the page end over the next page's first instruction", 0xFF0,
     "B9 02 00 00 00"                // mov ecx, 2
     "EB 09 90 90 90 90 90 90 90 90 90"
     "40 90"                         // L: (0x1000) inc eax; nop  (become inc ebx; inc ebx)
     "C7 05 FE 0F 00 00 90 90 43 43" // mov dword [0xFFE], 0x43439090
     "E2 F2 F4",                     // loop L; hlt
     kVMReg_EBX, 2},
    {"store into the next page's bytes of a record that crosses into it, no other code there", 0xFE0,
     "B9 02 00 00 00"       // mov ecx, 2
     "EB 18"                // L: jmp J
     "43 43"                // inc ebx (the new target); inc ebx (the first target)
     "C6 05 00 10 00 00 E3" // mov byte [0x1000], 0xE3 (J's displacement: one byte earlier)
     "E2 F3 EB 10"          // loop L; jmp H
     "90 90 90 90 90 90 90 90 90 90 90"
     "E9 E4 FF FF FF"       // J: (0xFFF) jmp to the second inc ebx
     "F4",                  // H: hlt (0x1004: decoded only after the rewrite)
     kVMReg_EBX, 3},
    {"immediate beside the opcode rewritten", 0x100,
     "B9 02 00 00 00"       // mov ecx, 2
     "05 01 00 00 00"       // L: add eax, 1  (its immediate becomes 0x10)
     "C6 05 06 01 00 00 10" // mov byte [0x106], 0x10
     "E2 F2 F4",            // loop L; hlt
     kVMReg_EAX, 0x11},
    {"instruction rewrites itself", 0x100,
     "B9 02 00 00 00"       // mov ecx, 2
     "C6 05 05 01 00 00 90" // L: mov byte [0x105], 0x90  (then: nop; add eax, 0x105; nop)
     "E2 F7 F4",            // loop L; hlt
     kVMReg_EAX, 0x105},
    {"32-bit store over two instructions", 0x100,
     "B9 02 00 00 00"                // mov ecx, 2
     "40 40 90 90"                   // L: inc eax; inc eax; nop; nop  (0x105; become four inc ebx)
     "C7 05 05 01 00 00 43 43 43 43" // mov dword [0x105], 0x43434343
     "E2 F0 F4",                     // loop L; hlt
     kVMReg_EBX, 4},
    {"call whose push lands on its own displacement on a revisit", 0,
     "B9 02 00 00 00" // mov ecx, 2
     "6B E1 0D"       // L: imul esp, ecx, 0x0D  (the second pass pushes over the call's displacement)
     "E8 03 00 00 00" // call T, returning to 0x0D
     "43 90 90"       // inc ebx (only a call that read its displacement after the push lands here)
     "40"             // T: inc eax
     "E2 F2 F4",      // loop L; hlt
     kVMReg_EBX, 0},
    {"segment override on a revisited instruction", 0x100,
     "B9 02 00 00 00" // mov ecx, 2
     "64 01 0B"       // L: add fs:[ebx], ecx  (FS base 0x2000)
     "E2 FB"          // loop L
     "64 8B 13 F4",   // mov edx, fs:[ebx]; hlt
     kVMReg_EDX, 3},
};

// Runs the program to its HLT, either step by step or in slices of `budget` cycles.
SVMTestSnapshot RunToHalt(const SmcCase& c, uint32_t budget, bool step, uint32_t cacheLimit = 0)
{
  auto mem = std::make_unique<CVMFlatMemory>(0x4000);
  SVMCpuState& s = mem->State();
  s.decodeCacheLimit = cacheLimit;
  const std::vector<uint8_t> code = VMTest_Hex(c.code);
  mem->Poke(c.origin, code);
  s.regs[kVMReg_EAX] = 0x11112222;
  s.regs[kVMReg_EDX] = 0x33334444;
  s.regs[kVMReg_EBX] = 0;
  s.seg[kVMSeg_FS].base = 0x2000;
  if (c.reg == kVMReg_EAX)
    s.regs[kVMReg_EAX] = 0;
  s.eip = c.origin;
  const uint32_t end = c.origin + static_cast<uint32_t>(code.size());
  VMTest_RunTo(*mem, end, budget, step);
  EXPECT_LE(VMCpu_DecodeCacheBytes(&s), cacheLimit != 0 ? cacheLimit : kVMDecodeCacheDefaultLimit);
  return VMTest_Take(*mem);
}

TEST(VmCpuDecodeCache, GuestWritesOverDecodedCode)
{
  for (const SmcCase& c : kSmcCases)
  {
    SCOPED_TRACE(c.name);
    const SVMTestSnapshot reference = RunToHalt(c, 1, true);
    EXPECT_EQ(reference.regs[c.reg], c.expected);
    for (uint32_t budget : {1u, 2u, 5u, 17u, 64u, 0x100000u})
    {
      SCOPED_TRACE(budget);
      EXPECT_TRUE(RunToHalt(c, budget, false) == reference);
    }
    // Caps that flush on every new page, and one too small for any page at all.
    constexpr uint32_t kOnePage =
        sizeof(SVMDecodeCache) + (1u << kVMDecodeDirShift) * sizeof(SVMDecodedPage*) + kVMDecodePageBytes;
    for (uint32_t limit : {kOnePage, kOnePage + kVMDecodePageBytes, 64u})
    {
      SCOPED_TRACE(limit);
      EXPECT_TRUE(RunToHalt(c, 0x100000, false, limit) == reference);
    }
  }
}

class VmCpuDecodeCacheHost : public ::testing::Test
{
protected:
  CVMFlatMemory m_mem{0x10000};
  SVMCpuState& S() { return m_mem.State(); }

  // Runs from 0x100 to the HLT at 0x101 (one instruction, then HLT).
  void RunOne()
  {
    SVMCpuState& s = S();
    s.eip = 0x100;
    s.cycles = 0;
    s.budget = 0x100000;
    VMCpu_RunSlice(&s, 2);
  }
};

TEST_F(VmCpuDecodeCacheHost, HostWriteWithInvalidateRunsTheNewBytes)
{
  m_mem.Poke(0x100, VMTest_Hex("40 F4")); // inc eax; hlt
  RunOne();
  m_mem.Poke(0x100, VMTest_Hex("43")); // inc ebx
  RunOne();
  EXPECT_EQ(S().regs[kVMReg_EAX], 1u);
  EXPECT_EQ(S().regs[kVMReg_EBX], 1u);
  EXPECT_GT(VMCpu_DecodeCacheBytes(&S()), 0u);
}

TEST_F(VmCpuDecodeCacheHost, ResetAndFlushDropEverything)
{
  struct Row
  {
    std::string_view name;
    void (*forget)(SVMCpuState*);
  };
  const Row rows[] = {
      {"reset", [](SVMCpuState* s) { VMCpu_Reset(s); }},
      {"flush", [](SVMCpuState* s) { VMCpu_FlushCode(s); }},
      {"release", [](SVMCpuState* s) { VMCpu_ReleaseDecodeCache(s); }},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    m_mem.ResetState();
    m_mem.Poke(0x100, VMTest_Hex("40 F4"));
    RunOne();
    // Rewritten behind the processor's back: only forgetting all records makes it visible.
    m_mem.Base()[0x100] = 0x43;
    row.forget(&S());
    RunOne();
    EXPECT_EQ(S().regs[kVMReg_EBX], 1u);
  }
}

TEST_F(VmCpuDecodeCacheHost, BlockThatShrankUnderDecodedCodeReadsZeros)
{
  // INCs and a HLT at the very end; the block then ends at `end`, and the INCs from there on
  // read as zeros (ADD [EAX], AL), not as INC EAX, also inside a run of records.
  struct Row
  {
    const char* name;
    uint32_t end;
    uint32_t steps;
    uint32_t eax;
    uint32_t eip;
  };
  const Row rows[] = {
      {"the first record", 0xFFF0, 1, 0x10, 0xFFF2},
      {"a later record of a run", 0xFFF1, 2, 0x11, 0xFFF3},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    m_mem.ResetState();
    m_mem.Poke(0xFFF0, VMTest_Hex("40 40 F4"));
    SVMCpuState& s = S();
    s.eip = 0xFFF0;
    s.budget = 0x100000;
    VMCpu_RunSlice(&s, 2);
    s.memSize = row.end;
    s.eip = 0xFFF0;
    s.regs[kVMReg_EAX] = 0x10;
    VMCpu_RunSlice(&s, row.steps);
    EXPECT_EQ(s.regs[kVMReg_EAX], row.eax);
    EXPECT_EQ(s.eip, row.eip);
    s.memSize = 0x10000;
  }
}

TEST_F(VmCpuDecodeCacheHost, DataBesideCodeKeepsItsRecords)
{
  // A loop storing into the byte just past its last instruction: the loop's records survive,
  // so the cache does not grow or churn, and the stored data is right.
  m_mem.Poke(0x100, VMTest_Hex("B9 00 01 00 00"    // mov ecx, 256
                               "88 0D 0D 01 00 00" // L: mov [0x10D], cl
                               "E2 F8"             // loop L
                               "F4"));             // hlt at 0x10D, overwritten by the last store (cl = 1)
  SVMCpuState& s = S();
  s.eip = 0x100;
  s.budget = 0x100000;
  VMCpu_RunSlice(&s, 1 + 2 * 256);
  EXPECT_EQ(s.regs[kVMReg_ECX], 0u);
  EXPECT_EQ(m_mem.Peek8(0x10D), 1u);
  EXPECT_EQ(s.eip, 0x10Du);
}

TEST_F(VmCpuDecodeCacheHost, HostWriteOverWholePagesRunsTheNewBytes)
{
  // INC EAX at both ends and inside three pages, then one host write over all of them.
  constexpr uint32_t kAt[] = {0x1000, 0x1FFF, 0x2000, 0x2800, 0x3FFF};
  SVMCpuState& s = S();
  auto runAll = [&]
  {
    for (uint32_t at : kAt)
    {
      s.eip = at;
      s.cycles = 0;
      s.budget = 0x100000;
      VMCpu_RunSlice(&s, 1);
    }
  };
  std::vector<uint8_t> block(0x3000, 0x40);
  m_mem.Poke(0x1000, block);
  runAll();
  EXPECT_EQ(s.regs[kVMReg_EAX], 5u);
  std::fill(block.begin(), block.end(), uint8_t{0x43}); // INC EBX
  m_mem.Poke(0x1000, block);
  runAll();
  EXPECT_EQ(s.regs[kVMReg_EAX], 5u);
  EXPECT_EQ(s.regs[kVMReg_EBX], 5u);
}

// The cap counts the cache header, each directory of page pointers and each page of records.
TEST(VmCpuDecodeCache, HostMemoryStaysUnderTheCap)
{
  constexpr uint32_t kHeader = sizeof(SVMDecodeCache);
  constexpr uint32_t kPage = kVMDecodePageBytes;
  constexpr uint32_t kDir = (1u << kVMDecodeDirShift) * sizeof(SVMDecodedPage*);
  struct Row
  {
    std::string_view name;
    uint32_t limit;
    uint32_t pages; // distinct code pages visited, each once, in one directory
    uint32_t bytes; // held afterwards
  };
  const Row rows[] = {
      {"default cap keeps every page", 0, 3, kHeader + kDir + 3 * kPage},
      {"room for exactly one page, two visited", kHeader + kDir + kPage, 2, kHeader + kDir + kPage},
      {"room for exactly one page", kHeader + kDir + kPage, 3, kHeader + kDir + kPage},
      {"room for two pages flushes on the third", kHeader + kDir + 2 * kPage, 3, kHeader + kDir + kPage},
      {"too small for any page", kHeader + kDir + kPage - 1, 3, 0},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    CVMFlatMemory mem(0x10000);
    SVMCpuState& s = mem.State();
    s.decodeCacheLimit = row.limit;
    for (uint32_t p = 0; p < row.pages; ++p)
    {
      s.eip = 0x1000 * (p + 1); // zero bytes: ADD [EAX], AL, two bytes long
      s.cycles = 0;
      s.budget = 0x100000;
      VMCpu_RunSlice(&s, 1);
    }
    EXPECT_EQ(VMCpu_DecodeCacheBytes(&s), row.bytes);
    EXPECT_EQ(s.eip, 0x1000 * row.pages + 2);
  }
}

} // namespace
