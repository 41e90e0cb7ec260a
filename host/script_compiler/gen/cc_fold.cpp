// Integer and floating operators with constant folding: two constants fold on the host in
// unsigned 64-bit arithmetic (so no host trap or overflow can happen), identities and powers of
// two cost no instructions, and symbol or frame addresses absorb their constant offsets.
#include <cmath>
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

namespace
{
// Applies a binary operator to the two top entries of the value stack and leaves the result in
// their place, emitting code only when nothing cheaper works. CcOp_IntFold first evaluates two
// constants through FoldConstants, then moves a lone constant of a commutative operator to the
// top, so that the later rules for identities, powers of two and address offsets need look only
// there. What remains goes to CcOp_Long if either operand is 64-bit, else to CcGen_IntOp.
// CcOp_FloatFold does the same for arithmetic on finite constants and leaves the rest to
// CcGen_FloatOp.
bool Is64(const SCcValue* entry)
{
  return (entry->type.word & kCcTypeBasicMask) == kCcTypeLLong;
}

bool IsShift(int32_t op)
{
  return op == kCcTokShl || op == kCcTokSar || op == kCcOpShr;
}

// The constant as 64 bits: a narrower one sign-extended, or zero-extended when unsigned.
uint64_t ValueOf(const SCcValue* entry)
{
  if (Is64(entry))
    return uint64_t(entry->constant.i);
  if (entry->type.word & kCcTypeUnsigned)
    return uint64_t(uint32_t(entry->constant.i));
  // The upper half is rebuilt from bit 31, so an int -1 becomes all ones, while an unsigned
  // 0xFFFFFFFF keeps a zero upper half.
  return uint64_t(int64_t(int32_t(entry->constant.i)));
}

bool Negative(uint64_t value)
{
  return (value >> 63) != 0;
}

uint64_t Magnitude(uint64_t value)
{
  // Unsigned negation is defined for every value: INT64_MIN gives 2^63, its true magnitude.
  return Negative(value) ? 0 - value : value;
}

// Signed division truncating toward zero; INT64_MIN / -1 wraps as the hardware pattern would
// rather than trapping on the host.
uint64_t SignedQuotient(uint64_t a, uint64_t b)
{
  // The divisor must not be zero, which FoldConstants checks first. For -7 / 2 the magnitudes give
  // 3, and the differing signs make it -3.
  const uint64_t q = Magnitude(a) / Magnitude(b);
  return (Negative(a) != Negative(b)) ? 0 - q : q;
}

uint64_t ArithmeticShiftRight(uint64_t value, uint32_t count)
{
  if (count == 0)
    return value;
  const uint64_t shifted = value >> count;
  // The vacated top bits are filled with ones for a negative value, so -8 shifted by 1 gives -4.
  // The count must stay below 64.
  return Negative(value) ? shifted | ~(~uint64_t(0) >> count) : shifted;
}

// Both operands constant: true with the result when the operator folds.
bool FoldConstants(int32_t op, uint64_t a, uint64_t b, bool wide, uint64_t* result)
{
  // Shift counts wrap at the operand width as x86 shifts do: a 32-bit 1 << 33 gives 2. It also
  // keeps the host shift in range.
  const uint32_t countMask = wide ? 63 : 31;
  switch (op)
  {
  case '+': *result = a + b; return true;
  case '-': *result = a - b; return true;
  case '*': *result = a * b; return true;
  case '&': *result = a & b; return true;
  case '|': *result = a | b; return true;
  case '^': *result = a ^ b; return true;
  case kCcTokShl: *result = a << (b & countMask); return true;
  case kCcOpShr: *result = a >> (b & countMask); return true;
  case kCcTokSar: *result = ArithmeticShiftRight(a, uint32_t(b & countMask)); return true;
  case kCcTokLt: *result = int64_t(a) < int64_t(b); return true;
  case kCcTokGe: *result = int64_t(a) >= int64_t(b); return true;
  case kCcTokLe: *result = int64_t(a) <= int64_t(b); return true;
  case kCcTokGt: *result = int64_t(a) > int64_t(b); return true;
  case kCcTokEq: *result = a == b; return true;
  case kCcTokNe: *result = a != b; return true;
  case kCcOpULt: *result = a < b; return true;
  case kCcOpUGe: *result = a >= b; return true;
  case kCcOpULe: *result = a <= b; return true;
  case kCcOpUGt: *result = a > b; return true;
  case kCcTokLAnd: *result = a && b; return true;
  case kCcTokLOr: *result = a || b; return true;
  case '/':
  case '%':
  case kCcOpUDiv:
  case kCcOpUMod:
  case kCcOpPDiv:
    if (b == 0)
    {
      // A zero divisor is an error only where a constant is required and the expression is
      // evaluated; elsewhere the operator is just not folded.
      if (gCcConstWanted && !gCcUnevaluated)
        Cc_Error(gCcPpCondition ? "division by zero in preprocessor expression" : "division by zero in constant");
      return false; // divided at run time, or never
    }
    // The remainder is derived from the truncated quotient and so takes the dividend's sign: -7 %
    // 3 is -7 - 3 * -2 = -1.
    if (op == kCcOpUDiv)
      *result = a / b;
    else if (op == kCcOpUMod)
      *result = a % b;
    else if (op == '%')
      *result = a - b * SignedQuotient(a, b);
    else
      *result = SignedQuotient(a, b);
    return true;
  default:
    return false;
  }
}

// Rounds down, so the result is exact only for powers of two, which the caller tests for: 8 gives
// 3.
int32_t Log2(uint64_t value)
{
  int32_t n = 0;
  while (value > 1)
  {
    value >>= 1;
    ++n;
  }
  return n;
}

// The top entry replaces the one below it (which is dropped with its effects).
void KeepTop()
{
  // The copy is taken first because CcVal_Pop works on the top entry: the lower one has to become
  // the top to be dropped, and the copy then takes its place.
  const SCcValue top = *gCcValueTop;
  --gCcValueTop;
  CcVal_Pop();
  CcVal_PushCopy(&top);
}
} // namespace

