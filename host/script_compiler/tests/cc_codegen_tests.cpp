// The i386 back end's byte forms: integer and x87 operators, conversions, calls under each
// convention, the frame's prologue and epilogue and the VLA stack pointer.
#include <functional>
#include <vector>
#include <string>

#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/tests/cc_codegen_test_util.h"

namespace
{
// Drives the code generator by hand and compares its output byte for byte. A test pushes operands
// on the compiler's value stack, calls a generator entry and passes the expected hex to
// ExpectCode, which looks at the bytes emitted since the previous check. Many cases then inspect
// gCcValueTop to see where the result was left. The value stack, code position, text section and
// frame offset are globals shared by the cases, so a case has to leave the value stack empty
// before the next begins. Calls to outside symbols are also checked through their relocation
// entries.
class ScriptCcCodegenOps : public CcCodegenTest
{
protected:
  // An ASSERT in the prologue test can return before its CcSym_Pop, so the local symbol stack is
  // dropped here, before the base class tears down the rest.
  void TearDown() override
  {
    gCcLocalStack = nullptr;
    CcCodegenTest::TearDown();
  }
  SCcType Function(SCcType result, int32_t convention, std::initializer_list<SCcType> params)
  {
    return CcTest_Function(result, convention, kCcFuncNew, params);
  }
  // Declares a global symbol without defining it, so code that refers to it needs a relocation.
  // Pop it through its prev pointer when a name is to be used again.
  SCcSym* Callee(const char* name, const SCcType& type)
  {
    return CcSym_Push(CcTest_Token(name), &type, kCcLocGlobal, 0);
  }
  // Counts in whole relocation entries, not bytes, and needs at least one relocation to exist,
  // because the reloc section is created on demand. In the ELF i386 layout the result holds the
  // symbol index in its upper 24 bits and the relocation type in the low 8.
  uint32_t RelocInfo(size_t index)
  {
    return reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data)[index].r_info;
  }
  uint32_t RelocOffset(size_t index)
  {
    return reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data)[index].r_offset;
  }
};

// One row for the three operator and conversion tables. In the conversion table op carries the
// target type word instead of an operator.
struct SOpCase
{
  const char* what;
  std::function<void()> operands;
  int32_t op;
  const char* bytes;
  uint16_t resultLocation;
};

