// One instruction at a time: bytes consumed, registers, flags, cycles and memory, for the rows
// and quirks of the one-byte integer set. Each case runs once through VMCpu_Step and once through
// VMCpu_RunSlice; both must end in the same state.
#include "host/script_vm/tests/vm_test_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>

namespace
{

using Regs = std::array<uint32_t, 8>; // EAX ECX EDX EBX ESP EBP ESI EDI

// Each value is the flag's bit in an EFLAGS image, so a case ORs them together: 0 - 1 expects CF |
// AF | SF | PF, which is 0x95. The same encoding serves flagsIn and flagsOut.
constexpr uint32_t CF = 0x1, PF = 0x4, AF = 0x10, ZF = 0x40, SF = 0x80, TF = 0x100, IF = 0x200, DF = 0x400, OF = 0x800;
// Expected EIP values are worked out from this address, so moving it breaks every eipOut. A
// two-byte JL with displacement 0x10 that is taken ends at 0x1000 + 2 + 0x10 = 0x1012.
constexpr uint32_t kCode = 0x1000;
// Starting ESP unless a case passes another. A 32-bit push lands at kStack - 4 = 0x7FFC and a pop
// reads at 0x8000, clear of the code at 0x1000 and the operands most cases place at 0x2000.
constexpr uint32_t kStack = 0x8000;
// Marks a MemWord as absent. Zero could not serve, because address 0 is a real operand: the CS
// override case reads its value from there.
constexpr uint32_t kNoMem = 0xFFFFFFFF;

// One dword of guest memory, least significant byte at the lowest address. To place a single byte,
// shift it into position: {0x1000C, 0x5A000000} puts 5A at 0x1000F, where the XLAT case reads it.
struct MemWord
{
  // The default makes an omitted or empty {} word mean no memory, so register-only cases can stop
  // at the cycle count.
  uint32_t address = kNoMem;
  uint32_t value = 0;
};

// One row of a table: the state before an instruction and the full state expected after it. Rows
// are positional aggregates, so reordering fields would silently shift values between members of
// the same type.
struct Case
{
  // Shown with any failed expectation through SCOPED_TRACE. It is the one thing that tells rows
  // apart there, since they share the same checking lines.
  std::string_view name;
  // Hex text of the instruction, prefixes and operands included. Some rows hold more bytes than
  // the instruction consumes: FF BD 00 10 00 00 is expected to stop after two, at 0x1002.
  std::string_view code;
  // Starting registers in encoding order, the same order that R() takes.
  Regs in;
  uint32_t flagsIn;
  // All eight registers are compared, so those the instruction leaves alone must be repeated here
  // with their starting values.
  Regs out;
  // The whole flag image, not just the changed bits. A flag that the instruction keeps has to
  // appear in both columns, as CF does for INC.
  uint32_t flagsOut;
  uint32_t eipOut; ///< absolute; the code starts at 0x1000
  // Exact total for the one instruction, counted from zero. Rows that do nothing but consume bytes
  // expect 0.
  uint32_t cycles;
  // Written before the instruction bytes. A case that needs only memOut passes {} here to keep the
  // positions right.
  MemWord memIn{};
  // Compared as a whole dword after the run, so a byte store also proves its neighbours intact:
  // 0x11223300 must become 0x112233FF and nothing else.
  MemWord memOut{};
  // Second input word, for operands that need two, such as the bounds pair at 0x2000 and 0x2004.
  // It follows memOut, so a row with two inputs and no memory check puts {} between them.
  MemWord memIn2{};
};

// Arguments follow the register encoding, so EBX comes fourth, after EDX. ESP defaults to kStack
// rather than 0; a case that sets EBP, ESI or EDI must pass kStack itself to keep the usual stack.
constexpr Regs R(uint32_t eax = 0, uint32_t ecx = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t esp = kStack,
                 uint32_t ebp = 0, uint32_t esi = 0, uint32_t edi = 0)
{
  return Regs{eax, ecx, edx, ebx, esp, ebp, esi, edi};
}

// Arithmetic, logic and adjust rows with their flag rules.
constexpr Case kArithCases[] = {
    {"ADD AL,7F from 1", "04 7F", R(1), 0, R(0x80), OF | SF | AF, 0x1002, 2},
    {"SUB EAX,1 from 0", "2D 01 00 00 00", R(0), 0, R(0xFFFFFFFF), CF | AF | SF | PF, 0x1005, 2},
    {"SBB EAX,ECX 5-5-CF", "19 C8", R(5, 5), CF, R(0xFFFFFFFF, 5), CF | AF | SF | PF, 0x1002, 2},
    {"ADC AL,FF with CF carries out", "14 FF", R(1), CF, R(1), CF | AF, 0x1002, 2},
    {"XOR EAX,EAX keeps AF", "31 C0", R(0x1234), AF | CF | OF, R(0), AF | ZF | PF, 0x1002, 2},
    {"OR clears CF OF", "09 C8", R(0x80000000, 1), CF | OF, R(0x80000001, 1), SF, 0x1002, 2},
    {"AND AH,CH", "20 EC", R(0xF00, 0x300), 0, R(0x300, 0x300), PF, 0x1002, 2},
    {"CMP EAX,ECX writes no result", "39 C8", R(1, 2), 0, R(1, 2), CF | AF | SF | PF, 0x1002, 2},
    {"CMP reg,r/m form", "3B C1", R(2, 1), 0, R(2, 1), 0, 0x1002, 2},
    {"SUB BL,DH", "2A DE", R(0, 0, 0x100, 0x01), 0, R(0, 0, 0x100, 0), ZF | PF, 0x1002, 2},
    {"ADD AL,AL from memory form 8-bit", "00 C0", R(0x88), 0, R(0x10), CF | OF | AF, 0x1002, 2},
    {"INC EAX 7FFFFFFF keeps CF", "40", R(0x7FFFFFFF), CF, R(0x80000000), CF | OF | SF | AF | PF, 0x1001, 2},
    {"DEC EDI 80000000", "4F", R(0, 0, 0, 0, kStack, 0, 0, 0x80000000), 0, R(0, 0, 0, 0, kStack, 0, 0, 0x7FFFFFFF),
     OF | AF | PF, 0x1001, 2},
    {"83 /0 FF subtracts one", "83 C0 FF", R(5), 0, R(4), CF | AF, 0x1003, 2},
    {"80 /7 register compare", "80 F9 10", R(0, 0x10), 0, R(0, 0x10), ZF | PF, 0x1003, 2},
    {"80 /0 on AH keeps the rest of EAX", "80 C4 01", R(0x1234FF56), 0, R(0x12340056), CF | ZF | AF | PF, 0x1003, 2},
    {"80 /5 on a memory byte keeps its neighbours",
     "80 2B 01",
     R(0, 0, 0, 0x2000),
     0,
     R(0, 0, 0, 0x2000),
     CF | PF | AF | SF,
     0x1003,
     7,
     {0x2000, 0x11223300},
     {0x2000, 0x112233FF}},
    {"82 is 80", "82 C1 01", R(0, 0xFF), 0, R(0, 0), CF | ZF | PF | AF, 0x1003, 2},
    {"81 /6 XOR imm32", "81 F3 FF FF FF FF", R(0, 0, 0, 0x0F0F0F0F), 0, R(0, 0, 0, 0xF0F0F0F0), SF | PF, 0x1006, 2},
    {"TEST keeps AF", "85 C0", R(0), AF | CF, R(0), AF | ZF | PF, 0x1002, 2},
    {"TEST AL,imm8", "A8 80", R(0x80), 0, R(0x80), SF, 0x1002, 2},
    {"IMUL EAX,ECX,10000 overflows", "69 C1 00 00 01 00", R(0, 0x10000), SF, R(0, 0x10000), SF | CF | OF, 0x1006, 42},
    {"IMUL 80000000 by -1 does not trap", "6B C1 FF", R(0, 0x80000000), ZF | PF, R(0x80000000, 0x80000000),
     ZF | PF | CF | OF, 0x1003, 42},
    {"IMUL small product clears CF OF", "6B C1 FD", R(0, 7), CF | OF | AF, R(0xFFFFFFEB, 7), AF, 0x1003, 42},
    {"DAA 94 with AF", "27", R(0x94), AF, R(0x9A), AF | SF | PF, 0x1001, 4},
    {"DAA FA", "27", R(0xFA), 0, R(0x60), AF | CF | PF, 0x1001, 4},
    {"DAS 00 with CF", "2F", R(0x00), CF, R(0xA0), CF | SF | PF, 0x1001, 4},
    {"AAA FA", "37", R(0xFA), 0, R(0x0200), AF | CF, 0x1001, 4},
    {"AAA without adjust clears AF CF", "37", R(0x0305), CF, R(0x0305), 0, 0x1001, 4},
    {"AAS 0x0100 with AF", "3F", R(0x0100), AF, R(0xFF0A), AF | CF, 0x1001, 4},
    {"AAM 0 changes nothing", "D4 00", R(0x1234), ZF | CF, R(0x1234), ZF | CF, 0x1002, 0},
    {"AAM 10", "D4 0A", R(0x84), 0, R(0x0D02), 0, 0x1002, 17},
    {"AAD 10", "D5 0A", R(0x3384), 0, R(0x0082), SF | PF, 0x1002, 19},
    {"INC r/m8 FF", "FE C0", R(0xFF), CF | OF, R(0x00), CF | ZF | AF | PF, 0x1002, 2},
    {"DEC r/m8 BH", "FE CF", R(0, 0, 0, 0x0000), 0, R(0, 0, 0, 0xFF00), SF | AF | PF, 0x1002, 2},
    {"INC r/m32", "FF C1", R(0, 0xFFFFFFFF), 0, R(0, 0), ZF | AF | PF, 0x1002, 2},
};

// Moves, conversions, flag bytes and the 0x66 and 0x67 prefixes.
constexpr Case kDataCases[] = {
    {"66 66 inverts once",
     "66 66 6A FF",
     R(),
     0,
     R(0, 0, 0, 0, kStack - 2),
     0,
     0x1004,
     2,
     {},
     {kStack - 4, 0xFFFF0000}},
    {"PUSH imm8 32-bit", "6A FF", R(), 0, R(0, 0, 0, 0, kStack - 4), 0, 0x1002, 2, {}, {kStack - 4, 0xFFFFFFFF}},
    {"66 89 register keeps upper half", "66 89 C1", R(0x11112222, 0x33334444), 0, R(0x11112222, 0x33332222), 0, 0x1003,
     2},
    {"66 89 memory writes two bytes",
     "66 89 03",
     R(0xAAAABBBB, 0, 0, 0x2000),
     0,
     R(0xAAAABBBB, 0, 0, 0x2000),
     0,
     0x1003,
     2,
     {0x2000, 0x11223344},
     {0x2000, 0x1122BBBB}},
    {"66 before other ops is ignored", "66 B8 01 00 00 00", R(0xFFFFFFFF), 0, R(1), 0, 0x1006, 2},
    {"MOV r8,imm8 AH", "B4 7F", R(0x11223344), 0, R(0x11227F44), 0, 0x1002, 2},
    {"MOV EBP,imm32", "BD 78 56 34 12", R(), 0, R(0, 0, 0, 0, kStack, 0x12345678), 0, 0x1005, 2},
    {"MOV CH,DL", "88 D5", R(0, 0, 0x5A), 0, R(0, 0x5A00, 0x5A), 0, 0x1002, 2},
    {"MOV r32 from memory",
     "8B 0B",
     R(0, 0, 0, 0x2000),
     0,
     R(0, 0xCAFEF00D, 0, 0x2000),
     0,
     0x1002,
     4,
     {0x2000, 0xCAFEF00D}},
    {"XCHG EAX,EBX", "93", R(1, 0, 0, 2), 0, R(2, 0, 0, 1), 0, 0x1001, 3},
    {"NOP", "90", R(7), CF, R(7), CF, 0x1001, 3},
    {"XCHG r/m8 register", "86 C4", R(0x1234), 0, R(0x3412), 0, 0x1002, 3},
    {"XCHG memory", "87 03", R(5, 0, 0, 0x2000), 0, R(9, 0, 0, 0x2000), 0, 0x1002, 5, {0x2000, 9}, {0x2000, 5}},
    {"LEA 16-bit wraps", "67 8D 46 FF", R(0xFFFFFFFF), 0, R(0x0000FFFF), 0, 0x1004, 2},
    {"LEA register form gives 0", "8D C0", R(0x1234), 0, R(0), 0, 0x1002, 2},
    {"LEA SIB scale", "8D 44 8B 10", R(0, 3, 0, 0x100), 0, R(0x11C, 3, 0, 0x100), 0, 0x1004, 2},
    {"CWDE", "98", R(0x12348000), 0, R(0xFFFF8000), 0, 0x1001, 3},
    {"CDQ", "99", R(0x80000000, 0, 5), 0, R(0x80000000, 0, 0xFFFFFFFF), 0, 0x1001, 2},
    {"MOV AL,moffs16", "67 A0 00 20", R(0xFFFFFFFF), 0, R(0xFFFFFF44), 0, 0x1004, 4, {0x2000, 0x11223344}},
    {"MOV moffs32,AL",
     "A2 00 20 00 00",
     R(0xA1B2C3D4),
     0,
     R(0xA1B2C3D4),
     0,
     0x1005,
     2,
     {0x2000, 0x11223344},
     {0x2000, 0x112233D4}},
    {"MOV moffs32,EAX", "A3 00 20 00 00", R(0xA1B2C3D4), 0, R(0xA1B2C3D4), 0, 0x1005, 2, {}, {0x2000, 0xA1B2C3D4}},
    {"MOV r/m32,imm32 memory decodes first",
     "C7 43 04 EF BE AD DE",
     R(0, 0, 0, 0x1FFC),
     0,
     R(0, 0, 0, 0x1FFC),
     0,
     0x1007,
     2,
     {},
     {0x2000, 0xDEADBEEF}},
    {"MOV r/m8,imm8 register", "C6 C3 99", R(), 0, R(0, 0, 0, 0x99), 0, 0x1003, 2},
    {"XLAT does not wrap at 16 bits",
     "67 D7",
     R(0x10, 0, 0, 0x1234FFFF),
     0,
     R(0x5A, 0, 0, 0x1234FFFF),
     0,
     0x1002,
     5,
     {0x1000C, 0x5A000000}},
    {"XLAT 32-bit", "D7", R(0x01, 0, 0, 0x2000), 0, R(0x33, 0, 0, 0x2000), 0, 0x1001, 5, {0x2000, 0x11223344}},
    {"SALC with CF", "D6", R(0x1200), CF, R(0x12FF), CF, 0x1001, 3},
    {"SALC without CF", "D6", R(0x12FF), 0, R(0x1200), 0, 0x1001, 3},
    {"CMC", "F5", R(), CF, R(), 0, 0x1001, 2},
    {"STC", "F9", R(), 0, R(), CF, 0x1001, 2},
    {"CLC", "F8", R(), CF | ZF, R(), ZF, 0x1001, 2},
    {"STD", "FD", R(), 0, R(), DF, 0x1001, 2},
    {"CLD", "FC", R(), DF, R(), 0, 0x1001, 2},
    {"FE /6 pushes a byte zero-extended",
     "FE F1",
     R(0, 0x1FF),
     0,
     R(0, 0x1FF, 0, 0, kStack - 4),
     0,
     0x1002,
     5,
     {},
     {kStack - 4, 0xFF}},
    {"66 FE /6 pushes two bytes",
     "66 FE F1",
     R(0, 0x1FF),
     0,
     R(0, 0x1FF, 0, 0, kStack - 2),
     0,
     0x1003,
     5,
     {kStack - 4, 0xAAAAAAAA},
     {kStack - 4, 0x00FFAAAA}},
    {"FE /3 leaves its displacement", "FE 5D 10", R(), 0, R(), 0, 0x1002, 0},
    {"FE /7 register form", "FE F8", R(), 0, R(), 0, 0x1002, 0},
    {"FF /7 consumes ModRM only", "FF BD 00 10 00 00", R(), 0, R(), 0, 0x1002, 0},
    {"FF /3 register form", "FF D8", R(), 0, R(), 0, 0x1002, 0},
    {"FF /5 register form", "FF E8", R(), 0, R(), 0, 0x1002, 0},
    {"CS override wraps to address 0", "2E 8B 05 00 00 01 00", R(), 0, R(0x0BADF00D), 0, 0x1007, 4, {0, 0x0BADF00D}},
    {"last segment prefix wins", "2E 26 8B 05 00 20 00 00", R(), 0, R(0x77), 0, 0x1008, 4, {0x2000, 0x77}},
};

// Stack, port-string and empty rows.
constexpr Case kStackCases[] = {
    {"PUSH ESP pushes the old value", "54", R(), 0, R(0, 0, 0, 0, kStack - 4), 0, 0x1001, 2, {}, {kStack - 4, kStack}},
    {"POP ESP takes the popped value", "5C", R(), 0, R(0, 0, 0, 0, 0x1234), 0, 0x1001, 4, {kStack, 0x1234}},
    {"POP EBX", "5B", R(), 0, R(0, 0, 0, 0x55, kStack + 4), 0, 0x1001, 4, {kStack, 0x55}},
    {"PUSH imm32", "68 44 33 22 11", R(), 0, R(0, 0, 0, 0, kStack - 4), 0, 0x1005, 2, {}, {kStack - 4, 0x11223344}},
    {"PUSHA stores the starting ESP",
     "60",
     R(1, 2, 3, 4, kStack, 6, 7, 8),
     0,
     R(1, 2, 3, 4, kStack - 32, 6, 7, 8),
     0,
     0x1001,
     18,
     {},
     {kStack - 20, kStack}},
    {"POPA skips the stored ESP",
     "61",
     R(0, 0, 0, 0, kStack - 32),
     0,
     R(0, 0, 0, 0x12, kStack),
     0,
     0x1001,
     24,
     {kStack - 16, 0x12},
     {},
     {kStack - 20, 0x9999}},
    {"BOUND register form in range", "62 C1", R(5, 5), 0, R(5, 5), 0, 0x1002, 10},
    {"BOUND register form out of range", "62 C1", R(5, 4), 0, R(5, 4), 0, 0x1002, 44},
    {"BOUND memory upper bound inclusive",
     "62 03",
     R(5, 0, 0, 0x2000),
     0,
     R(5, 0, 0, 0x2000),
     0,
     0x1002,
     10,
     {0x2000, 0xFFFFFFFF},
     {},
     {0x2004, 5}},
    {"BOUND signed lower bound",
     "62 03",
     R(0xFFFFFFFE, 0, 0, 0x2000),
     0,
     R(0xFFFFFFFE, 0, 0, 0x2000),
     0,
     0x1002,
     44,
     {0x2000, 0xFFFFFFFF},
     {},
     {0x2004, 5}},
    {"ARPL in real mode consumes ModRM only", "63 45 10", R(), ZF, R(), ZF, 0x1002, 0},
    {"INSB forward",
     "6C",
     R(0, 0, 0, 0, kStack, 0, 0, 0x2000),
     0,
     R(0, 0, 0, 0, kStack, 0, 0, 0x2001),
     0,
     0x1001,
     29,
     {0x2000, 0x11223344},
     {0x2000, 0x11223300}},
    {"INSD backward with 16-bit addresses",
     "67 6D",
     R(0, 0, 0, 0, kStack, 0, 0, 0x12342000),
     DF,
     R(0, 0, 0, 0, kStack, 0, 0, 0x12341FFC),
     DF,
     0x1002,
     29,
     {0x2000, 0x11223344},
     {0x2000, 0}},
    {"INSD DI wraps at 16 bits", "67 6D", R(0, 0, 0, 0, kStack, 0, 0, 0x12340002), DF,
     R(0, 0, 0, 0, kStack, 0, 0, 0x1234FFFE), DF, 0x1002, 29},
    {"OUTSD", "6F", R(0, 0, 0, 0, kStack, 0, 0x100), 0, R(0, 0, 0, 0, kStack, 0, 0x104), 0, 0x1001, 28},
    {"empty F1", "F1", R(), CF, R(), CF, 0x1001, 0},
    {"empty CD consumes one byte", "CD 21", R(), 0, R(), 0, 0x1001, 0},
    {"empty CE", "CE", R(), 0, R(), 0, 0x1001, 0},
    {"empty 9B", "9B", R(), 0, R(), 0, 0x1001, 0},
    {"empty 0F entry consumes two bytes", "0F FF", R(), 0, R(), 0, 0x1002, 0},
    {"INT3 does nothing", "CC", R(), 0, R(), 0, 0x1001, 33},
};

// Jumps, calls, returns, loops and flag images.
constexpr Case kControlCases[] = {
    {"JL taken", "7C 10", R(), SF, R(), SF, 0x1012, 7},
    {"JL not taken", "7C 10", R(), SF | OF, R(), SF | OF, 0x1002, 3},
    {"JMP rel8 back", "EB FE", R(), 0, R(), 0, 0x1000, 7},
    {"JMP rel32", "E9 00 01 00 00", R(), 0, R(), 0, 0x1105, 7},
    {"Jcc rel32 taken", "0F 84 F0 FF FF FF", R(), ZF, R(), ZF, 0x0FF6, 7},
    {"Jcc rel32 not taken", "0F 8F 10 00 00 00", R(), ZF, R(), ZF, 0x1006, 3},
    {"CALL rel32 pushes the return address",
     "E8 10 00 00 00",
     R(),
     0,
     R(0, 0, 0, 0, kStack - 4),
     0,
     0x1015,
     7,
     {},
     {kStack - 4, 0x1005}},
    {"CALL r/m32 register",
     "FF D3",
     R(0, 0, 0, 0x3000),
     0,
     R(0, 0, 0, 0x3000, kStack - 4),
     0,
     0x3000,
     7,
     {},
     {kStack - 4, 0x1002}},
    {"CALL r/m32 memory pushes after displacement",
     "FF 15 00 20 00 00",
     R(),
     0,
     R(0, 0, 0, 0, kStack - 4),
     0,
     0x3000,
     10,
     {0x2000, 0x3000},
     {kStack - 4, 0x1006}},
    {"JMP r/m32 memory", "FF 25 00 20 00 00", R(), 0, R(), 0, 0x4444, 10, {0x2000, 0x4444}},
    {"PUSH r/m32 memory",
     "FF 35 00 20 00 00",
     R(),
     0,
     R(0, 0, 0, 0, kStack - 4),
     0,
     0x1006,
     5,
     {0x2000, 0x6789},
     {kStack - 4, 0x6789}},
    {"RET", "C3", R(), 0, R(0, 0, 0, 0, kStack + 4), 0, 0x2345, 10, {kStack, 0x2345}},
    {"RET imm16", "C2 08 00", R(), 0, R(0, 0, 0, 0, kStack + 12), 0, 0x2345, 10, {kStack, 0x2345}},
    {"RETF pops the CS slot", "CB", R(), 0, R(0, 0, 0, 0, kStack + 8), 0, 0x2345, 32, {kStack, 0x2345}},
    {"ENTER 16,0",
     "C8 10 00 00",
     R(0, 0, 0, 0, kStack, 0x9000),
     0,
     R(0, 0, 0, 0, kStack - 20, kStack - 4),
     0,
     0x1004,
     10,
     {},
     {kStack - 4, 0x9000}},
    {"ENTER level 33 acts as 1",
     "C8 00 00 21",
     R(0, 0, 0, 0, kStack, 0x9000),
     0,
     R(0, 0, 0, 0, kStack - 8, kStack - 4),
     0,
     0x1004,
     10,
     {},
     {kStack - 8, kStack - 4}},
    {"ENTER 16,2 copies one frame pointer",
     "C8 10 00 02",
     R(0, 0, 0, 0, kStack, 0x9000),
     0,
     R(0, 0, 0, 0, kStack - 28, kStack - 4),
     0,
     0x1004,
     10,
     {0x8FFC, 0x7777},
     {kStack - 8, 0x7777}},
    {"LEAVE", "C9", R(0, 0, 0, 0, 0, 0x7000), 0, R(0, 0, 0, 0, 0x7004, 0x4242), 0, 0x1001, 4, {0x7000, 0x4242}},
    {"LOOP with 16-bit count", "67 E2 10", R(0, 0x00010000), 0, R(0, 0x0001FFFF), 0, 0x1013, 11},
    {"LOOP ends at zero", "E2 10", R(0, 1), 0, R(0, 0), 0, 0x1002, 11},
    {"LOOPE needs ZF", "E1 10", R(0, 5), 0, R(0, 4), 0, 0x1002, 11},
    {"LOOPNE jumps without ZF", "E0 10", R(0, 5), 0, R(0, 4), 0, 0x1012, 11},
    {"JECXZ taken", "E3 10", R(0, 0), 0, R(0, 0), 0, 0x1012, 9},
    {"JECXZ with 67 tests CX", "67 E3 10", R(0, 0x10000), 0, R(0, 0x10000), 0, 0x1013, 9},
    {"JECXZ not taken", "E3 10", R(0, 1), 0, R(0, 1), 0, 0x1002, 5},
    {"PUSHF with all flags",
     "9C",
     R(),
     0x3FFFFF,
     R(0, 0, 0, 0, kStack - 4),
     0x3FFFFF,
     0x1001,
     4,
     {},
     {kStack - 4, 0x47FD7}},
    {"POPF all ones at CPL 0", "9D", R(), 0, R(0, 0, 0, 0, kStack + 4), 0x47FD5, 0x1001, 5, {kStack, 0xFFFFFFFF}},
    {"SAHF", "9E", R(0xFF00), 0, R(0xFF00), SF | ZF | AF | PF | CF, 0x1001, 3},
    {"SAHF takes each bit from its own place", "9E", R(0x1400), SF | ZF | CF, R(0x1400), AF | PF, 0x1001, 3},
    {"SAHF keeps OF DF", "9E", R(0x0000), OF | DF | CF, R(0x0000), OF | DF, 0x1001, 3},
    {"LAHF", "9F", R(0x1234), SF | CF | OF, R(0x8334), SF | CF | OF, 0x1001, 2},
    {"IRET loads every writable flag",
     "CF",
     R(),
     0,
     R(0, 0, 0, 0, kStack + 12),
     0x77FD5,
     0x2000,
     22,
     {kStack, 0x2000},
     {},
     {kStack + 8, 0xFFFFFFFF}},
};

// Runs table rows against a flat guest memory. For each row RunTable calls Load, executes one
// instruction and calls Check, first with VMCpu_Step and then again with VMCpu_RunSlice. Both runs
// are held to the same row, so the two entry points must agree on registers, flags, EIP, cycles
// and the checked memory word. Rows share m_mem, hence Load has to rebuild everything a row
// depends on.
class VmCpuInstr : public ::testing::Test
{
protected:
  // 1 MiB, of which Load clears the first 128 KiB. googletest builds a new fixture for each
  // TEST_F, but the rows inside one table reuse this object.
  CVMFlatMemory m_mem{0x100000};

