// Operands: the register forms of the listing syntax and their token encoding. A destination
// carries a write mask; a source carries a swizzle, or selects one component when it names only
// one; samplers carry no components; constant buffers take two indices (buffer, vector).
#include "tools/zorv_dxasm/dxasm_private.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace
{
// Converts operand text into SDxAsmOperand and that into tokens. DxAsm_ParseOperand strips sign
// and absolute bars, sends immediates down their own path, cuts off the components and finds the
// register by prefix in a table of these rows; DxAsm_EncodeOperand then packs the result.
// Validation happens while parsing, and the encoder relies on it for component letters and index
// counts. The trim and split helpers also serve the declarations and return views into the
// caller's text.
struct SRegisterName
{
  std::string_view prefix;
  uint32_t type;
  uint32_t dims; ///< indices the register takes
};

// Longer prefixes first, so "cb" is not read as "c" and "vThreadID" not as "v".
constexpr SRegisterName kRegisters[] = {
    {"vThreadID", DxOp_ThreadId, 0}, {"null", DxOp_Null, 0},    {"cb", DxOp_ConstantBuffer, 2},
    {"r", DxOp_Temp, 1},             {"v", DxOp_Input, 1},      {"o", DxOp_Output, 1},
    {"s", DxOp_Sampler, 1},          {"t", DxOp_Resource, 1},   {"u", DxOp_Uav, 1},
};

// Position and colour letters are interchangeable, so "rgb" means the same as "xyz". Other
// characters give -1, which callers have to rule out before shifting by the result.
int ComponentIndex(char c)
{
  switch (c)
  {
  case 'x': case 'r': return 0;
  case 'y': case 'g': return 1;
  case 'z': case 'b': return 2;
  case 'w': case 'a': return 3;
  default: return -1;
  }
}

bool ParseUnsigned(std::string_view text, uint32_t* value)
{
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// An immediate value: a float when it has a point or an exponent, else a (possibly negative or
// hexadecimal) integer, stored as its bits.
bool ParseImmediateValue(std::string_view text, uint32_t* bits)
{
  const std::string s(DxAsm_Trim(text));
  if (s.empty())
    return false;
  char* end = nullptr;
  // Hexadecimal is recognized first because its digits may include E: "0x1E" is the integer 30,
  // not a float. Looking at the second character covers a leading minus, as in "-0x10".
  const bool isHex = s.size() > 2 && (s[0] == '0' || s[1] == '0') && s.find('x') != std::string::npos;
  if (!isHex && s.find_first_of(".eE") != std::string::npos)
  {
    const float f = std::strtof(s.c_str(), &end);
    std::memcpy(bits, &f, 4);
  }
  else
    *bits = static_cast<uint32_t>(std::strtoll(s.c_str(), &end, 0));
  return end && *end == '\0';
}

bool ParseImmediate(std::string_view text, SDxAsmOperand* operand, std::string* error)
{
  if (text.size() < 3 || text.back() != ')')
  {
    *error = "immediate without its closing ')'";
    return false;
  }
  // Drops "l(" and the closing parenthesis: "l(0,0,0,1)" has 10 characters, and the 7 from
  // position 2 are "0,0,0,1".
  const std::vector<std::string_view> values = DxAsm_SplitOperands(text.substr(2, text.size() - 3));
  if (values.size() != 1 && values.size() != 4)
  {
    *error = "an immediate has 1 or 4 values";
    return false;
  }
  operand->type = DxOp_Immediate32;
  for (std::string_view v : values)
  {
    uint32_t bits = 0;
    if (!ParseImmediateValue(v, &bits))
    {
      *error = "bad immediate value '" + std::string(v) + "'";
      return false;
    }
    operand->immediate.push_back(bits);
  }
  return true;
}

// Gets the text behind the prefix. For "cb0[4]" that is "0[4]": the part before the bracket gives
// index 0, the part inside gives 4. Both have to be plain decimal numbers.
bool ParseIndices(std::string_view text, const SRegisterName& reg, SDxAsmOperand* operand, std::string* error)
{
  operand->type = reg.type;
  operand->dims = reg.dims;
  if (reg.dims == 0)
    return text.empty() || (*error = "this register takes no index", false);
  const size_t bracket = text.find('[');
  if (!ParseUnsigned(text.substr(0, bracket), &operand->index[0]))
  {
    *error = "bad register number";
    return false;
  }
  if (reg.dims == 1)
    return bracket == std::string_view::npos || (*error = "unexpected '['", false);
  if (bracket == std::string_view::npos || text.back() != ']' ||
      !ParseUnsigned(text.substr(bracket + 1, text.size() - bracket - 2), &operand->index[1]))
  {
    *error = "a constant buffer needs cbN[index]";
    return false;
  }
  return true;
}

// Packs four 2-bit selectors, x lowest, and repeats the last letter when there are fewer than
// four. No letters give xyzw, 0xE4; "xy" becomes xyyy, 0x54.
uint32_t SwizzleOf(std::string_view letters)
{
  uint32_t swizzle = 0;
  for (size_t i = 0; i < 4; ++i)
  {
    const char c = letters.empty() ? "xyzw"[i] : letters[i < letters.size() ? i : letters.size() - 1];
    swizzle |= static_cast<uint32_t>(ComponentIndex(c)) << (i * 2);
  }
  return swizzle;
}
} // namespace

std::string_view DxAsm_Trim(std::string_view text)
{
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> DxAsm_SplitOperands(std::string_view text)
{
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t start = 0;
  // Runs one step past the end so that the last part is stored too. Commas inside parentheses
  // don't split, which keeps "l(0,0,0,1)" in one piece.
  for (size_t i = 0; i <= text.size(); ++i)
  {
    if (i < text.size() && text[i] == '(')
      ++depth;
    else if (i < text.size() && text[i] == ')')
      --depth;
    else if (i == text.size() || (text[i] == ',' && depth == 0))
    {
      const std::string_view part = DxAsm_Trim(text.substr(start, i - start));
      // An empty part before a comma is kept, so "a,,b" has three parts and the caller's count
      // check notices. Only an empty tail is dropped, and empty text gives no parts.
      if (!part.empty() || i < text.size())
        parts.push_back(part);
      start = i + 1;
    }
  }
  return parts;
}

// Returns 0 for empty text or any unknown letter, so 0 serves as the invalid mark. Order and
// repeats are lost: "xz" and "zx" both give 5.
uint32_t DxAsm_MaskOf(std::string_view letters)
{
  uint32_t mask = 0;
  for (char c : letters)
  {
    const int i = ComponentIndex(c);
    if (i < 0)
      return 0;
    mask |= 1u << i;
  }
  return mask;
}

bool DxAsm_ParseOperand(std::string_view text, SDxAsmOperand* operand, std::string* error)
{
  *operand = SDxAsmOperand{};
  text = DxAsm_Trim(text);
  if (!text.empty() && text.front() == '-')
  {
    operand->negate = true;
    text = DxAsm_Trim(text.substr(1));
  }
  if (text.size() >= 2 && text.front() == '|' && text.back() == '|')
  {
    operand->absolute = true;
    text = DxAsm_Trim(text.substr(1, text.size() - 2));
  }
  // Has to come before the search for a dot, since a value such as l(1.5) contains one.
  if (text.starts_with("l("))
    return ParseImmediate(text, operand, error);
  const size_t dot = text.find('.');
  if (dot != std::string_view::npos)
  {
    operand->components = std::string(text.substr(dot + 1));
    text = text.substr(0, dot);
    if (operand->components.empty() || operand->components.size() > 4 || DxAsm_MaskOf(operand->components) == 0)
    {
      *error = "bad components '" + operand->components + "'";
      return false;
    }
  }
  for (const SRegisterName& reg : kRegisters)
  {
    if (text.starts_with(reg.prefix))
      return ParseIndices(text.substr(reg.prefix.size()), reg, operand, error);
  }
  *error = "unknown register '" + std::string(text) + "'";
  return false;
}

bool DxAsm_EncodeOperand(const SDxAsmOperand& operand, bool dest, std::vector<uint32_t>* tokens, std::string* error)
{
  if (operand.type == DxOp_Immediate32)
  {
    if (dest)
      return (*error = "an immediate cannot be written", false);
    // The low bits are a code, not the count itself: 2 stands for four values and 1 for a single
    // value.
    tokens->push_back((operand.immediate.size() == 4 ? 2u : 1u) | DxOp_Immediate32 << 12);
    tokens->insert(tokens->end(), operand.immediate.begin(), operand.immediate.end());
    return true;
  }
  // The register type starts at bit 12 and the number of indices at bit 20. Below them, bits 0-1
  // hold the component count code, bits 2-3 the selection mode and the bits from 4 the mask,
  // swizzle or component.
  uint32_t token = operand.type << 12 | operand.dims << 20;
  if (operand.type == DxOp_Sampler || operand.type == DxOp_Null)
  {
    // no components
  }
  else if (dest)
    token |= 2u | 0u << 2 | (operand.components.empty() ? 0xFu : DxAsm_MaskOf(operand.components)) << 4;
  else if (operand.components.size() == 1)
    token |= 2u | 2u << 2 | static_cast<uint32_t>(__builtin_ctz(DxAsm_MaskOf(operand.components))) << 4;
  else
    token |= 2u | 1u << 2 | SwizzleOf(operand.components) << 4;
  const uint32_t modifier = (operand.negate ? 1u : 0u) | (operand.absolute ? 2u : 0u);
  // Bit 31 announces the extra modifier token, which has to come directly after this one and
  // before the indices. For -|x| the modifier is 3 and the extra token 0xC1.
  if (modifier != 0)
    token |= 1u << 31;
  tokens->push_back(token);
  if (modifier != 0)
    tokens->push_back(1u | modifier << 6);
  for (uint32_t i = 0; i < operand.dims; ++i)
    tokens->push_back(operand.index[i]);
  return true;
}
