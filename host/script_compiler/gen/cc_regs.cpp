// Register allocation over the value stack: EAX, ECX, EDX and ST0 handed out in order, the
// lowest user spilled into a reusable frame slot when none is free, and values brought into
// registers (64-bit ones into two) when an instruction needs them.
#include <cstring>
#include <initializer_list>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_value.h"
#include "host/script_compiler/output/cc_obj.h"

const int32_t kCcRegClasses[kCcRegCount] = {
    kCcRcInt | kCcRcEax, // EAX
    kCcRcInt | kCcRcEcx, // ECX
    kCcRcInt | kCcRcEdx, // EDX
    0,                   // EBX: never allocated
    kCcRcFloat | kCcRcSt0,
};

int32_t gCcFrameOffset = 0;
SCcTempLocal gCcTempLocals[kCcTempLocalSlots];
int32_t gCcTempLocalCount = 0;

namespace
{
bool IsRegister(uint16_t location)
{
  return (location & kCcLocMask) < kCcLocConst;
}

int32_t ClassOf(uint16_t location)
{
  const uint16_t reg = location & kCcLocMask;
  return reg < kCcRegCount ? kCcRegClasses[reg] : 0;
}

bool Is64(int32_t typeWord)
{
  return (typeWord & kCcTypeBasicMask) == kCcTypeLLong;
}

bool UsesRegister(const SCcValue* entry, int32_t reg)
{
  return (entry->location & kCcLocMask) == reg || (entry->location2 & kCcLocMask) == reg;
}

bool SlotInUse(int32_t offset)
{
  for (const SCcValue* p = gCcValueStack + 1; p <= gCcValueTop; ++p)
  {
    const uint16_t kind = p->location & kCcLocMask;
    if ((kind == kCcLocLocal || kind == kCcLocLLocal) && int32_t(p->constant.i) == offset)
      return true;
  }
  return false;
}

int32_t TempSlot(int32_t size, int32_t align)
{
  for (int32_t i = 0; i < gCcTempLocalCount; ++i)
  {
    const SCcTempLocal& slot = gCcTempLocals[i];
    if (slot.size >= size && slot.align == align && !SlotInUse(slot.offset))
      return slot.offset;
  }
  gCcFrameOffset = (gCcFrameOffset - size) & -align;
  if (gCcTempLocalCount < kCcTempLocalSlots)
    gCcTempLocals[gCcTempLocalCount++] = {gCcFrameOffset, int16_t(size), int16_t(align)};
  return gCcFrameOffset;
}

// A floating constant has no immediate form: it goes to the data section once and is read from
// there. Where no static data is wanted it gets no storage.
void PlaceFloatConstant()
{
  const SCcType type = gCcValueTop->type;
  int32_t align = 1;
  int32_t size = CcType_Size(&type, &align);
  if (gCcNoCode > 0)
  {
    size = 0;
    align = 1;
  }
  const uint32_t offset = CcObj_SectionAdd(gCcDataSection, uint32_t(size), uint32_t(align));
  const SCcConstValue constant = gCcValueTop->constant;
  CcVal_PushDataRef(&type, gCcDataSection, offset, uint32_t(size));
  CcVal_Swap();
  if (size > 0)
  {
    uint8_t* data = gCcDataSection->data + offset;
    if ((type.word & kCcTypeBasicMask) == kCcTypeFloat)
      std::memcpy(data, &constant.f, 4);
    else
      std::memcpy(data, &constant.d, 8); // long double constants are held as doubles
  }
  --gCcValueTop; // the constant itself is written, not popped as a value
  gCcValueTop->location |= kCcLocLvalue;
}

// The entry's address plus 4, for the high word of a 64-bit lvalue.
void AdvanceLvalue(SCcValue* entry)
{
  const uint16_t kind = entry->location & kCcLocMask;
  if (kind == kCcLocConst || kind == kCcLocLocal)
  {
    entry->constant.i += 4;
    return;
  }
  int32_t reg = kind;
  if (kind == kCcLocLLocal)
  {
    reg = CcVal_GetReg(kCcRcInt);
    CcGen_LoadSpilledAddress(reg, int32_t(entry->constant.i));
  }
  CcGen_EmitByte(0x83); // ADD reg, 4
  CcGen_EmitByte(0xC0 + reg);
  CcGen_EmitByte(4);
  entry->location = uint16_t(reg | kCcLocLvalue);
  entry->constant.i = 0;
}

void Load64(int32_t reg, int32_t secondClass)
{
  SCcValue* entry = gCcValueTop;
  const SCcType original = entry->type;
  const uint16_t location = entry->location;
  if ((location & (kCcLocMask | kCcLocLvalue)) == kCcLocConst)
  {
    const int64_t value = entry->constant.i;
    entry->constant.i = int64_t(uint32_t(value));
    CcGen_Load(reg, entry);
    entry->location = uint16_t(reg);
    CcVal_PushInt(int32_t(uint64_t(value) >> 32));
  }
  else if (location & kCcLocLvalue)
  {
    CcVal_SaveRegUpstack(location & kCcLocMask, 1);
    entry->type = kCcIntType;
    CcGen_Load(reg, entry);
    CcVal_Dup();
    gCcValueTop[-1].location = uint16_t(reg);
    AdvanceLvalue(gCcValueTop);
  }
  else
  {
    const uint16_t high = entry->location2;
    entry->type = kCcIntType;
    CcGen_Load(reg, entry);
    CcVal_Dup();
    // Both halves are int entries now: neither may still claim the high register as its second.
    gCcValueTop[-1].location = uint16_t(reg);
    gCcValueTop[-1].location2 = kCcLocConst;
    gCcValueTop->location = high;
    gCcValueTop->location2 = kCcLocConst;
  }
  int32_t second;
  if (IsRegister(gCcValueTop->location) && !(gCcValueTop->location & kCcLocLvalue) &&
      (ClassOf(gCcValueTop->location) & secondClass))
  {
    second = gCcValueTop->location & kCcLocMask; // the high word is where it must go already
  }
  else
  {
    second = CcVal_GetReg(secondClass);
    CcGen_Load(second, gCcValueTop);
  }
  --gCcValueTop; // a register or memory word: nothing to emit for it
  gCcValueTop->location = uint16_t(reg);
  gCcValueTop->location2 = uint16_t(second);
  gCcValueTop->type = original;
}
} // namespace

