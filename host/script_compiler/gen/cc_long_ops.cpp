// 64-bit integer operations on a 32-bit machine: add and subtract through the carry, bitwise
// operations word by word, one MUL and two IMULs, and run-time routines for division, remainder
// and shifts; comparisons as jump sequences.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

namespace
{
// Shifts by a constant count also call the routines for now; the inline word sequences are
// still to come.
const char* RoutineFor(int32_t op)
{
  switch (op)
  {
  case '/':
  case kCcOpPDiv:
    return "__divdi3";
  case kCcOpUDiv:
    return "__udivdi3";
  case '%':
    return "__moddi3";
  case kCcOpUMod:
    return "__umoddi3";
  case kCcTokSar:
    return "__ashrdi3";
  case kCcOpShr:
    return "__lshrdi3";
  case kCcTokShl:
    return "__ashldi3";
  default:
    return nullptr;
  }
}

void PushResult(const SCcType& type)
{
  CcVal_Set(&type, kCcRegEax, 0);
  gCcValueTop->location2 = kCcRegEdx;
}

// [A B] -> [Ahi Bhi Alo Blo], each word an int entry.
void SplitBoth()
{
  CcVal_Swap();
  CcVal_SplitLong();   // B Alo Ahi
  CcVal_RotateDown(3); // Alo Ahi B
  CcVal_SplitLong();   // Alo Ahi Blo Bhi
  CcVal_RotateDown(4); // Ahi Blo Bhi Alo
  CcVal_RotateDown(3); // Ahi Bhi Alo Blo
}

// High words first, with a non-strict test so equal highs go on to the low words, which compare
// unsigned. The value is an inverted jump state holding the "false" chain.
void Compare(int32_t op)
{
  SplitBoth();        // Ahi Bhi Alo Blo
  CcVal_RotateUp(4);
  CcVal_RotateUp(4);  // Alo Blo Ahi Bhi
  int32_t falseChain = 0;
  int32_t trueChain = 0;
  if (op == kCcTokNe)
  {
    CcGen_IntOp(kCcTokNe);
    trueChain = CcGen_TestJump(0, trueChain);
  }
  else
  {
    int32_t relaxed = op;
    if (op == kCcTokLt)
      relaxed = kCcTokLe;
    else if (op == kCcTokGt)
      relaxed = kCcTokGe;
    else if (op == kCcOpULt)
      relaxed = kCcOpULe;
    else if (op == kCcOpUGt)
      relaxed = kCcOpUGe;
    CcGen_IntOp(relaxed);
    CcVal_Dup();
    falseChain = CcGen_TestJump(1, falseChain);
    if (op == kCcTokEq)
      --gCcValueTop; // the flags were tested once; nothing else reads them
    else
    {
      gCcValueTop->constant.i = kCcTokNe;
      trueChain = CcGen_TestJump(0, trueChain);
    }
  }
  int32_t low = op;
  if (op == kCcTokLt)
    low = kCcOpULt;
  else if (op == kCcTokLe)
    low = kCcOpULe;
  else if (op == kCcTokGt)
    low = kCcOpUGt;
  else if (op == kCcTokGe)
    low = kCcOpUGe;
  CcGen_IntOp(low);
  falseChain = CcGen_TestJump(1, falseChain);
  CcGen_PatchChainHere(trueChain);
  CcVal_Set(&kCcIntType, kCcLocJmpInv, falseChain);
}
} // namespace

void CcOp_Long(int32_t op)
{
  const SCcType type = gCcValueTop[-1].type;
  if (const char* routine = RoutineFor(op))
  {
    CcVal_PushGlobalSym(&kCcOldFuncType, CcLex_FindIdent(routine, int32_t(std::strlen(routine)))->token);
    CcVal_RotateUp(3);
    CcGen_FuncCall(2);
    PushResult(type);
    return;
  }
  if (op >= 0x92 && op <= 0x9F)
  {
    Compare(op);
    return;
  }
  switch (op)
  {
  case '+':
  case '-':
  {
    SplitBoth();
    CcGen_IntOp(op == '+' ? kCcOpAddC1 : kCcOpSubC1);
    CcVal_RotateUp(3); // L Ahi Bhi: loading the high words leaves the carry alone
    CcGen_IntOp(op == '+' ? kCcOpAddC2 : kCcOpSubC2);
    break;
  }
  case '&':
  case '|':
  case '^':
    SplitBoth();
    CcOp_IntFold(op);
    CcVal_RotateUp(3);
    CcOp_IntFold(op);
    break;
  case '*':
  {
    SplitBoth();                       // Ahi Bhi Alo Blo
    CcVal_PushCopy(gCcValueTop - 1);
    CcVal_PushCopy(gCcValueTop - 1);   // ... Alo Blo Alo Blo
    CcGen_IntOp(kCcOpUMull);
    gCcValueTop->type = {kCcTypeLLong | kCcTypeUnsigned, nullptr};
    CcVal_SplitLong();                 // Ahi Bhi Alo Blo ML MH
    CcVal_RotateUp(6);
    CcVal_RotateUp(6);                 // ML MH Ahi Bhi Alo Blo
    CcVal_RotateDown(4);               // ML MH Bhi Alo Blo Ahi
    CcOp_IntFold('*');                 // ML MH Bhi Alo Blo*Ahi
    CcVal_RotateUp(3);                 // ML MH P1 Bhi Alo
    CcOp_IntFold('*');                 // ML MH P1 P2
    CcOp_IntFold('+');
    CcOp_IntFold('+');                 // ML H
    break;
  }
  default:
    Cc_Error("internal compiler error: 64-bit operator 0x%x", op);
  }
  CcVal_JoinLong(type.word);
}