// Operands go to EAX and ECX in that order, which also puts a variable shift count in CL, where
// the CPU requires it. Signed division widens EAX into EDX with CDQ (99) and unsigned division
// clears EDX (31 D2); both leave the quotient in EAX and the remainder in EDX, hence the two
// result locations.
TEST_F(ScriptCcCodegenOps, IntegerOperatorForms)
{
  auto localA = [this] { PushLocal(kCcTypeInt, -4); };
  auto ab = [this] { PushLocal(kCcTypeInt, -4); PushLocal(kCcTypeInt, -8); };
  // The constant stays an immediate on the value stack, so the generator is free to choose the
  // short encodings that the table checks.
  auto withConstant = [this](int32_t c) { return [this, c] { PushLocal(kCcTypeInt, -4); CcVal_PushInt(c); }; };
  (void)localA;
  // Immediates from -128 to 127 use the sign-extended 8-bit form (83), others the 32-bit form
  // (81): -128 ends in 80, while 128 needs 80 00 00 00 because a lone 80 would mean -128. INC and
  // DEC leave the carry flag alone, so the low half of a 64-bit add or subtract must use ADD or
  // SUB even for 1, or the ADC or SBB that follows would read a stale carry. Constant shift counts
  // are masked to five bits: 35 & 31 = 3.
  const SOpCase kCases[] = {
      {"x + 1: INC", withConstant(1), '+', "8B 45 FC 40", kCcRegEax},
      {"x - 1: DEC", withConstant(1), '-', "8B 45 FC 48", kCcRegEax},
      {"x + 200: 32-bit immediate", withConstant(200), '+', "8B 45 FC 81 C0 C8 00 00 00", kCcRegEax},
      {"x + 5: 8-bit immediate", withConstant(5), '+', "8B 45 FC 83 C0 05", kCcRegEax},
      {"x + -128", withConstant(-128), '+', "8B 45 FC 83 C0 80", kCcRegEax},
      {"x + 128", withConstant(128), '+', "8B 45 FC 81 C0 80 00 00 00", kCcRegEax},
      {"x - 2", withConstant(2), '-', "8B 45 FC 83 E8 02", kCcRegEax},
      {"low add with carry never INC", withConstant(1), kCcOpAddC1, "8B 45 FC 83 C0 01", kCcRegEax},
      {"high add using carry", withConstant(0), kCcOpAddC2, "8B 45 FC 83 D0 00", kCcRegEax},
      {"low subtract never DEC", withConstant(1), kCcOpSubC1, "8B 45 FC 83 E8 01", kCcRegEax},
      {"high subtract using borrow", withConstant(0), kCcOpSubC2, "8B 45 FC 83 D8 00", kCcRegEax},
      {"x & 255", withConstant(255), '&', "8B 45 FC 81 E0 FF 00 00 00", kCcRegEax},
      {"x | 1", withConstant(1), '|', "8B 45 FC 83 C8 01", kCcRegEax},
      {"x ^ -1", withConstant(-1), '^', "8B 45 FC 83 F0 FF", kCcRegEax},
      {"x < 3", withConstant(3), kCcTokLt, "8B 45 FC 83 F8 03", kCcLocCmp},
      {"a + b", ab, '+', "8B 45 FC 8B 4D F8 01 C8", kCcRegEax},
      {"a - b", ab, '-', "8B 45 FC 8B 4D F8 29 C8", kCcRegEax},
      {"a & b", ab, '&', "8B 45 FC 8B 4D F8 21 C8", kCcRegEax},
      {"a | b", ab, '|', "8B 45 FC 8B 4D F8 09 C8", kCcRegEax},
      {"a ^ b", ab, '^', "8B 45 FC 8B 4D F8 31 C8", kCcRegEax},
      {"a == b", ab, kCcTokEq, "8B 45 FC 8B 4D F8 39 C8", kCcLocCmp},
      {"adc", ab, kCcOpAddC2, "8B 45 FC 8B 4D F8 11 C8", kCcRegEax},
      {"sbb", ab, kCcOpSubC2, "8B 45 FC 8B 4D F8 19 C8", kCcRegEax},
      {"a * b", ab, '*', "8B 45 FC 8B 4D F8 0F AF C1", kCcRegEax},
      {"x << 3", withConstant(3), kCcTokShl, "8B 45 FC C1 E0 03", kCcRegEax},
      {"x >> 35 (logical; count & 31)", withConstant(35), kCcOpShr, "8B 45 FC C1 E8 03", kCcRegEax},
      {"x >> 3 (arithmetic)", withConstant(3), kCcTokSar, "8B 45 FC C1 F8 03", kCcRegEax},
      {"a << b", ab, kCcTokShl, "8B 45 FC 8B 4D F8 D3 E0", kCcRegEax},
      {"a >> b (arithmetic)", ab, kCcTokSar, "8B 45 FC 8B 4D F8 D3 F8", kCcRegEax},
      {"a >> b (logical)", ab, kCcOpShr, "8B 45 FC 8B 4D F8 D3 E8", kCcRegEax},
      {"a / b", ab, '/', "8B 45 FC 8B 4D F8 99 F7 F9", kCcRegEax},
      {"a % b", ab, '%', "8B 45 FC 8B 4D F8 99 F7 F9", kCcRegEdx},
      {"a / b unsigned", ab, kCcOpUDiv, "8B 45 FC 8B 4D F8 31 D2 F7 F1", kCcRegEax},
      {"a % b unsigned", ab, kCcOpUMod, "8B 45 FC 8B 4D F8 31 D2 F7 F1", kCcRegEdx},
      {"exact pointer division", ab, kCcOpPDiv, "8B 45 FC 8B 4D F8 99 F7 F9", kCcRegEax},
      {"32 x 32 -> 64", ab, kCcOpUMull, "8B 45 FC 8B 4D F8 F7 E1", kCcRegEax},
  };
  for (const SOpCase& c : kCases)
  {
    c.operands();
    CcGen_IntOp(c.op);
    ExpectCode(c.bytes, c.what);
    // Two operands must have become one result; the checks below read that entry, so the case
    // stops here if it is not there.
    ASSERT_EQ(CcVal_Depth(), 1) << c.what;
    EXPECT_EQ(gCcValueTop->location, c.resultLocation) << c.what;
    // A comparison produces no register value. The entry says the answer is in the CPU flags and
    // keeps the operator in constant.i, from which a later jump or load can pick the condition.
    if (c.resultLocation == kCcLocCmp)
      EXPECT_EQ(gCcValueTop->constant.i, c.op) << c.what;
    // The 64-bit product comes back in EDX:EAX, so location2 has to name EDX as the high half.
    if (c.op == kCcOpUMull)
      EXPECT_EQ(gCcValueTop->location2, kCcRegEdx) << c.what;
    CcVal_Reset();
  }
}

// CDQ overwrites EDX, so a value still waiting there must be stored first. The expected bytes load
// EDX, EAX and ECX, then write EDX to the frame (89 55 F0) ahead of 99 F7 F9.
TEST_F(ScriptCcCodegenOps, DivisionSpillsOtherUsersOfEaxAndEdx)
{
  PushLocal(kCcTypeInt, -12);
  CcVal_ToReg(kCcRcEdx); // a value below the operands, held in EDX
  PushLocal(kCcTypeInt, -4);
  PushLocal(kCcTypeInt, -8);
  // Marks the three int locals as taken down to -12, so the spill slot lands at -16 (displacement
  // F0) and not on top of one of them.
  gCcFrameOffset = -12;
  CcGen_IntOp('/');
  ExpectCode("8B 55 F4 8B 45 FC 8B 4D F8 89 55 F0 99 F7 F9", "EDX saved before CDQ");
  // The entry below the quotient must now describe its frame slot as an lvalue; if it still named
  // EDX, later code would read the remainder instead.
  EXPECT_EQ(gCcValueTop[-1].location, kCcLocLocal | kCcLocLvalue);
  CcVal_Reset();
}

