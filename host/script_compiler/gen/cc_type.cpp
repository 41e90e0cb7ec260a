// Measuring, building and comparing C types for the i386: pointers, int and long are 32 bits,
// long long 64; long double keeps its 12-byte slot although the compiler makes none.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_sym.h"

namespace
{
struct SBasicSize
{
  int32_t size;
  int32_t align;
};

// Indexed by the basic type; struct, array and enum sizes come from their symbols.
constexpr SBasicSize kBasicSizes[16] = {
    {1, 1},   // void
    {1, 1},   // char
    {2, 2},   // short
    {4, 4},   // int, long
    {8, 8},   // long long
    {4, 4},   // pointer
    {1, 1},   // function
    {0, 0},   // struct: from the tag
    {4, 4},   // float
    {8, 8},   // double
    {12, 4},  // long double
    {1, 1},   // _Bool
    {4, 4},   // (unused)
    {16, 8},  // 128-bit integer
    {16, 8},  // 128-bit float
    {4, 4},   // (unused)
};

// Bit-fields use the same high bits for their position and width.
bool IsEnumType(int32_t word)
{
  return (word & kCcTypeBitfield) == 0 && (word & kCcTypeEnumValue) == kCcTypeEnum;
}
} // namespace

int32_t CcType_Size(const SCcType* type, int32_t* outAlign)
{
  const int32_t word = type->word;
  const int32_t basic = word & kCcTypeBasicMask;
  if (basic == kCcTypeStruct)
  {
    *outAlign = type->ref ? type->ref->location : 1;
    return type->ref ? type->ref->value : -1;
  }
  if (basic == kCcTypePtr && (word & kCcTypeArray))
  {
    const SCcSym* holder = type->ref;
    const int32_t elementSize = CcType_Size(&holder->type, outAlign);
    const int64_t product = int64_t(elementSize) * holder->value;
    if (holder->value < 0 && elementSize < 0)
      return int32_t(-product);
    return int32_t(product);
  }
  if (IsEnumType(word) && type->ref && type->ref->value < 0)
  {
    *outAlign = 4;
    return -1;
  }
  *outAlign = kBasicSizes[basic].align;
  return kBasicSizes[basic].size;
}

void CcType_MakePointer(SCcType* type)
{
  SCcSym* holder = CcSym_Push(kCcSymFieldBit, type, 0, -1);
  type->ref = holder;
  type->word = (type->word & kCcStorageMask) | kCcTypePtr;
}

bool CcType_Compare(const SCcType* a, const SCcType* b, bool ignoreQualifiers)
{
  const int32_t mask = ignoreQualifiers ? kCcTypeCompareUnqualifiedMask : kCcTypeCompareMask;
  int32_t wordA = a->word & mask;
  int32_t wordB = b->word & mask;
  if ((wordA & kCcTypeBasicMask) != kCcTypeByte)
  {
    wordA &= ~kCcTypeDefSign;
    wordB &= ~kCcTypeDefSign;
  }
  if (wordA != wordB)
    return false;
  const int32_t basic = wordA & kCcTypeBasicMask;
  if (wordA & kCcTypeArray)
  {
    const int32_t countA = a->ref->value;
    const int32_t countB = b->ref->value;
    if (countA >= 0 && countB >= 0 && countA != countB)
      return false;
    return CcType_Compatible(&a->ref->type, &b->ref->type);
  }
  if (basic == kCcTypePtr)
    return CcType_Compatible(&a->ref->type, &b->ref->type);
  if (basic == kCcTypeStruct)
    return a->ref == b->ref;
  if (IsEnumType(a->word) || IsEnumType(b->word))
    return a->ref == b->ref;
  if (basic == kCcTypeFunc)
  {
    const SCcSym* protoA = a->ref;
    const SCcSym* protoB = b->ref;
    if (!CcType_Compatible(&protoA->type, &protoB->type))
      return false;
    if (CcFunc_CallConv(protoA->funcAttr) != CcFunc_CallConv(protoB->funcAttr))
      return false;
    if (CcFunc_Type(protoA->funcAttr) == kCcFuncOld || CcFunc_Type(protoB->funcAttr) == kCcFuncOld)
      return true;
    if (CcFunc_Type(protoA->funcAttr) != CcFunc_Type(protoB->funcAttr))
      return false;
    const SCcSym* paramA = protoA->next;
    const SCcSym* paramB = protoB->next;
    for (; paramA && paramB; paramA = paramA->next, paramB = paramB->next)
    {
      if (!CcType_CompatibleUnqualified(&paramA->type, &paramB->type))
        return false;
    }
    return !paramA && !paramB;
  }
  return true;
}

bool CcType_Compatible(const SCcType* a, const SCcType* b)
{
  return CcType_Compare(a, b, false);
}

bool CcType_CompatibleUnqualified(const SCcType* a, const SCcType* b)
{
  return CcType_Compare(a, b, true);
}
