// The x87 loads, stores, control, compares and moves where the unit has rules of its own or the
// host would trap: full and empty stacks with IM set and clear, unmasked flags withholding
// stores, FXAM's classes, the constants by RC, the integer and decimal stores at their limits,
// and the register stack after short instruction runs.
#include "host/script_vm/tests/vm_fpu_test_values.h"
#include "host/script_vm/tests/vm_test_fixture.h"
#include "host/script_vm/vm_fpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string_view>

namespace
{

using namespace vmfputest;

// Where [EAX] points in these tests, clear of the code at 0 and 0x100. The address is also written
// out by hand in the pending test's displacement bytes (00 20 00 00) and in kPointerCases, so
// moving it means changing those too.
constexpr uint32_t kOperand = 0x2000;

// Status word flags. IE to PE have the same bit numbers as their masks in the control word, so a
// row unmasks one by clearing that bit in 0x37F: 0x37E clears IM, 0x377 clears OM and 0x35F clears
// PM. SF has no mask of its own. ES is the summary bit, which the rows treat as state in its own
// right: FLDCW can set it, but masking everything afterwards does not clear it.
constexpr uint16_t IE = 0x01, ZE = 0x04, OE = 0x08, PE = 0x20, SF = 0x40, ES = 0x80;
// Condition codes. C3 is bit 14, apart from the others, because TOP takes bits 11-13 between it
// and C2. The tests mask those three bits off with 0x3800 and check TOP separately.
constexpr uint16_t C0 = 0x100, C1 = 0x200, C2 = 0x400, C3 = 0x4000;
// Fill pattern for the operand slot. A store narrower than ten bytes shows by the 0x11 bytes it
// leaves, and a row whose expected memory is still this pattern is read as "memory unchanged".
constexpr uint64_t kUntouched = 0x1111111111111111ull;

// A row runs its code from a prepared unit state, then describes one register, the status word and
// the operand bytes. The defaults stand for 1.0 alone on the stack, exceptions masked, and an
// instruction that changes nothing, so a row names only what differs. Rows use designated
// initialisers, which must follow declaration order, so moving a field here means moving it in the
// rows.
struct MoveCase
{
  std::string_view name;
  std::string_view code; ///< run to its end
  // 0x37F masks all six exceptions, with 64-bit precision and rounding to nearest. Bits 10-11
  // choose the rounding: 0x77F rounds down, so FBSTP of -2.5 stores -3, and 0xB7F rounds up, so
  // FRNDINT of 2.5 gives 3.
  uint16_t cw = 0x37F;
  // A row that wants an exception already pending gives both the flag and ES. A row with the flag
  // alone and its mask clear expects ES to turn up in swOut.
  uint16_t swIn = 0; ///< TOP bits are set from depth
  // Ranges from 0 to 8. TOP becomes (8 - depth) & 7, so 0 and 8 both give TOP 0 and only the tags
  // tell an empty stack from a full one.
  int depth = 1;     ///< ST(0) = st0, ST(1) = st1, deeper ones 1.0
  SXFloat80 st0 = kOne, st1 = kTwo;
  // Little-endian, so a narrower operand sits in the low bytes: 0x3F800000 is the single 1.0 with
  // four zero bytes above it.
  uint64_t operand = kUntouched; ///< at [EAX] = 0x2000; bytes 8-9 below
  // For an extended real these two bytes are the sign and exponent. For packed decimal they are
  // digits 17-18 and the sign byte, so 0x8000 above a zero operand is decimal -0.
  uint16_t operandHigh = 0x1111;
  uint32_t eflags = 0; ///< CF 1, PF 4, ZF 0x40
  // 0x20 is CR0.NE. Together with ES in swIn it holds back the waiting x87 instructions. With NE
  // clear they run even though ES is set, as in the row where FLDCW masks everything.
  uint32_t cr0 = 0;
  // Expected afterwards.
  uint16_t swOut = 0; ///< without TOP
  // The default fits depth 1 with no push or pop. From there one push gives 6 and one pop wraps
  // round to 0.
  uint32_t topOut = 7;
  // Counts from TOP after the run, not before. A row checks a single register, so where both ends
  // of an exchange or both results of FPTAN matter there are two rows with the same code and
  // different positions.
  uint32_t position = 0; ///< ST(position) is checked
  SXFloat80 value = kOne;
  // 0 valid, 1 zero, 2 special, 3 empty. This is the tag the unit stores, which the value alone
  // does not tell: FLD m32 onto a full stack leaves the indefinite tagged 0 while FLDPI tags it 2,
  // and FSCALE of 1 by 20000 leaves an infinity tagged 0. Take it from the instruction's rule, not
  // from the value field.
  uint32_t tag = 0;             ///< of that register; kEmpty leaves the value unchecked
  // Includes the bytes a narrow store leaves alone: FIST m16 writing 0x8000 is expected as
  // 0x1111111111118000, and FST m32 writing 0x7F800000 as 0x111111117F800000.
  uint64_t memory = kUntouched; ///< the ten bytes at [EAX] afterwards
  uint16_t memoryHigh = 0x1111;
  // The rows held back by a pending exception leave this at 0 as well; that such an instruction
  // costs nothing is checked in ThePendingCheckStopsLoadsButNotTheNonWaitingForms.
  uint32_t cycles = 0; ///< 0: not checked (runs of several instructions)
};

constexpr SXFloat80 kMinusOne = Ext(0xBFFF, 1ull << 63);
// The exponent stands for 2^133, past the single format's limit just below 2^128. A store to m32
// therefore overflows, although the value is an ordinary one in the register.
constexpr SXFloat80 k1e40 = Ext(0x4084, 0xEB194F8E1AE525FDull);
// 2^14 * 0xFFFF / 0x8000 = 32767.5. Rounding to nearest even gives 32768, one past the 16-bit
// maximum, so the range check has to look at the rounded value and not at the operand.
constexpr SXFloat80 k32767_5 = Ext(0x400D, 0xFFFF000000000000ull);
// One more than the largest 18-digit packed decimal. The significand is 10^18 shifted left by 4,
// so taking 0x10 from it gives the row for 10^18 - 1, the largest value FBSTP can store.
constexpr SXFloat80 k1e18 = Ext(0x403A, 0xDE0B6B3A76400000ull);
// The smallest positive extended value, 2^-16445: exponent field 0 and only the lowest significand
// bit set.
constexpr SXFloat80 kDenormal = Ext(0x0000, 0x0000000000000001ull);
// A nonzero exponent with the integer bit clear, an encoding the chip's own arithmetic does not
// produce. By its fields it amounts to 2 * 0.5 = 1. The FXAM rows expect C2 alone both for this
// and for kDenormal.
constexpr SXFloat80 kUnnormal = Ext(0x4000, 0x4000000000000000ull);

// Turns a result of the host's math library into the bits expected in a register. The FSIN and
// FPATAN rows use it, so their expected values follow the library the test is built with and are
// not fixed literals.
SXFloat80 WidenedDouble(double d)
{
  // A throwaway environment. A double's 53-bit significand and 11-bit exponent both fit in the
  // extended format, so the widening is exact and the rounding mode has no effect on an ordinary
  // result.
  SXFloatEnv env{};
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  return XFloat80_FromFloat64(env, bits);
}

// Both have exponent 0x4002, which is 2^3; the significands add the factors 1.25 and 1.
constexpr SXFloat80 kTen = Ext(0x4002, 0xA000000000000000ull), kEight = Ext(0x4002, 1ull << 63);
// Zeros differ only in the sign bit and the checks compare bits, so -0 and +0 are different
// expectations. An infinity needs the integer bit set as well as the all-ones exponent.
constexpr SXFloat80 kMinusZero = Ext(0x8000, 0), kMinusInf = Ext(0xFFFF, 1ull << 63);

// clang-format off
const MoveCase kMoveCases[] = {
    // The push: a full stack gives the indefinite with IM set, keeps everything with IM clear.
    {.name = "FLD m32 full stack, IM set", .code = "D9 00", .depth = 8, .operand = 0x3F800000,
     .swOut = C1 | SF | IE, .topOut = 7, .value = kIndefinite, .cycles = 3},
    {.name = "FLD m32 full stack, IM clear", .code = "D9 00", .cw = 0x37E, .depth = 8, .st0 = kThree,
     .operand = 0x3F800000, .swOut = C1 | SF | IE | ES, .topOut = 0, .value = kThree, .cycles = 3},
    {.name = "FILD m16 full stack, IM clear", .code = "DF 00", .cw = 0x37E, .depth = 8, .st0 = kThree,
     .swOut = C1 | SF | IE | ES, .topOut = 0, .value = kThree, .cycles = 13},
    {.name = "FLDPI full stack: the indefinite tagged special", .code = "D9 EB", .depth = 8,
     .swOut = C1 | SF | IE, .topOut = 7, .value = kIndefinite, .tag = 2, .cycles = 8},
    {.name = "FLD ST(1) copies a freed register's stale value", .code = "DD C1 D9 C1", .depth = 2, .st1 = kFive,
     .topOut = 5, .value = kFive},
    // Single real stores.
    {.name = "FST m32 of 1e40 with OM set", .code = "D9 10", .st0 = k1e40, .swOut = OE | PE, .value = k1e40,
     .memory = 0x111111117F800000ull, .cycles = 7},
    {.name = "FST m32 of 1e40 with OM clear writes nothing", .code = "D9 10", .cw = 0x377, .st0 = k1e40,
     .swOut = OE | PE | ES, .value = k1e40, .cycles = 7},
    {.name = "FSTP m32 of an empty ST(0), IM set", .code = "D9 18", .depth = 0, .swOut = IE | SF, .topOut = 1,
     .tag = kEmpty, .memory = 0x11111111FFC00000ull, .cycles = 7},
    // Double and single loads and stores of ordinary values clear C1.
    {.name = "FLD m32 clears C1", .code = "D9 00", .swIn = C1, .operand = 0x3F800000, .topOut = 6, .cycles = 3},
    {.name = "FLD m64 clears C1", .code = "DD 00", .swIn = C1, .operand = 0x3FF0000000000000ull, .topOut = 6,
     .cycles = 3},
    {.name = "FST m64 clears C1", .code = "DD 10", .swIn = C1, .memory = 0x3FF0000000000000ull, .cycles = 8},
    {.name = "FSTP m64 clears C1 and pops", .code = "DD 18", .swIn = C1, .topOut = 0, .tag = kEmpty,
     .memory = 0x3FF0000000000000ull, .cycles = 8},
    // The control word and the constants by RC.
    {.name = "FLDCW 0x0C7F makes FLDPI round down", .code = "D9 28 D9 EB", .depth = 0, .operand = 0x0C7F,
     .topOut = 7, .value = Ext(0x4000, 0xC90FDAA22168C234ull)},
    {.name = "FLDCW 0x0C7F makes FLDL2T round down", .code = "D9 28 D9 E9", .depth = 0, .operand = 0x0C7F,
     .topOut = 7, .value = Ext(0x4000, 0xD49A784BCD1B8AFEull)},
    {.name = "FLDCW 0x087F makes FLDL2T round up", .code = "D9 28 D9 E9", .depth = 0, .operand = 0x087F,
     .topOut = 7, .value = Ext(0x4000, 0xD49A784BCD1B8AFFull)},
    {.name = "FLDZ is tagged zero", .code = "D9 EE", .depth = 0, .topOut = 7, .value = kZero, .tag = 1, .cycles = 4},
    {.name = "FLDCW unmasking a pending PE sets ES", .code = "D9 28", .swIn = PE, .operand = 0x035F,
     .swOut = PE | ES, .cycles = 4},
    {.name = "FLDCW masking everything keeps ES", .code = "D9 28", .swIn = PE | ES, .operand = 0x037F,
     .swOut = PE | ES, .cycles = 4},
    // Exchanges and register stores.
    {.name = "FXCH ST(1) with ST(1) empty", .code = "D9 C9", .swOut = IE | SF, .position = 0, .value = kIndefinite,
     .tag = 2, .cycles = 4},
    {.name = "FXCH ST(1) with ST(1) empty moves ST(0)", .code = "D9 C9", .swOut = IE | SF, .position = 1,
     .value = kOne, .cycles = 4},
    {.name = "FXCH ST(0) with ST(0) empty", .code = "D9 C8", .depth = 0, .swOut = IE | SF, .topOut = 0,
     .value = kIndefinite, .tag = 2, .cycles = 4},
    {.name = "FXCH withheld by IM clear still fills the empty one", .code = "D9 C9", .cw = 0x37E,
     .swOut = IE | SF | ES, .position = 1, .value = kIndefinite, .tag = 2, .cycles = 4},
    {.name = "FXCH withheld by IM clear leaves ST(0)", .code = "D9 C9", .cw = 0x37E, .swOut = IE | SF | ES,
     .position = 0, .value = kOne, .cycles = 4},
    {.name = "FSTP ST(0) pops its own result", .code = "DD D8", .depth = 2, .topOut = 7, .value = kTwo, .cycles = 3},
    {.name = "FST ST(2) into an empty register tags it", .code = "DD D2", .depth = 2, .topOut = 6, .position = 2,
     .value = kOne, .cycles = 3},
    // The register moves with the unit in each state that decides their steps: masked and
    // unmasked sticky flags, the pending check, a full stack and an empty source.
    {.name = "FXCH ST(1) under a masked sticky PE exchanges", .code = "D9 C9", .swIn = PE | C1, .depth = 2,
     .swOut = PE | C1, .topOut = 6, .value = kTwo, .cycles = 4},
    {.name = "FXCH ST(1) exchanges the tags of a zero and a value", .code = "D9 C9", .depth = 2, .st0 = kZero,
     .topOut = 6, .position = 1, .value = kZero, .tag = 1, .cycles = 4},
    {.name = "FXCH ST(1) exchanges the tags of a value and an infinity", .code = "D9 C9", .depth = 2, .st1 = kInf,
     .topOut = 6, .value = kInf, .tag = 2, .cycles = 4},
    {.name = "FXCH ST(1) under an unmasked sticky PE is withheld", .code = "D9 C9", .cw = 0x35F, .swIn = PE,
     .depth = 2, .swOut = PE | ES, .topOut = 6, .value = kOne, .cycles = 4},
    {.name = "FXCH ST(1) while pending does nothing", .code = "D9 C9", .cw = 0x35F, .swIn = PE | ES, .depth = 2,
     .cr0 = 0x20, .swOut = PE | ES, .topOut = 6, .value = kOne},
    {.name = "FLD ST(1) under a masked sticky PE pushes", .code = "D9 C1", .swIn = PE | C1, .depth = 2,
     .swOut = PE, .topOut = 5, .value = kTwo, .cycles = 4},
    {.name = "FLD ST(1) under an unmasked sticky PE pushes an empty register", .code = "D9 C1", .cw = 0x35F,
     .swIn = PE, .depth = 2, .swOut = PE | ES, .topOut = 5, .tag = kEmpty, .cycles = 4},
    {.name = "FLD ST(1) onto a full stack", .code = "D9 C1", .depth = 8, .st1 = kTwo, .swOut = C1 | SF | IE,
     .topOut = 7, .value = kIndefinite, .cycles = 4},
    {.name = "FLD ST(0) while pending does nothing", .code = "D9 C0", .cw = 0x35F, .swIn = PE | ES, .cr0 = 0x20,
     .swOut = PE | ES, .topOut = 7, .value = kOne},
    {.name = "FSTP ST(1) under a masked sticky PE stores and pops", .code = "DD D9", .swIn = PE | C1, .depth = 2,
     .st0 = kThree, .swOut = PE, .topOut = 7, .value = kThree, .cycles = 3},
    {.name = "FSTP ST(1) under an unmasked sticky OE still stores and pops", .code = "DD D9", .cw = 0x377,
     .swIn = OE, .depth = 2, .st0 = kThree, .swOut = OE | ES, .topOut = 7, .value = kThree, .cycles = 3},
    {.name = "FSTP ST(1) under an unmasked sticky IE is withheld", .code = "DD D9", .cw = 0x37E, .swIn = IE,
     .depth = 2, .st0 = kThree, .swOut = IE | ES, .topOut = 6, .position = 1, .value = kTwo, .cycles = 3},
    {.name = "FSTP ST(1) with ST(0) empty stores the indefinite", .code = "DD D9", .depth = 0,
     .swOut = IE | SF, .topOut = 1, .value = kIndefinite, .cycles = 3},
    {.name = "FSTP ST(1) while pending does nothing", .code = "DD D9", .cw = 0x35F, .swIn = PE | ES, .depth = 2,
     .cr0 = 0x20, .swOut = PE | ES, .topOut = 6, .position = 1, .value = kTwo},
    {.name = "FCHS of an empty ST(0) keeps it tagged empty", .code = "D9 E0", .depth = 0, .swOut = IE | SF,
     .topOut = 0, .tag = kEmpty, .cycles = 6},
    {.name = "FABS of a negative NaN only clears the sign", .code = "D9 E1", .st0 = Ext(0xFFFF, 0xA000000000000001ull),
     .value = Ext(0x7FFF, 0xA000000000000001ull), .tag = 2, .cycles = 6},
    // FTST and FXAM.
    {.name = "FTST of -0", .code = "D9 E4", .swIn = C0 | C1, .st0 = Ext(0x8000, 0), .swOut = C3, .value = Ext(0x8000, 0),
     .tag = 1, .cycles = 4},
    {.name = "FTST of -1", .code = "D9 E4", .st0 = kMinusOne, .swOut = C0, .value = kMinusOne, .cycles = 4},
    {.name = "FTST of a quiet NaN", .code = "D9 E4", .st0 = kQNaN, .swOut = C3 | C2 | C0 | IE, .value = kQNaN,
     .cycles = 4},
    {.name = "FTST of an empty ST(0)", .code = "D9 E4", .swIn = C1, .depth = 0, .swOut = C3 | C2 | C0 | IE | SF,
     .topOut = 0, .tag = kEmpty, .cycles = 4},
    {.name = "FXAM of the indefinite", .code = "D9 E5", .st0 = kIndefinite, .swOut = C1 | C0, .value = kIndefinite,
     .cycles = 8},
    {.name = "FXAM of an empty register keeps its sign in C1", .code = "DD C0 D9 E5", .st0 = kMinusOne,
     .swOut = C3 | C1 | C0, .tag = kEmpty},
    {.name = "FXAM of a denormal", .code = "D9 E5", .swIn = C3, .st0 = kDenormal, .swOut = C2, .value = kDenormal,
     .cycles = 8},
    {.name = "FXAM of an unnormal", .code = "D9 E5", .st0 = kUnnormal, .swOut = C2, .value = kUnnormal, .cycles = 8},
    {.name = "FXAM of -0", .code = "D9 E5", .st0 = Ext(0x8000, 0), .swOut = C3 | C1, .value = Ext(0x8000, 0),
     .tag = 1, .cycles = 8},
    {.name = "FXAM of +inf", .code = "D9 E5", .st0 = kInf, .swOut = C2 | C0, .value = kInf, .tag = 2, .cycles = 8},
    // Stack and control.
    {.name = "FDECSTP seven times, FINCSTP seven times", .code = "D9 F6 D9 F6 D9 F6 D9 F6 D9 F6 D9 F6 D9 F6 "
                                                                 "D9 F7 D9 F7 D9 F7 D9 F7 D9 F7 D9 F7 D9 F7",
     .swIn = C1, .depth = 2, .topOut = 6, .position = 1, .value = kTwo},
    {.name = "FDECSTP onto an empty register", .code = "D9 F6", .swIn = C1, .topOut = 6, .tag = kEmpty, .cycles = 3},
    {.name = "FFREE ST(1)", .code = "DD C1", .depth = 2, .topOut = 6, .position = 1, .tag = kEmpty, .cycles = 3},
    {.name = "FNCLEX keeps TOP and C0-C3", .code = "DB E2", .swIn = 0x8000 | C3 | C2 | C1 | C0 | ES | SF | PE | IE,
     .swOut = C3 | C2 | C1 | C0, .cycles = 7},
    {.name = "FNINIT empties the stack", .code = "DB E3", .cw = 0x0C60, .swIn = PE | ES, .topOut = 0, .tag = kEmpty,
     .cycles = 17},
    {.name = "DB E0 is a NOP", .code = "DB E0", .swIn = ES, .swOut = ES, .cycles = 3},
    // Integer stores: out of range gives IE alone, so a clear PM still stores the indefinite.
    {.name = "FIST m16 of 32767.5", .code = "DF 10", .st0 = k32767_5, .swOut = IE, .value = k32767_5,
     .memory = 0x1111111111118000ull, .cycles = 29},
    {.name = "FIST m16 of 32767.5 with PM clear", .code = "DF 10", .cw = 0x35F, .st0 = k32767_5, .swOut = IE,
     .value = k32767_5, .memory = 0x1111111111118000ull, .cycles = 29},
    {.name = "FIST m16 of -32768.4", .code = "DF 10", .st0 = Ext(0xC00E, 0x8000666666666666ull), .swOut = PE,
     .value = Ext(0xC00E, 0x8000666666666666ull), .memory = 0x1111111111118000ull, .cycles = 29},
    {.name = "FISTP m32 of +inf", .code = "DB 18", .st0 = kInf, .swOut = IE, .topOut = 0, .tag = kEmpty,
     .memory = 0x1111111180000000ull, .cycles = 29},
    {.name = "FISTP m32 of +inf with IM clear", .code = "DB 18", .cw = 0x37E, .st0 = kInf, .swOut = IE | ES,
     .value = kInf, .tag = 2, .cycles = 29},
    {.name = "FISTP m16 of an empty ST(0)", .code = "DF 18", .depth = 0, .swOut = IE | SF, .topOut = 1, .tag = kEmpty,
     .memory = 0x1111111111118000ull, .cycles = 29},
    {.name = "FISTP m64 of -2^63", .code = "DF 38", .st0 = Ext(0xC03E, 1ull << 63), .topOut = 0, .tag = kEmpty,
     .memory = 0x8000000000000000ull, .cycles = 29},
    {.name = "FILD m16 0x8000", .code = "DF 00", .depth = 0, .operand = 0x8000, .topOut = 7,
     .value = Ext(0xC00E, 1ull << 63), .memory = 0x8000, .cycles = 13},
    {.name = "FILD m64 0 is tagged zero", .code = "DF 28", .depth = 0, .operand = 0, .topOut = 7, .value = kZero,
     .tag = 1, .memory = 0, .cycles = 10},
    // Packed decimal.
    {.name = "FBLD of -0", .code = "DF 20", .depth = 0, .operand = 0, .operandHigh = 0x8000, .topOut = 7,
     .value = Ext(0x8000, 0), .tag = 1, .memory = 0, .memoryHigh = 0x8000, .cycles = 75},
    {.name = "FBLD counts a nibble of 10", .code = "DF 20", .depth = 0, .operand = 0x0A, .operandHigh = 0x7F00,
     .topOut = 7, .value = Ext(0x4002, 0xA000000000000000ull), .memory = 0x0A, .memoryHigh = 0x7F00, .cycles = 75},
    {.name = "FBSTP of -0.3 stores -0", .code = "DF 30", .st0 = Ext(0xBFFD, 0x9999999999999999ull), .swOut = PE,
     .topOut = 0, .tag = kEmpty, .memory = 0, .memoryHigh = 0x8000, .cycles = 175},
    {.name = "FBSTP of 123", .code = "DF 30", .st0 = Ext(0x4005, 0xF600000000000000ull), .topOut = 0, .tag = kEmpty,
     .memory = 0x123, .memoryHigh = 0, .cycles = 175},
    {.name = "FBSTP of 10^18 - 1", .code = "DF 30", .st0 = Ext(0x403A, 0xDE0B6B3A763FFFF0ull), .topOut = 0,
     .tag = kEmpty, .memory = 0x9999999999999999ull, .memoryHigh = 0x0099, .cycles = 175},
    {.name = "FBSTP of 10^18 is invalid", .code = "DF 30", .st0 = k1e18, .swOut = IE, .topOut = 0, .tag = kEmpty,
     .memory = 0xC000000000000000ull, .memoryHigh = 0xFFFF, .cycles = 175},
    {.name = "FBSTP of -inf is invalid", .code = "DF 30", .st0 = Ext(0xFFFF, 1ull << 63), .swOut = IE, .topOut = 0,
     .tag = kEmpty, .memory = 0xC000000000000000ull, .memoryHigh = 0xFFFF, .cycles = 175},
    {.name = "FBSTP of 10^18 with IM clear writes nothing", .code = "DF 30", .cw = 0x37E, .st0 = k1e18,
     .swOut = IE | ES, .value = k1e18, .cycles = 175},
    {.name = "FBSTP of -2.5 rounded down", .code = "DF 30", .cw = 0x77F, .st0 = Ext(0xC000, 0xA000000000000000ull),
     .swOut = PE, .topOut = 0, .tag = kEmpty, .memory = 3, .memoryHigh = 0x8000, .cycles = 175},
    // Double and extended reals.
    {.name = "FSTP m80 then FLD m80 keeps a signalling NaN", .code = "DB 38 DB 28", .st0 = kSNaN, .topOut = 7,
     .value = kSNaN, .tag = 2, .memory = kSNaN.signif, .memoryHigh = kSNaN.signExp},
    {.name = "FST m64 of an empty ST(0)", .code = "DD 10", .depth = 0, .swOut = IE | SF, .topOut = 0, .tag = kEmpty,
     .memory = 0xFFF8000000000000ull, .cycles = 8},
    {.name = "FLD m64 of a signalling NaN", .code = "DD 00", .depth = 0, .operand = 0x7FF4000000000000ull,
     .swOut = IE, .topOut = 7, .value = Ext(0x7FFF, 0xE000000000000000ull), .memory = 0x7FF4000000000000ull,
     .cycles = 3},
    {.name = "a sticky PE with PM clear withholds FST m64", .code = "DD 10", .cw = 0x35F, .swIn = PE,
     .swOut = PE | ES, .cycles = 8},
    // Compares.
    {.name = "FUCOMPP 1 < 2 pops both", .code = "DA E9", .depth = 2, .swOut = C0, .topOut = 0, .tag = kEmpty,
     .cycles = 4},
    {.name = "FUCOMPP of a quiet NaN", .code = "DA E9", .depth = 2, .st0 = kQNaN, .swOut = C3 | C2 | C0, .topOut = 0,
     .tag = kEmpty, .cycles = 4},
    {.name = "FCOMPP of a quiet NaN", .code = "DE D9", .depth = 2, .st0 = kQNaN, .swOut = C3 | C2 | C0 | IE,
     .topOut = 0, .tag = kEmpty, .cycles = 5},
    {.name = "FCOMPP of a quiet NaN with IM clear pops nothing", .code = "DE D9", .cw = 0x37E, .depth = 2,
     .st0 = kQNaN, .swOut = C3 | C2 | C0 | IE | ES, .topOut = 6, .value = kQNaN, .cycles = 5},
    {.name = "FUCOM of a signalling NaN", .code = "DD E1", .depth = 2, .st1 = kSNaN, .swOut = C3 | C2 | C0 | IE,
     .topOut = 6, .position = 1, .value = kSNaN, .tag = 2, .cycles = 4},
    {.name = "FUCOMPP with ST(1) empty pops twice", .code = "DA E9", .swIn = C1, .swOut = C3 | C2 | C0 | IE | SF,
     .topOut = 1, .tag = kEmpty, .cycles = 4},
    {.name = "FUCOM with ST(0) empty", .code = "DD C0 DD E1", .depth = 2, .swOut = C3 | C2 | C0 | IE | SF,
     .topOut = 6, .tag = kEmpty},
    {.name = "FCOMI with ST(0) empty", .code = "DD C0 DB F1", .depth = 2, .swOut = IE | SF, .topOut = 6,
     .tag = kEmpty},
    {.name = "FCOM m64 -0 against +0", .code = "DC 10", .st0 = kZero, .operand = 0x8000000000000000ull, .swOut = C3,
     .value = kZero, .tag = 1, .memory = 0x8000000000000000ull, .cycles = 4},
    {.name = "FCOMP m64 with an empty ST(0) reads nothing", .code = "DC 18", .depth = 0,
     .swOut = C3 | C2 | C0 | IE | SF, .topOut = 1, .tag = kEmpty, .cycles = 4},
    // Conditional moves keep ST(0)'s tag.
    {.name = "FCMOVB with CF into an empty ST(0)", .code = "DD C0 DA C1", .depth = 2, .eflags = 1, .topOut = 6,
     .tag = kEmpty},
    {.name = "FCMOVE from an empty ST(2) with IM clear", .code = "DA CA", .cw = 0x37E, .depth = 2, .eflags = 0x40,
     .swOut = IE | SF | ES, .topOut = 6, .value = kOne, .cycles = 4},
    {.name = "FCMOVE from an empty ST(2) with IM set", .code = "DA CA", .depth = 2, .eflags = 0x40,
     .swOut = IE | SF, .topOut = 6, .value = kIndefinite, .cycles = 4},
    {.name = "FCMOVNBE when ZF is set does not move", .code = "DB D1", .depth = 2, .eflags = 0x40, .topOut = 6,
     .value = kOne, .cycles = 4},
    // Transcendentals: any operand, C2 cleared, the host function of the narrowed value.
    {.name = "FSIN of 2^70", .code = "D9 FE", .swIn = C2, .st0 = Ext(0x4045, 1ull << 63),
     .value = WidenedDouble(std::sin(0x1p70)), .cycles = 241},
    {.name = "FYL2X of -0 pops the indefinite", .code = "D9 F1", .depth = 2, .st0 = kMinusZero, .st1 = kOne,
     .swOut = IE, .topOut = 7, .value = kIndefinite, .cycles = 250},
    {.name = "FYL2X of +0 gives -inf without ZE", .code = "D9 F1", .depth = 2, .st0 = kZero, .st1 = kOne,
     .topOut = 7, .value = kMinusInf, .tag = 2, .cycles = 250},
    {.name = "FYL2XP1 takes a negative operand", .code = "D9 F9", .depth = 2, .st0 = Ext(0xBFFE, 1ull << 63),
     .st1 = kOne, .topOut = 7, .value = kMinusOne, .cycles = 313},
    {.name = "FPATAN uses a freed ST(1)", .code = "DD C1 D9 F3", .depth = 2, .st0 = kOne, .st1 = kOne,
     .topOut = 7, .value = WidenedDouble(std::atan2(1.0, 1.0))},
    {.name = "FPTAN of 0 pushes 1.0", .code = "D9 F2", .swIn = C2, .st0 = kZero, .topOut = 6, .value = kOne,
     .cycles = 244},
    {.name = "FPTAN of 0 leaves tan in ST(1)", .code = "D9 F2", .st0 = kZero, .topOut = 6, .position = 1,
     .value = kZero, .tag = 1, .cycles = 244},
    {.name = "FPTAN with a full stack pushes a second indefinite", .code = "D9 F2", .depth = 8,
     .swOut = C1 | SF | IE, .topOut = 7, .value = kIndefinite, .cycles = 244},
    {.name = "F2XM1 of 1.0", .code = "D9 F0", .value = kOne, .cycles = 242},
    // FXTRACT, the remainders, FSQRT, FRNDINT and FSCALE.
    {.name = "FXTRACT of 8: the significand", .code = "D9 F4", .st0 = kEight, .topOut = 6, .value = kOne,
     .cycles = 21},
    {.name = "FXTRACT of 8: the exponent", .code = "D9 F4", .st0 = kEight, .topOut = 6, .position = 1,
     .value = kThree, .cycles = 21},
    {.name = "FXTRACT of -0: +0 over -inf", .code = "D9 F4", .st0 = kMinusZero, .swOut = ZE, .topOut = 6,
     .value = kZero, .tag = 1, .cycles = 21},
    {.name = "FXTRACT of +inf", .code = "D9 F4", .st0 = kInf, .topOut = 6, .position = 1,
     .value = Ext(0x400D, 1ull << 63), .cycles = 21},
    {.name = "FPREM of 10 by 3", .code = "D9 F8", .swIn = C2 | C0, .depth = 2, .st0 = kTen, .st1 = kThree,
     .swOut = C3 | C1, .topOut = 6, .value = kOne, .cycles = 84},
    {.name = "FPREM of -10 by 3", .code = "D9 F8", .depth = 2, .st0 = Ext(0xC002, 0xA000000000000000ull),
     .st1 = kThree, .swOut = C3 | C1, .topOut = 6, .value = kMinusOne, .cycles = 84},
    {.name = "FPREM with a difference of 70 reduces by 2^7 times ST(1)", .code = "D9 F8", .swIn = C3 | C0,
     .depth = 2, .st0 = Ext(0x4045, 0xC000000000000000ull), .st1 = Ext(0x3FFF, 0xA000000000000000ull),
     .swOut = C3 | C2 | C0, .topOut = 6, .value = Ext(0x4005, 0xC000000000000000ull), .cycles = 84},
    // A quotient of 64 bits that a rounded divide would get wrong.
    {.name = "FPREM of 2^64 - 2 by 3 is exact", .code = "D9 F8", .depth = 2,
     .st0 = Ext(0x403E, 0xFFFFFFFFFFFFFFFEull), .st1 = kThree, .swOut = C0, .topOut = 6, .value = kTwo, .cycles = 84},
    {.name = "FPREM1 leaves C0, C1 and C3", .code = "D9 F5", .swIn = C3 | C2 | C1 | C0, .depth = 2, .st0 = kTen,
     .st1 = kThree, .swOut = C3 | C1 | C0, .topOut = 6, .value = kOne, .cycles = 94},
    {.name = "FSQRT of -1", .code = "D9 FA", .st0 = kMinusOne, .swOut = IE, .value = kIndefinite, .cycles = 8},
    {.name = "FSQRT of -0", .code = "D9 FA", .st0 = kMinusZero, .value = kMinusZero, .tag = 1, .cycles = 8},
    {.name = "FSQRT of a positive denormal", .code = "D9 FA", .st0 = kDenormal, .swOut = IE, .value = kIndefinite,
     .cycles = 8},
    {.name = "FRNDINT of 2.5 to nearest", .code = "D9 FC", .swIn = C1, .st0 = Ext(0x4000, 0xA000000000000000ull),
     .swOut = PE, .value = kTwo, .cycles = 21},
    {.name = "FRNDINT of 2.5 up", .code = "D9 FC", .cw = 0xB7F, .st0 = Ext(0x4000, 0xA000000000000000ull),
     .swOut = PE, .value = kThree, .cycles = 21},
    {.name = "FSCALE of 1 by 2.7", .code = "D9 FD", .depth = 2, .st1 = Ext(0x4000, 0xACCCCCCCCCCCCCCDull),
     .topOut = 6, .value = Ext(0x4001, 1ull << 63), .cycles = 31},
    {.name = "FSCALE of 1 by -2.7", .code = "D9 FD", .depth = 2, .st1 = Ext(0xC000, 0xACCCCCCCCCCCCCCDull),
     .topOut = 6, .value = Ext(0x3FFD, 1ull << 63), .cycles = 31},
    {.name = "FSCALE of 1 by 0.5", .code = "D9 FD", .depth = 2, .st1 = Ext(0x3FFE, 1ull << 63), .topOut = 6,
     .value = kOne, .cycles = 31},
    {.name = "FSCALE of 1 by 20000 keeps the tag", .code = "D9 FD", .depth = 2,
     .st1 = Ext(0x400D, 0x9C40000000000000ull), .swOut = OE | PE, .topOut = 6, .value = kInf, .tag = 0,
     .cycles = 31},
    {.name = "FSCALE of 0 by +inf", .code = "D9 FD", .depth = 2, .st0 = kZero, .st1 = kInf, .swOut = IE,
     .topOut = 6, .value = kAllOnes, .tag = 1, .cycles = 31},
    {.name = "FSCALE of +inf by -inf", .code = "D9 FD", .depth = 2, .st0 = kInf, .st1 = kMinusInf, .swOut = IE,
     .topOut = 6, .value = kAllOnes, .tag = 2, .cycles = 31},
    {.name = "FSCALE of a denormal raises no DE", .code = "D9 FD", .depth = 2, .st0 = kDenormal, .st1 = kThree,
     .topOut = 6, .value = Ext(0x0000, 8), .cycles = 31},
    {.name = "FPREM of two denormals", .code = "D9 F8", .depth = 2, .st0 = Ext(0, 5), .st1 = Ext(0, 3), .swOut = C1,
     .topOut = 6, .value = Ext(0, 2), .cycles = 84},
    {.name = "FSCALE by an unnormal uses its integer part", .code = "D9 FD", .depth = 2,
     .st1 = Ext(0x4001, 0x4000000000000000ull), .topOut = 6, .value = Ext(0x4001, 1ull << 63), .cycles = 31},
    {.name = "FPREM with ST(0) empty", .code = "DD C0 D9 F8", .depth = 2, .swOut = IE | SF, .topOut = 6,
     .value = kIndefinite},
    {.name = "FPREM by 0 is invalid", .code = "D9 F8", .depth = 2, .st1 = kZero, .swOut = IE, .topOut = 6,
     .value = kIndefinite, .cycles = 84},
    {.name = "FYL2X with ST(0) empty pops the indefinite", .code = "DD C0 D9 F1", .depth = 2, .swOut = IE | SF,
     .topOut = 7, .value = kIndefinite},
    // The pending check does not stop the control stores.
    {.name = "FNSTCW runs with ES and CR0.NE", .code = "D9 38", .swIn = PE | ES, .cr0 = 0x20, .swOut = PE | ES,
     .memory = 0x111111111111037Full, .cycles = 3},
};
// clang-format on

void RunCase(CVMFlatMemory& mem, const MoveCase& c)
{
  // All rows share one memory object, so the state is reset before each. Code bytes left by a
  // longer row do no harm: the loop below stops at this row's own length.
  mem.ResetState();
  SVMCpuState& s = mem.State();
  const std::vector<uint8_t> code = VMTest_Hex(c.code);
  mem.Poke(0, code);
  uint8_t bytes[10];
  // Copying the integers as they are gives x86 byte order on a little-endian host. ByTable reads
  // the result back in the same way.
  std::memcpy(bytes, &c.operand, 8);
  std::memcpy(bytes + 8, &c.operandHigh, 2);
  mem.Poke(kOperand, bytes);
  s.regs[kVMReg_EAX] = kOperand;
  s.cr[0] = c.cr0;
  // The packed eflags of the row is split into the VM's separate flag entries, each of which has
  // to hold 0 or 1, hence the comparison with 0. Only the three flags that FCMOVcc tests are set.
  s.flags[kVMFlag_CF] = (c.eflags & 1u) != 0;
  s.flags[kVMFlag_PF] = (c.eflags & 4u) != 0;
  s.flags[kVMFlag_ZF] = (c.eflags & 0x40u) != 0;
  // LoadStack is asked for two values at most; it takes the control and status words too. Deeper
  // stacks are finished by the code below.
  LoadStack(s, c.cw, c.swIn, c.depth < 2 ? c.depth : 2, c.st0, c.st1);
  // Deeper registers hold 1.0.
  const uint32_t top = (8u - static_cast<uint32_t>(c.depth)) & 7u;
  // TOP is replaced to suit the full depth: 1 gives 7, 2 gives 6 and 8 gives 0. This comes before
  // the loop, whose register numbers are based on the same top, and it overrides TOP bits in swIn.
  s.fpuStatus = static_cast<uint16_t>((s.fpuStatus & ~0x3800u) | (top << 11));
  for (int i = 0; i < c.depth; ++i)
  {
    // Registers are stored by physical number, and stack positions wrap modulo 8. With depth 2,
    // ST(0) is register 6 and ST(1) is register 7.
    const uint32_t phys = (top + static_cast<uint32_t>(i)) & 7u;
    VMFpu_WriteReg(&s, phys, i == 0 ? c.st0 : i == 1 ? c.st1 : kOne);
    // The old two-bit tag has to be cleared first. An empty register has both bits set, and an OR
    // alone could not bring it down to valid or zero.
    s.fpuTag = static_cast<uint16_t>(s.fpuTag & ~(3u << (2 * phys)));
    // The tag is worked out from the value read back, so a zero or an infinity in st0 or st1
    // starts with a tag to match. The rows on exchanged tags depend on this.
    s.fpuTag = static_cast<uint16_t>(s.fpuTag | (ExpectedTag(VMFpu_ReadReg(&s, phys)) << (2 * phys)));
  }
  // Relies on each step moving EIP forward. An instruction held back by a pending exception still
  // consumes its escape and ModRM bytes. The table uses two-byte forms only, so no displacement is
  // left over to be run as code.
  while (s.eip < code.size())
    VMCpu_Step(&s);
}

// Checks the part of the state each row describes: status, TOP, one register with its tag, ten
// bytes of memory and, where given, the cycles. Failures are reported with EXPECT, so one bad row
// does not hide those after it.
TEST(VmFpuMoveRules, ByTable)
{
  CVMFlatMemory mem(0x10000);
  for (const MoveCase& c : kMoveCases)
  {
    SCOPED_TRACE(c.name);
    RunCase(mem, c);
    const SVMCpuState& s = mem.State();
    // Apart from TOP, the whole status word is compared. A stray flag, a C1 that was not cleared
    // or a busy bit left set therefore fails the row, even if its name is about something else.
    EXPECT_EQ(s.fpuStatus & ~0x3800u, c.swOut);
    const uint32_t topOut = (s.fpuStatus >> 11) & 7u;
    EXPECT_EQ(topOut, c.topOut);
    // For FPTAN of 0, topOut 6 and position 1 select physical register 7, the one that held the
    // operand and now holds the tangent.
    const uint32_t phys = (topOut + c.position) & 7u;
    EXPECT_EQ((s.fpuTag >> (2 * phys)) & 3u, c.tag);
    // An empty register may still hold an old value, which FLD ST(1) after FFREE even reads, so
    // its contents are not part of the expectation.
    if (c.tag != kEmpty)
    {
      const SXFloat80 v = VMFpu_ReadReg(&s, phys);
      // Sign, exponent and significand are compared as bits. A floating-point comparison would
      // take -0 for +0 and could not match a NaN payload.
      EXPECT_EQ(v.signExp, c.value.signExp);
      EXPECT_EQ(v.signif, c.value.signif);
    }
    uint64_t low = 0;
    uint16_t high = 0;
    // Read straight from the backing memory, so that checking the result does not involve the VM's
    // own load path.
    std::memcpy(&low, mem.Base() + kOperand, 8);
    std::memcpy(&high, mem.Base() + kOperand + 8, 2);
    // Rows that expect the default memory expect their operand unchanged.
    const bool unchanged = c.memory == kUntouched && c.memoryHigh == 0x1111;
    // A load row thus gets its check for free: FLD m32 gives operand 0x3F800000 and no memory, and
    // 0x3F800000 is expected back. The withheld stores work the same way, with the fill pattern
    // still in place.
    EXPECT_EQ(low, unchanged ? c.operand : c.memory);
    EXPECT_EQ(high, unchanged ? c.operandHigh : c.memoryHigh);
    if (c.cycles != 0)
    {
      EXPECT_EQ(s.cycles, c.cycles);
    }
  }
}

// The first instruction carries a displacement so that its decoding can be observed: a two-byte
// form would leave EIP at 2 whether it was held back or not. The second half reuses the same
// pending state for the instructions that must not wait.
TEST(VmFpuMoveRules, ThePendingCheckStopsLoadsButNotTheNonWaitingForms)
{
  // With ES and CR0.NE: FLD m32 decodes nothing; FNSTSW, FNCLEX and FNINIT still run.
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  // FLD m32 from [0x2000], six bytes long with its 32-bit displacement.
  mem.Poke(0, VMTest_Hex("D9 05 00 20 00 00"));
  s.cr[0] = 0x20;
  // 0x35F has PM clear, so PE with ES is a real unmasked exception; CR0.NE above makes it count
  // for waiting instructions.
  LoadStack(s, 0x35F, PE | ES, 1, kOne, kZero);
  VMCpu_Step(&s);
  // Only the escape and ModRM bytes have been consumed. The four displacement bytes are still
  // ahead, so the check comes before the address is decoded.
  EXPECT_EQ(s.eip, 2u);
  EXPECT_EQ(s.cycles, 0u);
  // TOP is still 7, the place of the one value loaded, so nothing was pushed.
  EXPECT_EQ((s.fpuStatus >> 11) & 7u, 7u);
  // FNSTSW AX, then FNCLEX. They overwrite the old code and EIP goes back to 0, but the unit's
  // state is kept, so the exception is still pending for both.
  mem.Poke(0, VMTest_Hex("DF E0 DB E2"));
  s.eip = 0;
  s.regs[kVMReg_EAX] = 0x12345678;
  VMCpu_Step(&s);
  // Only AX is written. With TOP 7, PE and ES the status word is 0x38A0, so EAX goes from
  // 0x12345678 to 0x123438A0.
  EXPECT_EQ(s.regs[kVMReg_EAX], 0x12340000u | s.fpuStatus);
  VMCpu_Step(&s);
  // The low byte holds the six exception flags, SF and ES; FNCLEX clears them together.
  EXPECT_EQ(s.fpuStatus & 0xFF, 0u);
}

// Fills the fields FNINIT might touch with nonzero values that differ from its defaults, so that
// each one shows whether it was reset or kept.
TEST(VmFpuMoveRules, FninitKeepsSelectorsAndRegisters)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  mem.Poke(0, VMTest_Hex("DB E3"));
  // One value at depth 1 goes into physical register 7, which the last check reads. The control
  // word 0x0C60 selects truncation and leaves most exceptions unmasked, far from the default
  // 0x037F.
  LoadStack(s, 0x0C60, 0x0023, 1, kFive, kZero);
  s.fpuInstrSelector = 0x1234;
  s.fpuDataSelector = 0x5678;
  s.fpuInstrPointer = 0x11;
  s.fpuDataPointer = 0x22;
  s.fpuLastOpcode = 0x33;
  // The unit keeps the rounding mode in fpuEnv as well as in the control word. Setting it by hand
  // to a third mode shows that FNINIT resets this copy too; otherwise helpers given fpuEnv would
  // go on rounding up after the control word said nearest.
  s.fpuEnv.roundingMode = kXFloatRound_Up;
  VMCpu_Step(&s);
  EXPECT_EQ(s.fpuControl, 0x037F);
  EXPECT_EQ(s.fpuStatus, 0);
  // Two bits for each of the eight registers, all 3: empty.
  EXPECT_EQ(s.fpuTag, 0xFFFF);
  EXPECT_EQ(s.fpuEnv.roundingMode, kXFloatRound_NearestEven);
  // The unit's rule for FNINIT: both selectors survive, while the two offsets and the last opcode
  // are zeroed.
  EXPECT_EQ(s.fpuInstrSelector, 0x1234);
  EXPECT_EQ(s.fpuDataSelector, 0x5678);
  EXPECT_EQ(s.fpuInstrPointer, 0u);
  EXPECT_EQ(s.fpuDataPointer, 0u);
  EXPECT_EQ(s.fpuLastOpcode, 0);
  // Emptying the stack changes tags, not contents. The register is read by physical number because
  // TOP is now 0 and ST(0) would be a different one.
  EXPECT_TRUE(VMFpu_ReadReg(&s, 7) == kFive);
}

