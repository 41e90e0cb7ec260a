// Segment, system and port instructions: what each row reads and writes, its length, its cycles,
// and when it is refused (the slice ends with its cycles past the budget and the refused bit
// set, yet the row's effect still happens where it should). Also the count of 0x0F entries left
// without a handler.
#include "host/script_vm/tests/vm_test_fixture.h"
#include "host/script_vm/vm_cpu_private.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{

// IOPL is a two-bit field at bits 12 and 13, so 0x3000 means IOPL 3.
constexpr uint32_t ZF = 0x40, IF = 0x200, IOPL3 = 0x3000;
// Marks a row without a memory operand. No row can therefore use 0xFFFFFFFF as a real dword at
// 0x2000: it would be neither written nor checked.
constexpr uint32_t kNoMem = 0xFFFFFFFF;
// The count starts at 10 rather than 0, so a handler that overwrites the count instead of adding
// to it fails its row.
constexpr uint32_t kBudget = 1000, kStart = 10;

// Rows fill this by position, so a new field in the middle shifts the values of every row. The two
// memory fields come last because their defaults let register-only rows leave them out.
struct SystemCase
{
  std::string_view name;
  std::string_view code; ///< may hold several instructions; all run unless one is refused
  uint32_t cr0In;
  uint8_t cpl;
  uint32_t flagsIn;
  uint32_t eax, ebx;
  uint32_t eaxOut, ebxOut;
  uint32_t flagsOut;
  // Bytes EIP advances over all the instructions that ran. In "8E 1B 40" the refusal stops the row
  // after 2 bytes, and EAX staying 0 shows that the INC EAX behind it did not run.
  uint32_t length;
  bool refused;
  uint32_t cycles; ///< added to the start count, or past the budget when refused
  uint32_t cr0Out;
  uint32_t memIn = kNoMem; ///< the dword at 0x2000 before and after
  uint32_t memOut = kNoMem;
};

