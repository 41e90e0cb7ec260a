// One instruction at a time for the shift, multiply, divide and bit rows whose results the host
// CPU cannot vouch for: faulting divides (nothing changes, the cycles are added), the flag values
// this processor defines where the chip does not, the unsigned bit offset of BT with a register,
// the 0x67 cut, the groups that consume only their ModRM byte, and the cycle rules.
#include "host/script_vm/tests/vm_cpu_case_table.h"

namespace
{

using namespace vmtest;

// The count is cut to 5 bits before anything else, so 33 shifts by one and 32 leaves even the
// flags alone. A rotate by a full turn is different: ROL AL,8 of 81 keeps AL, yet CF becomes its
// bit 0 (1) and OF the top bit xor CF (0). RCL turns nine bits, CF included, so 9 is its full
// turn. In SHLD EAX,EBX,4 the shifted 0x80000001 gives 0x10 and the top nibble of EBX, C, fills
// the gap: 0x1C.
constexpr Case kShiftCases[] = {
    {"SHL AL,1 of 81", "D0 E0", R(0x81), 0, R(0x02), CF | OF, 0x1002, 2},
    {"SHR AL,1 of 81 takes OF from the old top bit", "D0 E8", R(0x81), 0, R(0x40), CF | OF, 0x1002, 2},
    {"SAR AL,1 of 81 clears OF", "D0 F8", R(0x81), OF, R(0xC0), CF | SF | PF, 0x1002, 2},
    {"SHR EAX,2 keeps OF", "C1 E8 02", R(0x80000001), OF, R(0x20000000), OF | PF, 0x1003, 2},
    {"SAR BL,9 of a negative byte gives CF 0", "C0 FB 09", R(0, 0, 0, 0x81), CF, R(0, 0, 0, 0xFF), SF | PF, 0x1003,
     2},
    {"SAR BL,8 gives the sign as CF", "C0 FB 08", R(0, 0, 0, 0x81), 0, R(0, 0, 0, 0xFF), CF | SF | PF, 0x1003, 2},
    {"SHL AL,CL with CL 33 shifts by one", "D2 E0", R(0x81, 33), 0, R(0x02, 33), CF | OF, 0x1002, 2},
    {"SHL AL,CL with CL 32 changes nothing", "D2 E0", R(0x81, 32), ZF | SF, R(0x81, 32), ZF | SF, 0x1002, 2},
    {"ROL AL,8 keeps AL but writes CF and OF", "C0 C0 08", R(0x81), OF | ZF, R(0x81), CF | ZF, 0x1003, 2},
    {"RCL AL,9 keeps AL and CF, sets OF", "C0 D0 09", R(0x81), 0, R(0x81), OF, 0x1003, 2},
    {"RCR EAX,1 through carry", "D1 D8", R(0x80000001), CF | OF, R(0xC0000000), CF, 0x1002, 2},
    {"rotates keep ZF SF PF", "D1 C0", R(0x40000000), ZF | PF, R(0x80000000), OF | ZF | PF, 0x1002, 2},
    {"SHLD EAX,EBX,4", "0F A4 D8 04", R(0x80000001, 0, 0, 0xC0000003), CF | OF, R(0x1C, 0, 0, 0xC0000003), 0,
     0x1004, 3},
    {"SHLD EAX,EAX,4 rotates", "0F A4 C0 04", R(0x12345678), 0, R(0x23456781), CF | OF | PF, 0x1004, 3},
    {"SHRD by 0 keeps every flag, register form", "0F AC D8 00", R(1, 0, 0, 2), CF | SF, R(1, 0, 0, 2), CF | SF,
     0x1004, 3},
    {"SHRD by CL 0 keeps every flag, memory form",
     "0F AD 1E",
     R(0, 0, 0, 2, kStack, 0, 0x2000),
     OF,
     R(0, 0, 0, 2, kStack, 0, 0x2000),
     OF,
     0x1003,
     7,
     {0x2000, 5},
     {0x2000, 5}},
    {"SHRD memory by 4 takes the source's low bits",
     "0F AC 1E 04",
     R(0, 0, 0, 0xB, kStack, 0, 0x2000),
     0,
     R(0, 0, 0, 0xB, kStack, 0, 0x2000),
     CF | SF | OF,
     0x1004,
     7,
     {0x2000, 0x12345678},
     {0x2000, 0xB1234567}},
    {"SHL memory byte keeps its neighbours",
     "C0 26 04",
     R(0, 0, 0, 0, kStack, 0, 0x2000),
     0,
     R(0, 0, 0, 0, kStack, 0, 0x2000),
     CF | SF,
     0x1003,
     2,
     {0x2000, 0x77665518},
     {0x2000, 0x77665580}},
};

// A quotient that does not fit leaves registers and flags as they were but still costs its cycles.
// For bytes, 128 / 1 is refused while -128 / 1 fits AL as 80. DIV BL of 0x3384 by 0x84 is 13188 /
// 132 = 99 remainder 120, so AL is 63 and AH 78. The successful byte divides here end with CF set,
// whereas DIV EBX keeps the incoming flags. The signed remainder follows the dividend: -7 / 2
// gives -3 and -1, hence 0xFFFD.
constexpr Case kMulDivCases[] = {
    {"DIV BL", "F6 F3", R(0x3384, 0, 0, 0x84), 0, R(0x7863, 0, 0, 0x84), CF, 0x1002, 14},
    {"DIV BL overflow changes nothing", "F6 F3", R(0x7FFF, 0, 0, 1), ZF, R(0x7FFF, 0, 0, 1), ZF, 0x1002, 14},
    {"IDIV BL quotient 128 does not fit", "F6 FB", R(0x0080, 0, 0, 1), 0, R(0x0080, 0, 0, 1), 0, 0x1002, 19},
    {"IDIV BL quotient -128 fits", "F6 FB", R(0xFF80, 0, 0, 1), 0, R(0x0080, 0, 0, 1), CF, 0x1002, 19},
    {"IDIV BL keeps the remainder's sign", "F6 FB", R(0xFFF9, 0, 0, 2), 0, R(0xFFFD, 0, 0, 2), CF, 0x1002, 19},
    {"DIV r8 by zero", "F6 F1", R(0x1234), SF, R(0x1234), SF, 0x1002, 14},
    {"IDIV r32 by zero", "F7 F9", R(7, 0, 9), PF, R(7, 0, 9), PF, 0x1002, 43},
    {"IDIV m32 by zero", "F7 3B", R(7, 0, 9, 0x2000), 0, R(7, 0, 9, 0x2000), 0, 0x1002, 46, {0x2000, 0}},
    {"DIV EBX quotient 2^32 does not fit", "F7 F3", R(0, 0, 1, 1), 0, R(0, 0, 1, 1), 0, 0x1002, 38},
    {"IDIV EBX quotient 2^31 does not fit", "F7 FB", R(0x80000000, 0, 0xFFFFFFFF, 0xFFFFFFFF), 0,
     R(0x80000000, 0, 0xFFFFFFFF, 0xFFFFFFFF), 0, 0x1002, 43},
    {"IDIV of the smallest pair by -1 does not trap", "F7 FB", R(0, 0, 0x80000000, 0xFFFFFFFF), CF,
     R(0, 0, 0x80000000, 0xFFFFFFFF), CF, 0x1002, 43},
    {"DIV EBX leaves the flags", "F7 F3", R(10, 0, 0, 3), CF | ZF, R(3, 0, 1, 3), CF | ZF, 0x1002, 38},
    {"IMUL BL -128 by -1", "F6 EB", R(0x80, 0, 0, 0xFF), 0, R(0x0080, 0, 0, 0xFF), CF | OF, 0x1002, 17},
    {"MUL BL with AH 0 clears CF OF", "F6 E3", R(0x10, 0, 0, 0x0F), CF | OF | ZF, R(0xF0, 0, 0, 0x0F), ZF, 0x1002,
     17},
    {"MUL m32", "F7 23", R(0x10000, 0, 0, 0x2000), 0, R(0, 0, 1, 0x2000), CF | OF, 0x1002, 44, {0x2000, 0x10000}},
    {"NEG 80 byte", "F6 D8", R(0x80), 0, R(0x80), CF | OF | SF, 0x1002, 2},
    {"NEG 0", "F7 D8", R(0), CF | AF, R(0), ZF | PF, 0x1002, 2},
    {"NOT m32 keeps flags", "F7 13", R(0, 0, 0, 0x2000), CF | ZF, R(0, 0, 0, 0x2000), CF | ZF, 0x1002, 6,
     {0x2000, 0x0F0F0F0F}, {0x2000, 0xF0F0F0F0}},
    {"TEST imm follows the displacement", "F7 43 04 01 00 00 80", R(0, 0, 0, 0x2000), AF | CF, R(0, 0, 0, 0x2000),
     SF | PF, 0x1007, 5, {0x2004, 0x80000000}},
    {"F7 /1 consumes only its ModRM byte", "F7 4B 05", R(), CF, R(), CF, 0x1002, 0},
    {"IMUL EAX,ECX overflows", "0F AF C1", R(0x10000, 0x10000), ZF, R(0, 0x10000), ZF | CF | OF, 0x1003, 41},
    {"IMUL EAX,m32 fits", "0F AF 03", R(-3u, 0, 0, 0x2000), CF | OF, R(-21u, 0, 0, 0x2000), 0, 0x1003, 41,
     {0x2000, 7}},
};

// A register offset on memory is unsigned and selects a dword first. Offset 0xFFFFFFFF means dword
// 0x07FFFFFF, or 0x1FFFFFFC bytes; added to 0xE0001000 this wraps to 0xFFC, and bit 31 is tested
// there. Offset 35 goes one dword on, to 0x2004, and sets bit 3, turning 1 into 9. An immediate
// offset never leaves its dword: 36 sets bit 4 of the one at EBX. XADD EAX,EAX ends with the sum,
// 10, so the old value must not be written over it.
constexpr Case kBitCases[] = {
    {"BT with offset -1 reads far above the operand",
     "0F A3 03",
     R(0xFFFFFFFF, 0, 0, 0xE0001000),
     0,
     R(0xFFFFFFFF, 0, 0, 0xE0001000),
     CF,
     0x1003,
     12,
     {0xFFC, 0x80000000}},
    {"BTS with a register offset steps by dwords",
     "0F AB 03",
     R(35, 0, 0, 0x2000),
     ZF,
     R(35, 0, 0, 0x2000),
     ZF,
     0x1003,
     13,
     {0x2004, 0x1},
     {0x2004, 0x9}},
    {"BT under 0x67 cuts the address to 16 bits", "67 0F A3 07", R(0x20, 0, 0, 0xFFFC), 0, R(0x20, 0, 0, 0xFFFC), CF,
     0x1004, 12, {0x0, 0x1}},
    {"BTR register uses the offset mod 32", "0F B3 C8", R(0xFF, 36), 0, R(0xEF, 36), CF, 0x1003, 6},
    {"BTS dword [EBX],36 sets bit 4 of the dword itself", "0F BA 2B 24", R(0, 0, 0, 0x2000), 0, R(0, 0, 0, 0x2000), 0,
     0x1004, 8, {0x2000, 0}, {0x2000, 0x10}},
    {"BT imm on memory", "0F BA 63 04 1F", R(0, 0, 0, 0x2000), 0, R(0, 0, 0, 0x2000), CF, 0x1005, 6,
     {0x2004, 0x80000000}},
    {"BTC imm register", "0F BA F8 00", R(1), CF, R(0), CF, 0x1004, 6},
    {"0F BA /2 consumes only its ModRM byte", "0F BA 13", R(), 0, R(), 0, 0x1003, 0},
    {"BSF of 300", "0F BC C1", R(0, 0x300), ZF, R(8, 0x300), 0, 0x1003, 35},
    {"BSR of 300", "0F BD C1", R(0, 0x300), CF, R(9, 0x300), CF, 0x1003, 75},
    {"BSF of 0 keeps the destination", "0F BC C1", R(0x55), SF, R(0x55), SF | ZF, 0x1003, 11},
    {"BSR of 0 keeps the destination", "0F BD C1", R(0x55), 0, R(0x55), ZF, 0x1003, 9},
    {"SETE memory", "0F 94 03", R(0, 0, 0, 0x2000), ZF, R(0, 0, 0, 0x2000), ZF, 0x1003, 5, {0x2000, 0xAAAAAAAA},
     {0x2000, 0xAAAAAA01}},
    {"MOVSX EAX,AH", "0F BE C4", R(0x8000), 0, R(0xFFFFFF80), 0, 0x1003, 3},
    {"MOVZX EAX,word [EBX]", "0F B7 03", R(0, 0, 0, 0x2000), 0, R(0xBEEF, 0, 0, 0x2000), 0, 0x1003, 6,
     {0x2000, 0xDEADBEEF}},
    {"MOVSX EAX,CX", "0F BF C1", R(0, 0x12348000), 0, R(0xFFFF8000, 0x12348000), 0, 0x1003, 3},
    {"MOVZX ECX,byte [EBX]", "0F B6 0B", R(0, 0xFFFFFFFF, 0, 0x2000), 0, R(0, 0xFE, 0, 0x2000), 0, 0x1003, 6,
     {0x2000, 0x123456FE}},
    {"CMPXCHG memory unequal loads EAX, sets only ZF", "0F B1 0B", R(1, 9, 0, 0x2000), ZF | CF, R(5, 9, 0, 0x2000),
     CF, 0x1003, 10, {0x2000, 5}, {0x2000, 5}},
    {"CMPXCHG memory equal stores the source", "0F B1 0B", R(5, 9, 0, 0x2000), SF | OF, R(5, 9, 0, 0x2000),
     SF | OF | ZF, 0x1003, 7, {0x2000, 5}, {0x2000, 9}},
    {"CMPXCHG byte register", "0F B0 CB", R(0x11, 0x22, 0, 0x11), 0, R(0x11, 0x22, 0, 0x22), ZF, 0x1003, 6},
    {"CMPXCHG byte register unequal", "0F B0 CB", R(0x11, 0x22, 0, 0x33), ZF, R(0x33, 0x22, 0, 0x33), 0, 0x1003, 9},
    {"XADD EAX,EAX leaves the sum", "0F C1 C0", R(5), 0, R(10), PF, 0x1003, 10},
    {"XADD m32,ECX", "0F C1 0B", R(0, 1, 0, 0x2000), 0, R(0, 0xFFFFFFFF, 0, 0x2000), CF | ZF | PF | AF, 0x1003, 20,
     {0x2000, 0xFFFFFFFF}, {0x2000, 0}},
    {"BSWAP ESI", "0F CE", R(0, 0, 0, 0, kStack, 0, 0x11223344), CF,
     R(0, 0, 0, 0, kStack, 0, 0x44332211), CF, 0x1002, 1},
};

// Adds nothing to its base; it exists so these tests form a suite of their own while RunTable is
// inherited.
class VmCpuMulDivBit : public CVMCaseTableTest
{
};

// Double shifts by 0 are run on a register and on memory, since both forms must keep every flag
// and differ in cost, 3 cycles against 7.
TEST_F(VmCpuMulDivBit, ShiftAndRotateRules)
{
  RunTable(kShiftCases);
}
// Also checks decoding order: TEST [EBX+4],imm32 reads the displacement before the immediate
// 0x80000001, so it takes seven bytes. Memory forms have their own cost, as IDIV by zero shows
// with 46 cycles against 43.
TEST_F(VmCpuMulDivBit, MultiplyDivideAndUnaryGroup)
{
  RunTable(kMulDivCases);
}
// A scan of 0 sets ZF, keeps the destination and costs less than one that finds a bit: 11 cycles
// against 35 for BSF. CMPXCHG rows cover both outcomes: with EAX 1 and memory 5, EAX becomes 5 and
// memory stays; with EAX 5 the source 9 is stored. Flags other than ZF must come through
// unchanged.
TEST_F(VmCpuMulDivBit, BitTestsScansAndExtensions)
{
  RunTable(kBitCases);
}

} // namespace