// A single instruction, always in a two-byte form, and the exact number of cycles that one step
// adds.
struct CycleCase
{
  std::string_view code;
  uint32_t cycles;
};

// Costs of the members outside the arithmetic family, each run once on ST(0) = ST(1) = 1.0.
constexpr CycleCase kCycleCases[] = {
    {"D9 00", 3},   {"D9 10", 7},   {"D9 18", 7},   {"D9 28", 4},   {"D9 38", 3},   {"D9 C1", 4},   {"D9 C9", 4},
    {"DD C9", 4},   {"D9 D0", 3},   {"D9 D9", 3},   {"DD D9", 3},   {"D9 E0", 6},   {"D9 E1", 6},   {"D9 E4", 4},
    {"D9 E5", 8},   {"D9 E8", 4},   {"D9 E9", 8},   {"D9 EA", 8},   {"D9 EB", 8},   {"D9 EC", 8},   {"D9 ED", 8},
    {"D9 EE", 4},   {"D9 F6", 3},   {"D9 F7", 3},   {"DD C1", 3},   {"DB E2", 7},   {"DB E3", 17},  {"DB E0", 3},
    {"DB E1", 3},   {"DF 00", 13},  {"DB 00", 9},   {"DF 28", 10},  {"DF 20", 75},  {"DD 00", 3},   {"DB 28", 6},
    {"DF 10", 29},  {"DB 10", 28},  {"DF 18", 29},  {"DB 18", 29},  {"DF 38", 29},  {"DF 30", 175}, {"DD 10", 8},
    {"DD 18", 8},   {"DB 38", 6},   {"DD D1", 3},   {"DD E1", 4},   {"DD E9", 4},   {"DA E9", 4},   {"DE D9", 5},
    {"DC 10", 4},   {"DC 18", 4},   {"DB F1", 4},   {"DF F1", 4},   {"DB E9", 4},   {"DF E9", 4},   {"DA C1", 4},
    {"DB C1", 4},   {"DD 38", 3},   {"DF E0", 3},   {"D9 F0", 242}, {"D9 F1", 250}, {"D9 F9", 313}, {"D9 F2", 244},
    {"D9 F3", 289}, {"D9 FE", 241}, {"D9 FF", 241}, {"D9 FB", 291}, {"D9 F4", 21},  {"D9 F8", 84},  {"D9 F5", 94},
    {"D9 FA", 8},   {"D9 FD", 31},  {"D9 FC", 21},  {"D9 20", 44},  {"D9 30", 67},  {"DD 20", 44},  {"DD 30", 67},
};

