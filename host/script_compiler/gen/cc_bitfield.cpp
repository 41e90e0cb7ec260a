// Bit-fields: reading a field out of its unit with two shifts, storing it with a mask, and the
// byte-by-byte forms for fields whose unit cannot be loaded whole (packed structs).
#include <algorithm>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

namespace
{
bool IsRegisterLocation(uint16_t location)
{
  return (location & kCcLocMask) < kCcLocConst;
}

// The entry's register (an address it points through) may be changed in place below: every other
// entry that uses it is spilled first.
void SpillOtherUsers()
{
  if (IsRegisterLocation(gCcValueTop->location))
    CcVal_SaveRegUpstack(gCcValueTop->location & kCcLocMask, 1);
}

// The top lvalue becomes the unsigned char lvalue `offset` bytes further on.
void MakeByteLvalue(int32_t offset)
{
  gCcValueTop->type = kCcCharPointerType;
  CcVal_AddressOf();
  gCcValueTop->location &= uint16_t(~kCcLocLvalWidthMask);
  if (gCcValueTop->location & kCcLocLvalue)
    CcVal_ToReg(kCcRcInt); // the address was spilled: its slot is the value
  if (offset)
  {
    CcVal_PushInt(offset);
    CcOp_Binary('+');
  }
  gCcValueTop->type = {kCcTypeByte | kCcTypeUnsigned, nullptr};
  gCcValueTop->location = uint16_t((gCcValueTop->location & ~kCcLocLvalWidthMask) | kCcLocLvalue | kCcLocLvalByte |
                                   kCcLocLvalUnsigned);
}

void PushUnitConstant(bool is64, uint64_t value)
{
  if (is64)
    CcVal_PushConst64(kCcTypeLLong, int64_t(value));
  else
    CcVal_PushInt(int32_t(uint32_t(value)));
}

void ShiftBy(int32_t op, int32_t count)
{
  if (count <= 0)
    return;
  CcVal_PushInt(count);
  CcOp_Binary(op);
}

// The field's declared type without the bit-field bits, for the conversion of a stored value.
SCcType DeclaredType(const SCcValue* field)
{
  return {field->type.word & ~(kCcTypeStructMask | kCcStorageMask), nullptr};
}
} // namespace

int32_t CcVal_AdjustBitfield(SCcValue* entry)
{
  if (!entry->type.ref)
    return 0;
  const int32_t access = entry->type.ref->bitfieldAccess;
  if (access != -1 && access != kCcTypeStruct)
  {
    entry->type.word = (entry->type.word & ~kCcTypeBasicMask) | access;
    if (entry->location & kCcLocLvalue)
      entry->location = uint16_t((entry->location & ~kCcLocLvalWidthMask) |
                                 (CcVal_LvalueBits(entry->type.word) & kCcLocLvalWidthMask));
  }
  return access;
}

void CcVal_BitfieldToValue()
{
  SCcValue* entry = gCcValueTop;
  const int32_t declared = entry->type.word;
  const int32_t pos = CcType_BitPos(declared);
  const int32_t width = CcType_BitWidth(declared);
  const int32_t access = CcVal_AdjustBitfield(entry);
  entry->type = {entry->type.word & ~(kCcTypeStructMask | kCcStorageMask), nullptr};
  const bool is64 = (entry->type.word & kCcTypeBasicMask) == kCcTypeLLong;
  const bool isUnsigned = (declared & kCcTypeUnsigned) || (declared & kCcTypeBasicMask) == kCcTypeBool;
  const int32_t result = (is64 ? kCcTypeLLong : kCcTypeInt) | (isUnsigned ? kCcTypeUnsigned : 0);
  if (access == kCcTypeStruct)
  {
    CcVal_LoadPackedBitfield(result, pos, width);
    return;
  }
  const int32_t bits = is64 ? 64 : 32;
  CcOp_CastTo(result);
  ShiftBy(kCcTokShl, bits - (pos + width));
  ShiftBy(kCcTokSar, bits - width); // logical for the unsigned result
}

