// Conversions between types on the value stack: constants convert on the host at no code cost,
// everything else inline or through the run-time routines; char and short values are narrowed in
// their register only when the narrow value is actually needed.
#include <algorithm>
#include <cmath>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

namespace
{
constexpr int32_t kSignedBasic = kCcTypeBasicMask | kCcTypeUnsigned;

bool IsUnsigned(int32_t word)
{
  return (word & kCcTypeUnsigned) != 0;
}

// A double from a constant of any floating type (float widened, long double held as double).
double FloatingValue(const SCcValue* entry)
{
  return CcType_Basic(entry->type.word) == kCcTypeFloat ? double(entry->constant.f) : entry->constant.d;
}

// Integer bits kept by the target: masked to its width and sign-extended when signed.
int64_t NarrowInteger(uint64_t value, int32_t target)
{
  switch (CcType_Basic(target))
  {
  case kCcTypeLLong:
    return int64_t(value);
  case kCcTypeBool:
    return value != 0 ? 1 : 0;
  case kCcTypeByte:
    return IsUnsigned(target) ? int64_t(value & 0xFF) : int64_t(int8_t(uint8_t(value)));
  case kCcTypeShort:
    return IsUnsigned(target) ? int64_t(value & 0xFFFF) : int64_t(int16_t(uint16_t(value)));
  default:
    return IsUnsigned(target) ? int64_t(value & 0xFFFFFFFFu) : int64_t(int32_t(uint32_t(value)));
  }
}

// A floating value truncated toward zero into 64 bits. NaN and values outside the target's range
// give 0x8000000000000000, what the x87 unit's invalid conversion and the run-time conversion
// routines give, so a folded constant equals the value the same conversion has at run time.
uint64_t TruncateToBits(double value, bool toUnsigned64)
{
  constexpr uint64_t kIndefinite = uint64_t(1) << 63;
  if (std::isnan(value))
    return kIndefinite;
  if (toUnsigned64)
  {
    if (value <= -1.0 || value >= 1.8446744073709552e19)
      return kIndefinite;
    return value < 0 ? 0 : uint64_t(value);
  }
  if (value >= 9.2233720368547758e18 || value < -9.2233720368547758e18)
    return kIndefinite;
  return uint64_t(int64_t(value));
}

void FoldConstant(SCcValue* entry, int32_t source, int32_t target)
{
  const int32_t from = CcType_Basic(source);
  const int32_t to = CcType_Basic(target);
  if (CcType_IsFloat(from))
  {
    const double value = FloatingValue(entry);
    if (to == kCcTypeFloat)
      entry->constant.f = float(value);
    else if (CcType_IsFloat(to))
      entry->constant.d = value;
    else if (to == kCcTypeBool)
      entry->constant.i = value != 0.0 ? 1 : 0;
    else if (to == kCcTypeLLong && IsUnsigned(target))
      entry->constant.i = int64_t(TruncateToBits(value, true));
    else
      entry->constant.i = NarrowInteger(TruncateToBits(value, false), target);
    return;
  }
  // The source as 64 bits: unsigned long long as it is, other unsigned types zero-extended from
  // 32 bits, other signed types sign-extended from 32 bits.
  uint64_t bits = uint64_t(entry->constant.i);
  if (from != kCcTypeLLong)
    bits = IsUnsigned(source) ? uint64_t(uint32_t(bits)) : uint64_t(int64_t(int32_t(uint32_t(bits))));
  if (to == kCcTypeFloat || CcType_IsFloat(to))
  {
    double value = 0;
    if (from == kCcTypeLLong)
      value = IsUnsigned(source) ? double(bits) : double(int64_t(bits));
    else
      value = IsUnsigned(source) ? double(uint32_t(bits)) : double(int32_t(uint32_t(bits)));
    if (to == kCcTypeFloat)
      entry->constant.f = float(value);
    else
      entry->constant.d = value;
    return;
  }
  entry->constant.i = NarrowInteger(bits, target);
}

// "Not equal to zero" of the top entry, as flags.
void CompareWithZero(int32_t source)
{
  if (CcType_IsFloat(source))
  {
    SCcConstValue zero{};
    if (CcType_Basic(source) == kCcTypeFloat)
      zero.f = 0.0f;
    else
      zero.d = 0.0;
    const SCcType type = {source & kSignedBasic, nullptr};
    CcVal_Push(&type, kCcLocConst, &zero);
    CcOp_FloatFold(kCcTokNe);
    return;
  }
  if (CcType_Basic(source) == kCcTypeLLong)
    CcVal_PushConst64(source & kSignedBasic, 0);
  else
    CcVal_PushInt(0);
  if (CcType_Basic(source) == kCcTypeLLong)
    CcOp_Long(kCcTokNe);
  else
    CcOp_IntFold(kCcTokNe);
}

// int -> long long: the high word is zero for an unsigned source, else the sign copied down.
void WidenToLong(int32_t source, int32_t target)
{
  const int32_t low = CcVal_ToReg(kCcRcInt);
  if ((source & kSignedBasic) == (kCcTypeInt | kCcTypeUnsigned))
  {
    CcVal_PushInt(0);
  }
  else
  {
    const int32_t high = CcVal_GetReg(kCcRcInt);
    CcGen_EmitByte(0x89); // MOV high, low
    CcGen_EmitByte(0xC0 + low * 8 + high);
    CcGen_EmitByte(0xC1); // SAR high, 31
    CcGen_EmitByte(0xF8 + high);
    CcGen_EmitByte(31);
    const SCcType type = {kCcTypeInt, nullptr};
    CcVal_Set(&type, uint16_t(high), 0);
    gCcValueTop->location = uint16_t(high);
  }
  CcVal_JoinLong(target & kSignedBasic);
}
} // namespace