// The operand bytes and the flags are not prepared, because the cost does not hang on them here.
// FCMOVcc is the example: it is listed at 4, and the move table expects 4 both when the condition
// holds and when it does not.
TEST(VmFpuMoveRules, CyclesOfEveryMember)
{
  CVMFlatMemory mem(0x10000);
  for (const CycleCase& c : kCycleCases)
  {
    SCOPED_TRACE(c.code);
    mem.ResetState();
    SVMCpuState& s = mem.State();
    mem.Poke(0, VMTest_Hex(c.code));
    s.regs[kVMReg_EAX] = kOperand;
    // Two valid registers are enough for the operands of the binary and double-pop members, and
    // the stack is far from full, so a push has room.
    LoadStack(s, 0x37F, 0, 2, kOne, kOne);
    VMCpu_Step(&s);
    EXPECT_EQ(s.cycles, c.cycles);
  }
}

// Input and outcome for VMFpu_Scale called directly, without a CPU state. The helper returns x
// times 2 to the integer part of y, so no tags, masks or withheld results come into it.
struct ScaleCase
{
  std::string_view name;
  SXFloat80 x, y, result;
  // The exact set of flags, not a minimum: a flag that is missing and one too many both fail the
  // row.
  uint8_t flags;
};

// The scale helper's own flags, the denormal one included (the unit never folds it).
constexpr uint8_t kDenormalFlag = kXFloatFlag_Denormal;
// "A denormal by 2" shifts the lowest bit by two places, 1 to 4. "1 by a denormal" leaves 1
// unchanged, since the integer part of y is 0, but still reports the denormal operand. -70000 is
// far below the smallest exponent, -16445, so the result is zero with underflow and inexact.
const ScaleCase kScaleCases[] = {
    {"+inf by a denormal", kInf, kDenormal, kInf, kDenormalFlag},
    {"+inf by 2", kInf, kTwo, kInf, 0},
    {"a denormal by 2", kDenormal, kTwo, Ext(0, 4), kDenormalFlag},
    {"1 by a denormal", kOne, kDenormal, kOne, kDenormalFlag},
    {"a denormal by +inf", kDenormal, kInf, kInf, kDenormalFlag},
    {"-1 by -inf", kMinusOne, kMinusInf, Ext(0x8000, 0), 0},
    {"0 by -inf", kZero, kMinusInf, kZero, 0},
    {"1 by -70000", kOne, Ext(0xC00F, 0x88B8000000000000ull), kZero, kXFloatFlag_Underflow | kXFloatFlag_Inexact},
    {"a NaN by 1", kQNaN, kOne, kQNaN, 0},
    {"1 by a signalling NaN", kOne, kSNaN, Ext(0x7FFF, 0xE000000000000000ull), kXFloatFlag_Invalid},
};

