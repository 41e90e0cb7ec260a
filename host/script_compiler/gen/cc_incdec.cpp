// ++ and --: the lvalue is duplicated, one added to or taken from its value and stored back; the
// postfix form keeps a register copy of the old value as the expression's result.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

namespace
{
// A second register holding the top register value, pushed as a new entry.
void DupIntInReg()
{
  const int32_t reg = CcVal_ToReg(kCcRcInt);
  const SCcType type = gCcValueTop->type;
  const int32_t copy = CcVal_GetReg(kCcRcInt);
  CcGen_EmitByte(0x89); // MOV copy, reg
  CcGen_EmitByte(0xC0 + reg * 8 + copy);
  CcVal_Set(&type, uint16_t(copy), 0);
  gCcValueTop->location = uint16_t(copy);
}
} // namespace

void CcOp_IncDec(bool post, int32_t token)
{
  if (!(gCcValueTop->location & kCcLocLvalue))
    Cc_Error("%s expected", "lvalue");
  CcVal_Dup(); // lvalue lvalue
  if (post)
  {
    const int32_t basic = CcType_Basic(gCcValueTop->type.word);
    if (basic == kCcTypeLLong || CcType_IsFloat(basic) || (gCcValueTop->type.word & kCcTypeBitfield))
      Cc_Error("internal compiler error: postfix %s on this type needs a second register copy", token == kCcTokInc ? "++" : "--");
    DupIntInReg();       // lvalue old old
    CcVal_RotateDown(3); // old old lvalue
    CcVal_RotateDown(3); // old lvalue old
  }
  CcVal_PushInt(token - 0xA3);
  CcOp_Binary('+');
  CcOp_Store();
  if (post)
    CcVal_Pop();
}