int32_t CcVal_GetReg(int32_t regClass)
{
  for (int32_t reg = 0; reg < kCcRegCount; ++reg)
  {
    if (!(kCcRegClasses[reg] & regClass))
      continue;
    if (gCcNoCode)
      return reg;
    bool used = false;
    for (const SCcValue* p = gCcValueStack + 1; p <= gCcValueTop && !used; ++p)
      used = UsesRegister(p, reg);
    if (!used)
      return reg;
  }
  // None free: the bottom-most user gives its register up, keeping the operands at the top.
  for (const SCcValue* p = gCcValueStack + 1; p <= gCcValueTop; ++p)
  {
    for (const uint16_t location : {p->location2, p->location})
    {
      const int32_t reg = location & kCcLocMask;
      if (reg < kCcRegCount && (kCcRegClasses[reg] & regClass))
      {
        CcVal_SaveReg(reg);
        return reg;
      }
    }
  }
  return -1;
}

void CcVal_SaveReg(int32_t reg)
{
  CcVal_SaveRegUpstack(reg, 0);
}

void CcVal_SaveRegUpstack(int32_t reg, int32_t n)
{
  if (reg < 0 || reg >= kCcLocConst || gCcNoCode)
    return;
  int32_t slot = 0;
  for (SCcValue* p = gCcValueStack + 1; p <= gCcValueTop - n; ++p)
  {
    if (!UsesRegister(p, reg))
      continue;
    if (!slot)
    {
      const int32_t held = p->location & kCcLocMask;
      SCcType spillType = kCcIntType;
      const bool lvalue = (p->location & kCcLocLvalue) != 0;
      if (!lvalue && (CcType_IsFloat(p->type.word) || Is64(p->type.word)))
        spillType = p->type;
      int32_t align = 4;
      const int32_t size = CcType_Size(&spillType, &align);
      slot = TempSlot(size, align);
      SCcValue spill = {};
      spill.type = spillType;
      spill.location = kCcLocLocal | kCcLocLvalue;
      spill.location2 = kCcLocConst;
      spill.constant.i = slot;
      CcGen_Store(held, &spill);
      if (held == kCcRegSt0)
        CcGen_EmitOp(0xD8DD); // the spilled value leaves the x87 stack
      if (Is64(spillType.word))
      {
        spill.type = kCcIntType;
        spill.constant.i = slot + 4;
        CcGen_Store(p->location2 & kCcLocMask, &spill);
      }
    }
    if (p->location & kCcLocLvalue)
      p->location = uint16_t((p->location & ~(kCcLocMask | kCcLocBounded)) | kCcLocLLocal);
    else
      p->location = uint16_t(CcVal_LvalueBits(p->type.word) | kCcLocLocal);
    p->location2 = kCcLocConst;
    p->constant.i = slot;
  }
}

