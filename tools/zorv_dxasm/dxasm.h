// zorv_dxasm: assembles shader model 5 assembly text into Direct3D shader bytecode (DXBC with its
// input and output signatures and the checksum Direct3D checks), and writes the layer's shader
// data container with the reflection taken from the same declarations. Debian has no HLSL
// compiler that writes DXBC, so the layer's shaders are kept as assembly.
//
// The text is the usual listing syntax, one statement per line, "//" comments: a "vs_5_0",
// "ps_5_0" or "cs_5_0" line, declarations, then instructions. What the bytecode itself does not
// name, the reflection needs, so declarations may end with "; names":
//   dcl_constantbuffer cb0[4], immediateIndexed ; PushVarsVS pushvars_mvp:0:64
//   dcl_sampler s0, mode_default ; _defaultTexture_sampler
//   dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
//   dcl_input v0.xyz ; TEXCOORD0 attribPos
//   dcl_output_siv o3.xyzw, position ; SV_Position
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum EDxAsmStage : uint32_t
{
  DxAsm_Pixel = 0,
  DxAsm_Vertex = 1,
  DxAsm_Compute = 5,
};

struct SDxAsmSignatureElement
{
  std::string semantic; ///< without its index: "TEXCOORD", "SV_Position", "SV_Target"
  uint32_t semanticIndex = 0;
  uint32_t reg = 0;
  uint32_t mask = 0;        ///< components, x = bit 0
  uint32_t systemValue = 0; ///< 0 none, 1 position, 64 target (reflection's numbering)
  std::string variable;     ///< the shader variable, empty where none
};

struct SDxAsmVariable
{
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
};

struct SDxAsmConstantBuffer
{
  std::string name;
  uint32_t reg = 0;
  uint32_t size = 0; ///< 16 bytes per declared vector
  std::vector<SDxAsmVariable> variables;
};

struct SDxAsmResource
{
  std::string name;
  uint32_t type = 0; ///< reflection's resource type: 0 buffer, 2 texture, 3 sampler, 4 typed UAV
  uint32_t reg = 0;
};

/// One assembled program: its tokens (the SHEX chunk's contents) and what the reflection needs.
struct SDxAsmProgram
{
  EDxAsmStage stage = DxAsm_Pixel;
  std::vector<uint32_t> tokens;
  std::vector<SDxAsmSignatureElement> inputs;
  std::vector<SDxAsmSignatureElement> outputs;
  std::vector<SDxAsmConstantBuffer> buffers;
  std::vector<SDxAsmResource> resources; ///< samplers, textures and UAVs in declaration order
};

/// Assembles `source`. False with "line N: reason" in `error` on the first mistake.
bool DxAsm_Assemble(std::string_view source, SDxAsmProgram* program, std::string* error);

/// The DXBC container of a program: ISGN, OSGN and SHEX chunks, checksum filled in.
std::vector<uint8_t> DxAsm_WriteDxbc(const SDxAsmProgram& program);

/// The reflection block of a program (the container's record layout).
std::vector<uint8_t> DxAsm_WriteReflection(const SDxAsmProgram& program);

/// The shader data container: stage 0, and stage 1 when `variant` is given (a pixel shader's
/// alpha-test variant). Regions are packed without gaps, each a multiple of 4 bytes.
std::vector<uint8_t> DxAsm_WriteContainer(const SDxAsmProgram& stage0, const SDxAsmProgram* variant);
