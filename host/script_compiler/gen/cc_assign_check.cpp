// The checks on pointers that operators and assignments share: null pointer constants, pointer
// comparisons and differences, the size a pointer steps by, and the conversion of a value for
// assignment, argument passing and return with its warnings.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

namespace
{
bool IsIntegerKind(int32_t word)
{
  const int32_t basic = CcType_Basic(word);
  return basic == kCcTypeByte || basic == kCcTypeShort || basic == kCcTypeInt || basic == kCcTypeLLong;
}

bool IsPointerOrFunction(int32_t word)
{
  return CcType_Basic(word) == kCcTypePtr || CcType_Basic(word) == kCcTypeFunc;
}

// What a pointer or function designator points at: the holder's type, or the function itself.
SCcType PointedType(const SCcType* type)
{
  if (CcType_Basic(type->word) == kCcTypeFunc || !type->ref)
    return *type;
  return type->ref->type;
}

[[noreturn]] void CannotCast(const SCcType* from, const SCcType* to)
{
  char source[256];
  char target[256];
  CcType_ToString(source, sizeof source, from, nullptr);
  CcType_ToString(target, sizeof target, to, nullptr);
  Cc_Error("cannot cast '%s' to '%s'", source, target);
}

// The walk over pointer levels of an assignment from a pointer to a pointer.
void CheckPointerAssignment(const SCcType* source, const SCcType* target)
{
  SCcType from = PointedType(source);
  SCcType to = PointedType(target);
  if (CcType_Compatible(&from, &to))
    return;
  bool lostQualifier = false;
  bool first = true;
  for (;;)
  {
    if ((from.word & ~to.word) & (kCcTypeConst | kCcTypeVolatile))
      lostQualifier = true;
    if (CcType_Basic(from.word) == kCcTypePtr && CcType_Basic(to.word) == kCcTypePtr && from.ref && to.ref)
    {
      from = from.ref->type;
      to = to.ref->type;
      first = false;
      continue;
    }
    break;
  }
  bool fine = CcType_CompatibleUnqualified(&from, &to);
  if (!fine && first && (CcType_Basic(from.word) == kCcTypeVoid || CcType_Basic(to.word) == kCcTypeVoid))
    fine = true;
  if (!fine && IsIntegerKind(from.word) && IsIntegerKind(to.word))
  {
    // Same-size integers differing only in signedness or in being an enum: at most one difference.
    int32_t align = 0;
    const bool sameSize = CcType_Size(&from, &align) == CcType_Size(&to, &align);
    const bool signDiffers = ((from.word ^ to.word) & kCcTypeUnsigned) != 0;
    const bool enumDiffers = (((from.word ^ to.word) >> kCcTypeKindShift) & 0xF) != 0;
    fine = sameSize && CcType_Basic(from.word) == CcType_Basic(to.word) && !(signDiffers && enumDiffers);
  }
  if (!fine)
  {
    Cc_Warning("assignment from incompatible pointer type");
    return;
  }
  if (lostQualifier)
    Cc_Warning("assignment discards qualifiers from pointer target type");
}
} // namespace

bool CcOp_IsNullPointer(const SCcValue* entry)
{
  if (!CcVal_IsPlainConstant(entry))
    return false;
  const int32_t word = entry->type.word;
  if (CcType_Basic(word) == kCcTypeLLong)
    return entry->constant.i == 0;
  if (int32_t(entry->constant.i) != 0)
    return false;
  if (CcType_Basic(word) == kCcTypeInt)
    return true;
  if (CcType_Basic(word) != kCcTypePtr || (word & kCcTypeArray) || !entry->type.ref)
    return false;
  const int32_t pointed = entry->type.ref->type.word;
  return CcType_Basic(pointed) == kCcTypeVoid && !(pointed & (kCcTypeConst | kCcTypeVolatile));
}

void CcOp_CheckPointerCompare(const SCcValue* a, const SCcValue* b, int32_t op)
{
  if (CcOp_IsNullPointer(a) || CcOp_IsNullPointer(b))
    return;
  const int32_t wordA = a->type.word;
  const int32_t wordB = b->type.word;
  if ((IsIntegerKind(wordA) || IsIntegerKind(wordB)) && op != '-')
  {
    if (op != kCcTokLAnd && op != kCcTokLOr)
      Cc_Warning("comparison between pointer and integer");
    return;
  }
  if (!IsPointerOrFunction(wordA) || !IsPointerOrFunction(wordB))
    Cc_Error("invalid operands to binary %s", CcLex_TokenText(op, nullptr));
  SCcType pointedA = PointedType(&a->type);
  SCcType pointedB = PointedType(&b->type);
  if (CcType_Basic(pointedA.word) == kCcTypeVoid || CcType_Basic(pointedB.word) == kCcTypeVoid)
    return;
  pointedA.word &= ~(kCcTypeUnsigned | kCcTypeDefSign);
  pointedB.word &= ~(kCcTypeUnsigned | kCcTypeDefSign);
  if (CcType_CompatibleUnqualified(&pointedA, &pointedB))
    return;
  if (op == '-')
    Cc_Error("invalid operands to binary %s", CcLex_TokenText(op, nullptr));
  Cc_Warning("comparison of distinct pointer types lacks a cast");
}

void CcOp_PushPointedSize(const SCcType* type)
{
  const SCcType pointed = PointedType(type);
  if ((pointed.word & kCcTypeVla) && pointed.ref)
  {
    // A variable length array keeps its byte size in a hidden frame slot.
    const SCcValue slot = CcVal_FrameInt(pointed.ref->value);
    CcVal_Push(&slot.type, slot.location, &slot.constant);
    return;
  }
  int32_t align = 0;
  CcVal_PushInt(CcType_Size(&pointed, &align));
}

void CcOp_AssignCast(const SCcType* type)
{
  const SCcType source = gCcValueTop->type;
  const int32_t from = CcType_Basic(source.word);
  const int32_t to = CcType_Basic(type->word);
  if ((from == kCcTypeVoid) != (to == kCcTypeVoid))
    Cc_Error("cannot cast from/to void");
  if (type->word & kCcTypeConst)
    Cc_Warning("assignment of read-only location");
  if (IsIntegerKind(type->word))
  {
    if (IsPointerOrFunction(source.word))
      Cc_Warning("assignment makes integer from pointer without a cast");
    else if (from == kCcTypeStruct)
      CannotCast(&source, type);
  }
  else if (to == kCcTypePtr)
  {
    if (!CcOp_IsNullPointer(gCcValueTop))
    {
      if (IsIntegerKind(source.word))
        Cc_Warning("assignment makes pointer from integer without a cast");
      else if (IsPointerOrFunction(source.word))
        CheckPointerAssignment(&source, type);
      else
        CannotCast(&source, type);
    }
  }
  else if (to == kCcTypeStruct)
  {
    // Qualifiers of the whole object do not matter: a const struct is copied like any other.
    if (from != kCcTypeStruct || !CcType_CompatibleUnqualified(&source, type))
      CannotCast(&source, type);
  }
  else if (from == kCcTypeStruct || (CcType_IsFloat(to) && IsPointerOrFunction(source.word)))
  {
    // No conversion exists; letting the cast try would load a struct or pointer into the x87.
    CannotCast(&source, type);
  }
  CcOp_Cast(type);
}