// Comparisons copy the x87 status word to AX and test the bits of AH: 01 for less, 04 for
// unordered, 40 for equal. With b in ST0, a < b means b > a, where all three are clear, so masking
// with 45 gives zero; a > b swaps the registers first. A NaN sets all three bits, which makes each
// ordering and == false and != true: 45 xor 40 leaves 05, not zero.
TEST_F(ScriptCcCodegenOps, FloatingOperatorForms)
{
  auto doubles = [this] { PushLocal(kCcTypeDouble, -8); PushLocal(kCcTypeDouble, -16); };
  auto floats = [this] { PushLocal(kCcTypeFloat, -4); PushLocal(kCcTypeFloat, -8); };
  // Loads b first while a stays in memory, so the operands arrive in reverse. Subtraction and
  // division must then use the reversed instructions (DC 6D, DC 7D), which compute memory op ST0,
  // and a comparison has to exchange the two registers.
  auto topLoaded = [this] { PushLocal(kCcTypeDouble, -8); PushLocal(kCcTypeDouble, -16); CcVal_ToReg(kCcRcFloat); };
  // The x87 arithmetic instructions take 32-bit and 64-bit memory operands but no 80-bit ones. The
  // long double rows therefore load both values and use the popping register form, which leaves
  // one value on the FPU stack.
  const SOpCase kCases[] = {
      {"a < b", doubles, kCcTokLt, "DD 45 F8 DD 45 F0 DE D9 DF E0 F6 C4 45", kCcLocCmp},
      {"a > b", doubles, kCcTokGt, "DD 45 F8 DD 45 F0 D9 C9 DE D9 DF E0 F6 C4 45", kCcLocCmp},
      {"a <= b", doubles, kCcTokLe, "DD 45 F8 DD 45 F0 DE D9 DF E0 F6 C4 05", kCcLocCmp},
      {"a >= b", doubles, kCcTokGe, "DD 45 F8 DD 45 F0 D9 C9 DE D9 DF E0 F6 C4 05", kCcLocCmp},
      {"a == b", doubles, kCcTokEq, "DD 45 F8 DD 45 F0 DA E9 DF E0 80 E4 45 80 FC 40", kCcLocCmp},
      {"a != b", doubles, kCcTokNe, "DD 45 F8 DD 45 F0 DA E9 DF E0 80 E4 45 80 F4 40", kCcLocCmp},
      {"a < b, b already in ST0 (swapped)", topLoaded, kCcTokLt,
       "DD 45 F0 DD 45 F8 D9 C9 DE D9 DF E0 F6 C4 45", kCcLocCmp},
      {"a + b", doubles, '+', "DD 45 F8 DC 45 F0", kCcRegSt0},
      {"a * b", doubles, '*', "DD 45 F8 DC 4D F0", kCcRegSt0},
      {"a - b", doubles, '-', "DD 45 F8 DC 65 F0", kCcRegSt0},
      {"a / b", doubles, '/', "DD 45 F8 DC 75 F0", kCcRegSt0},
      {"a - b, b in ST0 (reversed)", topLoaded, '-', "DD 45 F0 DC 6D F8", kCcRegSt0},
      {"a / b, b in ST0 (reversed)", topLoaded, '/', "DD 45 F0 DC 7D F8", kCcRegSt0},
      {"float a / b", floats, '/', "D9 45 FC D8 75 F8", kCcRegSt0},
      {"long double a - b: the popping register form", [this] { PushLocal(kCcTypeLDouble, -12); PushLocal(kCcTypeLDouble, -24); },
       '-', "DB 6D F4 DB 6D E8 DE E9", kCcRegSt0},
      {"long double a + b", [this] { PushLocal(kCcTypeLDouble, -12); PushLocal(kCcTypeLDouble, -24); }, '+',
       "DB 6D F4 DB 6D E8 DE C1", kCcRegSt0},
      {"long double a * b", [this] { PushLocal(kCcTypeLDouble, -12); PushLocal(kCcTypeLDouble, -24); }, '*',
       "DB 6D F4 DB 6D E8 DE C9", kCcRegSt0},
      {"long double a / b", [this] { PushLocal(kCcTypeLDouble, -12); PushLocal(kCcTypeLDouble, -24); }, '/',
       "DB 6D F4 DB 6D E8 DE F9", kCcRegSt0},
  };
  for (const SOpCase& c : kCases)
  {
    c.operands();
    CcGen_FloatOp(c.op);
    ExpectCode(c.bytes, c.what);
    ASSERT_EQ(CcVal_Depth(), 1) << c.what;
    EXPECT_EQ(gCcValueTop->location & kCcLocMask, c.resultLocation) << c.what;
    // The AH test has already absorbed the operator, so what remains is a check for zero: the
    // entry holds "equal" for every operator except !=, which keeps "not equal".
    if (c.resultLocation == kCcLocCmp)
      EXPECT_EQ(gCcValueTop->constant.i, c.op == kCcTokNe ? kCcTokNe : kCcTokEq) << c.what;
    CcVal_Reset();
  }
}

