// The shader data container: ready Direct3D shader bytecode for one stage (a vertex shader, or a
// pixel shader with its alpha-test variant) and, per bytecode, a flat copy of the reflection the
// layer needs to give GL names to constants, textures, samplers and vertex inputs. Written by
// tools/zorv_dxasm at build time and by screen-effect tools; read by the layer. All numbers are
// little-endian; these records are the file layout, so their sizes are fixed below. Screen-effect
// files carry containers of the same format, so it sits with the records the host shares.
#pragma once

#include <cstdint>

constexpr uint64_t kDx12GlBlobMagic = 0xB19DC0DE4B19B00Bull;
constexpr uint32_t kDx12GlBlobVersion = 1;

/// The container header. Stage 0's bytecode starts right after it, its reflection right after
/// the bytecode; stage 1 (a pixel shader's alpha-test variant) exists when size1 and reflSize1
/// are both non-zero and sits where its offsets say.
struct SDx12ShaderBlob
{
  uint64_t magic;
  uint32_t version;
  uint32_t size0;
  uint32_t reflSize0;
  uint32_t offset1;
  uint32_t reflOffset1;
  uint32_t size1;
  uint32_t reflSize1;
  uint32_t reserved[3];
};

/// A reflection block starts with this header; the records follow in the order constant buffers
/// (each followed by its variables), bound resources, inputs, outputs; the string table is last.
struct SDx12GlReflHeader
{
  uint32_t headerSize; ///< 52
  uint32_t stringTableOffset;
  uint32_t bufferCount;
  uint32_t resourceCount;
  uint32_t inputCount;
  uint32_t outputCount;
  uint32_t reserved[7];
};

struct SDx12GlReflConstantBuffer
{
  uint32_t recordSize; ///< to the next buffer record: 32 + its variable records
  uint32_t nameOffset;
  uint32_t type; ///< 0: a constant buffer
  uint32_t variableCount;
  uint32_t size; ///< bytes
  uint32_t flags;
  uint32_t reserved[2];
};

struct SDx12GlReflVariable
{
  uint32_t recordSize; ///< 48
  uint32_t nameOffset;
  uint32_t startOffset; ///< bytes into the buffer
  uint32_t size;
  uint32_t flags; ///< 2: used
  uint32_t startTexture;
  uint32_t textureSize;
  uint32_t startSampler;
  uint32_t samplerSize;
  uint32_t reserved[3];
};

enum EDx12GlReflResourceType : uint32_t
{
  Dx12GlRefl_ConstantBuffer = 0,
  Dx12GlRefl_Texture = 2,
  Dx12GlRefl_Sampler = 3,
  Dx12GlRefl_UavTyped = 4,
};

struct SDx12GlReflResource
{
  uint32_t nameOffset;
  uint32_t type;
  uint32_t bindPoint;
  uint32_t bindCount;
  uint32_t flags;
  uint32_t returnType;
  uint32_t dimension;
  uint32_t sampleCount;
  uint32_t space;
  uint32_t id;
  uint32_t reserved[2];
};

struct SDx12GlReflSignature
{
  uint32_t nameOffset; ///< the variable bound to the element, "<unknown>" where none
  uint32_t semanticOffset;
  uint32_t semanticIndex;
  uint32_t registerIndex;
  uint32_t systemValue;   ///< 0 none, 1 SV_Position, 64 SV_Target
  uint32_t componentType; ///< 3: float32
  uint32_t mask;
  uint32_t readWriteMask;
  uint32_t stream;
  uint32_t minPrecision;
  uint32_t reserved[3];
};

static_assert(sizeof(SDx12ShaderBlob) == 48);
static_assert(sizeof(SDx12GlReflHeader) == 52);
static_assert(sizeof(SDx12GlReflConstantBuffer) == 32);
static_assert(sizeof(SDx12GlReflVariable) == 48);
static_assert(sizeof(SDx12GlReflResource) == 48);
static_assert(sizeof(SDx12GlReflSignature) == 52);
