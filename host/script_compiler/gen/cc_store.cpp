// Assignment: scalars and 64-bit pairs stored from a register, structs copied by memmove, and
// char/short results whose narrowing waits until the result is actually used.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

namespace
{
// The value fits the destination's low bytes already: storing them needs no conversion, and only
// a use of the assignment's result needs the narrowed value.
bool NarrowingCanWait(const SCcValue* destination, const SCcValue* value)
{
  if (value->type.word & kCcTypeBitfield)
    return false;
  const int32_t from = CcType_Basic(value->type.word);
  const int32_t to = CcType_Basic(destination->type.word);
  return (to == kCcTypeByte && (from == kCcTypeShort || from == kCcTypeInt)) ||
         (to == kCcTypeShort && from == kCcTypeInt);
}

void PushAddressOf(const SCcValue* entry)
{
  CcVal_PushCopy(entry);
  SCcType pointer = gCcValueTop->type;
  CcType_MakePointer(&pointer);
  CcVal_AddressOf();
  gCcValueTop->type = pointer;
}

// [D V] -> [V]: memmove(&D, &V, sizeof D).
void CopyStruct()
{
  int32_t align = 0;
  const int32_t size = CcType_Size(&gCcValueTop[-1].type, &align);
  if (size < 0)
    Cc_Error("invalid type");
  CcVal_Swap(); // V D
  SCcType pointer = gCcValueTop->type;
  CcType_MakePointer(&pointer);
  CcVal_AddressOf();
  gCcValueTop->type = pointer;
  static const char kMemmove[] = "memmove";
  CcVal_PushGlobalSym(&kCcOldFuncType, CcLex_FindIdent(kMemmove, int32_t(std::strlen(kMemmove)))->token);
  CcVal_Swap();                  // V memmove &D
  PushAddressOf(gCcValueTop - 2); // V memmove &D &V
  CcVal_PushInt(size);
  CcGen_FuncCall(3);
}
} // namespace

void CcOp_Store()
{
  SCcValue* destination = gCcValueTop - 1;
  SCcValue* value = gCcValueTop;
  const int32_t destWord = destination->type.word;
  if (destWord & kCcTypeBitfield)
  {
    CcOp_StoreBitfield();
    return;
  }
  bool delayNarrowing = false;
  if (NarrowingCanWait(destination, value))
  {
    delayNarrowing = true;
    if (destWord & kCcTypeConst)
      Cc_Warning("assignment of read-only location");
    value->type = {destWord & ~(kCcStorageMask | kCcTypeStructMask | kCcTypeConst | kCcTypeVolatile), nullptr};
  }
  else
  {
    CcOp_AssignCast(&destination->type);
  }
  if (CcType_Basic(destWord) == kCcTypeStruct)
  {
    CopyStruct();
    return;
  }
  const int32_t reg = CcVal_ToReg(CcType_IsFloat(destWord) ? kCcRcFloat : kCcRcInt);
  destination = gCcValueTop - 1;
  value = gCcValueTop;
  if ((destination->location & kCcLocMask) == kCcLocLLocal)
  {
    const int32_t addressReg = CcVal_GetReg(kCcRcInt);
    CcGen_LoadSpilledAddress(addressReg, int32_t(destination->constant.i));
    destination->location = uint16_t(addressReg | kCcLocLvalue | (destination->location & kCcLocLvalWidthMask));
    destination->constant.i = 0;
  }
  if (CcType_Basic(destWord) == kCcTypeLLong)
  {
    SCcValue low = *destination;
    low.type = kCcIntType;
    CcGen_Store(reg, &low);
    const int32_t highReg = value->location2 & kCcLocMask;
    const uint16_t base = destination->location & kCcLocMask;
    if (base < kCcLocConst)
    {
      // Memory through a register has no displacement of its own: MOV [base+4], high.
      CcGen_EmitByte(0x89);
      CcGen_EmitByte(0x40 | highReg << 3 | base);
      CcGen_EmitByte(4);
    }
    else
    {
      SCcValue high = low;
      high.constant.i += 4;
      CcGen_Store(highReg, &high);
    }
  }
  else
  {
    CcGen_Store(reg, destination);
  }
  // Drop D without popping the x87 stack: the stored value stays as the result.
  *destination = *value;
  --gCcValueTop;
  if (delayNarrowing)
    gCcValueTop->location |= kCcLocMustCast;
}
