// _Generic: the association whose type matches the controlling expression's is chosen while the
// list is read; its expression's tokens are kept and then read again as input, so that only
// the chosen expression generates code.
#include <vector>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
// The controlling expression's type as an rvalue: no qualifiers, arrays and functions as
// pointers. The expression itself generates no code.
SCcType ControllingType()
{
  const int32_t constWanted = gCcConstWanted;
  gCcConstWanted = 0;
  ++gCcNoCode;
  CcParse_AssignExpr();
  --gCcNoCode;
  gCcConstWanted = constWanted;
  SCcType type = gCcValueTop->type;
  CcVal_Pop();
  type.word &= ~(kCcTypeConst | kCcTypeVolatile | kCcTypeArray);
  if (CcType_Basic(type.word) == kCcTypeFunc)
    CcType_MakePointer(&type);
  return type;
}


} // namespace

void CcParse_SkipOrSaveBlock(std::vector<SCcPpToken>* keep, bool association)
{
  int32_t depth = 0;
  for (;;)
  {
    if (gCcToken == kCcTokEof)
      Cc_Error("unexpected end of file");
    const bool listEnd = gCcToken == ',' || gCcToken == ')';
    const bool declarationEnd = gCcToken == ';' || gCcToken == '}' || gCcToken == ']';
    if (depth == 0 && (listEnd || (declarationEnd && !association)))
      return;
    if (gCcToken == '(' || gCcToken == '[' || gCcToken == '{')
      ++depth;
    else if (gCcToken == ')' || gCcToken == ']' || gCcToken == '}')
      --depth;
    if (keep)
      keep->push_back(CcPp_CurrentToken());
    CcPp_NextConverted();
  }
}

void CcParse_Generic()
{
  CcPp_NextConverted();
  CcParse_Skip('(');
  const SCcType controlling = ControllingType();
  std::vector<SCcPpToken> chosen;
  bool matched = false;
  bool haveDefault = false;
  bool haveChoice = false;
  while (gCcToken != ')')
  {
    CcParse_Skip(',');
    bool take = false;
    if (gCcToken == kCcKwDefault)
    {
      if (haveDefault)
        Cc_Error("too many 'default'");
      haveDefault = true;
      take = !matched;
      CcPp_NextConverted();
    }
    else
    {
      SCcType type;
      CcParse_TypeName(&type);
      if (CcType_Compatible(&type, &controlling))
      {
        if (matched)
          Cc_Error("type match twice");
        matched = true;
        take = true;
      }
    }
    CcParse_Skip(':');
    if (take)
    {
      chosen.clear();
      haveChoice = true;
    }
    CcParse_SkipOrSaveBlock(take ? &chosen : nullptr, true);
  }
  if (!haveChoice)
  {
    char name[60];
    CcType_ToString(name, sizeof name, &controlling, nullptr);
    Cc_Error("type '%s' does not match any association", name);
  }
  // The kept tokens are read before the ")" that closes the list; a copy of it ends them.
  chosen.push_back(CcPp_CurrentToken());
  CcTs_Begin(CcTs_FromTokens(chosen), 1);
  CcPp_NextConverted();
  CcParse_AssignExpr();
  if (gCcToken != ')')
    CcLex_Expect(",");
  CcPp_NextConverted();
}
