// Processor state, operand decoding, modes and refusals: reset values, the narrow-register
// aliasing, every addressing form's offset and segment, the stack rule on a 16-bit stack, the
// refusal rule in protected mode, selector pushes by CPU family and the leave rule.
#include "host/script_vm/tests/vm_test_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace
{

// The reset is checked from a state filled with junk, so a passing value proves that VMCpu_Reset
// wrote it. The last checks cover the other side: what lies from read8 onwards must come through
// unchanged, or the block would lose its memory after every reset.
TEST(VmCpuState, ResetValues)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  // The fill stops at read8 because the accessors and the memory binding start there. Filling
  // further would destroy the pointers that the reset leaves alone and that the checks at the end
  // compare.
  std::memset(static_cast<void*>(&s), 0x5A, offsetof(SVMCpuState, read8));
  VMCpu_Reset(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0u);
  EXPECT_EQ(s.regs[kVMReg_EDX], 0x403u);
  EXPECT_EQ(s.cpuSignature, 0x403u);
  EXPECT_EQ(s.eflagsMask, 0x00077FD7u);
  EXPECT_EQ(s.seg[kVMSeg_CS].selector, 0xF000);
  EXPECT_EQ(s.seg[kVMSeg_CS].base, 0xFFFF0000u);
  for (uint32_t g = 0; g < 6; ++g)
  {
    SCOPED_TRACE(g);
    EXPECT_EQ(s.seg[g].attributes, 0x93);
    EXPECT_EQ(s.seg[g].limit, 0xFFFFu);
    EXPECT_EQ(s.seg[g].defaultSize32, (g == kVMSeg_CS || g == kVMSeg_SS) ? 1u : 0u);
    if (g != kVMSeg_CS)
    {
      EXPECT_EQ(s.seg[g].base, 0u);
    }
  }
  EXPECT_EQ(s.addrSize32, 1u);
  EXPECT_EQ(s.opSize32, 1u);
  EXPECT_EQ(s.fpuControl, 0x037F);
  EXPECT_EQ(s.fpuTag, 0xFFFF);
  EXPECT_EQ(s.fpuStatus, 0);
  EXPECT_EQ(s.eip, 0u);
  EXPECT_EQ(s.cr[0], 0u);
  EXPECT_EQ(s.runFlags, 0u);
  // All flags are clear, yet the image is 2, because bit 1 of EFLAGS reads as one.
  EXPECT_EQ(VMCpu_GetEflags(&s), 2u);
  // Beyond the reset range: accessors and memory binding survive.
  EXPECT_EQ(s.read8, &VM_Read8);
  EXPECT_EQ(s.write64, &VM_Write64);
  EXPECT_EQ(s.memBase, mem.Base());
  EXPECT_EQ(s.memSize, 0x10000u);
}