// FILD reads only from memory, so the integer is pushed, loaded from [ESP] and the stack is
// released. FILD is also signed: an unsigned int gets a zero high word and a 64-bit load, or
// 0xFFFFFFFF would become -1 rather than 4294967295. A long long pushes its high word first so
// that the low word ends at the lower address.
TEST_F(ScriptCcCodegenOps, ConversionForms)
{
  const SOpCase kCases[] = {
      {"int to double", [this] { PushLocal(kCcTypeInt, -4); }, kCcTypeDouble, "8B 45 FC 50 DB 04 24 83 C4 04",
       kCcRegSt0},
      {"short to float", [this] { PushLocal(kCcTypeShort, -2); }, kCcTypeFloat, "0F BF 45 FE 50 DB 04 24 83 C4 04",
       kCcRegSt0},
      {"unsigned to double: a 64-bit FILD", [this] { PushLocal(kCcTypeInt | kCcTypeUnsigned, -4); }, kCcTypeDouble,
       "8B 45 FC 6A 00 50 DF 2C 24 83 C4 08", kCcRegSt0},
      {"long long to double", [this] { PushLocal(kCcTypeLLong, -8); }, kCcTypeDouble,
       "8B 45 F8 8B 4D FC 51 50 DF 2C 24 83 C4 08", kCcRegSt0},
  };
  for (const SOpCase& c : kCases)
  {
    c.operands();
    CcGen_IntToFloat(c.op);
    ExpectCode(c.bytes, c.what);
    EXPECT_EQ(gCcValueTop->location, c.resultLocation) << c.what;
    // The entry must take the requested type as well as the new location, since float and double
    // both sit in ST0.
    EXPECT_EQ(gCcValueTop->type.word, c.op) << c.what;
    CcVal_Reset();
  }

  // A conversion done by a library routine. toFloat selects the direction, and routine is the
  // symbol name the call's relocation has to refer to.
  struct SRoutineCase
  {
    const char* what;
    int32_t source;
    bool toFloat;
    int32_t target;
    const char* bytes;
    const char* routine;
  };
  // Floating arguments are stored into stack space of 4, 8 or 12 bytes (float, double, long
  // double), which the caller releases after the call. Narrow targets share the 64-bit signed
  // routines: (unsigned)d can use __fixdfdi because 0 to 4294967295 fits in a signed 64-bit
  // result, whose low word in EAX is the answer.
  const SRoutineCase kRoutines[] = {
      {"(int)f", kCcTypeFloat, false, kCcTypeInt, "D9 45 F8 81 EC 04 00 00 00 D9 5C 24 00 E8 FC FF FF FF 83 C4 04",
       "__fixsfdi"},
      {"(long long)d", kCcTypeDouble, false, kCcTypeLLong,
       "DD 45 F8 81 EC 08 00 00 00 DD 5C 24 00 E8 FC FF FF FF 83 C4 08", "__fixdfdi"},
      {"(unsigned long long)d", kCcTypeDouble, false, kCcTypeLLong | kCcTypeUnsigned,
       "DD 45 F8 81 EC 08 00 00 00 DD 5C 24 00 E8 FC FF FF FF 83 C4 08", "__fixunsdfdi"},
      {"(unsigned)d still the signed routine", kCcTypeDouble, false, kCcTypeInt | kCcTypeUnsigned,
       "DD 45 F8 81 EC 08 00 00 00 DD 5C 24 00 E8 FC FF FF FF 83 C4 08", "__fixdfdi"},
      {"(long long)ld", kCcTypeLDouble, false, kCcTypeLLong,
       "DB 6D F8 81 EC 0C 00 00 00 DB 7C 24 00 E8 FC FF FF FF 83 C4 0C", "__fixxfdi"},
      {"(unsigned long long)ld", kCcTypeLDouble, false, kCcTypeLLong | kCcTypeUnsigned,
       "DB 6D F8 81 EC 0C 00 00 00 DB 7C 24 00 E8 FC FF FF FF 83 C4 0C", "__fixunsxfdi"},
      {"(unsigned long long)f", kCcTypeFloat, false, kCcTypeLLong | kCcTypeUnsigned,
       "D9 45 F8 81 EC 04 00 00 00 D9 5C 24 00 E8 FC FF FF FF 83 C4 04", "__fixunssfdi"},
      {"(long double)ull", kCcTypeLLong | kCcTypeUnsigned, true, kCcTypeLDouble,
       "8B 45 F8 8B 4D FC 51 50 E8 FC FF FF FF 83 C4 08", "__floatundixf"},
      {"(float)ull", kCcTypeLLong | kCcTypeUnsigned, true, kCcTypeFloat, "8B 45 F8 8B 4D FC 51 50 E8 FC FF FF FF 83 C4 08",
       "__floatundisf"},
      {"(double)ull", kCcTypeLLong | kCcTypeUnsigned, true, kCcTypeDouble,
       "8B 45 F8 8B 4D FC 51 50 E8 FC FF FF FF 83 C4 08", "__floatundidf"},
  };
  for (const SRoutineCase& c : kRoutines)
  {
    // Relocations pile up across the cases, so the index of the next one is noted before the call;
    // an entry is 8 bytes, and the section is still null before the first.
    const uint32_t relocs = gCcTextSection->reloc ? gCcTextSection->reloc->dataOffset / 8 : 0;
    // Each byte takes three characters in the expected text, so the offset of "E8" divided by 3 is
    // its byte index, and 1 more skips the opcode. In the first row E8 is byte 13, which puts the
    // field at 14. This must run before code is emitted, and works only while no earlier byte of a
    // row is E8.
    const int32_t callAt = gCcCodePos + int32_t(std::string(c.bytes).find("E8") / 3) + 1;
    PushLocal(c.source, -8);
    if (c.toFloat)
      CcGen_IntToFloat(c.target);
    else
      CcGen_FloatToInt(c.target);
    ExpectCode(c.bytes, c.what);
    ASSERT_EQ(CcVal_Depth(), 1) << c.what;
    if (c.toFloat)
      EXPECT_EQ(gCcValueTop->location, kCcRegSt0) << c.what;
    else
    {
      EXPECT_EQ(gCcValueTop->location, kCcRegEax) << c.what;
      EXPECT_EQ(gCcValueTop->location2, kCcRegEdx) << c.what;
    }
    ASSERT_NE(gCcTextSection->reloc, nullptr);
    const uint32_t info = RelocInfo(relocs);
    // Type 2 is R_386_PC32, a 32-bit value relative to the address of the field.
    EXPECT_EQ(info & 0xFF, 2u) << c.what;
    EXPECT_EQ(RelocOffset(relocs), uint32_t(callAt)) << c.what;
    const SCcSymEntry* entry = CcObj_Symbol(gCcSymtabSection, info >> 8);
    EXPECT_STREQ(CcObj_SymbolName(gCcSymtabSection, entry), c.routine) << c.what;
    CcVal_Reset();
  }
}