// Values that seem to come from nowhere are the markers the test loads before each row: DS 0x1234,
// ES 0x0ABC, CRn 0xC0 + n for 2 to 4 and DRn 0xD0 + n. Thus the MOV CR5 row reads DR0 back as
// 0xD0, which shows that the store did not spill into the debug registers.
constexpr SystemCase kCases[] = {
    {"MOV EBX,DS zero-extends", "8C DB", 0, 0, 0, 0, 0xFFFFFFFF, 0, 0x1234, 0, 2, false, 2, 0},
    {"66 MOV BX,DS keeps the upper half", "66 8C DB", 0, 0, 0, 0, 0xFFFFFFFF, 0, 0xFFFF1234, 0, 3, false, 2, 0},
    {"MOV [EBX],ES writes 16 bits", "8C 03", 0, 0, 0, 0, 0x2000, 0, 0x2000, 0, 2, false, 2, 0, 0xAAAAAAAA, 0xAAAA0ABC},
    {"MOV EBX,Sreg 6 reads 0", "8C F3", 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 2, false, 2, 0},
    {"MOV EBX,Sreg 7 reads 0", "8C FB", 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 2, false, 2, 0},
    {"MOV DS,AX is refused", "8E D8", 0, 0, 0, 5, 0, 5, 0, 0, 2, true, 0, 0},
    {"MOV DS,[EBX] reads and is refused", "8E 1B 40", 0, 0, 0, 0, 0x2000, 0, 0x2000, 0, 2, true, 0, 0, 7, 7},
    {"LDS EAX,[EBX] loads the offset and is refused", "C5 03 40", 0, 0, 0, 0, 0x2000, 0x12345678, 0x2000, 0, 2, true,
     22, 0, 0x12345678, 0x12345678},
    {"LDS EAX,EBX only costs 22", "C5 C3", 0, 0, 0, 1, 2, 1, 2, 0, 2, false, 22, 0},
    {"LSS", "0F B2 03", 0, 0, 0, 0, 0x2000, 9, 0x2000, 0, 3, true, 22, 0, 9, 9},
    {"LFS", "0F B4 03", 0, 0, 0, 0, 0x2000, 9, 0x2000, 0, 3, true, 22, 0, 9, 9},
    {"LGS register form", "0F B5 C3", 0, 0, 0, 0, 0x2000, 0, 0x2000, 0, 3, false, 22, 0},
    {"MOV CR0,EAX with 1 enters protected mode", "0F 22 C0", 0, 0, 0, 1, 0, 1, 0, 0, 3, false, 11, 1},
    {"MOV CR0,EAX with 0 leaves it", "0F 22 C0", 1, 0, 0, 0, 0, 0, 0, 0, 3, false, 11, 0},
    {"MOV CR0 at CPL 3 is refused and still stores", "0F 22 C0", 1, 3, 0, 0x10, 0, 0x10, 0, 0, 3, true, 11, 0x10},
    {"CR2 round trip", "0F 22 D3 0F 20 D0", 0, 0, 0, 0, 0xC0FFEE, 0xC0FFEE, 0xC0FFEE, 0, 6, false, 4 + 6, 0},
    {"CR1 stores nothing", "0F 22 CB 0F 20 C8", 0, 0, 0, 7, 0xAB, 0, 0xAB, 0, 6, false, 0 + 6, 0},
    {"MOV EAX,CR5 reads 0", "0F 20 E8", 0, 0, 0, 7, 0, 0, 0, 0, 3, false, 6, 0},
    {"MOV CR5,EAX stores nothing past the control registers", "0F 22 E8 0F 21 C0", 0, 0, 0, 7, 0, 0xD0, 0, 0, 6,
     false, 0 + 22, 0},
    {"MOV CR7,EBX stores nothing", "0F 22 FB 0F 21 C0", 0, 0, 0, 7, 9, 0xD0, 9, 0, 6, false, 22, 0},
    {"MOV DR5,EBX stores nothing and is free", "0F 23 EB", 0, 0, 0, 0, 0x99, 0, 0x99, 0, 3, false, 0, 0},
    {"CR moves read no displacement", "0F 20 03", 0x10, 0, 0, 0, 0, 0, 0x10, 0, 3, false, 6, 0x10},
    {"DR0 round trip", "0F 23 C3 0F 21 C0", 0, 0, 0, 0, 0xD0D0, 0xD0D0, 0xD0D0, 0, 6, false, 44, 0},
    {"DR7 round trip", "0F 23 FB 0F 21 F8", 0, 0, 0, 0, 0x77, 0x77, 0x77, 0, 6, false, 14 + 16, 0},
    {"DR4 stores nothing; reading it is free", "0F 23 E3 0F 21 E0", 0, 0, 0, 0, 0x99, 0xD4, 0x99, 0, 6, false, 0, 0},
    {"CLTS clears TS", "0F 06", 0x8, 0, 0, 0, 0, 0, 0, 0, 2, false, 6, 0},
    {"CLTS at CPL 3 is refused and still clears TS", "0F 06", 0x9, 3, 0, 0, 0, 0, 0, 0, 2, true, 6, 0x1},
    {"test-register moves", "0F 24 C0 0F 26 C0", 0, 0, 0, 0, 0, 0, 0, 0, 6, false, 2, 0},
    {"CLI", "FA", 0, 0, IF, 0, 0, 0, 0, 0, 1, false, 8, 0},
    {"STI with IOPL below CPL is refused and sets IF", "FB", 1, 3, 0, 0, 0, 0, 0, IF, 1, true, 8, 1},
    {"STI with IOPL 3 at CPL 3", "FB", 1, 3, IOPL3, 0, 0, 0, 0, IOPL3 | IF, 1, false, 8, 1},
    {"IN AL,imm8 reads 0", "E4 60", 0, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFF00, 0, 0, 2, false, 27, 0},
    {"IN EAX,imm8", "E5 60", 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0, 2, false, 27, 0},
    {"OUT imm8,AL", "E6 60", 0, 0, 0, 3, 0, 3, 0, 0, 2, false, 25, 0},
    {"OUT imm8,EAX", "E7 60", 0, 0, 0, 3, 0, 3, 0, 0, 2, false, 25, 0},
    {"IN AL,DX", "EC", 0, 0, 0, 0x1FF, 0, 0x100, 0, 0, 1, false, 25, 0},
    {"IN EAX,DX", "ED", 0, 0, 0, 0x1FF, 0, 0, 0, 0, 1, false, 25, 0},
    {"OUT DX,AL and OUT DX,EAX", "EE EF", 0, 0, 0, 3, 0, 3, 0, 0, 2, false, 48, 0},
    {"0F 00 consumes only its ModRM byte", "0F 00 05", 0, 0, 0, 0, 0, 0, 0, 0, 3, false, 0, 0},
    {"LAR in real mode does nothing", "0F 02 03", 0, 0, ZF, 0, 0, 0, 0, ZF, 3, false, 0, 0},
    {"LAR memory fails its check", "0F 02 03", 1, 0, ZF, 5, 0x2000, 5, 0x2000, 0, 3, false, 16, 1, 1, 1},
    {"LAR register", "0F 02 C3", 1, 0, ZF, 5, 6, 5, 6, 0, 3, false, 15, 1},
    {"LSL memory reads its displacement, costs nothing", "0F 03 43 04", 1, 0, ZF, 5, 0x2000, 5, 0x2000, 0, 4, false, 0,
     1},
    {"CPUID is empty: EAX stays", "0F A2", 0, 0, 0, 0x1234, 0, 0x1234, 0, 0, 2, false, 0, 0},
    {"RDTSC is empty", "0F 31", 0, 0, 0, 0x1234, 0, 0x1234, 0, 0, 2, false, 0, 0},
    {"UD2 is empty", "0F 0B", 0, 0, 0, 0, 0, 0, 0, 0, 2, false, 0, 0},
    {"CMOVcc is empty: two bytes, then the ModRM byte runs", "0F 44", 0, 0, ZF, 1, 2, 1, 2, ZF, 2, false, 0, 0},
};