TEST(VmCpuState, TablesAndNarrowRegisters)
{
  VMCpu_InitTables();
  // An entry is 1 when the byte has an even number of set bits: 0x03 has two and gives 1, 0xFE has
  // seven and gives 0.
  EXPECT_EQ(VMCpu_ParityTable[0x00], 1);
  EXPECT_EQ(VMCpu_ParityTable[0x01], 0);
  EXPECT_EQ(VMCpu_ParityTable[0x03], 1);
  EXPECT_EQ(VMCpu_ParityTable[0xFE], 0);
  const SVMModRMEntry& e = VMCpu_ModRMTable[0xE1]; // mod 3, reg 4, r/m 1
  EXPECT_EQ(e.reg8, 4);
  EXPECT_EQ(e.reg32, 4);
  EXPECT_EQ(e.rm8, 1);
  EXPECT_EQ(e.rm16, 1);
  // MOV AH, CL writes byte 1 of EAX only.
  CVMFlatMemory mem(0x2000);
  SVMCpuState& s = mem.State();
  s.regs[kVMReg_EAX] = 0x11223344;
  s.regs[kVMReg_ECX] = 0xAABBCCDD;
  // ModRM 0xCC is mod 3, reg 1 (CL), r/m 4. As a byte register, number 4 is AH and not part of
  // ESP, so 0xDD replaces only the 0x33 in EAX.
  mem.Poke(0x100, VMTest_Hex("88 CC"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0x1122DD44u);
  uint8_t bytes[4];
  std::memcpy(bytes, &s.regs[kVMReg_EAX], 4);
  EXPECT_EQ(bytes[1], 0xDD); // the register file keeps the little-endian aliasing
}

// One addressing form: the encoded bytes, the registers it reads, and the expected offset, default
// or overridden segment, and length. The offset excludes the segment base, which the test adds
// itself.
struct DecodeCase
{
  std::string_view name;
  std::string_view bytes; ///< ModRM first, then SIB and displacement
  bool addr32;
  int overrideSeg; ///< -1: none
  uint32_t ebp, esp, ebx, esi;
  uint32_t offset;
  uint32_t segment;
  uint32_t length; ///< bytes consumed after the ModRM byte
};

// Displacements of 8 bits are signed: 0x80 with EBP 0x1000 gives 0x0F80. With SIB 0xB5 and mod 0,
// base 5 means a disp32 and no EBP, so ESI 3 * 4 + 0x100 is 0x10C, 0x7777 plays no part and the
// segment stays DS. In 16-bit forms the sum is cut to 16 bits: 0xFFFF + 2 gives 1.
constexpr DecodeCase kDecodeCases[] = {
    {"SIB base 5 mod 0 index 4: bare disp32", "04 25 78 56 34 12", true, -1, 0x100, 0x200, 0, 0, 0x12345678, kVMSeg_DS,
     5},
    {"SIB ESP base with disp8", "44 24 FC", true, -1, 0, 0x8000, 0, 0, 0x7FFC, kVMSeg_SS, 2},
    {"EBP disp8 defaults to SS", "45 80", true, -1, 0x1000, 0, 0, 0, 0x0F80, kVMSeg_SS, 1},
    {"DS override replaces SS", "45 80", true, kVMSeg_DS, 0x1000, 0, 0, 0, 0x0F80, kVMSeg_DS, 1},
    {"disp32 alone", "05 00 10 00 00", true, -1, 0, 0, 0, 0, 0x1000, kVMSeg_DS, 4},
    {"EBP disp32", "85 00 00 01 00", true, -1, 0x10, 0, 0, 0, 0x10010, kVMSeg_SS, 4},
    {"SIB EBP base mod 1 is SS", "44 25 04", true, -1, 0x100, 0, 0, 0, 0x104, kVMSeg_SS, 2},
    {"SIB index scaled by 8", "04 F3", true, -1, 0, 0, 0x1000, 0x10, 0x1080, kVMSeg_DS, 1},
    {"SIB index ESP never changes the segment", "04 63", true, -1, 0, 0x5000, 0x10, 0, 0x10, kVMSeg_DS, 1},
    {"SIB base 5 mod 0 with index", "04 B5 00 01 00 00", true, -1, 0x7777, 0, 0, 3, 0x10C, kVMSeg_DS, 5},
    {"16-bit BP disp8 wraps", "46 FF", false, -1, 0, 0, 0, 0, 0xFFFF, kVMSeg_SS, 1},
    {"16-bit disp16 alone is unsigned", "06 00 F0", false, -1, 0, 0, 0, 0, 0xF000, kVMSeg_DS, 2},
    {"16-bit BX+SI wraps", "00", false, -1, 0, 0, 0xFFFF, 2, 1, kVMSeg_DS, 0},
    {"16-bit BP+SI disp16", "82 00 01", false, -1, 0x20, 0, 0, 0x3, 0x123, kVMSeg_SS, 2},
    {"16-bit ignores upper halves", "07", false, -1, 0, 0, 0x12340010, 0, 0x10, kVMSeg_DS, 0},
    {"16-bit FS override", "47 01", false, kVMSeg_FS, 0, 0, 0x10, 0, 0x11, kVMSeg_FS, 1},
};

// Each form is decoded twice, once for offset and segment and once for the linear address, which
// must be the same offset plus that segment's base.
TEST(VmCpuDecode, AddressingForms)
{
  CVMFlatMemory mem(0x1000);
  for (const DecodeCase& c : kDecodeCases)
  {
    SCOPED_TRACE(c.name);
    mem.ResetState();
    SVMCpuState& s = mem.State();
    std::vector<uint8_t> bytes = VMTest_Hex(c.bytes);
    mem.Poke(0x100, bytes);
    s.regs[kVMReg_EBP] = c.ebp;
    s.regs[kVMReg_ESP] = c.esp;
    s.regs[kVMReg_EBX] = c.ebx;
    s.regs[kVMReg_ESI] = c.esi;
    s.addrSize32 = c.addr32;
    s.segOverride = c.overrideSeg >= 0;
    s.overrideSeg = c.overrideSeg >= 0 ? static_cast<uint32_t>(c.overrideSeg) : 0;
    // SS and FS get bases far apart from each other and from the other segments, so a wrongly
    // chosen segment changes the linear address even when the offset is right.
    s.seg[kVMSeg_SS].base = 0x10000000;
    s.seg[kVMSeg_FS].base = 0x20000000;
    // The decoder receives the ModRM byte as an argument, so EIP must already point past it, at
    // the SIB byte or displacement. Decoding advances EIP, which is why it is set again before the
    // second call.
    s.eip = 0x101;
    // 99 is no segment index, so a decoder that leaves the output unwritten fails the check.
    uint32_t seg = 99;
    EXPECT_EQ(VMCpu_DecodeEAOffset(&s, bytes[0], &seg), c.offset);
    EXPECT_EQ(seg, c.segment);
    EXPECT_EQ(s.eip, 0x101 + c.length);
    s.eip = 0x101;
    EXPECT_EQ(VMCpu_DecodeEA(&s, bytes[0]), s.seg[c.segment].base + c.offset);
  }
}

TEST(VmCpuDecode, TruncatedInstructionReadsZerosAndEipWraps)
{
  CVMFlatMemory mem(0x1003, false);
  SVMCpuState& s = mem.State();
  // B8 with its immediate cut by the end of memory: the 32-bit fetch straddles it and reads 0.
  mem.Poke(0x1000, VMTest_Hex("B8 11 22"));
  s.regs[kVMReg_EAX] = 0xFFFFFFFF;
  s.eip = 0x1000;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0u);
  // EIP moves by the full five bytes, opcode plus immediate, although the immediate could not be
  // read.
  EXPECT_EQ(s.eip, 0x1005u);
  // At 0xFFFFFFFF the opcode reads 0 (ADD r/m8, r8); its ModRM comes from address 0.
  mem.Poke(0, VMTest_Hex("C0"));
  s.regs[kVMReg_EAX] = 1;
  s.eip = 0xFFFFFFFF;
  // EIP wraps from 0xFFFFFFFF to 0 after the opcode. ModRM 0xC0 then selects AL for both operands,
  // so 1 + 1 gives 2 and EIP ends at 1.
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 2u);
  EXPECT_EQ(s.eip, 1u);
  EXPECT_EQ(s.instrStartEip, 0xFFFFFFFFu);
}