void CcOp_IntFold(int32_t op)
{
  SCcValue* lower = gCcValueTop - 1;
  SCcValue* top = gCcValueTop;
  bool lowerConstant = CcVal_IsPlainConstant(lower);
  bool topConstant = CcVal_IsPlainConstant(top);
  if (lowerConstant && topConstant)
  {
    uint64_t result = 0;
    if (FoldConstants(op, ValueOf(lower), ValueOf(top), Is64(lower), &result))
    {
      // The sum was formed in 64 bits and is cut back to the lower operand's type: int 0x7FFFFFFF
      // + 1 becomes -2147483648, unsigned 0xFFFFFFFF + 1 becomes 0.
      if (!Is64(lower))
        result = (lower->type.word & kCcTypeUnsigned) ? uint64_t(uint32_t(result))
                                                      : uint64_t(int64_t(int32_t(uint32_t(result))));
      lower->constant.i = int64_t(result);
      --gCcValueTop;
      return;
    }
  }
  else if (lowerConstant && (op == '&' || op == '*' || op == '+' || op == '^' || op == '|'))
  {
    // 4 + x turns into x + 4. Subtraction, division and shifts depend on operand order and stay as
    // they are.
    CcVal_Swap();
    lower = gCcValueTop - 1;
    top = gCcValueTop;
    lowerConstant = false;
    topConstant = true;
  }
  const bool wide = Is64(lower);
  // A 32-bit -1 may arrive sign-extended or zero-extended; masking with this makes both forms
  // match.
  const uint64_t allOnes = wide ? ~uint64_t(0) : 0xFFFFFFFFu;
  // These shortcuts discard a non-constant operand. Where a constant is required they are skipped,
  // so x * 0 does not turn into one.
  if (!gCcConstWanted)
  {
    if (lowerConstant && !topConstant)
    {
      const uint64_t l1 = ValueOf(lower);
      if ((l1 == 0 && IsShift(op)) || (l1 == ~uint64_t(0) && op == kCcTokSar))
      {
        CcVal_Pop(); // 0 << x, -1 >> x: the constant itself
        return;
      }
    }
    if (topConstant && !lowerConstant)
    {
      const uint64_t l2 = ValueOf(top);
      if (((op == '&' || op == '*') && l2 == 0) || (op == '|' && (l2 & allOnes) == allOnes))
      {
        KeepTop();
        return;
      }
      if ((op == '%' || op == kCcOpUMod) && l2 == 1)
      {
        // x % 1 is 0, so the constant 1 is rewritten to the result and kept in place of x.
        top->constant.i = 0;
        KeepTop();
        return;
      }
    }
  }
  if (topConstant)
  {
    const uint64_t l2 = ValueOf(top);
    const bool one = l2 == 1;
    const bool dividesByOne = one && (op == '*' || op == '/' || op == kCcOpUDiv || op == kCcOpPDiv);
    const bool addsZero = l2 == 0 && (op == '+' || op == '-' || op == '|' || op == '^' || IsShift(op));
    const bool masksNothing = op == '&' && (l2 & allOnes) == allOnes;
    if (dividesByOne || addsZero || masksNothing)
    {
      --gCcValueTop; // the constant had no effect
      return;
    }
    const bool positive = int64_t(l2) > 0;
    // Clearing the lowest set bit leaves zero only for a power of two, so x * 8 becomes x << 3.
    // Plain '/' is left out because an arithmetic shift rounds down: -7 / 2 is -3, but shifting
    // gives -4. For a negative dividend, kCcOpPDiv therefore relies on the division being exact.
    if (positive && (l2 & (l2 - 1)) == 0 && (op == '*' || op == kCcOpUDiv || op == kCcOpPDiv))
    {
      top->constant.i = Log2(l2);
      op = op == '*' ? kCcTokShl : op == kCcOpUDiv ? kCcOpShr : kCcTokSar;
    }
    const uint16_t kind = lower->location & (kCcLocMask | kCcLocLvalue | kCcLocSym);
    // Without the lvalue flag the entry is the address of a symbol or frame slot itself, not the
    // contents there, so its constant is an offset that can be adjusted.
    const bool address = kind == (kCcLocConst | kCcLocSym) || (lower->location & (kCcLocMask | kCcLocLvalue)) == kCcLocLocal;
    if (address && (op == '+' || op == '-'))
    {
      // Frame offset -16 plus 4 becomes -12 with no instruction. The sum is formed in 64 bits, and
      // one that does not fit in 32 is left to an ordinary addition.
      const int64_t offset = int64_t(int32_t(lower->constant.i)) + (op == '-' ? -int64_t(l2) : int64_t(l2));
      if (offset >= INT32_MIN && offset <= INT32_MAX)
      {
        lower->constant.i = offset;
        --gCcValueTop;
        return;
      }
    }
  }
  if (Is64(gCcValueTop - 1) || Is64(gCcValueTop))
    CcOp_Long(op);
  else
    CcGen_IntOp(op);
}