  // Builds the starting state of a row. It must run before each execution, including the second
  // run of the same row, because the first has already changed registers, memory and the cycle
  // count.
  void Load(const Case& c)
  {
    // Comes first so that the registers, flags, EIP and cycles written below are not undone by it.
    m_mem.ResetState();
    // Rows rely on untouched bytes being zero. The 66 66 6A FF case pushes two bytes at kStack - 2
    // and expects 0xFFFF0000 at kStack - 4, whose low half is whatever this left there. The range
    // covers 0 to 0x1FFFF; a new row using a higher address would see what an earlier row wrote.
    std::memset(m_mem.Base(), 0, 0x20000);
    SVMCpuState& s = m_mem.State();
    for (uint32_t i = 0; i < 8; ++i)
      s.regs[i] = c.in[i];
    // Flags enter as an EFLAGS image and Check reads them back as one, so the tables do not depend
    // on how the state stores them.
    VMCpu_SetFlagsFromImage(&s, c.flagsIn);
    // memIn2 is written after memIn and would win where the two overlap. Unused words are skipped
    // by their address.
    for (const MemWord& w : {c.memIn, c.memIn2})
      if (w.address != kNoMem)
        m_mem.Poke32(w.address, w.value);
    // Written last, so the instruction bytes survive even if an operand word overlaps them.
    m_mem.Poke(kCode, VMTest_Hex(c.code));
    s.eip = kCode;
    // Check compares the counter itself, not a difference, so it has to start at zero.
    s.cycles = 0;
  }

