// Binary operators: the usual arithmetic conversions, pointer arithmetic with its checks, and
// the hand-off to the integer or floating fold.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

namespace
{
// Applies a binary operator to the top two entries of the value stack, left operand below right,
// and leaves one result. CcOp_Binary derives a common type word t from both operands, switches to
// the unsigned operator if t is unsigned, casts the operands and calls the integer or floating
// fold. Pointer sums and differences return early through helpers that scale by the element size.
constexpr int32_t kSignedBasic = kCcTypeBasicMask | kCcTypeUnsigned;

bool IsComparisonOrLogical(int32_t op)
{
  return op >= 0x92 && op <= kCcTokLOr;
}

// Tested again after UnsignedForm, so the unsigned comparison codes must lie in this range too, or
// their result would keep type t instead of int.
bool IsComparison(int32_t op)
{
  return op >= 0x92 && op <= 0x9F;
}

bool IsShift(int32_t op)
{
  return op == kCcTokShl || op == kCcTokSar || op == kCcOpShr;
}

void FunctionToPointer(SCcValue* entry)
{
  if (CcType_Basic(entry->type.word) != kCcTypeFunc)
    return;
  SCcType pointer = entry->type;
  CcType_MakePointer(&pointer);
  entry->type = pointer;
  // The address itself is now the value; with the flag left on it would be loaded from.
  entry->location &= uint16_t(~kCcLocLvalue);
}

// p - q: the byte difference divided exactly by the element size.
void PointerDifference()
{
  const SCcType lowerType = gCcValueTop[-1].type;
  CcOp_PushPointedSize(&lowerType);
  CcVal_RotateUp(3); // size p q
  CcOp_IntFold('-');
  gCcValueTop->type = kCcPtrdiffType;
  // With 4-byte elements, p = 108 and q = 100, the difference 8 goes below the size 4 and the
  // division gives 2.
  CcVal_Swap();
  CcOp_IntFold(kCcOpPDiv);
}

void PointerPlusInteger(int32_t op)
{
  // Puts the pointer below the integer. This happens only for '+', as the caller rejects integer -
  // pointer.
  if (CcType_Basic(gCcValueTop->type.word) == kCcTypePtr)
    CcVal_Swap();
  if (CcType_Basic(gCcValueTop->type.word) == kCcTypeLLong)
    CcOp_CastTo(kCcTypeInt);
  const SCcType pointer = gCcValueTop[-1].type;
  // Without the array flag, an array plus an integer has plain pointer type.
  const SCcType result = {pointer.word & ~kCcTypeArray, pointer.ref};
  const SCcType pointed = pointer.ref ? pointer.ref->type : SCcType{kCcTypeVoid, nullptr};
  int32_t align = 0;
  // A variable length array is exempt because its size is read from a frame slot at run time.
  if (!(pointed.word & kCcTypeVla) && CcType_Size(&pointed, &align) < 0)
    Cc_Error("unknown array element size");
  CcOp_PushPointedSize(&pointer);
  CcOp_IntFold('*');
  CcOp_IntFold(op);
  gCcValueTop->type = result;
}

// An unsigned int operand makes the operation unsigned; an unsigned bit-field of an int type does
// not, as its narrower values promote to int (C99 6.3.1.1).
bool IsUnsignedInt(int32_t word)
{
  return (word & kSignedBasic) == (kCcTypeInt | kCcTypeUnsigned) && !(word & kCcTypeBitfield);
}

// Operators not listed, such as '+' and '*', give the same low bits for either signedness and pass
// through.
int32_t UnsignedForm(int32_t op)
{
  switch (op)
  {
  case kCcTokSar: return kCcOpShr;
  case '/': return kCcOpUDiv;
  case '%': return kCcOpUMod;
  case kCcTokLt: return kCcOpULt;
  case kCcTokGe: return kCcOpUGe;
  case kCcTokLe: return kCcOpULe;
  case kCcTokGt: return kCcOpUGt;
  default: return op;
  }
}
} // namespace