// All arguments are pushed from right to left, then those passed in registers are popped off
// again. For fastcall f(1, 2, 3) the pushes are 3, 2, 1; POP ECX takes 1, POP EDX takes 2, and 3
// stays for the callee to remove. With regparm(1) only EAX is popped, so the caller cleans up 8
// bytes. Narrow results are widened from AL or AX after the call, by sign or by zero according to
// the return type.
TEST_F(ScriptCcCodegenOps, CallsUnderEachConvention)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  const SCcType d = CcTest_Basic(kCcTypeDouble);
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  struct Case
  {
    const char* what;
    SCcType callee;
    std::function<void()> arguments;
    int32_t count;
    const char* bytes;
  };
  auto three = [] { CcVal_PushInt(1); CcVal_PushInt(2); CcVal_PushInt(3); };
  const Case kCases[] = {
      {"cdecl f(5)", Function(i, kCcCallCdecl, {i}), [] { CcVal_PushInt(5); }, 1,
       "B8 05 00 00 00 50 E8 FC FF FF FF 83 C4 04"},
      {"stdcall f(5): the callee pops", Function(i, kCcCallStdcall, {i}), [] { CcVal_PushInt(5); }, 1,
       "B8 05 00 00 00 50 E8 FC FF FF FF"},
      {"fastcall f(1, 2, 3)", Function(i, kCcCallFastcall, {i, i, i}), three, 3,
       "B8 03 00 00 00 50 B8 02 00 00 00 50 B8 01 00 00 00 50 59 5A E8 FC FF FF FF"},
      {"regparm(3) f(1, 2, 3)", Function(i, kCcCallRegparm3, {i, i, i}), three, 3,
       "B8 03 00 00 00 50 B8 02 00 00 00 50 B8 01 00 00 00 50 58 5A 59 E8 FC FF FF FF"},
      {"regparm(1) f(1, 2, 3)", Function(i, kCcCallRegparm1, {i, i, i}), three, 3,
       "B8 03 00 00 00 50 B8 02 00 00 00 50 B8 01 00 00 00 50 58 E8 FC FF FF FF 83 C4 08"},
      {"f(double)", Function(i, kCcCallCdecl, {d}), [this] { PushLocal(kCcTypeDouble, -8); }, 1,
       "DD 45 F8 81 EC 08 00 00 00 DD 5C 24 00 E8 FC FF FF FF 83 C4 08"},
      {"f(float)", Function(i, kCcCallCdecl, {CcTest_Basic(kCcTypeFloat)}), [this] { PushLocal(kCcTypeFloat, -4); },
       1, "D9 45 FC 81 EC 04 00 00 00 D9 5C 24 00 E8 FC FF FF FF 83 C4 04"},
      {"f(long long)", Function(i, kCcCallCdecl, {ll}), [this] { PushLocal(kCcTypeLLong, -8); }, 1,
       "8B 45 F8 8B 4D FC 51 50 E8 FC FF FF FF 83 C4 08"},
      {"char f()", Function(CcTest_Basic(kCcTypeByte), kCcCallCdecl, {}), [] {}, 0, "E8 FC FF FF FF 0F BE C0"},
      {"unsigned char f()", Function(CcTest_Basic(kCcTypeByte | kCcTypeUnsigned), kCcCallCdecl, {}), [] {}, 0,
       "E8 FC FF FF FF 0F B6 C0"},
      {"_Bool f()", Function(CcTest_Basic(kCcTypeBool), kCcCallCdecl, {}), [] {}, 0, "E8 FC FF FF FF 0F BE C0"},
      {"short f()", Function(CcTest_Basic(kCcTypeShort), kCcCallCdecl, {}), [] {}, 0, "E8 FC FF FF FF 0F BF C0"},
      {"unsigned short f()", Function(CcTest_Basic(kCcTypeShort | kCcTypeUnsigned), kCcCallCdecl, {}), [] {}, 0,
       "E8 FC FF FF FF 0F B7 C0"},
  };
  for (const Case& c : kCases)
  {
    SCcSym* callee = Callee("callee", c.callee);
    // The callee goes on the value stack before its arguments; CcGen_FuncCall finds it beneath the
    // number of arguments it is given.
    CcVal_PushSymbol(&c.callee, callee);
    c.arguments();
    CcGen_FuncCall(c.count);
    ExpectCode(c.bytes, c.what);
    // The call consumes the callee and its arguments and pushes no result entry; that is left to
    // the code that asked for the call.
    EXPECT_EQ(CcVal_Depth(), 0) << c.what;
    // Removes this case's symbol so that the same name can be declared again with the next
    // function type.
    CcSym_Pop(&gCcGlobalStack, callee->prev, false);
  }

  // Through a pointer held in a local; and a caller clean-up too large for 8 bits.
  const SCcType function = Function(i, kCcCallCdecl, {});
  SCcType pointer = function;
  CcType_MakePointer(&pointer);
  // The pointer is a variable in the frame, so its value has to be loaded into a register first
  // and the call goes through that (FF D0), with no relocation.
  CcVal_Set(&pointer, kCcLocLocal | kCcLocLvalue, -4);
  CcGen_FuncCall(0);
  ExpectCode("8B 45 FC FF D0", "call through a pointer");
  // The clean-up follows the same 8-bit limit as other immediates: 200 needs the 32-bit form,
  // while -4, which reserves space, fits in one byte.
  CcGen_AddSp(200);
  CcGen_AddSp(-4);
  ExpectCode("81 C4 C8 00 00 00 83 C4 FC", "ADD ESP, n");
  PushLocal(kCcTypeInt, -4);
  CcGen_CallOrJump(true);
  ExpectCode("8B 45 FC FF E0", "jump through a register");
  CcVal_Reset();
}