void CcVal_SaveRegs(int32_t n)
{
  for (SCcValue* p = gCcValueStack + 1; p <= gCcValueTop - n; ++p)
  {
    if (IsRegister(p->location))
      CcVal_SaveRegUpstack(p->location & kCcLocMask, n);
    if (IsRegister(p->location2))
      CcVal_SaveRegUpstack(p->location2 & kCcLocMask, n);
  }
}

int32_t CcVal_ToReg(int32_t regClass)
{
  if (gCcValueTop->type.word & kCcTypeBitfield)
  {
    CcVal_BitfieldToValue();
    return CcVal_ToReg(regClass);
  }
  SCcValue* entry = gCcValueTop;
  if (CcType_IsFloat(entry->type.word) && (entry->location & (kCcLocMask | kCcLocLvalue)) == kCcLocConst)
  {
    PlaceFloatConstant();
    entry = gCcValueTop;
  }
  int32_t secondClass = kCcRcInt;
  if (regClass == kCcRcEax)
    secondClass = kCcRcEdx;
  else if (regClass & kCcRcFloat)
    secondClass = kCcRcFloat;
  int32_t reg = entry->location & kCcLocMask;
  const bool is64 = Is64(entry->type.word);
  const bool needLoad = !IsRegister(entry->location) || (entry->location & kCcLocLvalue) ||
                        !(ClassOf(entry->location) & regClass) ||
                        (is64 && (!IsRegister(entry->location2) || !(ClassOf(entry->location2) & secondClass)));
  if (!needLoad)
    return reg;
  reg = CcVal_GetReg(regClass);
  if (is64)
  {
    Load64(reg, secondClass);
    return reg;
  }
  if ((entry->location & kCcLocLvalue) && !CcType_IsFloat(entry->type.word))
  {
    const SCcType original = entry->type;
    int32_t word = kCcTypeInt;
    if (entry->location & kCcLocLvalByte)
      word = kCcTypeByte;
    else if (entry->location & kCcLocLvalShort)
      word = kCcTypeShort;
    if ((entry->location & kCcLocLvalUnsigned) && word != kCcTypeInt)
      word |= kCcTypeUnsigned;
    entry->type.word = word;
    CcGen_Load(reg, entry);
    entry->type = original;
  }
  else
  {
    CcGen_Load(reg, entry);
  }
  entry->location = uint16_t(reg);
  return reg;
}

