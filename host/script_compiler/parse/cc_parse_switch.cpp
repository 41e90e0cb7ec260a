// switch with its case and default labels, and goto with the function's labels. The cases are
// dispatched after the body: a binary tree of comparisons above four cases, tests in order below.
#include <algorithm>
#include <vector>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
struct SCase
{
  int64_t low;
  int64_t high;
  int32_t codeOffset;
};

struct SSwitch
{
  std::vector<SCase> cases;
  int32_t defaultOffset = -1;
  SCcType type = {};
  int32_t slot = 0;
};

SSwitch* s_current = nullptr;

// The enclosing switch comes back however the body ends, a fatal error included.
class CCurrentSwitch
{
public:
  explicit CCurrentSwitch(SSwitch* sw) : m_outer(s_current) { s_current = sw; }
  ~CCurrentSwitch() { s_current = m_outer; }
  CCurrentSwitch(const CCurrentSwitch&) = delete;
  CCurrentSwitch& operator=(const CCurrentSwitch&) = delete;

private:
  SSwitch* m_outer;
};

// The controlling value after the integer promotions; a long long one compares signed.
SCcType PromotedType(const SCcType& type)
{
  const int32_t basic = CcType_Basic(type.word);
  if (basic == kCcTypeLLong)
    return {kCcTypeLLong, nullptr};
  if (basic == kCcTypeInt && (type.word & kCcTypeUnsigned))
    return {kCcTypeInt | kCcTypeUnsigned, nullptr};
  return {kCcTypeInt, nullptr};
}

// A case value as the controlling type holds it, so that sorting and the duplicate check see
// what the comparison will: case -1 on an unsigned switch is 0xFFFFFFFF.
int64_t Converted(int64_t value, const SCcType& type)
{
  if (CcType_Basic(type.word) == kCcTypeLLong)
    return value;
  if (type.word & kCcTypeUnsigned)
    return int64_t(uint32_t(value));
  return int64_t(int32_t(value));
}

void PushValue(const SSwitch& sw)
{
  CcVal_Set(&sw.type, uint16_t(kCcLocLocal | kCcLocLvalue), sw.slot);
}

// value op bound, and a jump when the result equals want.
int32_t Test(const SSwitch& sw, int32_t op, int64_t bound, bool want, int32_t chain)
{
  PushValue(sw);
  CcVal_PushConst64(sw.type.word, bound);
  CcOp_Binary(op);
  return CcParse_TestJump(want ? 0 : 1, chain);
}

void JumpToCase(const SSwitch& sw, const SCase& c)
{
  if (c.low == c.high)
  {
    CcGen_PatchChainTo(Test(sw, kCcTokEq, c.low, true, 0), c.codeOffset);
    return;
  }
  const int32_t past = Test(sw, kCcTokLe, c.high, false, 0);
  CcGen_PatchChainTo(Test(sw, kCcTokGe, c.low, true, 0), c.codeOffset);
  CcGen_PatchChainHere(past);
}

void Dispatch(const SSwitch& sw, const SCase* cases, int32_t count, int32_t* breakChain)
{
  while (count > 4)
  {
    const int32_t m = count / 2;
    const SCase& middle = cases[m];
    const int32_t above = Test(sw, kCcTokLe, middle.high, false, 0);
    CcGen_PatchChainTo(Test(sw, kCcTokGe, middle.low, true, 0), middle.codeOffset);
    Dispatch(sw, cases, m, breakChain);
    if (sw.defaultOffset >= 0)
      CcGen_JumpTo(sw.defaultOffset);
    else
      *breakChain = CcGen_Jump(*breakChain);
    CcGen_PatchChainHere(above);
    cases += m + 1;
    count -= m + 1;
  }
  for (int32_t i = 0; i < count; ++i)
    JumpToCase(sw, cases[i]);
}

void AfterLabel(int32_t* breakChain, int32_t* continueChain)
{
  if (gCcToken == '}')
  {
    Cc_Warning("deprecated use of label at end of compound statement");
    return;
  }
  CcParse_Statement(breakChain, continueChain);
}
} // namespace

void CcParse_ResetSwitches()
{
  s_current = nullptr;
}