TEST(VmCpuDecode, PrefixBeforeEscapeAndOverrideLastsOneInstruction)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  s.seg[kVMSeg_FS].base = 0x3000;
  // FS: JMP via a 0x0F-free form, then a plain load that must use DS again.
  mem.Poke(0x100, VMTest_Hex("64 8B 05 00 02 00 00  8B 0D 00 02 00 00  64 0F 84 00 01 00 00"));
  mem.Poke32(0x3200, 0xF5);
  mem.Poke32(0x0200, 0xD5);
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0xF5u);
  // The recorded opcode is the one after the prefix, 0x8B and not 0x64.
  EXPECT_EQ(s.currentOpcode, 0x8Bu);
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_ECX], 0xD5u);
  // Image 0x40 sets ZF, so the prefixed two-byte JE is taken. It starts at 0x10D and is 7 bytes
  // long, hence 0x114 plus the displacement 0x100; the recorded start is the prefix, not the 0x0F.
  VMCpu_SetFlagsFromImage(&s, 0x40);
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, 0x114u + 0x100u);
  EXPECT_EQ(s.instrStartEip, 0x10Du);
}

TEST(VmCpuStack, SixteenBitStackWrapsSpAndKeepsUpperHalf)
{
  CVMFlatMemory mem(0x20000);
  SVMCpuState& s = mem.State();
  s.seg[kVMSeg_SS].defaultSize32 = 0;
  // With this base the stack covers the second 64 KiB of memory. If the upper half of ESP, 0xABCD,
  // entered the address, the push would fall outside memory and be dropped.
  s.seg[kVMSeg_SS].base = 0x10000;
  s.regs[kVMReg_ESP] = 0xABCD0004;
  mem.Poke(0x100, VMTest_Hex("6A 7F  6A 01  C2 08 00"));
  s.eip = 0x100;
  VMCpu_Step(&s); // PUSH: SP 4 -> 0
  EXPECT_EQ(s.regs[kVMReg_ESP], 0xABCD0000u);
  EXPECT_EQ(mem.Peek32(0x10000), 0x7Fu);
  VMCpu_Step(&s); // PUSH: SP wraps to 0xFFFC
  EXPECT_EQ(s.regs[kVMReg_ESP], 0xABCDFFFCu);
  EXPECT_EQ(mem.Peek32(0x1FFFC), 1u);
  // RET 8 pops at SS base + SP, SP wraps to 0, then 8 is added to the whole ESP.
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, 1u);
  EXPECT_EQ(s.regs[kVMReg_ESP], 0xABCD0008u);
}