void CcVal_ToReg2(int32_t class1, int32_t class2)
{
  const uint16_t kind = gCcValueTop->location & kCcLocMask;
  const bool flagsOnTop = kind == kCcLocCmp || kind == kCcLocJmp || kind == kCcLocJmpInv;
  if (!flagsOnTop && class1 <= class2)
  {
    CcVal_Swap();
    CcVal_ToReg(class1);
    CcVal_Swap();
    CcVal_ToReg(class2);
    if (!IsRegister(gCcValueTop[-1].location))
    {
      CcVal_Swap();
      CcVal_ToReg(class1);
      CcVal_Swap();
    }
  }
  else
  {
    CcVal_ToReg(class2);
    CcVal_Swap();
    CcVal_ToReg(class1);
    CcVal_Swap();
    if (!IsRegister(gCcValueTop->location))
      CcVal_ToReg(class2);
  }
}

void CcVal_AddressOf()
{
  SCcValue* entry = gCcValueTop;
  entry->location &= uint16_t(~kCcLocLvalue);
  if ((entry->location & kCcLocMask) == kCcLocLLocal)
    entry->location = uint16_t((entry->location & ~(kCcLocMask | kCcLocLvalWidthMask)) | kCcLocLocal | kCcLocLvalue);
}

void CcVal_SplitLong()
{
  SCcValue* entry = gCcValueTop;
  const int32_t halfWord = kCcTypeInt | (entry->type.word & kCcTypeUnsigned);
  const uint16_t kind = entry->location & kCcLocMask;
  if ((entry->location & (kCcLocMask | kCcLocLvalue)) == kCcLocConst)
  {
    CcVal_Dup();
    gCcValueTop->constant.i = int64_t(uint64_t(gCcValueTop->constant.i) >> 32);
  }
  else if ((entry->location & kCcLocLvalue) && (kind == kCcLocConst || kind == kCcLocLocal))
  {
    CcVal_Dup();
    gCcValueTop->constant.i += 4;
  }
  else
  {
    CcVal_ToReg(kCcRcInt);
    CcVal_Dup();
    gCcValueTop->location = gCcValueTop[-1].location2;
    gCcValueTop->location2 = kCcLocConst;
    gCcValueTop[-1].location2 = kCcLocConst;
  }
  gCcValueTop[-1].type = {halfWord, nullptr};
  gCcValueTop->type = {halfWord, nullptr};
}

void CcVal_JoinLong(int32_t typeWord)
{
  CcVal_ToReg2(kCcRcInt, kCcRcInt);
  gCcValueTop[-1].location2 = gCcValueTop->location;
  gCcValueTop[-1].type = {typeWord, nullptr};
  --gCcValueTop;
}

void CcVal_DupInReg()
{
  SCcValue* entry = gCcValueTop;
  const int32_t word = entry->type.word;
  if (Is64(word) && (word & kCcTypeBitfield))
    CcVal_ToReg(kCcRcInt);
  if (Is64(gCcValueTop->type.word))
  {
    const int32_t full = gCcValueTop->type.word & ~kCcTypeStructMask;
    CcVal_SplitLong();     // lo hi
    CcVal_Swap();          // hi lo
    CcVal_DupInReg();      // hi lo lo'
    CcVal_RotateDown(3);   // lo lo' hi
    CcVal_DupInReg();      // lo lo' hi hi'
    CcVal_RotateDown(3);   // lo hi hi' lo'
    CcVal_Swap();          // lo hi lo' hi'
    CcVal_JoinLong(full);  // lo hi copy
    CcVal_RotateUp(3);     // copy lo hi
    CcVal_JoinLong(full);  // copy value
    CcVal_Swap();          // value copy
    return;
  }
  const int32_t regClass = CcType_IsFloat(word) ? kCcRcFloat : kCcRcInt;
  CcVal_ToReg(regClass);
  // For ST0 the second register is ST0 itself: taking it spills the value just loaded, and the
  // copy is then read back from the spill slot.
  const int32_t copy = CcVal_GetReg(regClass);
  SCcValue source = *gCcValueTop;
  CcGen_Load(copy, &source);
  CcVal_Dup();
  gCcValueTop->location = uint16_t(copy);
  gCcValueTop->location2 = kCcLocConst;
}