void CcParse_SwitchStatement(int32_t* continueChain)
{
  CcPp_NextConverted();
  CcParse_Skip('(');
  CcParse_Expr();
  CcParse_Skip(')');
  const int32_t basic = CcType_Basic(gCcValueTop->type.word);
  if (basic > kCcTypeLLong && basic != kCcTypeBool)
    Cc_Error("switch quantity not an integer");
  SSwitch sw;
  sw.type = PromotedType(gCcValueTop->type);
  CcOp_CastTo(sw.type.word);
  // The value waits in a frame slot while the body's code runs.
  const int32_t size = CcType_Basic(sw.type.word) == kCcTypeLLong ? 8 : 4;
  gCcFrameOffset = (gCcFrameOffset - size) & -4;
  sw.slot = gCcFrameOffset;
  PushValue(sw);
  CcVal_Swap();
  CcOp_Store();
  CcVal_Pop();
  const int32_t toDispatch = CcGen_Jump(0);
  int32_t breaks = 0;
  {
    CCurrentSwitch current(&sw);
    const CcParse_CleanupTargets targets(false);
    CcParse_Statement(&breaks, continueChain);
  }
  breaks = CcGen_Jump(breaks);
  CcGen_PatchChainHere(toDispatch);
  std::stable_sort(sw.cases.begin(), sw.cases.end(), [](const SCase& a, const SCase& b) { return a.low < b.low; });
  for (size_t i = 1; i < sw.cases.size(); ++i)
  {
    if (sw.cases[i - 1].high >= sw.cases[i].low)
      Cc_Error("duplicate case value");
  }
  Dispatch(sw, sw.cases.data(), int32_t(sw.cases.size()), &breaks);
  if (sw.defaultOffset >= 0)
    CcGen_JumpTo(sw.defaultOffset);
  else
    breaks = CcGen_Jump(breaks);
  CcGen_PatchChainHere(breaks);
}

void CcParse_CaseLabel(int32_t* breakChain, int32_t* continueChain)
{
  if (!s_current)
    CcLex_Expect("switch");
  CcPp_NextConverted();
  SCase c;
  c.low = Converted(CcParse_ConstExpr64(), s_current->type);
  c.high = c.low;
  if (gCcToken == kCcTokDots)
  {
    CcPp_NextConverted();
    c.high = Converted(CcParse_ConstExpr64(), s_current->type);
    if (c.high < c.low)
      Cc_Warning("empty case range");
  }
  c.codeOffset = gCcCodePos;
  // An empty range never matches and takes no part in the duplicate check.
  if (c.high >= c.low)
    s_current->cases.push_back(c);
  CcParse_Skip(':');
  AfterLabel(breakChain, continueChain);
}

void CcParse_DefaultLabel(int32_t* breakChain, int32_t* continueChain)
{
  CcPp_NextConverted();
  CcParse_Skip(':');
  if (!s_current)
    CcLex_Expect("switch");
  if (s_current->defaultOffset >= 0)
    Cc_Error("too many 'default'");
  s_current->defaultOffset = gCcCodePos;
  AfterLabel(breakChain, continueChain);
}

void CcParse_GotoStatement()
{
  CcPp_NextConverted();
  if (gCcToken == '*')
  {
    // goto *address: an indirect jump.
    CcPp_NextConverted();
    CcParse_Expr();
    if (CcType_Basic(gCcValueTop->type.word) != kCcTypePtr)
      CcLex_Expect("pointer");
    CcGen_VlaRestoreRootSp();
    CcGen_CallOrJump(true);
    --gCcValueTop;
    CcParse_Skip(';');
    return;
  }
  if (gCcToken < kCcFirstName)
    CcLex_Expect("label identifier");
  SCcSym* label = CcSym_FindLabel(gCcToken);
  if (!label)
    label = CcSym_PushLabel(&gCcGlobalLabelStack, gCcToken, kCcLabelForward);
  if (label->location == kCcLabelDefined)
    CcParse_GotoBackward(label);
  else
  {
    label->location = kCcLabelForward;
    CcParse_GotoForward(label);
  }
  CcPp_NextConverted();
  CcParse_Skip(';');
}

bool CcParse_LabelStatement(int32_t* breakChain, int32_t* continueChain)
{
  if (!CcParse_LabelOnly())
    return false;
  AfterLabel(breakChain, continueChain);
  return true;
}

bool CcParse_LabelOnly()
{
  if (gCcToken < kCcFirstName)
    return false;
  const int32_t token = gCcToken;
  CcPp_NextConverted();
  if (gCcToken != ':')
  {
    CcPp_UngetToken(token);
    return false;
  }
  CcPp_NextConverted();
  SCcSym* label = CcSym_FindLabel(token);
  if (label && label->location == kCcLabelDefined)
    Cc_Error("duplicate label '%s'", CcSym_Name(token));
  if (label)
    CcGen_PatchChainHere(label->labelPos);
  else
    label = CcSym_PushLabel(&gCcGlobalLabelStack, token, kCcLabelDefined);
  label->location = kCcLabelDefined;
  label->labelPos = gCcCodePos;
  CcParse_DefineLabel(label);
  // A goto arrives with the stack given back past every array: the ones live here are taken
  // again (a fall-through finds the same level).
  CcGen_VlaRestoreSp();
  return true;
}
