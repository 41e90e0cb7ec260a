// Calls: arguments pushed last to first, register conventions popping their words, the call
// itself with its relocation, the caller's clean-up and the widening of narrow results.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_value.h"

namespace
{
constexpr int32_t kRelocPcRelative = 2;
constexpr int32_t kRegparmRegisters[3] = {kCcRegEax, kCcRegEdx, kCcRegEcx};
constexpr int32_t kFastcallRegisters[2] = {kCcRegEcx, kCcRegEdx};

// The prototype of a callee entry: a function, or a pointer to one.
const SCcSym* PrototypeOf(const SCcType* type)
{
  if ((type->word & kCcTypeBasicMask) == kCcTypePtr && type->ref)
    type = &type->ref->type;
  if ((type->word & kCcTypeBasicMask) == kCcTypeFunc)
    return type->ref;
  return nullptr;
}

} // namespace

int32_t CcGen_RegisterParams(int32_t convention, const int32_t** registers)
{
  if (convention >= kCcCallRegparm1 && convention <= kCcCallRegparm3)
  {
    *registers = kRegparmRegisters;
    return convention - kCcCallRegparm1 + 1;
  }
  if (convention == kCcCallFastcall)
  {
    *registers = kFastcallRegisters;
    return 2;
  }
  *registers = nullptr;
  return 0;
}

bool CcGen_StructInRegisters(int32_t size)
{
  return size == 1 || size == 2 || size == 4 || size == 8;
}

void CcGen_AddSp(int32_t bytes)
{
  if (bytes >= -128 && bytes <= 127)
  {
    CcGen_EmitOp(0xC483);
    CcGen_EmitByte(bytes);
  }
  else
  {
    CcGen_EmitOp(0xC481);
    CcGen_EmitWord32(uint32_t(bytes));
  }
}

void CcGen_CallOrJump(bool isJump)
{
  SCcValue* callee = gCcValueTop;
  if ((callee->location & (kCcLocMask | kCcLocLvalue | kCcLocSym)) == (kCcLocConst | kCcLocSym))
  {
    CcSym_AddReloc(gCcCurTextSection, callee->sym, uint32_t(gCcCodePos + 1), kRelocPcRelative);
    CcGen_EmitByte(isJump ? 0xE9 : 0xE8);
    CcGen_EmitWord32(uint32_t(int32_t(callee->constant.i) - 4));
  }
  else
  {
    const int32_t reg = CcVal_ToReg(kCcRcInt);
    CcGen_EmitByte(0xFF);
    CcGen_EmitByte((isJump ? 0xE0 : 0xD0) + reg);
  }
  if (isJump)
    return;
  const SCcSym* prototype = PrototypeOf(&callee->type);
  if (!prototype)
    return;
  const int32_t result = prototype->type.word;
  const int32_t basic = result & kCcTypeBasicMask;
  const bool isUnsigned = (result & kCcTypeUnsigned) != 0;
  if (basic == kCcTypeByte || basic == kCcTypeBool)
    CcGen_EmitOp(isUnsigned ? 0xC0B60F : 0xC0BE0F);
  else if (basic == kCcTypeShort)
    CcGen_EmitOp(isUnsigned ? 0xC0B70F : 0xC0BF0F);
}

void CcGen_FuncCall(int32_t argCount)
{
  if (argCount < 0 || argCount >= CcVal_Depth())
    Cc_Error("internal compiler error: call without its callee");
  int32_t argBytes = 0;
  for (int32_t i = 0; i < argCount; ++i)
  {
    const int32_t word = gCcValueTop->type.word;
    const int32_t basic = word & kCcTypeBasicMask;
    if (basic == kCcTypeStruct)
      Cc_Error("internal compiler error: struct arguments need the assignment generator");
    if (CcType_IsFloat(word))
    {
      CcVal_ToReg(kCcRcFloat);
      const int32_t size = basic == kCcTypeFloat ? 4 : basic == kCcTypeDouble ? 8 : 12;
      CcGen_EmitOp(0xEC81); // SUB ESP, size
      CcGen_EmitWord32(uint32_t(size));
      if (basic == kCcTypeFloat)
        CcGen_EmitWord32(0x00245CD9); // FSTP DWORD [ESP]
      else if (basic == kCcTypeDouble)
        CcGen_EmitWord32(0x00245CDD); // FSTP QWORD [ESP]
      else
        CcGen_EmitWord32(0x00247CDB); // FSTP TBYTE [ESP]
      argBytes += size;
    }
    else if (basic == kCcTypeLLong)
    {
      CcVal_ToReg(kCcRcInt);
      CcGen_EmitByte(0x50 + (gCcValueTop->location2 & kCcLocMask));
      CcGen_EmitByte(0x50 + (gCcValueTop->location & kCcLocMask));
      argBytes += 8;
    }
    else
    {
      const int32_t reg = CcVal_ToReg(kCcRcInt);
      CcGen_EmitByte(0x50 + reg);
      argBytes += 4;
    }
    --gCcValueTop; // its value is on the machine stack now
  }
  CcVal_SaveRegs(0);
  const SCcSym* prototype = PrototypeOf(&gCcValueTop->type);
  const int32_t convention = prototype ? CcFunc_CallConv(prototype->funcAttr) : kCcCallCdecl;
  const int32_t* registers = nullptr;
  const int32_t registerCount = CcGen_RegisterParams(convention, &registers);
  for (int32_t i = 0; i < registerCount && argBytes > 0; ++i)
  {
    CcGen_EmitByte(0x58 + registers[i]); // POP reg: the first argument is on top
    argBytes -= 4;
  }
  CcGen_CallOrJump(false);
  if (argBytes && convention != kCcCallStdcall && convention != kCcCallFastcall)
    CcGen_AddSp(argBytes);
  --gCcValueTop; // the callee
}