// The leading NOP shifts the call so that opcode and field offsets cannot be confused: 90 is at 0,
// E8 at 1 and the field at 2. The field holds -4 because the relocation is measured from the field
// itself, while the CPU counts from the end of the instruction, four bytes later.
TEST_F(ScriptCcCodegenOps, CallRelocationIsPcRelativeAtTheField)
{
  const SCcType type = Function(CcTest_Basic(kCcTypeInt), kCcCallCdecl, {});
  SCcSym* callee = Callee("target", type);
  CcGen_EmitByte(0x90);
  CcVal_PushSymbol(&type, callee);
  CcGen_FuncCall(0);
  ExpectCode("90 E8 FC FF FF FF", "call");
  ASSERT_NE(gCcTextSection->reloc, nullptr);
  EXPECT_EQ(RelocOffset(0), 2u);
  // Generating the call gives the symbol an entry in the object's symbol table and keeps its index
  // in callee->value; the entry stays undefined for the linker to resolve.
  EXPECT_EQ(RelocInfo(0), (uint32_t(callee->value) << 8) | 2);
  EXPECT_EQ(CcObj_Symbol(gCcSymtabSection, uint32_t(callee->value))->st_shndx, kCcShnUndef);
}

// The frame size is known only once the body is done, so ten bytes are set aside at the start and
// filled in by the epilogue: PUSH EBP, MOV EBP ESP, SUB ESP with a 32-bit size, and a NOP. The
// size always takes the long form to keep that length fixed. Parameter register saves come after
// those ten bytes.
TEST_F(ScriptCcCodegenOps, PrologueAndEpilogue)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  // The two sizes select the two ways to return a struct: 8 bytes fit in registers, 3 bytes go
  // through a hidden pointer passed ahead of the parameters.
  const SCcType small = CcTest_Struct("small", 8, 4);
  const SCcType odd = CcTest_Struct("odd", 3, 1);
  struct Case
  {
    const char* what;
    SCcType function;
    int32_t locals;
    const char* bytes;
    std::vector<int32_t> paramOffsets;
    int32_t retPtrOffset;
  };
  // Stack parameters start at 8, above the saved EBP and the return address, so int, double, int
  // gives 8, 12, 20. A hidden pointer takes the first place, 8 on the stack or EAX with regparm,
  // and moves the parameters along by one. Register parameters are saved at -4 and -8, which adds
  // 8 to the frame. Where the callee pops, RET counts stack arguments only: fastcall with three
  // ints returns with 4.
  const Case kCases[] = {
      {"no locals", Function(i, kCcCallCdecl, {}), 0, "55 89 E5 81 EC 00 00 00 00 90 C9 C3", {}, 0},
      {"200 bytes of locals", Function(i, kCcCallCdecl, {}), 200, "55 89 E5 81 EC C8 00 00 00 90 C9 C3", {}, 0},
      {"10 bytes round to 12", Function(i, kCcCallCdecl, {}), 10, "55 89 E5 81 EC 0C 00 00 00 90 C9 C3", {}, 0},
      {"10,000 bytes: the same ten bytes, no probe", Function(i, kCcCallCdecl, {}), 10000,
       "55 89 E5 81 EC 10 27 00 00 90 C9 C3", {}, 0},
      {"cdecl f(int, double, int)", Function(i, kCcCallCdecl, {i, CcTest_Basic(kCcTypeDouble), i}), 0,
       "55 89 E5 81 EC 00 00 00 00 90 C9 C3", {8, 12, 20}, 0},
      {"stdcall f(int, int)", Function(i, kCcCallStdcall, {i, i}), 0, "55 89 E5 81 EC 00 00 00 00 90 C9 C2 08 00",
       {8, 12}, 0},
      {"fastcall f(int a, int b, int c)", Function(i, kCcCallFastcall, {i, i, i}), 0,
       "55 89 E5 81 EC 08 00 00 00 90 89 4D FC 89 55 F8 C9 C2 04 00", {-4, -8, 8}, 0},
      {"regparm(2) f(int, int, int)", Function(i, kCcCallRegparm2, {i, i, i}), 0,
       "55 89 E5 81 EC 08 00 00 00 90 89 45 FC 89 55 F8 C9 C3", {-4, -8, 8}, 0},
      {"struct of 8 returned in registers", Function(small, kCcCallCdecl, {i}), 0,
       "55 89 E5 81 EC 00 00 00 00 90 C9 C3", {8}, 0},
      {"struct of 3 through the hidden pointer", Function(odd, kCcCallCdecl, {i}), 0,
       "55 89 E5 81 EC 00 00 00 00 90 C9 C3", {12}, 8},
      {"regparm(2) struct of 3: the pointer takes EAX", Function(odd, kCcCallRegparm2, {i, i}), 0,
       "55 89 E5 81 EC 08 00 00 00 90 89 45 FC 89 55 F8 C9 C3", {-8, 8}, -4},
  };
  const char* const kNames[] = {"p0", "p1", "p2"};
  for (const Case& c : kCases)
  {
    // Each function starts at position 0, which is what the prologue position check assumes.
    // m_taken has to go back with it, or ExpectCode would begin past the new code.
    gCcCodePos = 0;
    m_taken = 0;
    CcSym_PushRaw(&gCcLocalStack, kCcSymFieldBit, 0, 0);
    SCcSym* param = c.function.ref->next;
    // Parameters hang off the function type with the field bit set in their tokens. The lookup
    // below uses the plain token, so it succeeds only if the prologue declares them without that
    // bit.
    for (int32_t n = 0; param; param = param->next, ++n)
      param->token = CcTest_Token(kNames[n]) | kCcSymFieldBit;
    CcGen_Prologue(&c.function);
    EXPECT_EQ(gCcFuncPrologPos - 10, 0) << c.what;
    EXPECT_EQ(gCcFuncRetPtrOffset, c.retPtrOffset) << c.what;
    for (size_t n = 0; n < c.paramOffsets.size(); ++n)
    {
      const SCcSym* found = CcSym_Find(CcTest_Token(kNames[n]));
      ASSERT_NE(found, nullptr) << c.what;
      EXPECT_EQ(found->value, c.paramOffsets[n]) << c.what << " parameter " << n;
      EXPECT_EQ(found->location & kCcLocMask, kCcLocLocal) << c.what;
    }
    // Stands in for a function body that allocates locals. It has to come between prologue and
    // epilogue, because the epilogue turns the final offset into the frame size, rounded up to 4:
    // 10 becomes 12.
    gCcFrameOffset -= c.locals;
    CcGen_Epilogue();
    ExpectCode(c.bytes, c.what);
    // Empties the local stack, placeholder included, so that the next case can declare p0 to p2
    // afresh.
    CcSym_Pop(&gCcLocalStack, nullptr, false);
  }
}

