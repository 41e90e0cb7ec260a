// Statements: blocks with their scopes, the selection and loop statements with their jump
// chains, break, continue and return. Every statement leaves the value stack as it found it.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/parse/cc_parse.h"

int32_t gCcReturnChain = 0;

namespace
{
void ExpressionStatement()
{
  CcParse_Expr();
  CcVal_Pop();
  CcParse_Skip(';');
}

// "( expression )" of if, while and do: a jump taken when the value is false (invert 1) or true,
// or, for a constant, -1 with nothing emitted and *truth set.
int32_t Condition(int32_t invert, int32_t* truth)
{
  CcParse_Skip('(');
  CcParse_Expr();
  CcParse_Skip(')');
  *truth = CcParse_ConstCondition();
  if (*truth >= 0)
  {
    CcVal_Pop();
    return 0;
  }
  return CcParse_TestJump(invert, 0);
}

// A statement whose code is wanted only when emit is true.
void StatementMaybeDead(bool emit, int32_t* breakChain, int32_t* continueChain)
{
  if (!emit)
    ++gCcNoCode;
  CcParse_Statement(breakChain, continueChain);
  if (!emit)
    --gCcNoCode;
}

void IfStatement(int32_t* breakChain, int32_t* continueChain)
{
  CcPp_NextConverted();
  int32_t truth = -1;
  const int32_t skipThen = Condition(1, &truth);
  StatementMaybeDead(truth != 0, breakChain, continueChain);
  if (gCcToken != kCcKwElse)
  {
    CcGen_PatchChainHere(skipThen);
    return;
  }
  CcPp_NextConverted();
  const int32_t skipElse = truth < 0 ? CcGen_Jump(0) : 0;
  CcGen_PatchChainHere(skipThen);
  StatementMaybeDead(truth != 1, breakChain, continueChain);
  CcGen_PatchChainHere(skipElse);
}

void WhileStatement()
{
  CcPp_NextConverted();
  const CcParse_CleanupTargets targets(true);
  const int32_t top = gCcCodePos;
  int32_t truth = -1;
  const int32_t exit = Condition(1, &truth);
  int32_t breaks = 0;
  int32_t continues = 0;
  StatementMaybeDead(truth != 0, &breaks, &continues);
  if (truth != 0)
    CcGen_JumpTo(top);
  CcGen_PatchChainTo(continues, top);
  CcGen_PatchChainHere(exit);
  CcGen_PatchChainHere(breaks);
}

void DoStatement()
{
  CcPp_NextConverted();
  const CcParse_CleanupTargets targets(true);
  const int32_t top = gCcCodePos;
  int32_t breaks = 0;
  int32_t continues = 0;
  CcParse_Statement(&breaks, &continues);
  if (gCcToken != kCcKwWhile)
    CcLex_Expect("'while'");
  CcPp_NextConverted();
  CcGen_PatchChainHere(continues);
  int32_t truth = -1;
  const int32_t again = Condition(0, &truth);
  if (truth == 1)
    CcGen_JumpTo(top);
  else
    CcGen_PatchChainTo(again, top);
  CcParse_Skip(';');
  CcGen_PatchChainHere(breaks);
}

void ForStatement()
{
  CcPp_NextConverted();
  CcParse_Skip('(');
  SCcSym* mark = gCcLocalStack;
  SCcSym* const cleanups = gCcCleanups;
  const int32_t cleanupDepth = gCcCleanupDepth;
  ++gCcScopeLevel;
  if (gCcToken != ';')
  {
    if (CcParse_Declarations(kCcDeclBlock, true))
      CcParse_Skip(';');
    else
      ExpressionStatement();
  }
  else
    CcPp_NextConverted();
  const int32_t condition = gCcCodePos;
  int32_t exit = 0;
  int32_t truth = 1;
  if (gCcToken != ';')
  {
    CcParse_Expr();
    truth = CcParse_ConstCondition();
    if (truth >= 0)
      CcVal_Pop();
    else
      exit = CcParse_TestJump(1, 0);
  }
  CcParse_Skip(';');
  int32_t next = condition;
  if (gCcToken != ')')
  {
    const int32_t toBody = CcGen_Jump(0);
    next = gCcCodePos;
    CcParse_Expr();
    CcVal_Pop();
    CcGen_JumpTo(condition);
    CcGen_PatchChainHere(toBody);
  }
  CcParse_Skip(')');
  int32_t breaks = 0;
  int32_t continues = 0;
  {
    const CcParse_CleanupTargets targets(true);
    StatementMaybeDead(truth != 0, &breaks, &continues);
  }
  if (truth != 0)
    CcGen_JumpTo(next);
  CcGen_PatchChainTo(continues, next);
  CcGen_PatchChainHere(exit);
  CcGen_PatchChainHere(breaks);
  // The loop's own declarations are cleaned up once it is left, by a goto as well, while their
  // symbols are still there.
  CcParse_GotoTrampolines(cleanups, cleanupDepth);
  CcParse_RunCleanups(cleanups);
  gCcCleanups = cleanups;
  gCcCleanupDepth = cleanupDepth;
  CcSym_Pop(&gCcLocalStack, mark, false);
  --gCcScopeLevel;
}

// A struct result: through the hidden pointer (which is also returned in EAX), or, for 1, 2, 4
// and 8 bytes, loaded as an integer of its size into EAX (and EDX). The value is taken before
// the function's cleanups run, as they may change the objects it comes from.
bool IsExpressionStatement();

void ReturnStruct()
{
  CcOp_AssignCast(&gCcFuncReturnType);
  int32_t align = 1;
  const int32_t size = CcType_Size(&gCcFuncReturnType, &align);
  SCcType pointer = gCcFuncReturnType;
  pointer.word &= ~kCcStorageMask;
  CcType_MakePointer(&pointer);
  if (!CcGen_StructInRegisters(size))
  {
    CcVal_Set(&pointer, kCcLocLocal | kCcLocLvalue, gCcFuncRetPtrOffset);
    CcParse_Dereference();
    CcVal_Swap();
    CcOp_Store();
    CcVal_Pop();
    CcParse_RunCleanups(nullptr);
    CcVal_Set(&pointer, kCcLocLocal | kCcLocLvalue, gCcFuncRetPtrOffset);
    CcVal_ToReg(kCcRcEax);
    --gCcValueTop;
    return;
  }
  if (!(gCcValueTop->location & kCcLocLvalue))
    Cc_Error("internal compiler error: struct result without a place");
  CcVal_AddressOf();
  SCcType word = {size == 8 ? kCcTypeLLong : size == 4 ? kCcTypeInt : size == 2 ? kCcTypeShort : kCcTypeByte, nullptr};
  CcType_MakePointer(&word);
  gCcValueTop->type = word;
  CcParse_Dereference();
  CcVal_ToReg(kCcRcEax);
  if (gCcCleanups)
  {
    CcParse_RunCleanups(nullptr);
    CcVal_ToReg(kCcRcEax);
  }
  --gCcValueTop;
}

void ReturnStatement()
{
  CcPp_NextConverted();
  if (gCcToken != ';')
  {
    CcParse_Expr();
    const int32_t basic = CcType_Basic(gCcFuncReturnType.word);
    if (basic == kCcTypeVoid)
    {
      if (CcType_Basic(gCcValueTop->type.word) != kCcTypeVoid)
        Cc_Warning("'return' with a value, in function returning void");
      CcVal_Pop();
      CcParse_RunCleanups(nullptr);
    }
    else if (basic == kCcTypeStruct)
      ReturnStruct();
    else
    {
      CcOp_AssignCast(&gCcFuncReturnType);
      if (gCcCleanups)
      {
        // The value is taken before the cleanups run, as they may change the objects.
        CcVal_ToReg(CcType_IsFloat(basic) ? kCcRcFloat : kCcRcEax);
        CcParse_RunCleanups(nullptr);
      }
      CcVal_ToReg(CcType_IsFloat(basic) ? kCcRcFloat : kCcRcEax);
      --gCcValueTop; // the result stays in its register (or on the x87 stack) for the caller
    }
  }
  else
  {
    if (CcType_Basic(gCcFuncReturnType.word) != kCcTypeVoid)
      Cc_Warning("'return' with no value, in function returning non-void");
    CcParse_RunCleanups(nullptr);
  }
  CcParse_Skip(';');
  gCcReturnChain = CcGen_Jump(gCcReturnChain);
}

void JumpOut(int32_t* chain, const char* what)
{
  if (!chain)
    Cc_Error("cannot %s", what);
  CcParse_RunCleanups(what[0] == 'c' ? CcParse_ContinueCleanups() : CcParse_BreakCleanups());
  CcParse_RestoreVlaSpForJump(what[0] == 'c');
  CcPp_NextConverted();
  *chain = CcGen_Jump(*chain);
  CcParse_Skip(';');
}

// "__label__ a, b;" at a block's start: names of labels that belong to this block alone, so
// that a macro's body can use its own labels wherever it is expanded.
void BlockLabels()
{
  while (gCcToken == kCcKwLocalLabel)
  {
    do
    {
      CcPp_NextConverted();
      if (gCcToken < kCcFirstName)
        CcLex_Expect("label identifier");
      CcSym_PushLabel(&gCcLocalLabelStack, gCcToken, kCcLabelDeclared);
      CcPp_NextConverted();
    } while (gCcToken == ',');
    CcParse_Skip(';');
  }
}

// A block; in a statement expression the value of its last expression statement stays on the
// stack, and its symbols are only unhooked from lookup, since that value may still refer to them.
void Block(int32_t* breakChain, int32_t* continueChain, bool valueWanted)
{
  CcPp_NextConverted();
  const int32_t vlaSlot = gCcVlaSpSlot;
  const int32_t vlasInScope = gCcVlasInScope;
  SCcSym* mark = gCcLocalStack;
  SCcSym* labelMark = gCcLocalLabelStack;
  SCcSym* const cleanups = gCcCleanups;
  const int32_t cleanupDepth = gCcCleanupDepth;
  ++gCcScopeLevel;
  BlockLabels();
  bool haveValue = false;
  while (gCcToken != '}')
  {
    if (gCcToken == kCcTokEof)
      Cc_Error("unexpected end of file");
    if (CcParse_Declarations(kCcDeclBlock, false))
      continue;
    if (haveValue)
    {
      CcVal_Pop();
      haveValue = false;
    }
    // In a statement expression a labelled expression statement still gives the value.
    if (valueWanted && CcParse_LabelOnly())
    {
      if (gCcToken == '}')
        Cc_Warning("deprecated use of label at end of compound statement");
      continue;
    }
    if (valueWanted && IsExpressionStatement())
    {
      CcParse_Expr();
      CcParse_Skip(';');
      haveValue = true;
    }
    else
      CcParse_Statement(breakChain, continueChain);
  }
  CcPp_NextConverted();
  if (gCcCleanups != cleanups && haveValue && CcType_Basic(gCcValueTop->type.word) != kCcTypeVoid)
  {
    // A statement expression's value is taken before its objects are cleaned up: a struct is
    // copied to a frame temporary of its own.
    if (CcType_Basic(gCcValueTop->type.word) == kCcTypeStruct)
      CcParse_ToFrameTemporary();
    else
      CcVal_ToReg(CcType_IsFloat(gCcValueTop->type.word) ? kCcRcFloat : kCcRcEax);
  }
  {
    // The trampolines are jumped over: the value's register is not theirs to save.
    const bool hideValue = haveValue;
    const SCcValue value = hideValue ? *gCcValueTop : SCcValue{};
    if (hideValue)
      --gCcValueTop;
    CcParse_GotoTrampolines(cleanups, cleanupDepth);
    if (hideValue)
      *++gCcValueTop = value;
  }
  CcParse_RunCleanups(cleanups);
  gCcCleanups = cleanups;
  gCcCleanupDepth = cleanupDepth;
  if (gCcVlasInScope != vlasInScope)
  {
    // The block's arrays are given back: the stack pointer from before the first of them.
    if (vlasInScope)
    {
      gCcVlaSpSlot = vlaSlot;
      CcGen_VlaRestoreSp();
    }
    else
      CcGen_VlaRestoreRootSp();
    gCcVlasInScope = vlasInScope;
  }
  gCcVlaSpSlot = vlaSlot;
  CcSym_PopLabels(&gCcLocalLabelStack, labelMark, false);
  CcSym_Pop(&gCcLocalStack, mark, valueWanted);
  --gCcScopeLevel;
  if (valueWanted && !haveValue)
  {
    const SCcType none = {kCcTypeVoid, nullptr};
    CcVal_Set(&none, kCcLocConst, 0);
  }
}

// Whether the statement at the current token is an expression statement (no keyword starts it
// and it is not a label).
bool IsExpressionStatement()
{
  switch (gCcToken)
  {
  case '{': case ';': case kCcKwIf: case kCcKwWhile: case kCcKwDo: case kCcKwFor: case kCcKwReturn:
  case kCcKwBreak: case kCcKwContinue: case kCcKwSwitch: case kCcKwCase: case kCcKwDefault: case kCcKwGoto:
    return false;
  default:
    break;
  }
  if (gCcToken < kCcFirstName)
    return true;
  const int32_t token = gCcToken;
  CcPp_NextConverted();
  const bool label = gCcToken == ':';
  CcPp_UngetToken(token);
  return !label;
}
// The break and continue chains of the statement being parsed, for the statement expressions
// inside it.
int32_t* s_breakChain = nullptr;
int32_t* s_continueChain = nullptr;

struct SJumpTargets
{
  int32_t* savedBreak = s_breakChain;
  int32_t* savedContinue = s_continueChain;