// One memory serves all the rows, so each starts from a reset and then loads its whole input
// state. The registers a row is not meant to touch are checked too, not just its outputs.
TEST(VmCpuSystem, SegmentControlAndPortRows)
{
  CVMFlatMemory mem(0x10000);
  for (const SystemCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    mem.ResetState();
    SVMCpuState& s = mem.State();
    s.cr[0] = c.cr0In;
    // Zero here lets the check after each row prove that nothing was stored in CR1, even by the
    // row that moves 0xAB to it.
    s.cr[1] = 0;
    for (uint32_t n = 2; n < 5; ++n)
      s.cr[n] = 0xC0 + n;
    for (uint32_t n = 0; n < 8; ++n)
      s.dr[n] = 0xD0 + n;
    s.cpl = c.cpl;
    s.seg[kVMSeg_DS].selector = 0x1234;
    s.seg[kVMSeg_ES].selector = 0x0ABC;
    VMCpu_SetFlagsFromImage(&s, c.flagsIn);
    s.regs[kVMReg_EAX] = c.eax;
    s.regs[kVMReg_EBX] = c.ebx;
    if (c.memIn != kNoMem)
      mem.Poke32(0x2000, c.memIn);
    const std::vector<uint8_t> code = VMTest_Hex(c.code);
    mem.Poke(0x100, code);
    s.eip = 0x100;
    s.budget = kBudget;
    s.cycles = kStart;
    // A refusal must end the loop, or the bytes after the refused instruction would run as well.
    // An instruction that consumes too many bytes also ends it, and the EIP check then fails.
    while (s.eip < 0x100 + code.size() && !(s.runFlags & kVMRun_Refused))
      VMCpu_Step(&s);
    EXPECT_EQ(s.eip, 0x100 + c.length);
    EXPECT_EQ(s.regs[kVMReg_EAX], c.eaxOut);
    EXPECT_EQ(s.regs[kVMReg_EBX], c.ebxOut);
    // 0x8D5 selects CF, PF, AF, ZF, SF and OF. DF and the remaining bits are not compared.
    EXPECT_EQ(VMCpu_GetEflags(&s) & (0x8D5u | IF | IOPL3), c.flagsOut);
    // The whole word is compared, so any other run flag left set fails the row too.
    EXPECT_EQ(s.runFlags, c.refused ? kVMRun_Refused : 0u);
    // A refusal drops the start count and charges from the budget. LDS at 22 cycles ends at 1000 +
    // 22 = 1022 when refused, but at 10 + 22 = 32 in its register form.
    EXPECT_EQ(s.cycles, (c.refused ? kBudget : kStart) + c.cycles);
    EXPECT_EQ(s.cr[0], c.cr0Out);
    EXPECT_EQ(s.cr[1], 0u);
    // DR4 and DR5 must keep their markers in every row, including the two that try to write them.
    EXPECT_EQ(s.dr[4], 0xD4u);
    EXPECT_EQ(s.dr[5], 0xD5u);
    // The refused loads of DS must leave the selector alone, and none may derive a base from it.
    EXPECT_EQ(s.seg[kVMSeg_DS].selector, 0x1234);
    EXPECT_EQ(s.seg[kVMSeg_DS].base, 0u);
    if (c.memOut != kNoMem)
    {
      EXPECT_EQ(mem.Peek32(0x2000), c.memOut);
    }
  }
}

