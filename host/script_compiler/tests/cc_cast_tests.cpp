// Casts: constant conversions folded on the host, the narrowing sequences, and the code-free and
// flag-producing conversions.
#include <cmath>
#include <string>

#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/tests/cc_codegen_test_util.h"

namespace
{
class ScriptCcCast : public CcCodegenTest
{
protected:
  std::string Log() { return CcTest_LogText(TakeLog()); }
};

TEST_F(ScriptCcCast, ConstantConversionsFold)
{
  const int32_t sc = kCcTypeByte;
  const int32_t uc = kCcTypeByte | kCcTypeUnsigned;
  const int32_t s = kCcTypeShort;
  const int32_t us = kCcTypeShort | kCcTypeUnsigned;
  const int32_t i = kCcTypeInt;
  const int32_t u = kCcTypeInt | kCcTypeUnsigned;
  const int32_t ll = kCcTypeLLong;
  const int32_t ull = kCcTypeLLong | kCcTypeUnsigned;
  const int32_t b = kCcTypeBool;
  const int32_t f = kCcTypeFloat;
  const int32_t d = kCcTypeDouble;
  // The operands and results are doubles so that one table can hold every kind. The result
  // 18446744073709551615.0 rounds to 2^64, and so does the folded value when it is converted for
  // the comparison, so the two still match.
  struct Case
  {
    const char* what;
    int32_t from;
    double value; // integers exactly representable here
    int32_t to;
    double result;
  };
  // Integer narrowing keeps the low bits: 300 is 0x12C, so a char gets 0x2C = 44, and 70000 -
  // 65536 = 4464. 1 << 40 has a zero low word, so _Bool must look at both words. 1e19 is below
  // 2^64 but not below 2^63, so it fits only the unsigned type. (int)1e19 goes through the 64-bit
  // invalid value 0x8000000000000000, whose low word is 0.
  const Case kCases[] = {
      {"(char)300", i, 300, sc, 44},
      {"(signed char)200", i, 200, sc, -56},
      {"(unsigned char)-1", i, -1, uc, 255},
      {"(short)70000", i, 70000, s, 4464},
      {"(unsigned short)-2", i, -2, us, 65534},
      {"(unsigned)-1 -> long long zero-extends", u, -1, ll, 4294967295.0},
      {"(int)-1 -> unsigned long long sign-extends", i, -1, ull, 18446744073709551615.0},
      {"(int)(long long)0x100000005", ll, 4294967301.0, i, 5},
      {"(_Bool)256", i, 256, b, 1},
      {"(_Bool)0", i, 0, b, 0},
      {"(_Bool)(long long)1 << 40", ll, 1099511627776.0, b, 1},
      {"(_Bool)0.5", d, 0.5, b, 1},
      {"(_Bool)-0.0", d, -0.0, b, 0},
      {"(int)3.9", d, 3.9, i, 3},
      {"(int)-3.9", d, -3.9, i, -3},
      {"(signed char)300.5", d, 300.5, sc, 44},
      {"(unsigned long long)1e19", d, 1e19, ull, 1e19},
      {"(long long)-1e18", d, -1e18, ll, -1e18},
      // NaN and out-of-range values give the x87 invalid-conversion value, as at run time.
      {"(long long)1e19", d, 1e19, ll, -9223372036854775808.0},
      {"(long long)-1e300", d, -1e300, ll, -9223372036854775808.0},
      {"(long long)NaN", d, std::nan(""), ll, -9223372036854775808.0},
      {"(unsigned long long)-1.0", d, -1.0, ull, 9223372036854775808.0},
      {"(unsigned long long)-0.5", d, -0.5, ull, 0},
      {"(unsigned long long)2e19", d, 2e19, ull, 9223372036854775808.0},
      {"(int)1e19: the low word of the invalid value", d, 1e19, i, 0},
      {"(double)(unsigned)-1", u, -1, d, 4294967295.0},
      {"(double)(unsigned long long)-1", ull, -1, d, 18446744073709551616.0},
      {"(float)16777217", i, 16777217, f, 16777216},
      {"(float)0.1 rounds to float", d, 0.1, f, double(0.1f)},
      {"(double)0.1f", f, double(0.1f), d, double(0.1f)},
  };
  for (const Case& c : kCases)
  {
    // Only the member that belongs to the source type is filled. An unsigned -1 therefore goes in
    // as a 64-bit -1, and the expected 4294967295 requires the cast to cut it to 32 bits first.
    SCcConstValue constant = {};
    if (c.from == kCcTypeFloat)
      constant.f = float(c.value);
    else if (CcType_IsFloat(c.from))
      constant.d = c.value;
    else if (c.from == ull && c.value < 0)
      constant.i = int64_t(c.value);
    else
      constant.i = int64_t(c.value);
    const SCcType from = CcTest_Basic(c.from);
    CcVal_Push(&from, kCcLocConst, &constant);
    CcOp_CastTo(c.to);
    // The test stops here if the value isn't a constant, because the checks below read its
    // constant member, which would then mean nothing.
    ASSERT_TRUE(CcVal_IsPlainConstant(gCcValueTop)) << c.what;
    EXPECT_EQ(gCcValueTop->type.word, c.to) << c.what;
    double got = 0;
    // The result is read back through the member of the target type. An unsigned long long needs
    // its own branch because 1e19 read as a signed number would be negative.
    if (c.to == kCcTypeFloat)
      got = double(gCcValueTop->constant.f);
    else if (CcType_IsFloat(c.to))
      got = gCcValueTop->constant.d;
    else if (c.to == ull)
      got = double(uint64_t(gCcValueTop->constant.i));
    else
      got = double(gCcValueTop->constant.i);
    EXPECT_EQ(got, c.result) << c.what;
    CcVal_Pop();
  }
  // One check after the loop is enough: it covers every byte written since the test began.
  ExpectCode("", "constant conversions cost no code");
}

TEST_F(ScriptCcCast, LongDoubleTargetsAreNotFolded)
{
  CcVal_PushInt(3);
  CcOp_CastTo(kCcTypeLDouble);
  // A long double result must be in ST0, so the constant 3 has been loaded with real code instead
  // of being converted on the host.
  EXPECT_FALSE(CcVal_IsPlainConstant(gCcValueTop));
  EXPECT_EQ(gCcValueTop->location & kCcLocMask, kCcRegSt0);
  CcVal_Pop();
}

TEST_F(ScriptCcCast, NarrowingAndWideningCode)
{
  struct Case
  {
    const char* what;
    int32_t from;
    int32_t to;
    const char* bytes;
  };
  // The shift count is 32 minus the target width, 24 (0x18) or 16 (0x10): 200 becomes 0xC8000000
  // and then 0xFFFFFFC8, which is -56. The AND forms need a 32-bit immediate because x86
  // sign-extends the one-byte form, so 0xFF would become a mask of all ones. For long long, ECX
  // gets a copy of EAX shifted right by 31, which is 0 or -1.
  const Case kCases[] = {
      {"int -> signed char: shift up and arithmetic shift down", kCcTypeInt, kCcTypeByte, "C1 E0 18 C1 F8 18"},
      {"int -> short", kCcTypeInt, kCcTypeShort, "C1 E0 10 C1 F8 10"},
      {"unsigned -> signed char uses the arithmetic shift", kCcTypeInt | kCcTypeUnsigned, kCcTypeByte,
       "C1 E0 18 C1 F8 18"},
      {"int -> unsigned char: AND 0xFF", kCcTypeInt, kCcTypeByte | kCcTypeUnsigned, "81 E0 FF 00 00 00"},
      {"int -> unsigned short: AND 0xFFFF", kCcTypeInt, kCcTypeShort | kCcTypeUnsigned, "81 E0 FF FF 00 00"},
      {"int -> unsigned: no code", kCcTypeInt, kCcTypeInt | kCcTypeUnsigned, ""},
      {"int -> long long: the sign copied into the high word", kCcTypeInt, kCcTypeLLong, "89 C1 C1 F9 1F"},
  };
  for (const Case& c : kCases)
  {
    PushRegister(c.from, kCcRegEax);
    CcOp_CastTo(c.to);
    ExpectCode(c.bytes, c.what);
    EXPECT_EQ(gCcValueTop->type.word, c.to) << c.what;
    CcVal_Pop();
  }
}

TEST_F(ScriptCcCast, NarrowingIsLeftOutWhileOnlyStaticDataIsWanted)
{
  PushRegister(kCcTypeInt, kCcRegEax);
  // Only the top bit is set during the cast, and it is cleared again before the checks so that
  // later code is emitted normally.
  gCcNoCode = int32_t(0x80000000u);
  CcOp_NarrowCast(kCcTypeByte);
  gCcNoCode = 0;
  ExpectCode("", "no narrowing");
  // The entry must still be there: leaving out the code may not change the depth of the value
  // stack, since callers go on to use the value.
  EXPECT_EQ(CcVal_Depth(), 1);
  CcVal_Pop();
}

TEST_F(ScriptCcCast, PendingNarrowingHappensBeforeTheCast)
{
  PushRegister(kCcTypeByte, kCcRegEax);
  // The flag says that the register still holds more than a char. Going from char to int needs no
  // shifts of its own, so the bytes expected here come from the pending narrowing, and the flag
  // must then be cleared so that it isn't done twice.
  gCcValueTop->location |= kCcLocMustCast;
  CcOp_CastTo(kCcTypeInt);
  ExpectCode("C1 E0 18 C1 F8 18", "the char result is narrowed once it is used");
  EXPECT_EQ(gCcValueTop->location & kCcLocMustCast, 0);
  CcVal_Pop();
}

TEST_F(ScriptCcCast, PointersAndAddresses)
{
  SCcType pointer = CcTest_Basic(kCcTypeInt);
  CcType_MakePointer(&pointer);
  CcVal_PushGlobalSym(&pointer, CcTest_Token("global"));
  CcOp_CastTo(kCcTypeBool);
  ASSERT_TRUE(CcVal_IsPlainConstant(gCcValueTop)) << "a symbol's address as _Bool is the constant 1";
  EXPECT_EQ(gCcValueTop->constant.i, 1);
  CcVal_Pop();

  PushRegister(pointer.word, kCcRegEax);
  // PushRegister fills in only the type word, so the full pointer type, with what it points at,
  // has to be put in by hand.
  gCcValueTop->type = pointer;
  CcOp_CastTo(kCcTypeByte);
  EXPECT_NE(Log().find("nonportable conversion from pointer to char/short"), std::string::npos);
  ExpectCode("C1 E0 18 C1 F8 18", "then narrowed as an int");
  CcVal_Pop();

  PushRegister(pointer.word, kCcRegEax);
  gCcValueTop->type = pointer;
  SCcType charPointer = CcTest_Basic(kCcTypeByte | kCcTypeUnsigned);
  CcType_MakePointer(&charPointer);
  // Only the type and the access width change. If the width bits of the old type stayed, a later
  // dereference would read an int where the new type says unsigned char.
  CcOp_Cast(&charPointer);
  EXPECT_EQ(gCcValueTop->location & kCcLocLvalWidthMask, kCcLocLvalByte | kCcLocLvalUnsigned)
      << "a pointer value takes the access width of its new pointed-to type";
  ExpectCode("", "pointer to pointer costs no code");
  CcVal_Pop();
}

TEST_F(ScriptCcCast, QualifiersAndArrayBitAreDropped)
{
  PushRegister(kCcTypeInt, kCcRegEax);
  // The result of a cast is a value, not an object, so const and volatile have no meaning for it
  // and the type word must be plain int again.
  CcOp_CastTo(kCcTypeInt | kCcTypeConst | kCcTypeVolatile);
  EXPECT_EQ(gCcValueTop->type.word, kCcTypeInt);
  CcVal_Pop();
}
} // namespace