void CcVal_LoadPackedBitfield(int32_t typeWord, int32_t pos, int32_t width)
{
  SpillOtherUsers();
  const SCcType resultType = {typeWord, nullptr};
  CcVal_Set(&resultType, kCcLocConst, 0); // field acc
  int32_t offset = pos / 8;
  pos %= 8;
  int32_t bits = 0;
  while (width > 0)
  {
    CcVal_Swap(); // acc field
    MakeByteLvalue(offset);
    CcVal_Dup(); // acc field byte
    const int32_t n = std::min(8 - pos, width);
    ShiftBy(kCcTokSar, pos);
    pos = 0;
    if (n < 8)
    {
      CcVal_PushInt((1 << n) - 1);
      CcOp_Binary('&');
    }
    CcOp_CastTo(typeWord);
    ShiftBy(kCcTokShl, bits);
    CcVal_RotateDown(3); // field piece acc
    CcOp_Binary('|');    // field acc
    bits += n;
    width -= n;
    offset = 1; // the field lvalue already points at the byte just read
  }
  CcVal_Swap();
  CcVal_Pop();
  if (!(typeWord & kCcTypeUnsigned))
  {
    const int32_t total = (typeWord & kCcTypeBasicMask) == kCcTypeLLong ? 64 : 32;
    ShiftBy(kCcTokShl, total - bits);
    ShiftBy(kCcTokSar, total - bits);
  }
}

void CcVal_StorePackedBitfield(int32_t pos, int32_t width)
{
  const bool constant = CcVal_IsPlainConstant(gCcValueTop);
  CcVal_Swap(); // value field
  SpillOtherUsers();
  int32_t offset = pos / 8;
  pos %= 8;
  int32_t bits = 0;
  while (width > 0)
  {
    MakeByteLvalue(offset);
    CcVal_Swap(); // byte value
    if (constant)
      CcVal_Dup();
    else
      CcVal_DupInReg();  // byte value copy
    CcVal_RotateDown(3); // value copy byte
    CcVal_Swap();        // value byte copy
    ShiftBy(kCcOpShr, bits);
    ShiftBy(kCcTokShl, pos);
    const int32_t n = std::min(8 - pos, width);
    if (n < 8)
    {
      const int32_t mask = ((1 << n) - 1) << pos;
      CcVal_PushInt(mask);
      CcOp_Binary('&');
      CcVal_PushCopy(gCcValueTop - 1);
      CcVal_PushInt((mask & 0x80) ? (~mask & 0x7F) : ~mask);
      CcOp_Binary('&');
      CcOp_Binary('|'); // value byte new
    }
    CcVal_PushCopy(gCcValueTop - 1);
    CcVal_Swap(); // value byte byte new
    CcOp_Store();
    CcVal_Pop(); // value byte
    bits += n;
    width -= n;
    pos = 0;
    offset = 1;
  }
  CcVal_Pop();
  CcVal_Pop();
}

void CcOp_StoreBitfield()
{
  // D V -> D W V, W the working copy of the unit; the expression's result is D itself.
  CcVal_Swap();
  CcVal_Dup();
  CcVal_RotateDown(3);
  const SCcType declared = DeclaredType(gCcValueTop - 1);
  CcOp_AssignCast(&declared);
  SCcValue* unit = gCcValueTop - 1;
  const int32_t fieldWord = unit->type.word;
  const int32_t pos = CcType_BitPos(fieldWord);
  const int32_t width = CcType_BitWidth(fieldWord);
  const bool isBool = (fieldWord & kCcTypeBasicMask) == kCcTypeBool;
  const int32_t access = CcVal_AdjustBitfield(unit);
  unit->type = {unit->type.word & ~(kCcTypeStructMask | kCcStorageMask | kCcTypeConst), nullptr};
  if (isBool)
  {
    unit->type.word = kCcTypeByte | kCcTypeUnsigned;
    unit->location = uint16_t((unit->location & ~kCcLocLvalWidthMask) | kCcLocLvalByte | kCcLocLvalUnsigned);
  }
  const bool is64 = (unit->type.word & kCcTypeBasicMask) == kCcTypeLLong;
  if (access == kCcTypeStruct)
  {
    CcOp_CastTo((fieldWord & kCcTypeBasicMask) == kCcTypeLLong ? kCcTypeLLong : kCcTypeInt);
    CcVal_StorePackedBitfield(pos, width);
    return;
  }
  CcOp_CastTo(is64 ? kCcTypeLLong : kCcTypeInt);
  const uint64_t mask = isBool ? 1 : (width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1);
  if (!isBool)
  {
    PushUnitConstant(is64, mask);
    CcOp_Binary('&');
  }
  ShiftBy(kCcTokShl, pos);
  CcVal_Swap();        // D V W
  CcVal_Dup();         // D V W W
  CcVal_RotateDown(3); // D W W V
  CcVal_Swap();        // D W V W
  PushUnitConstant(is64, ~(mask << pos));
  CcOp_Binary('&');
  CcOp_Binary('|'); // D W X
  CcOp_Store();
  CcVal_Pop();
}