// ESP is raised before the destination address is formed: the value is read at 0x8000 and stored
// at 0x8004.
TEST(VmCpuStack, PopIntoEspBasedMemorySeesNewEsp)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  s.regs[kVMReg_ESP] = 0x8000;
  mem.Poke32(0x8000, 0x13572468);
  mem.Poke(0x100, VMTest_Hex("8F 04 24")); // POP [ESP]
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(mem.Peek32(0x8004), 0x13572468u);
  EXPECT_EQ(s.regs[kVMReg_ESP], 0x8004u);
  EXPECT_EQ(s.eip, 0x103u);
  EXPECT_EQ(s.cycles, 5u);
}

// Instructions refused in protected mode: slice ends with the count on top of the budget,
// refused bit set, and only the effects each row names.
struct RefusalCase
{
  std::string_view name;
  std::string_view code;
  bool protectedMode;
  // Cycles the counter shows beyond the budget once the instruction is refused.
  uint32_t extraCycles;
  // How far EIP moves, which can be less than the encoding: a refused POP r/m32 stops after its
  // ModRM byte and leaves the displacement 0x10 unread.
  uint32_t length;
  int32_t espDelta;
};

constexpr RefusalCase kRefusals[] = {
    {"PUSH ES", "06", true, 2, 1, 0},
    {"PUSH EAX", "50", true, 2, 1, 0},
    {"POP EAX", "58", true, 4, 1, 0},
    {"PUSHA", "60", true, 18, 1, 0},
    {"POPA", "61", true, 24, 1, 0},
    {"PUSH imm32 consumes its immediate", "68 01 02 03 04", true, 2, 5, 0},
    {"POP r/m32 consumes ModRM only", "8F 45 10", true, 5, 2, 0},
    {"PUSHF", "9C", true, 4, 1, 0},
    {"POPF", "9D", true, 5, 1, 0},
    {"PUSH FS", "0F A0", true, 2, 2, 0},
    {"POP DS in real mode", "1F", false, 0, 1, 0},
    {"POP ES in protected mode", "07", true, 0, 1, 0},
    {"POP SS", "17", false, 0, 1, 0},
    {"POP GS", "0F A9", false, 0, 2, 0},
};

