// Shader and program records. A shader holds one stage of a shader data container and the tables
// its reflection gives (names to buffer, variable, resource and input indices); a program pairs a
// pixel and a vertex shader by name and holds what linking derives: the location bases, the vertex
// input layout, the per-stage constant-buffer lists and the texture-unit overrides.
#pragma once

#include "gl_on_d3d12/dx12gl_context.h"
#include "plugin_api/dx12_shader_blob.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kGlFragmentShader = 0x8B30;
constexpr uint32_t kGlVertexShader = 0x8B31;
constexpr uint32_t kDx12GlPixelResourceSlots = 32; ///< unit-override entries per program

/// One constant buffer's CPU copy, written by the uniform calls and uploaded at draw time. Shared:
/// a program's buffer lists keep the shadows they point at alive.
struct SDx12GlConstantBufferShadow
{
  std::vector<uint8_t> data; ///< `capacity` bytes, zero-filled when made
  uint32_t size = 0;         ///< the buffer's declared size: bytes uploaded per draw
  uint32_t capacity = 0;     ///< size rounded up to 256: space taken in the constant ring
  uint32_t shaderRegister = 0;
};
using SDx12GlShadowRef = std::shared_ptr<SDx12GlConstantBufferShadow>;

struct SDx12GlTextureSamplerPair
{
  uint32_t texture = 0; ///< resource index
  uint32_t sampler = 0; ///< resource index
};

/// Kind 4.
struct SDx12GlShader : SDx12GlRecordBase
{
  SDx12GlShader() : SDx12GlRecordBase(Dx12GlKind_Shader) {}

  uint32_t glType = 0;
  // Stage tables, empty until the first accepted source call. The records are copies (the
  // container's records need not be aligned); names point into `reflection`, which programs also
  // keep alive for their input layouts.
  std::vector<uint8_t> bytecode;
  std::shared_ptr<const std::vector<uint8_t>> reflection;
  bool sourced = false;
  uint32_t variableCount = 0;
  std::map<std::string, uint32_t> bufferIndexByName;
  std::vector<std::string> bufferNames;
  std::vector<SDx12GlReflVariable> variables; ///< every buffer's, in order: index = variable index
  std::map<std::string, uint32_t> variableIndexByName;
  std::vector<uint32_t> variableBuffer;
  std::vector<SDx12GlShadowRef> constantBuffers;
  std::vector<SDx12GlReflResource> resources;
  std::map<std::string, uint32_t> resourceIndexByName;
  std::vector<SDx12GlTextureSamplerPair> textureSamplerPairs;
  std::vector<SDx12GlReflSignature> inputs;
  std::vector<const char*> inputSemantics; ///< each input's semantic name, inside `reflection`
  std::map<std::string, uint32_t> inputIndexByName;

  uint32_t alphaTestVariant = 0; ///< name of the hidden shader with the container's stage 1
  uint32_t blockBindingMask = 0; ///< bit b: buffer b has a uniform-block binding
  uint32_t blockBinding[2] = {};
};

/// Kind 5.
struct SDx12GlProgram : SDx12GlRecordBase
{
  SDx12GlProgram() : SDx12GlRecordBase(Dx12GlKind_Program) {}
  ~SDx12GlProgram() override { delete alphaTestProgram; }

  uint32_t pixelShader = 0;
  uint32_t vertexShader = 0;
  bool linked = false;
  uint32_t pixelInputCount = 0;
  uint32_t pixelVariableBase = 0;
  uint32_t vertexVariableBase = 0;
  uint32_t pixelResourceBase = 0;
  uint32_t vertexResourceBase = 0;
  std::vector<D3D12_INPUT_ELEMENT_DESC> inputLayout;
  std::shared_ptr<const std::vector<uint8_t>> layoutNames; ///< the reflection the layout's names point into
  std::vector<SDx12GlShadowRef> pixelBuffers;
  std::vector<SDx12GlShadowRef> vertexBuffers;
  uint32_t resourceUnit[kDx12GlPixelResourceSlots] = {};
  uint32_t unitOverrideMask = 0;
  SDx12GlProgram* alphaTestProgram = nullptr; ///< owned; never in the object list
};
