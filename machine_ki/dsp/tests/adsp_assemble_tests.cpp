// Assembler text front end: each syntax form lands on the right encoder helper and fields, and bad
// text comes back as an error message without a word.
#include "tools/adsp_encode/adsp_assemble.h"
#include "tools/adsp_encode/adsp_encode.h"

#include <gtest/gtest.h>

#include <string>

using namespace adspenc;

namespace
{
// Two tables drive the checks, each by its own loop. An accepted row pairs a source line with the
// word an encoder helper builds from explicit field values, so the parser is measured against the
// encoder instead of against hand-written hex. A rejected row pairs a line with its exact message.
// Every row goes to Assemble with a fresh word and error string, so rows do not depend on each
// other and may be added or reordered freely. The last test covers the call's own limits: line
// length, null outputs and a view that ends before its buffer does.
struct SAccepted
{
  const char* text;
  // Negative constants must arrive in two's complement at the width of their field: AR = -5
  // expects 0xFFFB in 16 bits, while M3 = -8192 expects 0x2000 in 14 bits.
  uint32_t word;
};

// Forms beyond the sound program's words: other conditions, operands, modes and both DAGs.
const SAccepted kAccepted[] = {
    {"NOP", Nop()},
    {"nop;", Nop()},
    {"JUMP 0x0133", Jump(0x0133)},
    {"IF NOT AC CALL 0x3FFF", Call(0x3FFF, kNotAc)},
    {"IF NOT CE JUMP (I6)", JumpIndirect(2, kNotCE)},
    {"CALL (I4)", CallIndirect(0)},
    {"IF LT RTS", Return(kLt)},
    {"RTI", ReturnFromInterrupt()},
    {"DO 0 UNTIL FOREVER", DoUntil(0, kAlways)},
    // The word holds the repeat condition, the inverse of the one after UNTIL.
    {"DO 0x3FFF UNTIL NOT MV", DoUntil(0x3FFF, kMv)},
    {"DO 0x10 UNTIL NE", DoUntil(0x10, kEq)},
    {"DO 0x10 UNTIL EQ", DoUntil(0x10, kNe)},
    {"DO 0x10 UNTIL GE", DoUntil(0x10, kLt)},
    {"DO 0x10 UNTIL POS", DoUntil(0x10, kNeg)},
    {"DO 0x10 UNTIL AC", DoUntil(0x10, kNotAc)},
    {"MODIFY (I5, M7)", ModifyAddress(true, 1, 3)},
    {"SE = -1", LoadData(kRegSE, 0xFFFF)},
    {"AY1 = 0xFFFF", LoadData(kRegAY1, 0xFFFF)},
    {"M3 = -8192", LoadRegister(1, 7, 0x2000)},
    {"L7 = 16383", LoadRegister(2, 11, 0x3FFF)},
    {"IMASK = 0x3F", LoadRegister(3, 3, 0x3F)},
    {"I7 = CNTR", Move(2, 3, 3, 5)},
    {"SR1 = DM(0x3FFF)", LoadDirect(0, kRegSR1, 0x3FFF)},
    {"DM(0) = MSTAT", StoreDirect(3, 1, 0)},
    {"DM(I7, M4) = -32768", StoreImmediateDag(true, 3, 0, 0x8000)},
    {"SI = DM(I4, M6)", ComputeDM(Mac(kMacNone, 0, 0), true, false, kRegSI, 0, 2)},
    {"AR = AX1", Move(0, kRegAR, 0, kRegAX1)},
    {"AR = -5", LoadData(kRegAR, 0xFFFB)},
    {"IF EQ AR = AX1 + AY0 + C", Alu(kAluXPlusYPlusC, kAX1, kAY0, false, kEq)},
    {"AR = SR0 + C", Alu(kAluXPlusYPlusC, kXSR0, kYZero)},
    {"AF = MR2 - AF", Alu(kAluXMinusY, kXMR2, kAF, true)},
    {"AR = AX0 - AY1 + C - 1", Alu(kAluXMinusYPlusCMinus1, kAX0, kAY1)},
    {"AR = AY0 - SR1 + C - 1", Alu(kAluYMinusXPlusCMinus1, kXSR1, kAY0)},
    {"AR = AY1 + 1", Alu(kAluYPlus1, 0, kAY1)},
    {"AR = AF - 1", Alu(kAluYMinus1, 0, kAF)},
    {"AR = -AY0", Alu(kAluNegY, 0, kAY0)},
    {"AR = NOT AX1", Alu(kAluNotX, kAX1, 0)},
    {"AF = NOT AY1", Alu(kAluNotY, 0, kAY1, true)},
    {"IF POS AR = ABS AR", Alu(kAluAbs, kXAR, 0, false, kPos)},
    {"AR = AX0 AND AY1", Alu(kAluAnd, kAX0, kAY1)},
    {"AR = MR0 OR AF", Alu(kAluOr, kXMR0, kAF)},
    {"AR = AX1 XOR AY0", Alu(kAluXor, kAX1, kAY0)},
    {"AR = PASS AY1", Alu(kAluY, 0, kAY1)},
    {"IF GE MF = MX1 * MF (UU)", Mac(kMacMulUU, kMX1, kMF, true, kGe)},
    {"MR = MR - SR1 * MY0 (US)", Mac(kMacSubUS, kXSR1, kMY0)},
    {"MR = MR + MR2 * MY1 (ss)", Mac(kMacAddSS, kXMR2, kMY1)},
    {"MR = MX0 * MY0 (RND)", Mac(kMacMulRnd, kMX0, kMY0)},
    {"AR = AX0 + AY0, DM(I5, M4) = SR0", ComputeDM(Alu(kAluXPlusY, kAX0, kAY0), true, true, kRegSR0, 1, 0)},
    {"MF = MX0 * MY1 (UU), SE = SI", ComputeMove(Mac(kMacMulUU, kMX0, kMY1, true), kRegSE, kRegSI)},
};

// A row passes when Assemble returns true and the word matches bit for bit, so a form that parses
// but puts an operand in the wrong field still fails.
TEST(ADSPAssembleTest, FormsLandOnTheirEncoderFields)
{
  for (const SAccepted& a : kAccepted)
  {
    uint32_t word = 0;
    std::string error;
    // EXPECT, not ASSERT, lets the loop go on after a bad row, so one run reports all broken
    // forms. The assembler's own message is streamed to show why a row was refused.
    EXPECT_TRUE(Assemble(a.text, &word, &error)) << a.text << ": " << error;
    EXPECT_EQ(word, a.word) << a.text;
  }
}

// A line Assemble must refuse, with the complete message it must give.
struct SRejected
{
  const char* text;
  // Compared as a whole string, including the quoted token and the number as converted: 0x4000 in
  // the text comes back as 16384. Rewording a message in the assembler means changing its rows
  // here.
  const char* error;
};

// The range rows fix three different limits. An address register takes -8192..16383, a 14-bit
// value read as signed or unsigned; a data register takes -32768..65535, the same idea at 16 bits;
// an address or loop end takes 0..16383, with no negative form.
const SRejected kRejected[] = {
    {"", "empty instruction"},
    {";", "empty instruction"},
    {"FROB AR", "unknown mnemonic 'FROB'"},
    {"AR = AX0 + AY0 5", "unexpected text after the instruction before a number"},
    {"NOP NOP", "unexpected text after the instruction before 'NOP'"},
    {"CNTR = 258;;", "unexpected text after the instruction before ';'"},
    {"MX0 = DM(I9, M1)", "bad register 'I9'"},
    {"MX0 = DM(I0, M5)", "'I0' and 'M5' are not in one address generator"},
    {"MX0 = DM(M0, M1)", "'M0' is not an index register"},
    {"MX0 = DM(I0, L1)", "'L1' is not a modify register"},
    {"I0 = DM(I0, M1)", "'I0' cannot be moved here"},
    {"QX0 = 1", "unknown mnemonic 'QX0'"},
    {"AR = AX0 + MY0", "bad ALU operand 'MY0'"},
    {"MR = AX0 * MY0 (SS)", "bad MAC X operand 'AX0'"},
    {"MR = MX0 * AY0 (SS)", "bad MAC Y operand 'AY0'"},
    {"MR = MX0 * MY0 (XX)", "unknown MAC mode 'XX'"},
    {"MR = MX0 * MY0", "expected '(' at the end"},
    {"AR = AX0 - AX1", "not an ALU operation"},
    {"AR = AX0 + 2", "bad ALU operand: a constant other than 0 or 1"},
    {"I0 = 0x4000", "value 16384 out of range -8192..16383"},
    {"AX0 = 65536", "value 65536 out of range -32768..65535"},
    {"DO 0x4000 UNTIL CE", "value 16384 out of range 0..16383"},
    {"DM(I0, M1) = -32769", "value -32769 out of range -32768..65535"},
    {"MY0 = DM(0x4000)", "value 16384 out of range 0..16383"},
    {"CNTR = 0x1000000000", "number too large"},
    {"CNTR = 12AB", "malformed number"},
    {"CNTR = 0x", "malformed number"},
    {"AR = AX0 # 1", "unexpected character '#'"},
    {"DO 0x24 UNTIL NOT CE", "unknown condition 'NOT CE'"},
    {"IF NOT EQ RTS", "unknown condition 'NOT EQ'"},
    {"IF", "expected a name at the end"},
    {"IF EQ", "expected an instruction after the condition"},
    {"IF EQ NOP", "this instruction cannot be conditional"},
    {"IF EQ AR = AX0 + AY0, AX0 = MR1", "a multifunction instruction cannot be conditional"},
    {"SAT MR", "SAT MR is written IF MV SAT MR"},
    {"IF MV SAT SR", "expected MR before 'SR'"},
    {"MX0 = MR0, AX0 = MR1", "the first part of a multifunction instruction must be an ALU or MAC operation"},
    {"AR = AX0 + AY0, AX0 = DM(0x10)", "a multifunction memory access needs an index register"},
    {"AR = AX0 + AY0, CNTR = AR", "'CNTR' cannot be moved here"},
    {"JUMP (I0)", "'I0' cannot hold a jump target"},
    {"MR = MX0 * MY0 (SS), MX1 = DM(I1, M1", "expected ')' at the end"},
    {"DM(I0, M1) = CNTR", "'CNTR' cannot be moved here"},
    {"AR =", "expected an operand at the end"},
    {"AF = AX1", "not an ALU operation"},
    {"SI = ", "expected a register at the end"},
};

// Checks three things for each row: the false return, the message, and that the caller's word is
// left alone.
TEST(ADSPAssembleTest, BadTextIsRejectedWithItsReason)
{
  for (const SRejected& r : kRejected)
  {
    // A nonzero marker instead of 0, so that a failing call which clears or partly fills the
    // output is noticed by the last check in the loop.
    uint32_t word = 0x123456;
    std::string error;
    EXPECT_FALSE(Assemble(r.text, &word, &error)) << r.text;
    EXPECT_EQ(error, r.error) << r.text;
    EXPECT_EQ(word, 0x123456u) << r.text;
  }
}

// These cases concern the arguments of the call, so they stand apart from the table of bad syntax.
TEST(ADSPAssembleTest, OverlongLinesAndMissingOutputsAreRejected)
{
  uint32_t word = 0;
  std::string error;
  // Eight characters of valid text followed by kMaxAssemblerLine spaces make a line eight over the
  // limit. Since trailing blanks are the only excess, length is the one reason to refuse it.
  const std::string longLine = "CNTR = 1" + std::string(kMaxAssemblerLine, ' ');
  EXPECT_FALSE(Assemble(longLine, &word, &error));
  EXPECT_EQ(error, "line longer than 256 characters");
  // The text is valid, so the refusal must come from the null word pointer.
  EXPECT_FALSE(Assemble("NOP", nullptr, &error));
  EXPECT_EQ(error, "no place for the word");
  // The error pointer may be null. An unknown mnemonic is used because it has a message to report,
  // which takes the call through the path where that pointer matters.
  EXPECT_FALSE(Assemble("FROB", &word, nullptr));
  // Only the view's characters make the line; what follows it in memory is not read.
  EXPECT_TRUE(Assemble(std::string_view("NOP garbage", 3), &word, &error)) << error;
}
} // namespace
