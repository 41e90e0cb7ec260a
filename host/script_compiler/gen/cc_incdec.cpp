// ++ and --: the lvalue is duplicated, one added to or taken from its value and stored back; the
// postfix form keeps a register copy of the old value as the expression's result.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

void CcOp_IncDec(bool post, int32_t token)
{
  if (!(gCcValueTop->location & kCcLocLvalue))
    Cc_Error("%s expected", "lvalue");
  CcVal_Dup(); // lvalue lvalue
  if (post)
  {
    CcVal_DupInReg();    // lvalue old old
    CcVal_RotateDown(3); // old old lvalue
    CcVal_RotateDown(3); // old lvalue old
  }
  CcVal_PushInt(token - 0xA3);
  CcOp_Binary('+');
  CcOp_Store();
  if (post)
    CcVal_Pop();
}