  // Uses EXPECT rather than ASSERT, so one run of a wrong instruction reports every register, flag
  // and cycle mismatch together and the table goes on.
  void Check(const Case& c)
  {
    SVMCpuState& s = m_mem.State();
    // Must keep the order of Regs, since the same index picks the register and its label.
    static constexpr const char* kNames[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
    for (uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(s.regs[i], c.out[i]) << kNames[i];
    // Bit 1 of EFLAGS always reads as 1, and the tables leave it out, so it is removed from both
    // sides. The expected value is also cut to eflagsMask, which lets the PUSHF row state 0x3FFFFF
    // without knowing which bits this processor has. The actual value is not cut, so a flag
    // outside the mask would fail.
    EXPECT_EQ(VMCpu_GetEflags(&s) & ~2u, c.flagsOut & s.eflagsMask & ~2u);
    EXPECT_EQ(s.eip, c.eipOut);
    EXPECT_EQ(s.cycles, c.cycles);
    // Rows without memOut make no statement about memory; for the others this single dword is the
    // one compared.
    if (c.memOut.address != kNoMem)
    {
      EXPECT_EQ(m_mem.Peek32(c.memOut.address), c.memOut.value);
    }
  }

  void RunTable(std::span<const Case> cases)
  {
    for (const Case& c : cases)
    {
      // Lives until the end of the loop body, so it labels failures from both runs of the row.
      SCOPED_TRACE(c.name);
      Load(c);
      VMCpu_Step(&m_mem.State());
      Check(c);
      // Without this second load the slice would start from the result of the step, with EIP
      // already past the instruction.
      Load(c);
      // The limit and the expected return value are both 1 for rows costing 0 cycles as well as
      // for those costing 44, so they do not count cycles.
      EXPECT_EQ(VMCpu_RunSlice(&m_mem.State(), 1), 1u);
      Check(c);
    }
  }
};

// Covers carries between partial registers as well as flags. AAS on 0x0100 with AF subtracts 6
// from all of AX, giving 0x00FA, then lowers AH to 0xFF and keeps the low nibble: 0xFF0A. AAD 10
// on 0x3384 computes 0x84 + 0x33 * 10 = 0x282 and keeps 0x82 with AH 0.
TEST_F(VmCpuInstr, ArithmeticAndFlags)
{
  RunTable(kArithCases);
}
// Address rows show where 0x67 cuts: LEA of BP - 1 with BP 0 gives 0x0000FFFF, while XLAT with BX
// FFFF and AL 10 reads 0x1000F, past 16 bits. The SIB row is 0x100 + 3 * 4 + 0x10 = 0x11C.
TEST_F(VmCpuInstr, DataMovesAndPrefixes)
{
  RunTable(kDataCases);
}
// PUSHA stores ESP fifth, at kStack - 20, and POPA must step over that slot: the 0x9999 there is
// ignored and EBX comes from kStack - 16. BOUND out of range changes only the cost, 44 cycles
// against 10. With 0x67, INSD moves DI alone, so 0x12340002 going back by 4 becomes 0x1234FFFE.
TEST_F(VmCpuInstr, StackPortsAndEmptyEntries)
{
  RunTable(kStackCases);
}
// ENTER 16,2 pushes EBP, copies the dword at EBP - 4 (0x8FFC), pushes the new frame pointer and
// reserves 16 bytes, so ESP drops by 4 + 4 + 4 + 16 = 28. LOOP under 0x67 decrements CX alone:
// 0x00010000 becomes 0x0001FFFF and the jump is taken. POPF and IRET load the same all-ones image,
// yet IRET also sets bits 16 and 17, hence 0x77FD5 against 0x47FD5.
TEST_F(VmCpuInstr, ControlTransferAndFlagImages)
{
  RunTable(kControlCases);
}

} // namespace
