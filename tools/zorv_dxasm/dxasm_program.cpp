// The program text: the stage line, declarations and instructions, one per line. Each
// instruction is one row of a table (its opcode, how many operands it writes and reads), so a
// row can be checked against the token format's opcode list.
#include "tools/zorv_dxasm/dxasm_private.h"

#include <charconv>

namespace
{
// One row of the instruction table. An operand list must hold exactly dests + sources entries, and
// the first dests of them are encoded as destinations, so written operands come first in the text.
struct SInstruction
{
  std::string_view name;
  uint32_t opcode;
  uint32_t dests;
  uint32_t sources;
  uint32_t controls; ///< fixed control bits (the test of discard_z / discard_nz)
};

// discard_z and discard_nz share opcode 13 and differ by this bit alone: discard_nz with its
// two-token operand becomes 0x0304000D, discard_z 0x0300000D.
constexpr uint32_t kTestNonZero = 1u << 18;

// The lookup is a linear search that stops at the first equal name, so names must be unique but
// rows may stand in any order. A store counts its target as the destination: store_uav_typed has
// one dest and one source.
constexpr SInstruction kInstructions[] = {
    {"add", 0, 1, 2, 0},        {"and", 1, 1, 2, 0},          {"discard_z", 13, 0, 1, 0},
    {"discard_nz", 13, 0, 1, kTestNonZero},                   {"div", 14, 1, 2, 0},
    {"dp2", 15, 1, 2, 0},       {"dp3", 16, 1, 2, 0},         {"dp4", 17, 1, 2, 0},
    {"eq", 24, 1, 2, 0},        {"exp", 25, 1, 1, 0},         {"frc", 26, 1, 1, 0},
    {"ftoi", 27, 1, 1, 0},      {"ftou", 28, 1, 1, 0},        {"ge", 29, 1, 2, 0},
    {"iadd", 30, 1, 2, 0},      {"ishl", 41, 1, 2, 0},        {"itof", 43, 1, 1, 0},
    {"ld", 45, 1, 2, 0},        {"log", 47, 1, 1, 0},         {"lt", 49, 1, 2, 0},
    {"mad", 50, 1, 3, 0},       {"min", 51, 1, 2, 0},         {"max", 52, 1, 2, 0},
    {"mov", 54, 1, 1, 0},       {"movc", 55, 1, 3, 0},        {"mul", 56, 1, 2, 0},
    {"ne", 57, 1, 2, 0},        {"or", 60, 1, 2, 0},          {"ret", 62, 0, 0, 0},
    {"resinfo", 61, 1, 2, 0},   {"round_ni", 65, 1, 1, 0},    {"rsq", 68, 1, 1, 0},
    {"sample", 69, 1, 3, 0},    {"sample_l", 72, 1, 4, 0},    {"sincos", 77, 2, 1, 0},
    {"sqrt", 75, 1, 1, 0},      {"ushr", 85, 1, 2, 0},
    {"utof", 86, 1, 1, 0},      {"ld_uav_typed", 163, 1, 2, 0}, {"store_uav_typed", 164, 1, 2, 0},
};

// Set by a "_sat" suffix on the instruction word; mov is 54 (0x36), so a five-dword mov_sat starts
// with 0x05002036.
constexpr uint32_t kSaturate = 1u << 13;

std::string LineError(size_t line, const std::string& reason)
{
  return "line " + std::to_string(line) + ": " + reason;
}

bool ReadStage(std::string_view word, SDxAsmProgram* program)
{
  if (word == "ps_5_0")
    program->stage = DxAsm_Pixel;
  else if (word == "vs_5_0")
    program->stage = DxAsm_Vertex;
  else if (word == "cs_5_0")
    program->stage = DxAsm_Compute;
  else
    return false;
  // The second token is a placeholder for the program length, which DxAsm_Assemble writes once the
  // last line is encoded.
  program->tokens = {program->stage << 16 | 5u << 4, 0};
  return true;
}

// Drops a "//" comment; splits "; names" off a declaration.
std::string_view StripComment(std::string_view line)
{
  const size_t comment = line.find("//");
  return DxAsm_Trim(comment == std::string_view::npos ? line : line.substr(0, comment));
}
} // namespace

// Looks the word up, encodes the operands into a separate body and then appends opcode word and
// body together, so a failed line adds no tokens to the program.
bool DxAsm_Instruction(std::string_view word, std::string_view rest, SDxAsmProgram* program, std::string* error)
{
  uint32_t controls = 0;
  // The suffix goes before the lookup, so the table needs no "_sat" rows; error messages therefore
  // name the bare word.
  if (word.ends_with("_sat"))
  {
    controls |= kSaturate;
    word.remove_suffix(4);
  }
  for (const SInstruction& ins : kInstructions)
  {
    if (ins.name != word)
      continue;
    const std::vector<std::string_view> texts = DxAsm_SplitOperands(rest);
    if (texts.size() != ins.dests + ins.sources)
    {
      *error = std::string(word) + " takes " + std::to_string(ins.dests + ins.sources) + " operands";
      return false;
    }
    std::vector<uint32_t> body;
    for (size_t i = 0; i < texts.size(); ++i)
    {
      SDxAsmOperand operand;
      if (!DxAsm_ParseOperand(texts[i], &operand, error) || !DxAsm_EncodeOperand(operand, i < ins.dests, &body, error))
        return false;
    }
    // The length counts the opcode word itself: two operands of two tokens each give a body of 4
    // and a length of 5.
    program->tokens.push_back(DxAsm_OpcodeToken(ins.opcode, ins.controls | controls, 1 + body.size()));
    program->tokens.insert(program->tokens.end(), body.begin(), body.end());
    return true;
  }
  *error = "unknown instruction '" + std::string(word) + "'";
  return false;
}

// Works line by line: the first line with content must name the stage, and later ones go to
// DxAsm_Declare or DxAsm_Instruction. On failure the program keeps what was assembled before the
// bad line, so callers must check the result.
bool DxAsm_Assemble(std::string_view source, SDxAsmProgram* program, std::string* error)
{
  *program = SDxAsmProgram{};
  size_t lineNumber = 0;
  bool haveStage = false;
  while (!source.empty())
  {
    // Counted before blank and comment lines are skipped, so reported numbers match the source
    // text.
    ++lineNumber;
    const size_t end = source.find('\n');
    std::string_view line = StripComment(source.substr(0, end));
    // Without a final newline the last line is still taken whole, and the emptied source ends the
    // loop.
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
    if (line.empty())
      continue;
    // Names after the semicolon are passed on for declarations; on an instruction line they are
    // dropped.
    const size_t semicolon = line.find(';');
    const std::string_view names = semicolon == std::string_view::npos ? "" : DxAsm_Trim(line.substr(semicolon + 1));
    line = DxAsm_Trim(line.substr(0, semicolon));
    const size_t space = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? "" : DxAsm_Trim(line.substr(space));
    std::string reason;
    if (!haveStage)
    {
      if (!ReadStage(word, program))
        return (*error = LineError(lineNumber, "the program starts with vs_5_0, ps_5_0 or cs_5_0"), false);
      haveStage = true;
      continue;
    }
    const bool ok = word.starts_with("dcl_") ? DxAsm_Declare(word, rest, names, program, &reason)
                                             : DxAsm_Instruction(word, rest, program, &reason);
    if (!ok)
      return (*error = LineError(lineNumber, reason), false);
  }
  if (!haveStage)
    return (*error = "no program", false);
  // The total includes the two header tokens: a program holding just "ret" has length 3.
  program->tokens[1] = static_cast<uint32_t>(program->tokens.size());
  return true;
}