TEST(VmFpuMoveRules, ScaleHelperFlags)
{
  for (const ScaleCase& c : kScaleCases)
  {
    SCOPED_TRACE(c.name);
    // A fresh environment for each row, because the helpers add to env.flags and an earlier row's
    // flags would carry over.
    SXFloatEnv env{};
    const SXFloat80 r = VMFpu_Scale(env, c.x, c.y);
    EXPECT_EQ(r.signExp, c.result.signExp);
    EXPECT_EQ(r.signif, c.result.signif);
    EXPECT_EQ(env.flags, c.flags);
  }
}

// Rows are initialised by position, so the order of the fields has to match the table. Sentinel
// values in a row mean that the instruction must leave that field alone, while 0 means that it
// must actively clear it.
struct PointerCase
{
  std::string_view name;
  std::string_view code;
  uint32_t eflags; ///< ZF 0x40 for the conditional move
  // Expected afterwards; 0xFFFF... values are the sentinels set before (unchanged).
  uint16_t fcs;
  // The address of the instruction itself, 0x100, and not the 0x102 that follows it.
  uint32_t fip;
  uint16_t fds;
  // EAX for the memory forms. A register form that records its pointers is expected to zero this
  // and the data selector, so an old operand address does not outlive it.
  uint32_t fdp;
  // Eleven bits: the low three bits of the escape byte, then the ModRM byte. DF 30 gives 0x730 and
  // D9 FE gives 0x1FE. FXCH is expected to leave it at the sentinel even though it records FCS and
  // FIP.
  uint16_t fop;
};

