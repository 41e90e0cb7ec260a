// #if arithmetic with the compiler's own integer typing: int and long are 32 bits, so
// 0xFFFFFFFF is an unsigned int and equals -1 once the usual conversions have made both sides
// unsigned. The final value must fit in 32 bits, signed or unsigned.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"

namespace
{
// Evaluates the tokens of an #if line by recursive descent, computing values while it parses.
// Control passes from the comma level through ?: and the binary operators down to unary operators
// and primaries, and a parenthesis leads back to the top. Values are held in 64 bits with one of
// these types and are cut back to the type's width after arithmetic. Operands whose value cannot
// matter are still parsed, with a counter raised so that dividing by zero there is no error. The
// order of the types matters: those from kLLong on are 64 bits wide.
enum EType
{
  kInt,
  kUInt,
  kLLong,
  kULLong,
};

// A kInt is kept sign-extended to 64 bits and a kUInt zero-extended, so both can be compared and
// divided as 64-bit numbers.
struct SValue
{
  uint64_t bits;
  EType type;
};

bool IsUnsigned(EType type)
{
  return type == kUInt || type == kULLong;
}

// Restores that form after arithmetic: as kInt, 0x7FFFFFFF + 1 becomes -2147483648, and as kUInt,
// 0 - 1 becomes 0xFFFFFFFF.
SValue Fit(uint64_t bits, EType type)
{
  if (type == kInt)
    return {uint64_t(int64_t(int32_t(uint32_t(bits)))), type};
  if (type == kUInt)
    return {uint64_t(uint32_t(bits)), type};
  return {bits, type};
}

int64_t Signed(const SValue& v)
{
  return static_cast<int64_t>(v.bits);
}

// A kUInt meeting a kLLong gives kLLong, which can hold its every value; only kULLong makes a wide
// result unsigned.
EType Common(EType a, EType b)
{
  const bool wide = a >= kLLong || b >= kLLong;
  if (wide)
    return (a == kULLong || b == kULLong) ? kULLong : kLLong;
  return (a == kUInt || b == kUInt) ? kUInt : kInt;
}

// One object serves one Run, because the position is not reset. The tokens are held by reference
// and must outlive it.
class CEval
{
public:
  explicit CEval(const std::vector<SCcPpToken>& tokens) : m_tokens(tokens) {}

  SValue Run()
  {
    const SValue v = Comma();
    if (m_pos != m_tokens.size())
      Cc_Error("%s expected", "end of expression");
    return v;
  }

private:
  // Past the last token this gives the end code, which is no operator, so the parsing loops stop
  // there.
  int32_t Peek() const { return m_pos < m_tokens.size() ? m_tokens[m_pos].code : kCcTokEof; }

  void Skip(int32_t code, const char* text)
  {
    if (Peek() != code)
      Cc_Error("%s expected", text);
    ++m_pos;
  }

  SValue Constant(const SCcPpToken& token)
  {
    // This token already carries its value, with no text to convert.
    if (token.code == kCcTokCInt)
      return {uint64_t(token.value.i), kInt};
    if (token.code == kCcTokPpStr)
    {
      // The token's bytes count the NUL, which is left out here. The conversion overwrites
      // gCcToken and gCcTokenValue, so the result is read from them at once.
      CcLex_ConvertString(token.bytes.data(), token.bytes.empty() ? 0 : token.bytes.size() - 1);
      if (gCcToken != kCcTokCChar && gCcToken != kCcTokLChar)
        Cc_Error("%s expected", "integer constant");
      return Fit(uint64_t(gCcTokenValue.i), kInt);
    }
    CcLex_ConvertNumber(token.bytes.c_str());
    switch (gCcToken)
    {
    case kCcTokCInt:
    case kCcTokCLong: return Fit(uint64_t(gCcTokenValue.i), kInt);
    case kCcTokCUInt:
    case kCcTokCULong: return Fit(uint64_t(gCcTokenValue.i), kUInt);
    case kCcTokCLLong: return {uint64_t(gCcTokenValue.i), kLLong};
    case kCcTokCULLong: return {uint64_t(gCcTokenValue.i), kULLong};
    // Floating constants end up here.
    default: Cc_Error("%s expected", "integer constant");
    }
  }

