// Constant folding, identities, strength reduction and address arithmetic: the values the folds
// give (with the host's undefined cases made defined) and the code that is left.
#include <cmath>
#include <cstring>
#include <string>

#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/tests/cc_codegen_test_util.h"

namespace
{
// Fixture for tests that push operands on the compiler's value stack, apply one operator through
// CcOp_IntFold or CcOp_FloatFold, and then check both the entry left on the stack and the bytes
// emitted. A complete fold leaves a constant or an address and no bytes.
class ScriptCcFold : public CcCodegenTest
{
protected:
  // gCcConstWanted is a global that several tests set. Clearing it here keeps a test that ends
  // early, or leaves it set, from changing how the next one folds.
  void TearDown() override
  {
    gCcConstWanted = 0;
    CcCodegenTest::TearDown();
  }
  std::string Log() { return CcTest_LogText(TakeLog()); }
};

// Each row is folded and must leave one constant of the left operand's type. That holds for
// comparisons too, and for shifts, where a 64-bit value may have an int count.
TEST_F(ScriptCcFold, IntegerConstantsTable)
{
  const int32_t i = kCcTypeInt;
  const int32_t u = kCcTypeInt | kCcTypeUnsigned;
  const int32_t ll = kCcTypeLLong;
  const int32_t ull = kCcTypeLLong | kCcTypeUnsigned;
  struct Case
  {
    const char* what;
    int32_t type1;
    int64_t a;
    int32_t type2;
    int64_t b;
    int32_t op;
    // Held as the type's value widened to 64 bits: an int result is sign-extended, an unsigned one
    // zero-extended. So INT_MAX + 1 is INT32_MIN, but unsigned 0 - 1 is 0xFFFFFFFF and not -1.
    int64_t result;
  };
  // Many rows are cases that C++ leaves undefined, so the fold cannot simply apply the host's
  // operator. A shift count is reduced first, 33 modulo 32 being 1, so 1 << 33 gives 2. INT_MIN /
  // -1 would trap in an x86 division, yet has to wrap. 0x10000 * 0x10000 is 2 to the 32nd and is
  // cut to 0.
  const Case kCases[] = {
      {"-1 >> 3", i, -1, i, 3, kCcTokSar, -1},
      {"(unsigned)-1 >> 3", u, 0xFFFFFFFF, u, 3, kCcOpShr, 0x1FFFFFFF},
      {"1 << 33 (count modulo 32)", i, 1, i, 33, kCcTokShl, 2},
      {"1LL << 33", ll, 1, i, 33, kCcTokShl, int64_t(1) << 33},
      {"1LL << 65 (count modulo 64)", ll, 1, i, 65, kCcTokShl, 2},
      {"-16LL >> 2", ll, -16, i, 2, kCcTokSar, -4},
      {"u < (unsigned)-1", u, 5, u, 0xFFFFFFFF, kCcOpULt, 1},
      {"5 < -1 signed", i, 5, i, -1, kCcTokLt, 0},
      {"7 / -2", i, 7, i, -2, '/', -3},
      {"7 % -2", i, 7, i, -2, '%', 1},
      {"-7 / 2", i, -7, i, 2, '/', -3},
      {"-7 % 2", i, -7, i, 2, '%', -1},
      {"INT_MIN / -1 wraps", i, INT32_MIN, i, -1, '/', INT32_MIN},
      {"INT_MIN % -1", i, INT32_MIN, i, -1, '%', 0},
      {"LLONG_MIN / -1 wraps", ll, INT64_MIN, ll, -1, '/', INT64_MIN},
      {"LLONG_MIN % -1", ll, INT64_MIN, ll, -1, '%', 0},
      {"INT_MAX + 1 wraps", i, INT32_MAX, i, 1, '+', INT32_MIN},
      {"LLONG_MAX + 1 wraps", ll, INT64_MAX, ll, 1, '+', INT64_MIN},
      {"0x10000 * 0x10000 cut to 32 bits", i, 0x10000, i, 0x10000, '*', 0},
      {"0xFFFFFFFFu / 2", u, 0xFFFFFFFF, u, 2, kCcOpUDiv, 0x7FFFFFFF},
      {"0xFFFFFFFFu % 7", u, 0xFFFFFFFF, u, 7, kCcOpUMod, 3},
      {"unsigned 0 - 1", u, 0, u, 1, '-', 0xFFFFFFFF},
      {"ull max / 3", ull, -1, ull, 3, kCcOpUDiv, int64_t(0x5555555555555555ull)},
      {"exact pointer division 12 / 4", i, 12, i, 4, kCcOpPDiv, 3},
      {"3 && 0", i, 3, i, 0, kCcTokLAnd, 0},
      {"0 || 9", i, 0, i, 9, kCcTokLOr, 1},
      {"-1 <= 0", i, -1, i, 0, kCcTokLe, 1},
      {"-1 >u 0 (64-bit patterns)", ll, -1, ll, 0, kCcOpUGt, 1},
      {"6 ^ 3", i, 6, i, 3, '^', 5},
      {"6 & 3", i, 6, i, 3, '&', 2},
      {"6 | 3", i, 6, i, 3, '|', 7},
      {"3 >= 3", i, 3, i, 3, kCcTokGe, 1},
      {"2 >= 3", i, 2, i, 3, kCcTokGe, 0},
      {"4 >u 4", u, 4, u, 4, kCcOpUGt, 0},
      {"5 >u 4", u, 5, u, 4, kCcOpUGt, 1},
      {"4 <=u 4", u, 4, u, 4, kCcOpULe, 1},
      {"4 >=u 5", u, 4, u, 5, kCcOpUGe, 0},
      {"5 != 5", i, 5, i, 5, kCcTokNe, 0},
      {"5 == 5", i, 5, i, 5, kCcTokEq, 1},
      {"3 > -3", i, 3, i, -3, kCcTokGt, 1},
  };
  for (const Case& c : kCases)
  {
    CcVal_PushConst64(c.type1, c.a);
    CcVal_PushConst64(c.type2, c.b);
    CcOp_IntFold(c.op);
    ASSERT_EQ(CcVal_Depth(), 1) << c.what;
    EXPECT_EQ(gCcValueTop->location, kCcLocConst) << c.what;
    EXPECT_EQ(gCcValueTop->constant.i, c.result) << c.what;
    EXPECT_EQ(gCcValueTop->type.word, c.type1) << c.what;
    CcVal_Reset();
  }
  // One check after the loop serves the whole table, since a byte emitted by any row would still
  // be there.
  ExpectCode("", "no code for folded constants");

  // An operator with no fold is generated even for two constants.
  CcVal_PushInt(6);
  CcVal_PushInt(7);
  // The code loads 6 into EAX and 7 into ECX, and MUL leaves the 64-bit product in EDX:EAX. One
  // constant entry of the operands' type could not describe that pair.
  CcOp_IntFold(kCcOpUMull);
  ExpectCode("B8 06 00 00 00 B9 07 00 00 00 F7 E1", "the 32 x 32 -> 64 multiply is never folded");
  CcVal_Reset();
}

// The same operands take two paths, chosen by gCcConstWanted: where a constant is required the
// zero divisor is fatal, elsewhere it compiles without a message.
TEST_F(ScriptCcFold, DivisionByZero)
{
  gCcConstWanted = 1;
  CcVal_PushInt(1);
  CcVal_PushInt(0);
  // Empties the log so that the message found below can only come from this fold.
  TakeLog();
  EXPECT_THROW(CcOp_IntFold('/'), SCcFatal);
  EXPECT_NE(Log().find("division by zero in constant"), std::string::npos);
  // The fold ended in an exception, so the stack is cleared before the next operands are pushed.
  CcVal_Reset();
  gCcConstWanted = 0;
  // In ordinary code the division is left to run time.
  CcVal_PushInt(1);
  CcVal_PushInt(0);
  CcOp_IntFold('%');
  EXPECT_EQ(Log(), "");
  ExpectCode("B8 01 00 00 00 B9 00 00 00 00 99 F7 F9", "a run-time division");
  // IDIV leaves the quotient in EAX and the remainder in EDX, so the result of % is found in EDX.
  // The byte 99 before it is CDQ, which extends EAX into EDX.
  EXPECT_EQ(gCcValueTop->location, kCcRegEdx);
  CcVal_Reset();
}

// One operand is a local at EBP-4, the other a constant. A row ends in one of three ways: the
// local untouched and not even loaded, a constant, or code with the result in a register.
TEST_F(ScriptCcFold, IdentitiesAndStrengthReduction)
{
  struct Case
  {
    const char* what;
    int32_t type;
    bool constantFirst;
    int64_t constant;
    int32_t op;
    const char* bytes;
    uint16_t location;
    int64_t value; // for a constant result
  };
  const int32_t i = kCcTypeInt;
  const int32_t u = kCcTypeInt | kCcTypeUnsigned;
  // The local still in memory. Finding this location after the fold shows that the operator
  // vanished without loading x.
  const uint16_t lvalue = kCcLocLocal | kCcLocLvalue;
  // A signed x / 8 cannot become a shift because division rounds toward zero: -7 / 8 is 0, but -7
  // >> 3 is -1. Unsigned division and exact pointer division have no such difference and use
  // shifts by 3 and 2. The constant 12 is no power of two, and 3 - x may not swap its operands as
  // 3 + x does.
  const Case kCases[] = {
      {"x + 0", i, false, 0, '+', "", lvalue, 0},
      {"x - 0", i, false, 0, '-', "", lvalue, 0},
      {"x * 1", i, false, 1, '*', "", lvalue, 0},
      {"x / 1", i, false, 1, '/', "", lvalue, 0},
      {"x | 0", i, false, 0, '|', "", lvalue, 0},
      {"x ^ 0", i, false, 0, '^', "", lvalue, 0},
      {"x << 0", i, false, 0, kCcTokShl, "", lvalue, 0},
      {"x & -1", i, false, -1, '&', "", lvalue, 0},
      {"x & 0xFFFFFFFF (unsigned)", u, false, 0xFFFFFFFF, '&', "", lvalue, 0},
      {"x & 0", i, false, 0, '&', "", kCcLocConst, 0},
      {"x * 0", i, false, 0, '*', "", kCcLocConst, 0},
      {"x | -1", i, false, -1, '|', "", kCcLocConst, -1},
      {"x % 1", i, false, 1, '%', "", kCcLocConst, 0},
      {"x %u 1", u, false, 1, kCcOpUMod, "", kCcLocConst, 0},
      {"0 << x", i, true, 0, kCcTokShl, "", kCcLocConst, 0},
      {"-1 >> x", i, true, -1, kCcTokSar, "", kCcLocConst, -1},
      {"x * 8: a shift", i, false, 8, '*', "8B 45 FC C1 E0 03", kCcRegEax, 0},
      {"x / 8 signed stays a division", i, false, 8, '/', "8B 45 FC B9 08 00 00 00 99 F7 F9", kCcRegEax, 0},
      {"x /u 8: a logical shift", u, false, 8, kCcOpUDiv, "8B 45 FC C1 E8 03", kCcRegEax, 0},
      {"exact x / 4: an arithmetic shift", i, false, 4, kCcOpPDiv, "8B 45 FC C1 F8 02", kCcRegEax, 0},
      {"x * 12 stays a multiply", i, false, 12, '*', "8B 45 FC B9 0C 00 00 00 0F AF C1", kCcRegEax, 0},
      {"3 + x: the constant moves on top", i, true, 3, '+', "8B 45 FC 83 C0 03", kCcRegEax, 0},
      {"3 - x keeps its order", i, true, 3, '-', "B8 03 00 00 00 8B 4D FC 29 C8", kCcRegEax, 0},
  };
  for (const Case& c : kCases)
  {
    // The value pushed first is the left operand, so the order of the pushes decides between 3 - x
    // and x - 3.
    if (c.constantFirst)
      CcVal_PushConst64(c.type, c.constant);
    PushLocal(c.type, -4);
    if (!c.constantFirst)
      CcVal_PushConst64(c.type, c.constant);
    CcOp_IntFold(c.op);
    ExpectCode(c.bytes, c.what);
    ASSERT_EQ(CcVal_Depth(), 1) << c.what;
    EXPECT_EQ(gCcValueTop->location, c.location) << c.what;
    if (c.location == kCcLocConst)
      EXPECT_EQ(gCcValueTop->constant.i, c.value) << c.what;
    CcVal_Reset();
  }

  // In a constant expression x & 0 is not simplified away (x is not a constant anyway).
  gCcConstWanted = 1;
  PushLocal(kCcTypeInt, -4);
  CcVal_PushInt(0);
  CcOp_IntFold('&');
  ExpectCode("8B 45 FC 83 E0 00", "generated");
  CcVal_Reset();
}

// An address plus a constant stays an address with a larger offset. The constants are already in
// bytes, as index 3 of an int array is 12, so the fold adds them unscaled.
TEST_F(ScriptCcFold, AddressesAbsorbConstants)
{
  const SCcType array = CcTest_Array(CcTest_Basic(kCcTypeInt), 10);
  SCcSym* arr = CcSym_Push(CcTest_Token("arr"), &array, kCcLocGlobal, 0);
  CcVal_PushSymbol(&kCcIntType, arr);
  CcVal_PushInt(12); // &arr[3]
  CcOp_IntFold('+');
  EXPECT_EQ(gCcValueTop->location, kCcLocGlobal);
  EXPECT_EQ(gCcValueTop->constant.i, 12);
  // The symbol must survive the fold, because the final address is known only through it.
  EXPECT_EQ(gCcValueTop->sym, arr);
  CcVal_PushInt(4);
  CcOp_IntFold('-');
  EXPECT_EQ(gCcValueTop->constant.i, 8);
  CcVal_Reset();

  CcVal_Set(&kCcIntType, kCcLocLocal, -16);
  CcVal_PushInt(4);
  CcOp_IntFold('+');
  EXPECT_EQ(gCcValueTop->location, kCcLocLocal);
  EXPECT_EQ(gCcValueTop->constant.i, -12);
  ExpectCode("", "no code");
  CcVal_Reset();

  // An offset that leaves 32 bits is added at run time instead.
  CcVal_Set(&kCcIntType, kCcLocLocal, -16);
  CcVal_PushConst64(kCcTypeInt | kCcTypeUnsigned, 0xFFFFFFF0u);
  CcOp_IntFold('-');
  ExpectCode("8D 45 F0 83 E8 F0", "LEA, then SUB");
  CcVal_Reset();
}

TEST_F(ScriptCcFold, FloatingConstants)
{
  // Fills the member that belongs to the type, f for float and d for double. The check below reads
  // the result back through the same member.
  auto push = [](int32_t type, double value) {
    const SCcType t = CcTest_Basic(type);
    SCcConstValue constant = {};
    if (type == kCcTypeFloat)
      constant.f = float(value);
    else
      constant.d = value;
    CcVal_Push(&t, kCcLocConst, &constant);
  };
  struct Case
  {
    const char* what;
    int32_t type;
    double a;
    double b;
    int32_t op;
    bool constWanted;
    bool folded;
    double result;
  };
  const double inf = INFINITY;
  // Folding depends on operator, operands and context. Dividing by zero folds only where a
  // constant is required, while infinite or NaN operands and comparisons go to run time even
  // there. The float row expects both operands rounded to float before the sum and the sum rounded
  // again.
  const Case kCases[] = {
      {"1.5 + 2.25", kCcTypeDouble, 1.5, 2.25, '+', false, true, 3.75},
      {"1.5 * 2", kCcTypeDouble, 1.5, 2, '*', false, true, 3.0},
      {"float 0.1 + 0.2 stays float", kCcTypeFloat, 0.1, 0.2, '+', false, true, double(float(double(0.1f) + double(0.2f)))},
      {"1.0 / 0.0 in a constant expression", kCcTypeDouble, 1.0, 0.0, '/', true, true, inf},
      {"1.0 / 0.0 elsewhere: at run time", kCcTypeDouble, 1.0, 0.0, '/', false, false, 0},
      {"inf + 1: never folded", kCcTypeDouble, inf, 1.0, '+', true, false, 0},
      {"NaN * 0: never folded", kCcTypeDouble, NAN, 0.0, '*', true, false, 0},
      {"1 < 2: comparisons never fold", kCcTypeDouble, 1.0, 2.0, kCcTokLt, true, false, 0},
  };
  for (const Case& c : kCases)
  {
    gCcConstWanted = c.constWanted;
    push(c.type, c.a);
    push(c.type, c.b);
    CcOp_FloatFold(c.op);
    ASSERT_EQ(CcVal_Depth(), 1) << c.what;
    if (c.folded)
    {
      EXPECT_EQ(gCcValueTop->location, kCcLocConst) << c.what;
      const double got = c.type == kCcTypeFloat ? double(gCcValueTop->constant.f) : gCcValueTop->constant.d;
      EXPECT_EQ(got, c.result) << c.what;
      ExpectCode("", c.what);
    }
    else
    {
      EXPECT_NE(gCcValueTop->location, kCcLocConst) << c.what;
      // An operation that did not fold must have produced instructions, whose exact bytes are left
      // open here.
      EXPECT_NE(TakeCode(), "") << c.what;
      if (c.op == kCcTokLt)
        EXPECT_EQ(gCcValueTop->type.word, kCcTypeInt) << c.what;
    }
    CcVal_Reset();
  }
  gCcConstWanted = 0;
}

// A 64-bit value occupies two registers, location for the low half and location2 for the high
// half. The locals lie at EBP-8 and EBP-16, with their high halves 4 bytes further up.
TEST_F(ScriptCcFold, SixtyFourBitShapes)
{
  PushLocal(kCcTypeLLong, -8);
  PushLocal(kCcTypeLLong, -16);
  CcOp_IntFold('+');
  // The loads of the high halves stand between ADD and ADC. That works because MOV leaves the
  // flags alone, so the carry from the low halves is still there.
  ExpectCode("8B 45 F8 8B 4D F0 01 C8 8B 4D FC 8B 55 F4 11 D1", "ADD low, ADC high");
  EXPECT_EQ(gCcValueTop->location, kCcRegEax);
  EXPECT_EQ(gCcValueTop->location2, kCcRegEcx);
  CcVal_Reset();

  PushLocal(kCcTypeLLong, -8);
  PushLocal(kCcTypeLLong, -16);
  CcOp_IntFold('*');
  const std::string multiply = TakeCode();
  // One widening MUL multiplies the low halves and two IMULs give the cross products for the high
  // half. The product of the two high halves would lie above bit 63 and is not needed. The search
  // text "F7 E" leaves the register open.
  size_t muls = 0, imuls = 0;
  for (size_t at = 0; (at = multiply.find("F7 E", at)) != std::string::npos; ++at)
    ++muls;
  for (size_t at = 0; (at = multiply.find("0F AF", at)) != std::string::npos; ++at)
    ++imuls;
  EXPECT_EQ(muls, 1u) << multiply;
  EXPECT_EQ(imuls, 2u) << multiply;
  CcVal_Reset();

  // a < b: highs compared non-strictly (signed), lows unsigned; a jump state whose value is 1 or 0.
  gCcCodePos = 0;
  m_taken = 0;
  PushLocal(kCcTypeLLong, -8);
  PushLocal(kCcTypeLLong, -16);
  CcOp_IntFold(kCcTokLt);
  ExpectCode("8B 45 FC 8B 4D F4 39 C8 0F 8F 00 00 00 00 0F 85 0E 00 00 00 8B 45 F8 8B 4D F0 39 C8 0F 83 0A 00 00 00",
             "JG false, JNE true, then JAE false");
  EXPECT_EQ(gCcValueTop->location, kCcLocJmpInv);
  // The false jumps have their fields at 10 and 30. Field 30 holds 0A, the position of the other,
  // and field 10 holds 0, the end of the chain.
  EXPECT_EQ(gCcValueTop->constant.i, 30) << "the false chain's head";
  CcVal_ToReg(kCcRcInt);
  ExpectCode("B8 01 00 00 00 EB 05 B8 00 00 00 00", "1 falling through, 0 from the false chain");
  // The JNE field is at 16 and its instruction ends at 20, so a distance of 14 leads to 34, where
  // the value 1 is loaded.
  int32_t field = 0;
  std::memcpy(&field, gCcTextSection->data + 16, 4);
  EXPECT_EQ(field, 34 - 20) << "the true jump lands after the low test";
  CcVal_Reset();

  PushLocal(kCcTypeLLong, -8);
  PushLocal(kCcTypeLLong, -16);
  CcOp_IntFold('/');
  ASSERT_NE(gCcTextSection->reloc, nullptr);
  const auto* relocs = reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data);
  // The call is the last relocation written, so its entry is at count - 1. In 32-bit ELF the upper
  // 24 bits of r_info are the symbol's index, hence the shift by 8.
  const uint32_t count = gCcTextSection->reloc->dataOffset / sizeof(SCcReloc);
  EXPECT_STREQ(CcObj_SymbolName(gCcSymtabSection, CcObj_Symbol(gCcSymtabSection, relocs[count - 1].r_info >> 8)),
               "__divdi3");
  EXPECT_EQ(gCcValueTop->location2, kCcRegEdx);
  CcVal_Reset();
}
} // namespace