TEST(VmCpuModes, RefusedInstructionsEndTheSlice)
{
  CVMFlatMemory mem(0x10000);
  for (const RefusalCase& c : kRefusals)
  {
    SCOPED_TRACE(c.name);
    mem.ResetState();
    SVMCpuState& s = mem.State();
    s.cr[0] = c.protectedMode ? 1u : 0u;
    s.budget = 1000;
    // A nonzero start tells the two possible sums apart: a refused PUSH must end at 1000 + 2, not
    // at 10 + 2.
    s.cycles = 10;
    const uint32_t esp = s.regs[kVMReg_ESP];
    const uint16_t ds = s.seg[kVMSeg_DS].selector;
    mem.Poke(0x100, VMTest_Hex(c.code));
    s.eip = 0x100;
    EXPECT_EQ(VMCpu_RunSlice(&s), 1u);
    EXPECT_EQ(s.runFlags, kVMRun_Refused);
    EXPECT_EQ(s.cycles, 1000 + c.extraCycles);
    EXPECT_EQ(s.eip, 0x100 + c.length);
    EXPECT_EQ(s.regs[kVMReg_ESP], esp);
    EXPECT_EQ(s.seg[kVMSeg_DS].selector, ds);
  }
}

TEST(VmCpuModes, RefusedBitStaysAndHaltDoesNotSetIt)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  mem.Poke(0x100, VMTest_Hex("F4 40 1F 40"));
  s.eip = 0x100;
  s.budget = 500;
  EXPECT_EQ(VMCpu_RunSlice(&s), 1u); // HLT ends the slice
  EXPECT_EQ(s.cycles, 500u);
  EXPECT_EQ(s.runFlags, 0u);
  // The previous slice left the counter at the budget, so it must be cleared before another slice
  // can run. EIP is kept, and execution resumes behind the HLT.
  s.cycles = 0;
  EXPECT_EQ(VMCpu_RunSlice(&s), 2u); // INC, then POP DS ends it
  EXPECT_EQ(s.runFlags, kVMRun_Refused);
  s.cycles = 0;
  EXPECT_EQ(VMCpu_RunSlice(&s, 1), 1u); // execution goes on after the refusal
  EXPECT_EQ(s.regs[kVMReg_EAX], 2u);
  EXPECT_EQ(s.runFlags, kVMRun_Refused);
  VMCpu_Reset(&s);
  EXPECT_EQ(s.runFlags, 0u);
}

// Refused PUSHA adds 18 to the budget. With a budget of 0xFFFFFFFF a plain 32-bit sum would wrap
// to 17, below the budget, and the slice would run on into the NOP. The counter must therefore
// stick at its maximum.
TEST(VmCpuModes, RefusalNearTheTopOfTheCounterStillEndsTheSlice)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  s.cr[0] = 1;
  s.budget = 0xFFFFFFFF;
  mem.Poke(0x100, VMTest_Hex("60 90"));
  s.eip = 0x100;
  EXPECT_EQ(VMCpu_RunSlice(&s), 1u);
  EXPECT_EQ(s.cycles, 0xFFFFFFFFu);
}