// Protected mode, code at 0x100 with CS 0x0020, DS 0x1234, EAX = 0x2000; the pointers start as
// sentinels so each member's own recording shows.
constexpr PointerCase kPointerCases[] = {
    {"FILD m16 records the data pointer", "DF 00", 0, 0x20, 0x100, 0x1234, 0x2000, 0x700},
    {"FBSTP records the data pointer", "DF 30", 0, 0x20, 0x100, 0x1234, 0x2000, 0x730},
    {"FSIN is a register form", "D9 FE", 0, 0x20, 0x100, 0, 0, 0x1FE},
    {"FCMOVE records even without a move", "DA C9", 0, 0x20, 0x100, 0, 0, 0x2C9},
    {"FXCH records FCS and FIP only", "D9 C9", 0, 0x20, 0x100, 0xEEEE, 0xEEEEEEEE, 0x7EE},
    {"FXAM records nothing", "D9 E5", 0, 0xEEEE, 0xEEEEEEEE, 0xEEEE, 0xEEEEEEEE, 0x7EE},
    {"FNSTENV records nothing", "D9 30", 0, 0xEEEE, 0xEEEEEEEE, 0xEEEE, 0xEEEEEEEE, 0x7EE},
    {"FUCOMI is a register form", "DB E9", 0, 0x20, 0x100, 0, 0, 0x3E9},
};

