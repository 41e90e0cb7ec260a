// Values of imported symbols: their address is read from the import-address slot the linker
// points the symbol at, so an access goes through that address instead of the symbol itself.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_value.h"

SCcValue* CcPe_GetImport(SCcValue* value, SCcValue* spare)
{
  if ((value->location & ~kCcLocLvalue) != (kCcLocConst | kCcLocSym) || value->location2 != kCcLocConst ||
      !value->sym || !(value->sym->attrs & kCcAttrDllImport))
    return value;
  *spare = {};
  spare->type = {kCcTypePtr, nullptr};
  spare->location = kCcLocConst | kCcLocSym | kCcLocLvalue;
  spare->location2 = kCcLocConst;
  spare->sym = value->sym;
  const int32_t reg = CcVal_GetReg(kCcRcInt);
  // MOV reg, [symbol]: written here, as a load through CcGen_Load would be rewritten again.
  CcGen_EmitByte(0x8B);
  CcGen_EmitModRm(reg, spare->location, spare->sym, 0);
  spare->location = uint16_t(reg);
  const int32_t offset = int32_t(value->constant.i);
  if (offset != 0)
  {
    CcVal_PushCopy(spare);
    CcVal_PushInt(offset);
    CcGen_IntOp('+');
    *spare = *gCcValueTop;
    --gCcValueTop;
  }
  spare->type = value->type;
  spare->location |= value->location & kCcLocLvalue;
  return spare;
}