void CcOp_FloatFold(int32_t op)
{
  SCcValue* lower = gCcValueTop - 1;
  SCcValue* top = gCcValueTop;
  const bool isFloat = (lower->type.word & kCcTypeBasicMask) == kCcTypeFloat;
  // Comparisons are not folded even for two constants; they go to CcGen_FloatOp, and their result
  // is typed int below.
  const bool comparison = op >= 0x92 && op <= 0x9F;
  if (!comparison && CcVal_IsPlainConstant(lower) && CcVal_IsPlainConstant(top))
  {
    const double a = isFloat ? double(lower->constant.f) : lower->constant.d;
    const double b = (top->type.word & kCcTypeBasicMask) == kCcTypeFloat ? double(top->constant.f) : top->constant.d;
    // Infinities and NaNs are left to run time, and so is division by zero unless a constant is
    // required.
    if (std::isfinite(a) && std::isfinite(b) && !(op == '/' && b == 0.0 && !gCcConstWanted))
    {
      double result = 0;
      bool folded = true;
      switch (op)
      {
      case '+': result = a + b; break;
      case '-': result = a - b; break;
      case '*': result = a * b; break;
      case '/': result = a / b; break;
      default: folded = false; break;
      }
      if (folded)
      {
        // The calculation is done in double, and the lower operand's type decides whether the
        // result is rounded to float.
        if (isFloat)
          lower->constant.f = float(result);
        else
          lower->constant.d = result;
        --gCcValueTop;
        return;
      }
    }
  }
  CcGen_FloatOp(op);
  if (comparison)
    gCcValueTop->type = kCcIntType;
}
