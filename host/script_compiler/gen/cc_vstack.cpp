// The value stack: pushes (with the flags and jump states turned into registers first), pops,
// swaps, rotations and references to data the compiler places.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_value.h"
#include "host/script_compiler/output/cc_obj.h"

// The extra slot is the sentinel: with 256 usable entries, the last one sits at index 256.
SCcValue gCcValueStack[kCcValueStackSize + 1];
SCcValue* gCcValueTop = gCcValueStack;

namespace
{
bool IsFlagsOrJump(const SCcValue* entry)
{
  const uint16_t kind = entry->location & kCcLocMask;
  return kind == kCcLocCmp || kind == kCcLocJmp || kind == kCcLocJmpInv;
}

// A flags or jump state can only ever be the top entry: it becomes a register before anything
// goes above it.
void FlushFlags()
{
  // With code generation off there is nothing to load, so the state is left as it is.
  if (gCcValueTop > gCcValueStack && !gCcNoCode && IsFlagsOrJump(gCcValueTop))
    CcVal_ToReg(kCcRcInt);
}

SCcValue* NewTop()
{
  // gCcValueTop points at the top entry itself, not one past it, so the limit is tested before the
  // step up.
  if (gCcValueTop >= gCcValueStack + kCcValueStackSize)
    Cc_Error("memory full (vstack)");
  return ++gCcValueTop;
}
} // namespace

void CcVal_Reset()
{
  gCcValueTop = gCcValueStack;
}

int32_t CcVal_Depth()
{
  return int32_t(gCcValueTop - gCcValueStack);
}

bool CcType_IsFloat(int32_t typeWord)
{
  const int32_t basic = typeWord & kCcTypeBasicMask;
  return basic == kCcTypeFloat || basic == kCcTypeDouble || basic == kCcTypeLDouble || basic == kCcTypeQFloat;
}

// Byte and short lvalues carry a width and a sign bit because loading them has to widen the value;
// an unsigned short gets the short, lvalue and unsigned bits. Wider types need neither and give
// the plain lvalue bit.
uint16_t CcVal_LvalueBits(int32_t typeWord)
{
  const int32_t basic = typeWord & kCcTypeBasicMask;
  const uint16_t sign = (typeWord & kCcTypeUnsigned) ? kCcLocLvalUnsigned : 0;
  if (basic == kCcTypeByte || basic == kCcTypeBool)
    return kCcLocLvalByte | kCcLocLvalue | sign;
  if (basic == kCcTypeShort)
    return kCcLocLvalShort | kCcLocLvalue | sign;
  return kCcLocLvalue;
}

void CcVal_Push(const SCcType* type, uint16_t location, const SCcConstValue* constant)
{
  // This has to come before NewTop, while the flags or jump entry is still on top.
  FlushFlags();
  SCcValue* top = NewTop();
  top->type = *type;
  top->location = location;
  top->location2 = kCcLocConst;
  top->constant = *constant;
  top->sym = nullptr;
}

void CcVal_Set(const SCcType* type, uint16_t location, int64_t value)
{
  SCcConstValue constant = {};
  constant.i = value;
  CcVal_Push(type, location, &constant);
}

void CcVal_PushInt(int32_t value)
{
  CcVal_Set(&kCcIntType, kCcLocConst, value);
}

void CcVal_PushSize(uint32_t value)
{
  CcVal_Set(&kCcSizeType, kCcLocConst, value);
}

void CcVal_PushConst64(int32_t basicType, int64_t value)
{
  const SCcType type = {basicType, nullptr};
  CcVal_Set(&type, kCcLocConst, value);
}

void CcVal_PushSymbol(const SCcType* type, SCcSym* sym)
{
  CcVal_Set(type, kCcLocGlobal, 0);
  // Set after the push, because CcVal_Push clears the symbol.
  gCcValueTop->sym = sym;
}

void CcVal_PushGlobalSym(const SCcType* type, int32_t token)
{
  CcVal_PushSymbol(type, CcSym_ExternalGlobal(token, type));
}

void CcVal_PushDataRef(const SCcType* type, SCcSection* section, uint32_t offset, uint32_t size)
{
  // The anonymous symbol is static and so stays local to the unit, while the pushed entry keeps
  // the caller's type. Each call makes a new symbol, even for the same offset.
  SCcType staticType = *type;
  staticType.word |= kCcStorageStatic;
  SCcSym* sym = CcSym_Push(gCcAnonCounter++, &staticType, kCcLocGlobal, 0);
  CcSym_EmitObjectSymbol(sym, section->number, offset, size, true);
  CcVal_PushSymbol(type, sym);
}

void CcVal_PushCopy(const SCcValue* entry)
{
  const SCcValue copy = *entry; // entry may move when it is a stack slot
  *NewTop() = copy;
}

void CcVal_Dup()
{
  // The copy names the same register as the original; CcVal_DupInReg is the one that gives it
  // registers of its own.
  CcVal_PushCopy(gCcValueTop);
}

void CcVal_Pop()
{
  if (gCcValueTop <= gCcValueStack)
    Cc_Error("internal compiler error: vstack underflow");
  const uint16_t kind = gCcValueTop->location & kCcLocMask;
  // A value in ST0 occupies the x87 register stack, so dropping the entry must also pop the FPU.
  if (kind == kCcRegSt0)
  {
    CcGen_EmitOp(0xD8DD); // FSTP ST0
  }
  else if (kind == kCcLocJmp || kind == kCcLocJmpInv)
  {
    // The entry's constant holds a chain of jumps still waiting for a target. They are pointed at
    // the current position, so dropping the condition lets execution go on here.
    if (!gCcNoCode)
      CcGen_PatchChainHere(int32_t(gCcValueTop->constant.i));
  }
  --gCcValueTop;
}

void CcVal_Swap()
{
  FlushFlags();
  // Two real entries are needed; the sentinel must not be swapped in.
  if (gCcValueTop - 1 <= gCcValueStack)
    Cc_Error("internal compiler error: vstack underflow");
  const SCcValue below = gCcValueTop[-1];
  gCcValueTop[-1] = gCcValueTop[0];
  gCcValueTop[0] = below;
}

void CcVal_RotateDown(int32_t n)
{
  // n counts entries from the top, the top being 1. The n-th moves to the top and those above it
  // sink by one: with n = 3, a b c (top last) becomes b c a. n = 1 changes nothing.
  if (n < 1 || n > CcVal_Depth())
    Cc_Error("internal compiler error: vstack underflow");
  const SCcValue moved = gCcValueTop[1 - n];
  for (int32_t i = 1 - n; i < 0; ++i)
    gCcValueTop[i] = gCcValueTop[i + 1];
  gCcValueTop[0] = moved;
}

void CcVal_RotateUp(int32_t n)
{
  if (n < 1 || n > CcVal_Depth())
    Cc_Error("internal compiler error: vstack underflow");
  // The inverse of CcVal_RotateDown: with n = 3, a b c (top last) becomes c a b.
  const SCcValue moved = gCcValueTop[0];
  for (int32_t i = 0; i > 1 - n; --i)
    gCcValueTop[i] = gCcValueTop[i - 1];
  gCcValueTop[1 - n] = moved;
}