// Two frame slots hold saved stack pointers: the root slot has ESP from before the first array,
// the other has ESP as it was just after the allocation. Restoring from the first frees all
// arrays, restoring from the second goes back to the current one.
TEST_F(ScriptCcCodegenOps, VlaStackPointer)
{
  CcGen_VlaRestoreSp();
  CcGen_VlaRestoreRootSp();
  ExpectCode("", "nothing while no VLA is in scope");
  // Puts the state where a function without arrays begins; -1 means no root slot has been chosen,
  // so the first allocation must pick one and save ESP there.
  gCcVlaSpRootSlot = -1;
  gCcVlasInScope = 0;
  // The array size in bytes is taken from the value stack; it shows up as the 40 00 00 00 loaded
  // and pushed for the call.
  CcVal_PushInt(64);
  CcGen_VlaAlloc(-8);
  ExpectCode("89 65 FC B8 40 00 00 00 50 E8 FC FF FF FF 83 C4 04 89 65 F8", "root slot, alloca, the array's slot");
  EXPECT_EQ(gCcVlaSpRootSlot, -4);
  EXPECT_EQ(gCcVlaSpSlot, -8);
  EXPECT_EQ(gCcVlasInScope, 1);
  CcGen_VlaRestoreSp();
  CcGen_VlaRestoreRootSp();
  // -200 is outside the 8-bit displacement range, so the save must switch to a 32-bit displacement
  // (38 FF FF FF).
  CcGen_VlaSaveSp(-200);
  ExpectCode("8B 65 F8 8B 65 FC 89 A5 38 FF FF FF", "restores and a far save");
  // These are globals that outlive the test, so they are put back to the state with no arrays.
  gCcVlasInScope = 0;
  gCcVlaSpRootSlot = -1;
  gCcVlaSpSlot = -1;
  EXPECT_EQ(CcVal_Depth(), 0);
}
} // namespace

