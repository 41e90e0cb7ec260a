// Assignment conversion and the pointer checks of operators: which sources are accepted silently,
// which warn and with what text, and which stop the compile.
#include <string>

#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/tests/cc_codegen_test_util.h"

namespace
{
// Checks what the compiler says when a value is converted for an assignment, when two operands are
// compared as pointers, and when a zero is taken as a null pointer. Most tests walk a table: they
// set up a value with a type and a location, run one CcOp function, and compare the log with the
// text in the row. Convert and ExpectOutcome share a small text form for the result, in which a
// leading "FATAL " means that SCcFatal was thrown. The value stack and the log are shared between
// rows, so each is cleared around a run.
class ScriptCcAssignCheck : public CcCodegenTest
{
protected:
  std::string Log() { return CcTest_LogText(TakeLog()); }
  // Runs the conversion; the diagnostics it logged, with "FATAL " in front when it stopped.
  std::string Convert(const SCcType& target)
  {
    // Throws away lines logged earlier, so that the returned text belongs to this conversion
    // alone.
    TakeLog();
    std::string outcome;
    try
    {
      CcOp_AssignCast(&target);
    }
    catch (const SCcFatal&)
    {
      outcome = "FATAL ";
    }
    // Runs after a throw as well, so a stopped conversion leaves nothing on the value stack for
    // the next row.
    CcVal_Reset();
    return outcome + Log();
  }
  // Expected "" = silent; "FATAL text" = stopped with that error; else a warning with that text.
  static void ExpectOutcome(const std::string& got, const std::string& expected, const char* what)
  {
    // Silence has to match exactly, since a search for an empty text would succeed in any log.
    if (expected.empty())
    {
      EXPECT_EQ(got, "") << what;
      return;
    }
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    const bool fatal = expected.rfind("FATAL ", 0) == 0;
    EXPECT_EQ(got.rfind("FATAL ", 0) == 0, fatal) << what << ": " << got;
    // Looks for a part of the log, so prefixes and line ends need not be spelled out in the
    // tables. substr(6) cuts off the six characters of "FATAL ", because the marker comes from
    // Convert and not from the message.
    EXPECT_NE(got.find(fatal ? expected.substr(6) : expected), std::string::npos) << what << ": " << got;
  }
  // A value in a register is never a constant to the compiler, so a row using it cannot pass as a
  // null pointer constant; PushZero makes the constant that can.
  static void PushValue(const SCcType& type) { CcVal_Set(&type, kCcRegEax, 0); }
  static void PushZero(const SCcType& type) { CcVal_Set(&type, kCcLocConst, 0); }
};

TEST_F(ScriptCcAssignCheck, PointerTargets)
{
  const SCcType intT = CcTest_Basic(kCcTypeInt);
  const SCcType intP = CcTest_Pointer(intT);
  const SCcType charP = CcTest_Pointer(CcTest_Basic(kCcTypeByte));
  const SCcType constCharP = CcTest_Pointer(CcTest_Basic(kCcTypeByte | kCcTypeConst));
  const SCcType unsignedP = CcTest_Pointer(CcTest_Basic(kCcTypeInt | kCcTypeUnsigned));
  const SCcType shortP = CcTest_Pointer(CcTest_Basic(kCcTypeShort | kCcTypeUnsigned));
  const SCcType voidP = CcTest_Pointer(CcTest_Basic(kCcTypeVoid));
  const SCcType constVoidP = CcTest_Pointer(CcTest_Basic(kCcTypeVoid | kCcTypeConst));
  const SCcType intPP = CcTest_Pointer(intP);
  // The const sits two levels down, on the int, while both pointer levels stay plain. Together
  // with intPP it shows that the check looks below the first level.
  const SCcType constIntPP = CcTest_Pointer(CcTest_Pointer(CcTest_Basic(kCcTypeInt | kCcTypeConst)));
  const SCcType charPP = CcTest_Pointer(charP);
  const SCcType doubleT = CcTest_Basic(kCcTypeDouble);
  struct Case
  {
    const char* what;
    SCcType source;
    // Chooses between a constant 0 and an unknown value in a register; "0 to int *" and "int to
    // int *" differ in nothing else.
    bool zeroConstant;
    SCcType target;
    const char* log;
  };
  // Qualifiers count in one direction: adding const to the target is silent, dropping it warns. A
  // different sign alone is accepted, while a different size is an incompatible type. Pointer
  // mismatches only warn, so the compile goes on; the double is the one source here that stops it.
  const Case kCases[] = {
      {"int * to int *", intP, false, intP, ""},
      {"int * to char *", intP, false, charP, "assignment from incompatible pointer type"},
      {"const char * to char *", constCharP, false, charP, "assignment discards qualifiers from pointer target type"},
      {"char * to const char *", charP, false, constCharP, ""},
      {"unsigned * to int *: only the sign differs", unsignedP, false, intP, ""},
      {"unsigned short * to int *: sizes differ", shortP, false, intP, "assignment from incompatible pointer type"},
      {"void * to int *", voidP, false, intP, ""},
      {"int * to void *", intP, false, voidP, ""},
      {"0 to int *", intT, true, intP, ""},
      {"(void *)0 to char **", voidP, true, charPP, ""},
      {"(const void *)0 is no null pointer constant: qualifiers lost", constVoidP, true, charP,
       "assignment discards qualifiers from pointer target type"},
      {"int to int *", intT, false, intP, "assignment makes pointer from integer without a cast"},
      {"int ** to const int **: a lower level differs", intPP, false, constIntPP, ""},
      {"const int ** to int **", constIntPP, false, intPP, "assignment discards qualifiers from pointer target type"},
      {"int ** to char **", intPP, false, charPP, "assignment from incompatible pointer type"},
      {"double to int *", doubleT, false, intP, "FATAL cannot cast 'double' to 'int *'"},
  };
  for (const Case& c : kCases)
  {
    if (c.zeroConstant)
      PushZero(c.source);
    else
      PushValue(c.source);
    const std::string got = Convert(c.target);
    ExpectOutcome(got, c.log, c.what);
  }
}

TEST_F(ScriptCcAssignCheck, OtherTargets)
{
  const SCcType intT = CcTest_Basic(kCcTypeInt);
  const SCcType intP = CcTest_Pointer(intT);
  const SCcType voidT = CcTest_Basic(kCcTypeVoid);
  // Both structs are made with the same numbers, 8 and 4, so a check that compared only their
  // layout would wrongly accept one for the other.
  const SCcType s1 = CcTest_Struct("one", 8, 4);
  const SCcType s2 = CcTest_Struct("two", 8, 4);
  struct Case
  {
    const char* what;
    SCcType source;
    SCcType target;
    const char* log;
  };
  // The const struct row reuses s1.ref and changes only the type word, so the two types name the
  // same struct and the qualifier on the source does not matter. Writing to a const int is a
  // warning, whereas void on either side stops the compile.
  const Case kCases[] = {
      {"pointer to int", intP, intT, "assignment makes integer from pointer without a cast"},
      {"pointer to long long", intP, CcTest_Basic(kCcTypeLLong), "assignment makes integer from pointer without a cast"},
      {"int to const int", intT, CcTest_Basic(kCcTypeInt | kCcTypeConst), "assignment of read-only location"},
      {"void to int", voidT, intT, "FATAL cannot cast from/to void"},
      {"int to void", intT, voidT, "FATAL cannot cast from/to void"},
      {"struct to int", s1, intT, "FATAL cannot cast 'struct one' to 'int'"},
      {"struct to double", s1, CcTest_Basic(kCcTypeDouble), "FATAL cannot cast 'struct one' to 'double'"},
      {"pointer to double", intP, CcTest_Basic(kCcTypeDouble), "FATAL cannot cast 'int *' to 'double'"},
      {"int to struct", intT, s1, "FATAL cannot cast 'int' to 'struct one'"},
      {"struct to another struct", s1, s2, "FATAL cannot cast 'struct one' to 'struct two'"},
      {"struct to the same struct", s1, s1, ""},
      {"const struct to the same struct", SCcType{s1.word | kCcTypeConst, s1.ref}, s1, ""},
      {"int to double", intT, CcTest_Basic(kCcTypeDouble), ""},
  };
  for (const Case& c : kCases)
  {
    SCcType source = c.source;
    // A struct is pushed as an lvalue in the frame at offset -8, since its 8 bytes do not fit a
    // 32-bit register; the other sources go in eax.
    CcVal_Set(&source, (c.source.word & kCcTypeBasicMask) == kCcTypeStruct ? uint16_t(kCcLocLocal | kCcLocLvalue)
                                                                              : kCcRegEax,
              -8);
    const std::string got = Convert(c.target);
    ExpectOutcome(got, c.log, c.what);
  }
}

TEST_F(ScriptCcAssignCheck, NullPointerConstants)
{
  struct Case
  {
    const char* what;
    SCcType type;
    uint16_t location;
    int64_t value;
    bool isNull;
  };
  const SCcType voidP = CcTest_Pointer(CcTest_Basic(kCcTypeVoid));
  // A null pointer constant has to be a constant that is no lvalue, has the value 0, and is of
  // type int, long long or unqualified void *. The value 1 << 32 has 32 zero bits at the bottom,
  // so a test of the low half alone would take it for 0.
  const Case kCases[] = {
      {"int 0", CcTest_Basic(kCcTypeInt), kCcLocConst, 0, true},
      {"long long 0", CcTest_Basic(kCcTypeLLong), kCcLocConst, 0, true},
      {"long long 1 << 32 is not 0", CcTest_Basic(kCcTypeLLong), kCcLocConst, int64_t(1) << 32, false},
      {"int 1", CcTest_Basic(kCcTypeInt), kCcLocConst, 1, false},
      {"(void *)0", voidP, kCcLocConst, 0, true},
      {"(char *)0", CcTest_Pointer(CcTest_Basic(kCcTypeByte)), kCcLocConst, 0, false},
      {"(const void *)0", CcTest_Pointer(CcTest_Basic(kCcTypeVoid | kCcTypeConst)), kCcLocConst, 0, false},
      {"a 0 in a register", CcTest_Basic(kCcTypeInt), kCcRegEax, 0, false},
      {"the lvalue at address 0", CcTest_Basic(kCcTypeInt), uint16_t(kCcLocConst | kCcLocLvalue), 0, false},
      {"char 0 is not int", CcTest_Basic(kCcTypeByte), kCcLocConst, 0, false},
  };
  for (const Case& c : kCases)
  {
    CcVal_Set(&c.type, c.location, c.value);
    EXPECT_EQ(CcOp_IsNullPointer(gCcValueTop), c.isNull) << c.what;
    CcVal_Reset();
  }
}

TEST_F(ScriptCcAssignCheck, PointerComparisons)
{
  const SCcType intT = CcTest_Basic(kCcTypeInt);
  const SCcType intP = CcTest_Pointer(intT);
  // Differs from int * in both sign and const, yet the == row expects silence: neither makes two
  // pointer types distinct in a comparison.
  const SCcType unsignedP = CcTest_Pointer(CcTest_Basic(kCcTypeInt | kCcTypeUnsigned | kCcTypeConst));
  const SCcType charP = CcTest_Pointer(CcTest_Basic(kCcTypeByte));
  const SCcType voidP = CcTest_Pointer(CcTest_Basic(kCcTypeVoid));
  const SCcType doubleT = CcTest_Basic(kCcTypeDouble);
  struct Case
  {
    const char* what;
    SCcType a;
    SCcType b;
    bool bIsZero;
    int32_t op;
    const char* log;
  };
  // The operator decides how strict the check is. Comparing int * with char * only warns, but
  // subtracting them stops the compile, and p && i is silent because each side is just tested for
  // truth.
  const Case kCases[] = {
      {"p == 0", intP, intT, true, kCcTokEq, ""},
      {"p == i", intP, intT, false, kCcTokEq, "comparison between pointer and integer"},
      {"p && i", intP, intT, false, kCcTokLAnd, ""},
      {"p < q of one type", intP, intP, false, '<', ""},
      {"int * == const unsigned *", intP, unsignedP, false, kCcTokEq, ""},
      {"int * == char *", intP, charP, false, kCcTokEq, "comparison of distinct pointer types lacks a cast"},
      {"int * - char *", intP, charP, false, '-', "FATAL invalid operands to binary -"},
      {"int * == void *", intP, voidP, false, kCcTokEq, ""},
      {"int * == double", intP, doubleT, false, kCcTokEq, "FATAL invalid operands to binary =="},
  };
  for (const Case& c : kCases)
  {
    // The operands are locals passed by address and never enter the value stack, so no reset
    // follows. Zero initialization also supplies the value 0 that the constant operand needs.
    SCcValue a = {};
    SCcValue b = {};
    a.type = c.a;
    a.location = kCcRegEax;
    b.type = c.b;
    b.location = c.bIsZero ? kCcLocConst : kCcRegEcx;
    TakeLog();
    std::string got;
    try
    {
      CcOp_CheckPointerCompare(&a, &b, c.op);
    }
    catch (const SCcFatal&)
    {
      got = "FATAL ";
    }
    got += Log();
    ExpectOutcome(got, c.log, c.what);
  }
}

TEST_F(ScriptCcAssignCheck, PointedSize)
{
  const SCcType doubleP = CcTest_Pointer(CcTest_Basic(kCcTypeDouble));
  CcOp_PushPointedSize(&doubleP);
  ASSERT_TRUE(CcVal_IsPlainConstant(gCcValueTop));
  EXPECT_EQ(gCcValueTop->constant.i, 8);
  CcVal_Reset();
  const SCcType rowP = CcTest_Pointer(CcTest_Array(CcTest_Basic(kCcTypeInt), 5));
  // A row is five ints of 4 bytes, so stepping over it takes 5 * 4 = 20.
  CcOp_PushPointedSize(&rowP);
  EXPECT_EQ(gCcValueTop->constant.i, 20);
  CcVal_Reset();
  // A pointer to a variable length array steps by the size held in its frame slot.
  SCcType vla = CcTest_Array(CcTest_Basic(kCcTypeInt), -12);
  // With this bit set, the -12 given as the array's count is taken as a frame offset. What gets
  // pushed is therefore an int lvalue at -12, to be read when the program runs, and not a
  // constant.
  vla.word |= kCcTypeVla;
  const SCcType vlaP = CcTest_Pointer(vla);
  CcOp_PushPointedSize(&vlaP);
  EXPECT_EQ(gCcValueTop->location & (kCcLocMask | kCcLocLvalue), kCcLocLocal | kCcLocLvalue);
  EXPECT_EQ(int32_t(gCcValueTop->constant.i), -12);
  EXPECT_EQ(gCcValueTop->type.word & kCcTypeBasicMask, kCcTypeInt);
  CcVal_Reset();
}
} // namespace
