// The binary entry point's pointer arithmetic and its refusals; the arithmetic conversions are
// checked against gcc in the qemu tests.
#include <string>

#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/tests/cc_codegen_test_util.h"

namespace
{
// Drives CcOp_Binary and CcOp_IncDec with operands placed in chosen registers, frame slots or
// constants, and checks the emitted bytes, the type left on the value stack, or the error. The
// left operand is pushed first and the right one on top, so the order of the pushes is part of
// each case. Because the expected bytes depend on the registers, changing a push changes the code
// to expect.
class ScriptCcBinary : public CcCodegenTest
{
protected:
  std::string Log() { return CcTest_LogText(TakeLog()); }
  void Push(const SCcType& type, uint16_t reg) { CcVal_Set(&type, reg, 0); }
  void PushLocalInt(int32_t offset) { PushLocal(kCcTypeInt, offset); }
};

TEST_F(ScriptCcBinary, PointerArithmetic)
{
  const SCcType intP = CcTest_Pointer(CcTest_Basic(kCcTypeInt));
  const SCcType doubleP = CcTest_Pointer(CcTest_Basic(kCcTypeDouble));
  const SCcType rowP = CcTest_Pointer(CcTest_Array(CcTest_Basic(kCcTypeShort), 3));
  struct Case
  {
    const char* what;
    SCcType pointer;
    bool pointerOnTop;
    int32_t op;
    const char* bytes;
  };
  // An int has 4 bytes and a double 8, so the index is shifted by 2 or 3. Three shorts make 6
  // bytes, which is no power of two and needs the multiplication.
  const Case kCases[] = {
      {"int * + i scales by 4 with a shift", intP, false, '+', "C1 E1 02 01 C8"},
      {"i + int *: the pointer goes below", intP, true, '+', "C1 E0 02 01 C1"},
      {"double * - i", doubleP, false, '-', "C1 E1 03 29 C8"},
      {"pointer to a 6-byte row + i multiplies", rowP, false, '+', "BA 06 00 00 00 0F AF CA 01 C8"},
  };
  for (const Case& c : kCases)
  {
    if (c.pointerOnTop)
    {
      Push(CcTest_Basic(kCcTypeInt), kCcRegEax);
      Push(c.pointer, kCcRegEcx);
    }
    else
    {
      Push(c.pointer, kCcRegEax);
      Push(CcTest_Basic(kCcTypeInt), kCcRegEcx);
    }
    CcOp_Binary(c.op);
    ExpectCode(c.bytes, c.what);
    // Whichever side the pointer was on, the result keeps its type, pointed type included.
    EXPECT_EQ(gCcValueTop->type.word, kCcTypePtr) << c.what;
    EXPECT_EQ(gCcValueTop->type.ref, c.pointer.ref) << c.what;
    CcVal_Reset();
  }
  // p - q divides the byte difference exactly: a shift for a power-of-two size.
  Push(intP, kCcRegEax);
  Push(intP, kCcRegEcx);
  CcOp_Binary('-');
  ExpectCode("29 C8 C1 F8 02", "int * - int *");
  // The difference counts elements and is a plain int, no longer a pointer.
  EXPECT_EQ(gCcValueTop->type.word, kCcTypeInt);
  CcVal_Reset();
  // A symbol's address absorbs the scaled constant.
  CcVal_PushGlobalSym(&intP, CcTest_Token("table"));
  CcVal_PushInt(3);
  CcOp_Binary('+');
  ExpectCode("", "&table + 3 costs no code");
  // Three ints of 4 bytes make 12, added to the constant kept beside the symbol.
  EXPECT_EQ(gCcValueTop->constant.i, 12);
  CcVal_Reset();
}

TEST_F(ScriptCcBinary, Refusals)
{
  const SCcType intT = CcTest_Basic(kCcTypeInt);
  const SCcType intP = CcTest_Pointer(intT);
  const SCcType doubleT = CcTest_Basic(kCcTypeDouble);
  const SCcType s = CcTest_Struct("box", 4, 4);
  struct Case
  {
    const char* what;
    SCcType a;
    SCcType b;
    int32_t op;
    const char* error;
  };
  // Order matters for minus: int + int * is valid, as the table above shows, but int - int * is
  // refused. The last row points to a struct made with size -1, which gives no step to scale by.
  const Case kCases[] = {
      {"struct + int", s, intT, '+', "operation on a struct"},
      {"int * int *", intP, intP, '*', "cannot use pointers here"},
      {"int * + int *", intP, intP, '+', "cannot use pointers here"},
      {"int * << 1", intP, intT, kCcTokShl, "cannot use pointers here"},
      {"int - int *", intT, intP, '-', "cannot use pointers here"},
      {"int * + double", intP, doubleT, '+', "invalid operands for binary operation"},
      {"double % double", doubleT, doubleT, '%', "invalid operands for binary operation"},
      {"double & int", doubleT, intT, '&', "invalid operands for binary operation"},
      {"void * + 1: unknown size", CcTest_Pointer(CcTest_Struct(nullptr, -1, 1)), intT, '+', "unknown array element size"},
  };
  for (const Case& c : kCases)
  {
    Push(c.a, kCcRegEax);
    Push(c.b, kCcRegEcx);
    TakeLog();
    EXPECT_THROW(CcOp_Binary(c.op), SCcFatal) << c.what;
    EXPECT_NE(Log().find(c.error), std::string::npos) << c.what;
    // Clears whatever operands the throw left behind, so the next row starts with an empty stack.
    CcVal_Reset();
  }
}

TEST_F(ScriptCcBinary, PointerComparisonWarnsAndComparesUnsigned)
{
  const SCcType intP = CcTest_Pointer(CcTest_Basic(kCcTypeInt));
  Push(intP, kCcRegEax);
  Push(CcTest_Basic(kCcTypeInt), kCcRegEcx);
  TakeLog();
  CcOp_Binary(kCcTokLt);
  EXPECT_NE(Log().find("comparison between pointer and integer"), std::string::npos);
  // The result stays a pending comparison with its operator in constant.i. A signed test would put
  // address 0x80000000 below 0x7FFFFFFF.
  EXPECT_EQ(gCcValueTop->location & kCcLocMask, kCcLocCmp);
  EXPECT_EQ(int32_t(gCcValueTop->constant.i), kCcOpULt) << "pointers compare unsigned";
  EXPECT_EQ(gCcValueTop->type.word, kCcTypeInt);
  CcVal_Reset();
}
} // namespace

namespace
{
TEST_F(ScriptCcBinary, IncrementNeedsAnLvalue)
{
  CcVal_PushInt(3);
  TakeLog();
  EXPECT_THROW(CcOp_IncDec(false, kCcTokInc), SCcFatal);
  EXPECT_NE(Log().find("lvalue expected"), std::string::npos);
  CcVal_Reset();
  // ++i on an int slot: load, add one, store; the new value is the result.
  PushLocalInt(-8);
  CcOp_IncDec(false, kCcTokInc);
  ExpectCode("8B 45 F8 40 89 45 F8", "++i");
  // The operand has been replaced by the result, so no second entry may remain.
  EXPECT_EQ(CcVal_Depth(), 1);
  CcVal_Reset();
}
} // namespace