  SValue Primary()
  {
    if (m_pos >= m_tokens.size())
      Cc_Error("%s expected", "expression");
    const SCcPpToken& token = m_tokens[m_pos++];
    if (token.code == '(')
    {
      const SValue v = Comma();
      Skip(')', "')'");
      return v;
    }
    if (token.code >= kCcTokIdent)
      return {0, kInt}; // a name left after expansion
    if (token.code == kCcTokPpNum || token.code == kCcTokPpStr || token.code == kCcTokCInt)
      return Constant(token);
    Cc_Error("%s expected", "expression");
  }

  SValue Unary()
  {
    // Deep nesting from outside text must not exhaust the stack.
    if (++m_depth > kMaxDepth)
      Cc_Error("#if expression nested too deeply");
    SValue v = UnaryInner();
    // Only calls still open are counted, so nested parentheses and chained unary operators add up,
    // while a long flat sum does not.
    --m_depth;
    return v;
  }

  SValue UnaryInner()
  {
    const int32_t code = Peek();
    if (code == '-' || code == '+' || code == '~' || code == '!')
    {
      ++m_pos;
      SValue v = Unary();
      if (code == '-')
        return Fit(0 - v.bits, v.type);
      if (code == '~')
        return Fit(~v.bits, v.type);
      if (code == '!')
        return {v.bits == 0 ? 1u : 0u, kInt};
      return v;
    }
    return Primary();
  }

  // A higher number binds tighter, and 0 means the token is not a binary operator.
  static int32_t Precedence(int32_t code)
  {
    switch (code)
    {
    case '*':
    case '/':
    case '%': return 10;
    case '+':
    case '-': return 9;
    case kCcTokShl:
    case kCcTokSar: return 8;
    case kCcTokLt:
    case kCcTokGt:
    case kCcTokLe:
    case kCcTokGe: return 7;
    case kCcTokEq:
    case kCcTokNe: return 6;
    case '&': return 5;
    case '^': return 4;
    case '|': return 3;
    case kCcTokLAnd: return 2;
    case kCcTokLOr: return 1;
    default: return 0;
    }
  }

  static SValue Compare(bool result) { return {result ? 1u : 0u, kInt}; }

  SValue Apply(int32_t op, SValue a, SValue b) const
  {
    if (op == kCcTokShl || op == kCcTokSar)
    {
      // Shifts come before the common conversion because the result has the type of the left
      // operand alone. The count is masked to that type's width, so 1 << 33 is 1 << 1, or 2.
      const uint32_t count = uint32_t(b.bits) & (a.type >= kLLong ? 63 : 31);
      if (op == kCcTokShl)
        return Fit(a.bits << count, a.type);
      return Fit(IsUnsigned(a.type) ? a.bits >> count : uint64_t(Signed(a) >> count), a.type);
    }
    if (op == kCcTokLAnd)
      return Compare(a.bits && b.bits);
    if (op == kCcTokLOr)
      return Compare(a.bits || b.bits);
    // With both sides in one type, -1 == 0xFFFFFFFF compares 0xFFFFFFFF with itself and is true.
    const EType type = Common(a.type, b.type);
    a = Fit(a.bits, type);
    b = Fit(b.bits, type);
    const bool u = IsUnsigned(type);
    switch (op)
    {
    // Working on the unsigned bits avoids signed overflow: 65536 * 65536 as int wraps to 0.
    case '*': return Fit(a.bits * b.bits, type);
    case '+': return Fit(a.bits + b.bits, type);
    case '-': return Fit(a.bits - b.bits, type);
    case '&': return Fit(a.bits & b.bits, type);
    case '^': return Fit(a.bits ^ b.bits, type);
    case '|': return Fit(a.bits | b.bits, type);
    case kCcTokEq: return Compare(a.bits == b.bits);
    case kCcTokNe: return Compare(a.bits != b.bits);
    case kCcTokLt: return Compare(u ? a.bits < b.bits : Signed(a) < Signed(b));
    case kCcTokGt: return Compare(u ? a.bits > b.bits : Signed(a) > Signed(b));
    case kCcTokLe: return Compare(u ? a.bits <= b.bits : Signed(a) <= Signed(b));
    case kCcTokGe: return Compare(u ? a.bits >= b.bits : Signed(a) >= Signed(b));
    default: break;
    }
    // Only '/' and '%' get this far.
    if (b.bits == 0)
    {
      // The operand of a decided && or || (or the unchosen branch of ?:) is not evaluated.
      if (m_unevaluated)
        return {0, type};
      Cc_Error("division by zero in preprocessor expression");
    }
    if (u)
      return Fit(op == '/' ? a.bits / b.bits : a.bits % b.bits, type);
    // The one signed quotient that overflows wraps, as the i386 divide would not; no trap here.
    if (Signed(b) == -1)
      return Fit(op == '/' ? 0 - a.bits : 0, type);
    return Fit(uint64_t(op == '/' ? Signed(a) / Signed(b) : Signed(a) % Signed(b)), type);
  }

