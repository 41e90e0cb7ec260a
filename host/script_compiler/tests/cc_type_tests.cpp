// C types: sizes and alignments, comparison and the text used in messages.
#include <string>

#include "host/script_compiler/tests/cc_sym_test_util.h"

namespace
{
class ScriptCcType : public CcTest
{
};

// One call gives both answers, the size as its result and the alignment through the pointer; a
// negative size marks a type that is not complete.
TEST_F(ScriptCcType, SizesAndAlignmentsOfEveryKind)
{
  struct Case
  {
    const char* what;
    SCcType type;
    int32_t size;
    int32_t align;
  };
  // An enum takes its size from its tag, so the -1 set here is what the last row expects, while
  // the alignment still reads 4.
  const SCcType incompleteEnumTag = CcTest_Struct("incomplete_enum", -1, 4);
  // Array sizes are the count times the element size: double[2][3] gives 2 * 3 * 8 = 48 and int[]
  // gives -1 * 4 = -4. For int[][] a plain product would be -1 * -4 = 4, which looks like a real
  // size, so the expected value stays at -4. long double takes 12 bytes but needs only 4-byte
  // alignment, as on 32-bit x86 Linux.
  const Case kCases[] = {
      {"void", CcTest_Basic(kCcTypeVoid), 1, 1},
      {"char", CcTest_Basic(kCcTypeByte), 1, 1},
      {"_Bool", CcTest_Basic(kCcTypeBool), 1, 1},
      {"short", CcTest_Basic(kCcTypeShort), 2, 2},
      {"int", CcTest_Basic(kCcTypeInt), 4, 4},
      {"long", CcTest_Basic(kCcTypeInt | kCcTypeLong), 4, 4},
      {"float", CcTest_Basic(kCcTypeFloat), 4, 4},
      {"long long", CcTest_Basic(kCcTypeLLong), 8, 8},
      {"double", CcTest_Basic(kCcTypeDouble), 8, 8},
      {"long double", CcTest_Basic(kCcTypeLDouble), 12, 4},
      {"128-bit integer", CcTest_Basic(kCcTypeQLong), 16, 8},
      {"128-bit float", CcTest_Basic(kCcTypeQFloat), 16, 8},
      {"int *", CcTest_Pointer(CcTest_Basic(kCcTypeInt)), 4, 4},
      {"function", CcTest_Function(CcTest_Basic(kCcTypeInt), kCcCallCdecl, kCcFuncNew, {}), 1, 1},
      {"struct of 12, aligned 4", CcTest_Struct("s12", 12, 4), 12, 4},
      {"int[3]", CcTest_Array(CcTest_Basic(kCcTypeInt), 3), 12, 4},
      {"double[2][3]", CcTest_Array(CcTest_Array(CcTest_Basic(kCcTypeDouble), 3), 2), 48, 8},
      {"int[] (unknown)", CcTest_Array(CcTest_Basic(kCcTypeInt), -1), -4, 4},
      {"int[][] (negative element)", CcTest_Array(CcTest_Array(CcTest_Basic(kCcTypeInt), -1), -1), -4, 4},
      {"enum, tag complete", {kCcTypeInt | kCcTypeEnum, CcTest_Struct("complete_enum", 4, 4).ref}, 4, 4},
      {"enum, tag incomplete", {kCcTypeInt | kCcTypeEnum, incompleteEnumTag.ref}, -1, 4},
  };
  for (const Case& c : kCases)
  {
    // A value outside the table, so a call that leaves align unset fails the check below.
    int32_t align = -99;
    EXPECT_EQ(CcType_Size(&c.type, &align), c.size) << c.what;
    EXPECT_EQ(align, c.align) << c.what;
  }
}

// Turns a type into a pointer to it in place: the old type moves to a symbol that the pointer's
// ref names.
TEST_F(ScriptCcType, MakePointerKeepsStorageAndMovesQualifiersToThePointedType)
{
  SCcType type = {kCcTypeInt | kCcTypeConst | kCcStorageStatic | kCcStorageExtern, nullptr};
  CcType_MakePointer(&type);
  // const has left the outer word: the pointer itself may change, only the int it points to is
  // const.
  EXPECT_EQ(type.word, kCcTypePtr | kCcStorageStatic | kCcStorageExtern);
  ASSERT_NE(type.ref, nullptr);
  // The pointed type keeps its whole word, storage bits included; only the pointer's own word was
  // filtered.
  EXPECT_EQ(type.ref->type.word, kCcTypeInt | kCcTypeConst | kCcStorageStatic | kCcStorageExtern);
  EXPECT_EQ(type.ref->value, -1);
  EXPECT_EQ(type.ref->token, kCcSymFieldBit);
}

// Checks two relations on the same pairs: full compatibility, and the one that leaves out
// qualifiers at the top level only.
TEST_F(ScriptCcType, CompareTable)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  const SCcType c = CcTest_Basic(kCcTypeByte);
  const SCcType constInt = CcTest_Basic(kCcTypeInt | kCcTypeConst);
  // Same size and alignment, so only the identity of the tag can tell the two structs apart; the
  // two enums below differ in the same way.
  const SCcType s1 = CcTest_Struct("one", 4, 4);
  const SCcType s2 = CcTest_Struct("two", 4, 4);
  const SCcType enumA = {kCcTypeInt | kCcTypeEnum, CcTest_Struct("ea", 4, 4).ref};
  const SCcType enumB = {kCcTypeInt | kCcTypeEnum, CcTest_Struct("eb", 4, 4).ref};
  struct Case
  {
    const char* what;
    SCcType a;
    SCcType b;
    bool equal;
    // Differs from equal in one row, const int against int, because qualifiers deeper in a pointer
    // or on a function result still count.
    bool equalUnqualified;
  };
  // Plain char is a type of its own, so signed char differs from it, while signed int is just int.
  // An unknown array count (-1) matches a known one, but the element types must agree. An
  // old-style function matches whatever the parameters of the other side, yet return type and
  // calling convention still have to be equal. A const on a parameter is ignored, since it does
  // not concern the caller, whereas a const on the result counts.
  const Case kCases[] = {
      {"signed int vs int", CcTest_Basic(kCcTypeInt | kCcTypeDefSign), i, true, true},
      {"signed char vs char", CcTest_Basic(kCcTypeByte | kCcTypeDefSign), c, false, false},
      {"unsigned vs int", CcTest_Basic(kCcTypeInt | kCcTypeUnsigned), i, false, false},
      {"long vs int", CcTest_Basic(kCcTypeInt | kCcTypeLong), i, false, false},
      {"const int vs int", constInt, i, false, true},
      {"extern int vs static int (storage ignored)", CcTest_Basic(kCcTypeInt | kCcStorageExtern),
       CcTest_Basic(kCcTypeInt | kCcStorageStatic), true, true},
      {"int[3] vs int[]", CcTest_Array(i, 3), CcTest_Array(i, -1), true, true},
      {"int[3] vs int[4]", CcTest_Array(i, 3), CcTest_Array(i, 4), false, false},
      {"int[3] vs char[3]", CcTest_Array(i, 3), CcTest_Array(c, 3), false, false},
      {"int * vs const int * (pointed qualifiers always count)", CcTest_Pointer(i), CcTest_Pointer(constInt), false,
       false},
      {"int * vs int *", CcTest_Pointer(i), CcTest_Pointer(i), true, true},
      {"int * vs char *", CcTest_Pointer(i), CcTest_Pointer(c), false, false},
      {"same struct", s1, s1, true, true},
      {"different structs of one size", s1, s2, false, false},
      {"same enum", enumA, enumA, true, true},
      {"different enums", enumA, enumB, false, false},
      {"enum vs int", enumA, i, false, false},
      {"f(int) vs f(const int)", CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}),
       CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {constInt}), true, true},
      {"f(int) vs f(char)", CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}),
       CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {c}), false, false},
      {"f(int) vs f(int, int)", CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}),
       CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i, i}), false, false},
      {"f(int) vs old-style f()", CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}),
       CcTest_Function(i, kCcCallCdecl, kCcFuncOld, {}), true, true},
      {"old-style with another return type", CcTest_Function(c, kCcCallCdecl, kCcFuncOld, {}),
       CcTest_Function(i, kCcCallCdecl, kCcFuncOld, {}), false, false},
      {"stdcall vs cdecl", CcTest_Function(i, kCcCallStdcall, kCcFuncNew, {i}),
       CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}), false, false},
      {"old-style stdcall vs cdecl", CcTest_Function(i, kCcCallStdcall, kCcFuncOld, {}),
       CcTest_Function(i, kCcCallCdecl, kCcFuncOld, {}), false, false},
      {"f(int) vs f(int, ...)", CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}),
       CcTest_Function(i, kCcCallCdecl, kCcFuncEllipsis, {i}), false, false},
      {"const f() result vs f() result", CcTest_Function(constInt, kCcCallCdecl, kCcFuncNew, {}),
       CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {}), false, false},
  };
  for (const Case& test : kCases)
  {
    EXPECT_EQ(CcType_Compatible(&test.a, &test.b), test.equal) << test.what;
    // The relation has to be symmetric, which matters for rows such as int[3] against int[], where
    // one side holds less information.
    EXPECT_EQ(CcType_Compatible(&test.b, &test.a), test.equal) << test.what << " (swapped)";
    EXPECT_EQ(CcType_CompatibleUnqualified(&test.a, &test.b), test.equalUnqualified) << test.what;
  }
}