void CcOp_NarrowCast(int32_t typeWord)
{
  if (gCcNoCode & int32_t(0xC0000000u))
    return;
  const bool isByte = CcType_Basic(typeWord) == kCcTypeByte;
  if (IsUnsigned(typeWord))
  {
    CcVal_PushInt(isByte ? 0xFF : 0xFFFF);
    CcOp_IntFold('&');
    return;
  }
  int32_t bits = isByte ? 24 : 16;
  if (CcType_Basic(gCcValueTop->type.word) == kCcTypeLLong)
    bits += 32;
  CcVal_PushInt(bits);
  CcOp_IntFold(kCcTokShl);
  gCcValueTop->type.word &= ~kCcTypeUnsigned;
  CcVal_PushInt(bits);
  CcOp_IntFold(kCcTokSar);
}

void CcOp_IntToFloatCall(int32_t typeWord)
{
  CcGen_IntToFloat(typeWord);
}

void CcOp_FloatToIntCall(int32_t typeWord)
{
  CcGen_FloatToInt(typeWord);
}

void CcOp_Cast(const SCcType* type)
{
  SCcValue* entry = gCcValueTop;
  if (entry->location & kCcLocMustCast)
  {
    entry->location &= uint16_t(~kCcLocMustCast);
    CcOp_NarrowCast(entry->type.word);
  }
  if (gCcValueTop->type.word & kCcTypeBitfield)
    CcVal_ToReg(kCcRcInt);
  entry = gCcValueTop;
  const int32_t source = entry->type.word;
  const int32_t target = type->word;
  const int32_t from = CcType_Basic(source);
  const int32_t to = CcType_Basic(target);
  if ((source & kSignedBasic) != (target & kSignedBasic))
  {
    const bool fromFloat = CcType_IsFloat(from);
    const bool toFloat = CcType_IsFloat(to);
    if (CcVal_IsPlainConstant(entry) && to != kCcTypeLDouble)
    {
      FoldConstant(entry, source, target);
    }
    else if (to == kCcTypeBool && (entry->location & (kCcLocMask | kCcLocSym | kCcLocLvalue)) == kCcLocGlobal)
    {
      // A symbol's address is never null.
      CcVal_Set(&kCcIntType, kCcLocConst, 1);
    }
    else if (toFloat && !fromFloat)
    {
      CcOp_IntToFloatCall(target & kSignedBasic);
    }
    else if (toFloat)
    {
      CcVal_ToReg(kCcRcFloat);
    }
    else if (fromFloat && to == kCcTypeBool)
    {
      CompareWithZero(source);
    }
    else if (fromFloat)
    {
      const bool wide = (target & kSignedBasic) == (kCcTypeLLong | kCcTypeUnsigned) || to == kCcTypeLLong ||
                        (target & kSignedBasic) == (kCcTypeInt | kCcTypeUnsigned);
      if (wide)
      {
        CcOp_FloatToIntCall(to == kCcTypeLLong ? target & kSignedBasic : kCcTypeLLong);
        if (to != kCcTypeLLong)
        {
          CcVal_SplitLong();
          CcVal_Pop();
        }
      }
      else
      {
        CcOp_FloatToIntCall(kCcTypeLLong);
        CcVal_SplitLong();
        CcVal_Pop();
        if (to != kCcTypeInt)
        {
          gCcValueTop->type = kCcIntType;
          CcOp_Cast(type);
          return;
        }
      }
    }
    else if (to == kCcTypeLLong && from != kCcTypeLLong)
    {
      if (from == kCcTypePtr)
        gCcValueTop->type = kCcIntType;
      WidenToLong(gCcValueTop->type.word, target);
    }
    else if (to == kCcTypeBool)
    {
      CompareWithZero(source);
    }
    else if (to == kCcTypeByte || to == kCcTypeShort)
    {
      if (from == kCcTypePtr)
      {
        Cc_Warning("nonportable conversion from pointer to char/short");
        gCcValueTop->type = kCcIntType;
      }
      CcOp_NarrowCast(target);
    }
    else if (from == kCcTypeLLong && to != kCcTypeLLong)
    {
      CcVal_SplitLong();
      CcVal_Pop();
    }
  }
  else if (from == kCcTypePtr && to == kCcTypePtr && !(gCcValueTop->location & kCcLocLvalue) && type->ref)
  {
    gCcValueTop->location = uint16_t((gCcValueTop->location & ~kCcLocLvalWidthMask) |
                                     (CcVal_LvalueBits(type->ref->type.word) & kCcLocLvalWidthMask));
  }
  gCcValueTop->type = {target & ~(kCcTypeConst | kCcTypeVolatile | kCcTypeArray), type->ref};
}

void CcOp_CastTo(int32_t typeWord)
{
  const SCcType type = {typeWord, nullptr};
  CcOp_Cast(&type);
}