  SValue Binary(int32_t minPrecedence)
  {
    SValue left = Unary();
    for (;;)
    {
      const int32_t op = Peek();
      const int32_t precedence = Precedence(op);
      if (precedence == 0 || precedence < minPrecedence)
        return left;
      ++m_pos;
      const bool decided = (op == kCcTokLAnd && left.bits == 0) || (op == kCcTokLOr && left.bits != 0);
      // A counter is used because skipped operands can nest; leaving an inner one must not end the
      // outer one.
      m_unevaluated += decided ? 1 : 0;
      // Asking for a higher precedence on the right groups equal operators to the left: in 1 - 2 -
      // 3 the right side takes only the 2, giving -4. In 2 + 3 * 4 it takes the whole product.
      const SValue right = Binary(precedence + 1);
      m_unevaluated -= decided ? 1 : 0;
      left = Apply(op, left, right);
    }
  }

  SValue Conditional()
  {
    const SValue condition = Binary(1);
    if (Peek() != '?')
      return condition;
    ++m_pos;
    m_unevaluated += condition.bits ? 0 : 1;
    const SValue yes = Comma();
    m_unevaluated -= condition.bits ? 0 : 1;
    Skip(':', "':'");
    m_unevaluated += condition.bits ? 1 : 0;
    // Recursing here groups a ? b : c ? d : e to the right.
    const SValue no = Conditional();
    m_unevaluated -= condition.bits ? 1 : 0;
    // Both branches decide the type, even the one not chosen: 1 ? -1 : 0u is the unsigned
    // 0xFFFFFFFF.
    const EType type = Common(yes.type, no.type);
    return Fit(condition.bits ? yes.bits : no.bits, type);
  }

  SValue Comma()
  {
    SValue v = Conditional();
    while (Peek() == ',')
    {
      ++m_pos;
      v = Conditional();
    }
    return v;
  }

  const std::vector<SCcPpToken>& m_tokens;
  size_t m_pos = 0;
  int32_t m_depth = 0;
  int32_t m_unevaluated = 0;
  static constexpr int32_t kMaxDepth = 512;
};
} // namespace

bool CcPp_EvalCondition(const std::vector<SCcPpToken>& tokens)
{
  const SValue v = CEval(tokens).Run();
  const int64_t s = Signed(v);
  // A signed result may go up to 0xFFFFFFFF, so 0xFFFFFFFFLL passes and 0x100000000 is an error,
  // although it is not zero.
  const bool fits = IsUnsigned(v.type) ? v.bits <= 0xFFFFFFFFu : (s >= INT32_MIN && s <= int64_t(0xFFFFFFFFu));
  if (!fits)
    Cc_Error("constant exceeds 32 bit");
  return v.bits != 0;
}