  SJumpTargets(int32_t* breakChain, int32_t* continueChain)
  {
    s_breakChain = breakChain;
    s_continueChain = continueChain;
  }
  ~SJumpTargets()
  {
    s_breakChain = savedBreak;
    s_continueChain = savedContinue;
  }
  SJumpTargets(const SJumpTargets&) = delete;
  SJumpTargets& operator=(const SJumpTargets&) = delete;
};
} // namespace

void CcParse_StatementExpression()
{
  // break and continue inside it leave the loop or switch around the statement it is part of.
  Block(s_breakChain, s_continueChain, true);
}

void CcParse_Statement(int32_t* breakChain, int32_t* continueChain)
{
  const SJumpTargets targets(breakChain, continueChain);
  CcParse_Enter();
  Cc_DebugLine(gCcState);
  switch (gCcToken)
  {
  case '{':
    Block(breakChain, continueChain, false);
    break;
  case ';':
    CcPp_NextConverted();
    break;
  case kCcKwIf:
    IfStatement(breakChain, continueChain);
    break;
  case kCcKwWhile:
    WhileStatement();
    break;
  case kCcKwDo:
    DoStatement();
    break;
  case kCcKwFor:
    ForStatement();
    break;
  case kCcKwReturn:
    ReturnStatement();
    break;
  case kCcKwBreak:
    JumpOut(breakChain, "break");
    break;
  case kCcKwContinue:
    JumpOut(continueChain, "continue");
    break;
  case kCcKwSwitch:
    CcParse_SwitchStatement(continueChain);
    break;
  case kCcKwCase:
    CcParse_CaseLabel(breakChain, continueChain);
    break;
  case kCcKwDefault:
    CcParse_DefaultLabel(breakChain, continueChain);
    break;
  case kCcKwGoto:
    CcParse_GotoStatement();
    break;
  default:
    if (!CcParse_LabelStatement(breakChain, continueChain))
      ExpressionStatement();
    break;
  }
  CcParse_Leave();
}