TEST_F(ScriptCcType, TextTable)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  const SCcType c = CcTest_Basic(kCcTypeByte);
  const SCcType anonymousUnion = CcTest_Struct(nullptr, 4, 4, true);
  struct Case
  {
    SCcType type;
    const char* name;
    const char* text;
  };
  // Parentheses appear when a pointer leads to an array or a function: int (*p)[5] is a pointer to
  // five ints, int *q[5] five pointers. For char the sign is printed only along with
  // kCcTypeDefSign, so an unsigned bit alone still reads char. The long bit decides over long
  // long, so both with unsigned give unsigned long. An unknown count is printed as it is stored,
  // -1, and an enum shows its tag without the unsigned bit.
  const Case kCases[] = {
      {i, nullptr, "int"},
      {i, "x", "int x"},
      {CcTest_Basic(kCcTypeInt | kCcTypeDefSign), nullptr, "int"},
      {CcTest_Basic(kCcTypeByte | kCcTypeDefSign), nullptr, "signed char"},
      {CcTest_Basic(kCcTypeByte | kCcTypeDefSign | kCcTypeUnsigned), nullptr, "unsigned char"},
      {CcTest_Basic(kCcTypeByte | kCcTypeUnsigned), nullptr, "char"},
      {CcTest_Basic(kCcTypeShort | kCcTypeUnsigned), nullptr, "unsigned short"},
      {CcTest_Basic(kCcTypeInt | kCcTypeLong), nullptr, "long"},
      {CcTest_Basic(kCcTypeInt | kCcTypeLong | kCcTypeUnsigned), nullptr, "unsigned long"},
      {CcTest_Basic(kCcTypeLLong), nullptr, "long long"},
      {CcTest_Basic(kCcTypeLLong | kCcTypeLong | kCcTypeUnsigned), nullptr, "unsigned long"},
      {CcTest_Basic(kCcTypeVoid), nullptr, "void"},
      {CcTest_Basic(kCcTypeBool), nullptr, "_Bool"},
      {CcTest_Basic(kCcTypeFloat), nullptr, "float"},
      {CcTest_Basic(kCcTypeDouble), nullptr, "double"},
      {CcTest_Basic(kCcTypeLDouble), nullptr, "long double"},
      {CcTest_Basic(kCcTypeInt | kCcStorageExtern | kCcStorageStatic | kCcStorageTypedef | kCcStorageInline |
                    kCcTypeVolatile | kCcTypeConst),
       nullptr, "extern static typedef inline volatile const int"},
      {CcTest_Struct("point", 8, 4), "p", "struct point p"},
      {anonymousUnion, nullptr, "union <anonymous>"},
      {{kCcTypeInt | kCcTypeEnum | kCcTypeUnsigned, CcTest_Struct("colour", 4, 4).ref}, nullptr, "enum colour"},
      {CcTest_Pointer(c), "s", "char *s"},
      {CcTest_Pointer(CcTest_Basic(kCcTypeByte | kCcTypeConst)), nullptr, "const char *"},
      {{kCcTypePtr | kCcTypeConst, CcTest_Pointer(c).ref}, "p", "char *const p"},
      {CcTest_Pointer(CcTest_Pointer(i)), nullptr, "int **"},
      {CcTest_Array(i, 3), "a", "int a[3]"},
      {CcTest_Array(i, -1), nullptr, "int [-1]"},
      {CcTest_Array(CcTest_Array(c, 4), 2), "m", "char m[2][4]"},
      {CcTest_Pointer(CcTest_Array(i, 5)), "p", "int (*p)[5]"},
      {CcTest_Array(CcTest_Pointer(i), 5), "q", "int *q[5]"},
      {CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i, CcTest_Pointer(c)}), "f", "int f(int, char *)"},
      {CcTest_Function(i, kCcCallCdecl, kCcFuncEllipsis, {CcTest_Pointer(c)}), "printf", "int printf(char *, ...)"},
      {CcTest_Function(CcTest_Basic(kCcTypeVoid), kCcCallCdecl, kCcFuncOld, {}), nullptr, "void ()"},
      {CcTest_Pointer(CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i})), "fp", "int (*fp)(int)"},
      {CcTest_Function(CcTest_Pointer(c), kCcCallCdecl, kCcFuncNew, {}), "g", "char *g()"},
  };
  for (const Case& test : kCases)
  {
    char text[256];
    CcType_ToString(text, sizeof text, &test.type, test.name);
    EXPECT_STREQ(text, test.text);
  }
}

// The full text would need 4 + 300 + 1 = 305 characters, more than either buffer holds.
TEST_F(ScriptCcType, TextIsCutAtTheBuffer)
{
  SCcType type = CcTest_Basic(kCcTypeInt);
  for (int32_t i = 0; i < 300; ++i)
    type = CcTest_Pointer(type);
  char text[256];
  CcType_ToString(text, sizeof text, &type, "p");
  EXPECT_LE(std::strlen(text), 255u);
  EXPECT_EQ(std::string(text).substr(0, 5), "int *");
  char small[8];
  CcType_ToString(small, sizeof small, &type, "p");
  // Eight bytes leave room for seven characters and the null: four for int and its space, then
  // three stars. The start of the text is kept and the end, name included, is lost.
  EXPECT_STREQ(small, "int ***");
}
} // namespace