void CcOp_Binary(int32_t op)
{
  SCcValue* lower = gCcValueTop - 1;
  SCcValue* top = gCcValueTop;
  if (CcType_Basic(lower->type.word) == kCcTypeStruct || CcType_Basic(top->type.word) == kCcTypeStruct)
    Cc_Error("operation on a struct");
  // Must precede reading the type words, so that functions take the pointer branch.
  FunctionToPointer(lower);
  FunctionToPointer(top);
  const int32_t t1 = lower->type.word;
  const int32_t t2 = top->type.word;
  const int32_t bt1 = CcType_Basic(t1);
  const int32_t bt2 = CcType_Basic(t2);
  int32_t t = 0;
  if (bt1 == kCcTypePtr || bt2 == kCcTypePtr)
  {
    if (IsComparisonOrLogical(op))
    {
      CcOp_CheckPointerCompare(lower, top, op);
      // Addresses compare as unsigned: 0x80000000 is above 0x7FFFFFFF, not negative.
      t = kCcTypeInt | kCcTypeUnsigned;
    }
    else if (bt1 == kCcTypePtr && bt2 == kCcTypePtr)
    {
      if (op != '-')
        Cc_Error("cannot use pointers here");
      CcOp_CheckPointerCompare(lower, top, op);
      PointerDifference();
      return;
    }
    else
    {
      if (op != '+' && op != '-')
        Cc_Error("cannot use pointers here");
      if (CcType_IsFloat(bt1) || CcType_IsFloat(bt2))
        Cc_Error("invalid operands for binary operation");
      if (op == '-' && bt2 == kCcTypePtr)
        Cc_Error("cannot use pointers here"); // integer - pointer has no meaning
      PointerPlusInteger(op);
      return;
    }
  }
  else if (CcType_IsFloat(bt1) || CcType_IsFloat(bt2))
  {
    if (bt1 == kCcTypeLDouble || bt2 == kCcTypeLDouble)
      t = kCcTypeLDouble;
    else if (bt1 == kCcTypeDouble || bt2 == kCcTypeDouble)
      t = kCcTypeDouble;
    else
      t = kCcTypeFloat;
    if (op != '+' && op != '-' && op != '*' && op != '/' && !IsComparison(op))
      Cc_Error("invalid operands for binary operation");
  }
  else if (IsShift(op))
  {
    // Only the left operand sets the type of a shift: an int shifted by a long long count stays
    // int, and the count is cast to int below.
    t = bt1 == kCcTypeLLong ? kCcTypeLLong : kCcTypeInt;
    if (t == kCcTypeLLong ? (t1 & kSignedBasic) == (t | kCcTypeUnsigned) : IsUnsignedInt(t1))
      t |= kCcTypeUnsigned;
    t |= t1 & kCcTypeLong;
  }
  else if (bt1 == kCcTypeLLong || bt2 == kCcTypeLLong)
  {
    t = kCcTypeLLong;
    // The long flag survives only if each long long operand carries it; operands of other types do
    // not count against it.
    const bool longOnAll = (bt1 != kCcTypeLLong || (t1 & kCcTypeLong)) && (bt2 != kCcTypeLLong || (t2 & kCcTypeLong));
    if (longOnAll)
      t |= kCcTypeLong;
    // An unsigned int operand does not make this unsigned, since a signed long long holds all its
    // values.
    if ((t1 & kSignedBasic) == (kCcTypeLLong | kCcTypeUnsigned) || (t2 & kSignedBasic) == (kCcTypeLLong | kCcTypeUnsigned))
      t |= kCcTypeUnsigned;
  }
  else
  {
    t = kCcTypeInt | ((t1 | t2) & kCcTypeLong);
    if (IsUnsignedInt(t1) || IsUnsignedInt(t2))
      t |= kCcTypeUnsigned;
  }
  // For -1 < 1u, t is unsigned, so the test becomes kCcOpULt on 0xFFFFFFFF and 1 and yields 0.
  if (t & kCcTypeUnsigned)
    op = UnsignedForm(op);
  // CcOp_CastTo works on the top entry, so the left operand is swapped up, cast and swapped back.
  CcVal_Swap();
  CcOp_CastTo(t);
  CcVal_Swap();
  CcOp_CastTo(IsShift(op) ? kCcTypeInt : t);
  if (CcType_IsFloat(t))
    CcOp_FloatFold(op);
  else
    CcOp_IntFold(op);
  if (IsComparison(op))
    gCcValueTop->type = kCcIntType;
  else
    gCcValueTop->type = {t, nullptr};
  // Loads a result still held as an lvalue, so the caller gets a value rather than a place.
  if (gCcValueTop->location & kCcLocLvalue)
    CcVal_ToReg(CcType_IsFloat(t) ? kCcRcFloat : kCcRcInt);
}
