// Inside the assembler: the operand reader and the token words shared by its files.
#pragma once

#include "tools/zorv_dxasm/dxasm.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Operand types of the token format.
enum EDxAsmOperandType : uint32_t
{
  DxOp_Temp = 0,
  DxOp_Input = 1,
  DxOp_Output = 2,
  DxOp_Immediate32 = 4,
  DxOp_Sampler = 6,
  DxOp_Resource = 7,
  DxOp_ConstantBuffer = 8,
  DxOp_Null = 13,
  DxOp_Uav = 30,
  DxOp_ThreadId = 32,
};

/// A parsed register reference such as "r0.xy", "-cb0[3].x" or "l(1.0, 0, 0, 1)".
struct SDxAsmOperand
{
  uint32_t type = 0;
  uint32_t index[2] = {};
  uint32_t dims = 0;         ///< number of indices: 0, 1 or 2
  std::string components;    ///< the letters after '.', empty when none
  bool negate = false;
  bool absolute = false;
  std::vector<uint32_t> immediate; ///< 1 or 4 values for an immediate
};

/// Reads one operand; false with a reason in `error`.
bool DxAsm_ParseOperand(std::string_view text, SDxAsmOperand* operand, std::string* error);

/// The component mask of "xyzw"-style letters (x = bit 0); 0 when a letter is not one of them.
uint32_t DxAsm_MaskOf(std::string_view letters);

/// Appends the tokens of an operand used as a destination (`dest`) or source.
bool DxAsm_EncodeOperand(const SDxAsmOperand& operand, bool dest, std::vector<uint32_t>* tokens, std::string* error);

/// Splits "a, b, l(1, 2), c" at top-level commas, trimming blanks.
std::vector<std::string_view> DxAsm_SplitOperands(std::string_view text);

std::string_view DxAsm_Trim(std::string_view text);

/// One declaration line (its first word starts with "dcl_"); false with a reason.
bool DxAsm_Declare(std::string_view word, std::string_view rest, std::string_view names, SDxAsmProgram* program,
                   std::string* error);

/// One instruction line; false with a reason.
bool DxAsm_Instruction(std::string_view word, std::string_view rest, SDxAsmProgram* program, std::string* error);

/// The opcode word: opcode, controls in bits 11-23, length in dwords in bits 24-30.
constexpr uint32_t DxAsm_OpcodeToken(uint32_t opcode, uint32_t controls, uint32_t length)
{
  return opcode | controls | (length << 24);
}