// ARPL raises the destination's low two bits to the source's and sets ZF when they were lower;
// otherwise it leaves the destination and clears ZF. Running each form twice shows both outcomes,
// since the first run makes the two levels equal.
TEST(VmCpuModes, ProtectedModeArpl)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  s.cr[0] = 1;
  s.regs[kVMReg_EAX] = 0x12340000; // destination RPL 0
  s.regs[kVMReg_ECX] = 0x00000003; // source RPL 3
  mem.Poke(0x100, VMTest_Hex("63 C8  63 C8"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_EAX], 0x12340003u);
  EXPECT_EQ(s.flags[kVMFlag_ZF], 1);
  VMCpu_Step(&s);
  EXPECT_EQ(s.flags[kVMFlag_ZF], 0);
  EXPECT_EQ(s.cycles, 0u);
  // Memory form: the 16-bit word at [EBX] takes the source's RPL; the bytes after it stay.
  s.regs[kVMReg_EBX] = 0x2000;
  s.regs[kVMReg_ECX] = 0x00000002;
  mem.Poke32(0x2000, 0xAAAA1235);
  mem.Poke(0x104, VMTest_Hex("63 0B  63 0B"));
  s.eip = 0x104;
  VMCpu_Step(&s);
  EXPECT_EQ(mem.Peek32(0x2000), 0xAAAA1236u); // RPL 1 below 2: raised to 2
  EXPECT_EQ(s.flags[kVMFlag_ZF], 1);
  VMCpu_Step(&s);
  EXPECT_EQ(mem.Peek32(0x2000), 0xAAAA1236u);
  EXPECT_EQ(s.flags[kVMFlag_ZF], 0);
  // In virtual-8086 mode ARPL consumes only its ModRM byte.
  s.flags[kVMFlag_VM] = 1;
  mem.Poke(0x108, VMTest_Hex("63 45 10"));
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, 0x10Au);
}

// The slot is filled with 0xAA first to show how many bytes a selector push writes. ESP drops by 4
// in either case, but family 3 writes only the low word, leaving 0xAAAA above it, while the reset
// signature writes a zero-extended dword.
TEST(VmCpuModes, SelectorPushesByFamily)
{
  struct Row
  {
    std::string_view name;
    std::string_view code;
    uint32_t signature;
    uint32_t slotAddress;
    uint32_t expected;
  };
  static constexpr Row kRows[] = {
      {"PUSH ES, reset signature", "06", 0x403, 0x7FFC, 0x00000000},
      {"PUSH ES, family 3", "06", 0x300, 0x7FFC, 0xAAAA0000},
      {"PUSH CS, reset signature", "0E", 0x403, 0x7FFC, 0x0000F000},
      {"PUSH GS, family 3", "0F A8", 0x308, 0x7FFC, 0xAAAA0000},
      {"far call CS slot, reset signature", "9A 00 20 00 00 08 00", 0x403, 0x7FFC, 0x0000F000},
      {"far call CS slot, family 3", "9A 00 20 00 00 08 00", 0x300, 0x7FFC, 0xAAAAF000},
  };
  CVMFlatMemory mem(0x10000);
  for (const Row& r : kRows)
  {
    SCOPED_TRACE(r.name);
    mem.ResetState();
    SVMCpuState& s = mem.State();
    s.regs[kVMReg_ESP] = 0x8000;
    s.cpuSignature = r.signature;
    mem.Poke32(0x7FFC, 0xAAAAAAAA);
    mem.Poke(0x100, VMTest_Hex(r.code));
    s.eip = 0x100;
    VMCpu_Step(&s);
    EXPECT_EQ(mem.Peek32(r.slotAddress), r.expected);
  }
}

// CS keeps its reset base of 0xFFFF0000, yet the code at 0x2000 runs, so instruction fetch uses
// EIP alone. Each step continues where the previous transfer landed, so the order matters.
TEST(VmCpuControl, FarTransfersLoadOnlyTheSelector)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  mem.Poke(0x100, VMTest_Hex("9A 00 20 00 00 08 00"));
  mem.Poke(0x2000, VMTest_Hex("CA 04 00"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, 0x2000u);
  EXPECT_EQ(s.seg[kVMSeg_CS].selector, 8);
  EXPECT_EQ(s.seg[kVMSeg_CS].base, 0xFFFF0000u);
  EXPECT_EQ(s.cycles, 34u);
  EXPECT_EQ(mem.Peek32(s.regs[kVMReg_ESP]), 0x107u);
  const uint32_t esp = s.regs[kVMReg_ESP];
  VMCpu_Step(&s); // RETF 4
  EXPECT_EQ(s.eip, 0x107u);
  EXPECT_EQ(s.seg[kVMSeg_CS].selector, 0xF000);
  // RETF 4 releases 12 bytes: the return EIP, the dword slot of CS and the 4 bytes of its operand.
  EXPECT_EQ(s.regs[kVMReg_ESP], esp + 12);
  // JMP FAR and JMP m16:32.
  mem.Poke(0x107, VMTest_Hex("EA 00 30 00 00 10 00"));
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, 0x3000u);
  EXPECT_EQ(s.seg[kVMSeg_CS].selector, 0x10);
  mem.Poke(0x3000, VMTest_Hex("FF 2D 00 40 00 00"));
  // The far pointer in memory holds the 32-bit offset first, 0x5678, then the selector, 0x18.
  mem.Poke(0x4000, VMTest_Hex("78 56 00 00 18 00"));
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, 0x5678u);
  EXPECT_EQ(s.seg[kVMSeg_CS].selector, 0x18);
}