namespace
{
// A dllimport symbol's value is read through the address in its import slot: the symbol's word
// is loaded first and the access goes through it (with the offset added), loads and stores alike.
TEST_F(ScriptCcCodegenOps, ImportedSymbolsAreReachedThroughTheirSlot)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  SCcSym* imported = Callee("imported_value", i);
  // This attribute is the only difference between the two symbols, so the extra load in the
  // expected bytes comes from it alone.
  imported->attrs = kCcAttrDllImport;
  SCcSym* local = Callee("plain_value", i);
  struct SCase
  {
    const char* what;
    std::function<void()> build;
    const char* bytes;
  };
  // Without the lvalue flag the symbol stands for its address, which for an import is simply the
  // word in the slot. An offset is added after that load: folded into the first displacement, it
  // would read 8 bytes past the slot instead of 8 bytes into the variable. In the store the value
  // occupies EAX, so the slot's address goes through ECX.
  const SCase kCases[] = {
      {"read", [&] { CcVal_PushSymbol(&i, imported); gCcValueTop->location |= kCcLocLvalue; CcVal_ToReg(kCcRcInt); },
       "8B 05 00 00 00 00 8B 00"},
      {"read at an offset",
       [&] { CcVal_PushSymbol(&i, imported); gCcValueTop->location |= kCcLocLvalue; gCcValueTop->constant.i = 8; CcVal_ToReg(kCcRcInt); },
       "8B 05 00 00 00 00 83 C0 08 8B 00"},
      {"address", [&] { CcVal_PushSymbol(&i, imported); CcVal_ToReg(kCcRcInt); }, "8B 05 00 00 00 00"},
      {"store",
       [&] { CcVal_PushSymbol(&i, imported); gCcValueTop->location |= kCcLocLvalue; CcVal_PushInt(7); CcOp_Store(); },
       "B8 07 00 00 00 8B 0D 00 00 00 00 89 01"},
      {"an ordinary symbol is read directly",
       [&] { CcVal_PushSymbol(&i, local); gCcValueTop->location |= kCcLocLvalue; CcVal_ToReg(kCcRcInt); }, "8B 05 00 00 00 00"},
  };
  for (const SCase& c : kCases)
  {
    c.build();
    CcVal_Reset();
    ExpectCode(c.bytes, c.what);
  }
}
} // namespace