// Each row runs one instruction and compares the five last-instruction fields, so a member that
// records too much fails just like one that records too little.
TEST(VmFpuMoveRules, LastInstructionPointers)
{
  CVMFlatMemory mem(0x20000);
  for (const PointerCase& c : kPointerCases)
  {
    SCOPED_TRACE(c.name);
    mem.ResetState();
    SVMCpuState& s = mem.State();
    mem.Poke(0x100, VMTest_Hex(c.code));
    // Starting away from 0 keeps a recorded instruction pointer distinct from a cleared one.
    s.eip = 0x100;
    s.cr[0] = 1;
    // Only the selector fields change. The rest of the segment state stays as the reset left it,
    // so 0x100 and 0x2000 still reach the same bytes of memory.
    s.seg[kVMSeg_CS].selector = 0x20;
    s.seg[kVMSeg_DS].selector = 0x1234;
    s.regs[kVMReg_EAX] = kOperand;
    // Clear in the rows as they stand, so the FCMOVE row takes the path without a move and shows
    // that recording does not depend on the condition.
    s.flags[kVMFlag_ZF] = (c.eflags & 0x40u) != 0;
    LoadStack(s, 0x37F, 0, 2, kOne, kTwo);
    // Set after LoadStack, so that nothing done while preparing the stack can disturb the
    // sentinels.
    s.fpuInstrSelector = s.fpuDataSelector = 0xEEEE;
    s.fpuInstrPointer = s.fpuDataPointer = 0xEEEEEEEE;
    // Not the encoding of an instruction in the table, so a recorded opcode can't be mistaken for
    // an untouched field.
    s.fpuLastOpcode = 0x7EE;
    VMCpu_Step(&s);
    EXPECT_EQ(s.fpuInstrSelector, c.fcs);
    EXPECT_EQ(s.fpuInstrPointer, c.fip);
    EXPECT_EQ(s.fpuDataSelector, c.fds);
    EXPECT_EQ(s.fpuDataPointer, c.fdp);
    EXPECT_EQ(s.fpuLastOpcode, c.fop);
  }
}

} // namespace