TEST(VmCpuControl, PopfAndPushfByPrivilege)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  s.cpl = 3;
  s.regs[kVMReg_ESP] = 0x8000;
  mem.Poke32(0x8000, 0xFFFFFFFF);
  mem.Poke(0x100, VMTest_Hex("9D"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  // At CPL 3 with IOPL 0, IF and IOPL stay.
  EXPECT_EQ(s.flags[kVMFlag_IF], 0);
  EXPECT_EQ(s.flags[kVMFlag_IOPL0], 0);
  EXPECT_EQ(s.flags[kVMFlag_CF], 1);
  EXPECT_EQ(s.flags[kVMFlag_NT], 1);
  EXPECT_EQ(s.flags[kVMFlag_RF], 0);
  EXPECT_EQ(s.flags[kVMFlag_ID], 0);
  // Virtual-8086 mode with IOPL 0: PUSHF pushes and is refused.
  VMCpu_Reset(&s);
  s.regs[kVMReg_ESP] = 0x8000;
  // The refusal counts from the budget even in a single step, so 100 + 4 gives the 104 checked
  // below. Unlike the protected-mode refusal of PUSHF, this one has already moved ESP and stored
  // the image.
  s.budget = 100;
  s.flags[kVMFlag_VM] = 1;
  s.flags[kVMFlag_CF] = 1;
  mem.Poke(0x100, VMTest_Hex("9C"));
  s.eip = 0x100;
  VMCpu_Step(&s);
  EXPECT_EQ(s.regs[kVMReg_ESP], 0x7FFCu);
  EXPECT_EQ(mem.Peek32(0x7FFC), 0x3u); // VM is left out of the image
  EXPECT_EQ(s.runFlags, kVMRun_Refused);
  EXPECT_EQ(s.cycles, 104u);
}

// This is how a call made by the host ends: the host address serves as the return address, and
// every return form that pops it must raise the leave bit and stop the slice after that one
// instruction.
TEST(VmCpuControl, ReturnToTheHostAddressSetsLeave)
{
  struct Row
  {
    std::string_view name;
    std::string_view code;
    uint32_t cycles;
  };
  static constexpr Row kRows[] = {
      {"RET", "C3", 10}, {"RET imm16", "C2 04 00", 10}, {"RETF", "CB", 32}, {"IRET", "CF", 22}};
  CVMFlatMemory mem(0x10000);
  for (const Row& r : kRows)
  {
    SCOPED_TRACE(r.name);
    mem.ResetState();
    SVMCpuState& s = mem.State();
    s.budget = 0x100000;
    mem.Poke32(s.regs[kVMReg_ESP], kVMHostAddress);
    mem.Poke(0x100, VMTest_Hex(r.code));
    s.eip = 0x100;
    EXPECT_EQ(VMCpu_RunSlice(&s), 1u);
    EXPECT_EQ(s.eip, kVMHostAddress);
    EXPECT_EQ(s.runFlags, kVMRun_Leave);
    // Leaving puts the counter at the budget plus the instruction's own cost, so the slice loop
    // sees its budget as spent.
    EXPECT_EQ(s.cycles, 0x100000u + r.cycles);
  }
}

} // namespace
