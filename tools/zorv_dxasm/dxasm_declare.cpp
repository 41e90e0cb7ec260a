// Declarations: each writes its tokens and, for the reflection, what the bytecode does not name
// (buffer, variable, texture and sampler names; input and output semantics), taken from the
// "; names" after it.
#include "tools/zorv_dxasm/dxasm_private.h"

#include <charconv>

namespace
{
// Turns one declaration, handed over as word, operands and names, into tokens and the matching
// reflection entry. DxAsm_Declare picks a handler by the word; the handler parses its operands,
// appends an opcode token that carries the length, then the operand tokens, and records the input,
// output, buffer or binding in the program. Counts, global flags and vThreadID leave no reflection
// entry. Some handlers append tokens before they check the names, so after a false return the
// program may be half written and has to be dropped.
constexpr uint32_t kNamePosition = 1;  // the token format's name of SV_Position
constexpr uint32_t kReflTarget = 64;   // the reflection's name of SV_Target
// The token format's number for a 2D texture. The reflection has its own numbering, where the same
// shape is 4, so the two constants can't be shared.
constexpr uint32_t kDimTexture2D = 3;
constexpr uint32_t kReturnFloat4 = 0x5555; // float in each of the four components

// Splits at runs of spaces and tabs, so no word is ever empty and blank text gives an empty list.
// The words are views into the text and live only as long as it does.
std::vector<std::string_view> Words(std::string_view text)
{
  std::vector<std::string_view> words;
  while (!(text = DxAsm_Trim(text)).empty())
  {
    const size_t end = text.find_first_of(" \t");
    words.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  return words;
}

// Accepts plain decimal digits only. Empty text, a sign, trailing characters or a number beyond 32
// bits all return false, because the parse has to succeed and also reach the end of the text.
bool ParseCount(std::string_view text, uint32_t* value)
{
  text = DxAsm_Trim(text);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// "TEXCOORD2 attribUV" -> semantic TEXCOORD, index 2, variable attribUV.
bool ReadSemantic(std::string_view names, SDxAsmSignatureElement* element, std::string* error)
{
  const std::vector<std::string_view> words = Words(names);
  if (words.empty() || words.size() > 2)
    return (*error = "an input or output needs '; SEMANTIC[index] [variable]'", false);
  std::string_view semantic = words[0];
  // Walks back over the trailing digits: "TEXCOORD2" stops at 8, which gives "TEXCOORD" and index
  // 2. A name without digits keeps index 0.
  size_t digits = semantic.size();
  while (digits > 0 && semantic[digits - 1] >= '0' && semantic[digits - 1] <= '9')
    --digits;
  element->semantic = std::string(semantic.substr(0, digits));
  if (digits < semantic.size())
    ParseCount(semantic.substr(digits), &element->semanticIndex);
  if (words.size() == 2)
    element->variable = std::string(words[1]);
  // Position is not handled here; DeclareSignature sets it from the _siv form of the declaration.
  if (element->semantic == "SV_Target")
    element->systemValue = kReflTarget;
  return true;
}

// The register operand of a declaration, written as a destination (mask) or without components.
bool RegisterOperand(std::string_view text, uint32_t expectedType, SDxAsmOperand* operand, std::string* error)
{
  if (!DxAsm_ParseOperand(text, operand, error))
    return false;
  if (operand->type != expectedType)
    return (*error = "wrong register kind for this declaration", false);
  return true;
}

// Handles the whole dcl_input and dcl_output family. The word's prefix and suffix decide the
// direction and whether a system value follows; the exact word is checked only when the opcode is
// chosen, so an unknown member of the family fails there.
bool DeclareSignature(std::string_view word, std::string_view rest, std::string_view names, SDxAsmProgram* program,
                      std::string* error)
{
  const bool input = word.starts_with("dcl_input");
  const bool siv = word.ends_with("_siv");
  std::vector<std::string_view> parts = DxAsm_SplitOperands(rest);
  uint32_t interpolation = 0;
  if (word.starts_with("dcl_input_ps") && !parts.empty())
  {
    // The mode and the register share the first operand. For "linear noperspective v1.xy" the last
    // word is the register and the trimmed text before it is the mode, which becomes 4.
    const std::vector<std::string_view> words = Words(parts[0]);
    if (words.empty())
      return (*error = "missing register", false);
    // Entry 0 is a placeholder that the search skips, since an interpolation of 0 means that
    // nothing matched. The two arrays are parallel and have to be changed together.
    static constexpr std::string_view kModes[] = {"", "constant", "linear centroid", "linear noperspective", "linear"};
    static constexpr uint32_t kModeValues[] = {0, 1, 3, 4, 2};
    const std::string_view mode = DxAsm_Trim(parts[0].substr(0, parts[0].size() - words.back().size()));
    for (size_t i = 1; i < std::size(kModes) && interpolation == 0; ++i)
      if (mode == kModes[i])
        interpolation = kModeValues[i];
    if (interpolation == 0)
      return (*error = "unknown interpolation '" + std::string(mode) + "'", false);
    // From here on the first operand is a bare register, as in the declarations without a mode.
    parts[0] = words.back();
  }
  if (parts.size() != (siv ? 2u : 1u) || (siv && parts[1] != "position"))
    return (*error = siv ? "expected 'register, position'" : "expected one register", false);
  SDxAsmOperand operand;
  // vThreadID is an input by its word but has a register type of its own, so the expected type is
  // taken from the operand's spelling.
  const uint32_t type = input ? (parts[0].starts_with("vThreadID") ? DxOp_ThreadId : DxOp_Input) : DxOp_Output;
  if (!RegisterOperand(parts[0], type, &operand, error))
    return false;
  // The operand is encoded into a separate vector first because the opcode token before it has to
  // state the length.
  std::vector<uint32_t> body;
  DxAsm_EncodeOperand(operand, true, &body, error);
  if (siv)
    body.push_back(kNamePosition);
  uint32_t opcode = input ? 95 : 101;
  if (word == "dcl_input_ps")
    opcode = 98;
  else if (word == "dcl_input_ps_siv")
    opcode = 100;
  else if (word == "dcl_output_siv")
    opcode = 103;
  else if (word != "dcl_input" && word != "dcl_output")
    return (*error = "unknown declaration '" + std::string(word) + "'", false);
  // The length counts the opcode token itself. "dcl_output_siv o3.xyzw, position" has an operand
  // token, the index 3 and the name 1, so its length is 4.
  program->tokens.push_back(DxAsm_OpcodeToken(opcode, interpolation << 11, 1 + body.size()));
  program->tokens.insert(program->tokens.end(), body.begin(), body.end());
  if (type == DxOp_ThreadId)
    return true; // a system input of compute programs, not in any signature
  SDxAsmSignatureElement element;
  element.reg = operand.index[0];
  // A register without components counts as all four, the same default DxAsm_EncodeOperand uses
  // for a destination mask.
  element.mask = operand.components.empty() ? 0xF : DxAsm_MaskOf(operand.components);
  if (!ReadSemantic(names, &element, error))
    return false;
  // Has to come after ReadSemantic, so that the _siv form decides the system value whatever the
  // semantic is called.
  if (siv)
    element.systemValue = kNamePosition;
  (input ? program->inputs : program->outputs).push_back(element);
  return true;
}

// "pushvars_mvp:0:64" -> a variable at byte 0 of 64 bytes.
bool ReadVariable(std::string_view text, SDxAsmVariable* variable)
{
  // For "pushvars_mvp:0:64" the colons are at 12 and 14, so the offset is the one character
  // between them. A third colon ends up in the size text and makes ParseCount fail.
  const size_t a = text.find(':');
  const size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
  if (b == std::string_view::npos)
    return false;
  variable->name = std::string(text.substr(0, a));
  return ParseCount(text.substr(a + 1, b - a - 1), &variable->offset) && ParseCount(text.substr(b + 1), &variable->size);
}

bool DeclareConstantBuffer(std::string_view rest, std::string_view names, SDxAsmProgram* program,
                           std::string* error)
{
  const std::vector<std::string_view> parts = DxAsm_SplitOperands(rest);
  SDxAsmOperand operand;
  // Keeps the operand parser's message if there is one and otherwise reports the expected form.
  // This relies on the error string being empty on entry.
  if (parts.size() != 2 || !RegisterOperand(parts[0], DxOp_ConstantBuffer, &operand, error))
    return (*error = error->empty() ? "expected 'cbN[count], immediateIndexed'" : *error, false);
  if (parts[1] != "immediateIndexed" && parts[1] != "dynamicIndexed")
    return (*error = "unknown access '" + std::string(parts[1]) + "'", false);
  std::vector<uint32_t> body;
  // Encoded as a source, so without components the operand gets the full xyzw swizzle, followed by
  // the buffer number and the vector count.
  DxAsm_EncodeOperand(operand, false, &body, error);
  program->tokens.push_back(DxAsm_OpcodeToken(89, parts[1] == "dynamicIndexed" ? 1u << 11 : 0, 1 + body.size()));
  program->tokens.insert(program->tokens.end(), body.begin(), body.end());
  const std::vector<std::string_view> words = Words(names);
  if (words.empty())
    return (*error = "a constant buffer needs '; Name [variable:offset:size ...]'", false);
  SDxAsmConstantBuffer buffer;
  buffer.name = std::string(words[0]);
  buffer.reg = operand.index[0];
  // In a declaration the second index is the number of vectors: cb0[4] gives 64 bytes, which a
  // variable at offset 0 with size 64 just fills.
  buffer.size = operand.index[1] * 16;
  for (size_t i = 1; i < words.size(); ++i)
  {
    SDxAsmVariable variable;
    if (!ReadVariable(words[i], &variable) || variable.offset + variable.size > buffer.size)
      return (*error = "bad variable '" + std::string(words[i]) + "'", false);
    buffer.variables.push_back(variable);
  }
  program->buffers.push_back(buffer);
  return true;
}

// Samplers, textures and UAVs: a register without components and a name for the reflection.
bool DeclareBinding(std::string_view word, std::string_view rest, std::string_view names, SDxAsmProgram* program,
                    std::string* error)
{
  // One row per supported binding word. The opcode and register type go into the tokens, the
  // reflection type into the resource list.
  struct SBinding
  {
    std::string_view word;
    uint32_t opcode;
    uint32_t registerType;
    uint32_t reflType;
    bool typed; ///< a "(float,float,float,float)" return type comes before the register
  };
  static constexpr SBinding kBindings[] = {
      {"dcl_sampler", 90, DxOp_Sampler, 3, false},
      {"dcl_resource_texture2d", 88, DxOp_Resource, 2, true},
      {"dcl_uav_typed_texture2d", 156, DxOp_Uav, 4, true},
  };
  for (const SBinding& b : kBindings)
  {
    if (b.word != word)
      continue;
    std::string_view reg = rest;
    if (b.typed)
    {
      // The return type is matched letter by letter, so spaces inside the parentheses are
      // rejected.
      if (!rest.starts_with("(float,float,float,float)"))
        return (*error = "only (float,float,float,float) is supported", false);
      reg = DxAsm_Trim(rest.substr(std::string_view("(float,float,float,float)").size()));
    }
    else
    {
      const std::vector<std::string_view> parts = DxAsm_SplitOperands(rest);
      if (parts.size() != 2 || parts[1] != "mode_default")
        return (*error = "expected 'sN, mode_default'", false);
      reg = parts[0];
    }
    SDxAsmOperand operand;
    if (!RegisterOperand(reg, b.registerType, &operand, error))
      return false;
    const std::vector<std::string_view> words = Words(names);
    if (words.size() != 1)
      return (*error = "a binding needs '; name'", false);
    // The length is 3 for opcode, operand and register number, and 4 when the return type token
    // follows.
    program->tokens.push_back(DxAsm_OpcodeToken(b.opcode, b.typed ? kDimTexture2D << 11 : 0, b.typed ? 4 : 3));
    // Built by hand because DxAsm_EncodeOperand would add a swizzle to textures and UAVs, while
    // this form has one index and no component bits.
    program->tokens.push_back(b.registerType << 12 | 1u << 20);
    program->tokens.push_back(operand.index[0]);
    if (b.typed)
      program->tokens.push_back(kReturnFloat4);
    program->resources.push_back({std::string(words[0]), b.reflType, operand.index[0]});
    return true;
  }
  return (*error = "unknown declaration '" + std::string(word) + "'", false);
}

// The word and the number of values have to fit together: "dcl_thread_group 8, 8, 1" passes and
// gives length 4, while the same word with two values fails.
bool DeclareCounts(std::string_view word, std::string_view rest, SDxAsmProgram* program, std::string* error)
{
  const std::vector<std::string_view> parts = DxAsm_SplitOperands(rest);
  std::vector<uint32_t> values(parts.size());
  for (size_t i = 0; i < parts.size(); ++i)
    if (!ParseCount(parts[i], &values[i]))
      return (*error = "bad number '" + std::string(parts[i]) + "'", false);
  uint32_t opcode = 0;
  if (word == "dcl_temps" && values.size() == 1)
    opcode = 104;
  else if (word == "dcl_thread_group" && values.size() == 3)
    opcode = 155;
  else
    return (*error = "unknown declaration or wrong count '" + std::string(word) + "'", false);
  program->tokens.push_back(DxAsm_OpcodeToken(opcode, 0, 1 + values.size()));
  program->tokens.insert(program->tokens.end(), values.begin(), values.end());
  return true;
}
} // namespace

bool DxAsm_Declare(std::string_view word, std::string_view rest, std::string_view names, SDxAsmProgram* program,
                   std::string* error)
{
  if (word == "dcl_globalFlags")
  {
    if (rest != "refactoringAllowed")
      return (*error = "only refactoringAllowed is supported", false);
    program->tokens.push_back(DxAsm_OpcodeToken(106, 1u << 11, 1));
    return true;
  }
  if (word.starts_with("dcl_input") || word.starts_with("dcl_output"))
    return DeclareSignature(word, rest, names, program, error);
  if (word == "dcl_constantbuffer")
    return DeclareConstantBuffer(rest, names, program, error);
  if (word == "dcl_temps" || word == "dcl_thread_group")
    return DeclareCounts(word, rest, program, error);
  // Comes last because it also catches everything else: a word missing from its table is reported
  // there as an unknown declaration.
  return DeclareBinding(word, rest, names, program, error);
}