// MOV CR0 with bit 0 set turns the stack instructions' refusal on; clearing it turns it off.
TEST(VmCpuSystem, ProtectedModeFromCr0RefusesTheStack)
{
  CVMFlatMemory mem(0x10000);
  mem.ResetState();
  SVMCpuState& s = mem.State();
  // At 0x100 MOV CR0,EAX sets bit 0, at 0x103 comes a PUSHFD to be refused, at 0x104 MOV CR0,EBX
  // clears the bit, at 0x107 the second PUSHFD must work, and the HLT at 0x108 ends the slice.
  mem.Poke(0x100, VMTest_Hex("0F 22 C0 9C 0F 22 C3 9C F4"));
  s.eip = 0x100;
  s.regs[kVMReg_EAX] = 1;
  s.regs[kVMReg_EBX] = 0;
  const uint32_t esp = s.regs[kVMReg_ESP];
  VMCpu_RunSlice(&s);
  // EIP is already past the refused PUSHFD, so the next slice goes on with MOV CR0,EBX instead of
  // retrying the push.
  EXPECT_EQ(s.eip, 0x104u);
  EXPECT_EQ(s.runFlags, kVMRun_Refused);
  EXPECT_EQ(s.regs[kVMReg_ESP], esp);
  // The refusal left the count past the budget, so it goes back to 0 before the second slice.
  s.cycles = 0;
  VMCpu_RunSlice(&s);
  // Only the second PUSHFD moved ESP, by one dword.
  EXPECT_EQ(s.regs[kVMReg_ESP], esp - 4);
  EXPECT_EQ(s.eip, 0x109u);
}

// The table's empty entries: exactly four one-byte opcodes (WAIT, INT imm8, INTO, F1) and 179 of
// the 0x0F opcodes run the shared empty handler.
TEST(VmCpuSystem, EmptyEntryCount)
{
  // The handler table must be filled before it is read, and no CPU state is created here.
  VMCpu_InitTables();
  uint32_t oneByte = 0, twoByte = 0;
  for (uint32_t op = 0; op < 0x100; ++op)
  {
    if (VMCpu_OpcodeTable.opcodes[op] == vmcpu::Op_Empty)
    {
      ++oneByte;
      // Names the offending opcode, which the total alone would not. Together with the count of 4
      // below, it proves that exactly these four are empty.
      EXPECT_TRUE(op == 0x9B || op == 0xCD || op == 0xCE || op == 0xF1) << std::hex << op;
    }
    // The 0x0F opcodes occupy entries 0x100 to 0x1FF of the same table, so 0F A2 is entry 0x1A2.
    // The comparison adds 1 or 0.
    twoByte += VMCpu_OpcodeTable.opcodes[0x100 + op] == vmcpu::Op_Empty;
  }
  EXPECT_EQ(oneByte, 4u);
  // Only the number is pinned here, not which opcodes are empty. Giving one of them a handler
  // lowers it to 178, and this figure must change with it.
  EXPECT_EQ(twoByte, 179u);
}

} // namespace