namespace
{
TEST_F(ScriptCcCast, StoresCodeAndDelayedNarrowing)
{
  struct Case
  {
    const char* what;
    int32_t destination;
    int32_t value;
    const char* bytes;
    // True when the stored register is wider than the destination. The store writes only the low
    // part, but the assignment's own value must be the narrowed one, so the entry is flagged and
    // the shifts are emitted only if that value is used.
    bool mustCast;
  };
  // The slot at -8 appears as F8, and the high word of the long long at -4 as FC. Going from char
  // to short widens the value, so nothing is left to narrow later and the flag stays clear.
  const Case kCases[] = {
      {"char c = i stores the low byte with no narrowing", kCcTypeByte, kCcTypeInt, "88 45 F8", true},
      {"short s = i", kCcTypeShort, kCcTypeInt, "66 89 45 F8", true},
      {"char c = s", kCcTypeByte, kCcTypeShort, "88 45 F8", true},
      {"short s = c converts now (the cast re-extends to short)", kCcTypeShort, kCcTypeByte,
       "C1 E0 10 C1 F8 10 66 89 45 F8", false},
      {"int i = i", kCcTypeInt, kCcTypeInt, "89 45 F8", false},
      {"long long x = i: the sign word made, low word then high word", kCcTypeLLong, kCcTypeInt,
       "89 C1 C1 F9 1F 89 45 F8 89 4D FC", false},
  };
  for (const Case& c : kCases)
  {
    // The destination goes on the value stack before the value, as CcOp_Store expects.
    PushLocal(c.destination, -8);
    PushRegister(c.value, kCcRegEax);
    CcOp_Store();
    ExpectCode(c.bytes, c.what);
    // The store takes two entries and leaves one, the value of the assignment. It still occupies a
    // register, so the reset below is needed before the next case.
    EXPECT_EQ(CcVal_Depth(), 1) << c.what;
    EXPECT_EQ((gCcValueTop->location & kCcLocMustCast) != 0, c.mustCast) << c.what;
    CcVal_Reset();
  }
}

TEST_F(ScriptCcCast, StoreToReadOnlyWarns)
{
  PushLocal(kCcTypeByte | kCcTypeConst, -8);
  PushRegister(kCcTypeInt, kCcRegEax);
  // Messages logged so far are thrown away, so the search below sees only what the store itself
  // reports.
  TakeLog();
  CcOp_Store();
  EXPECT_NE(Log().find("assignment of read-only location"), std::string::npos);
  CcVal_Reset();
}
} // namespace
