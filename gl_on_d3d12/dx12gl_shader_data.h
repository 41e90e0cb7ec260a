// The shader data containers the layer carries (assembled at build time from shaders/) and the
// acceptance check every container passes before the layer reads it.
#pragma once

#include "platform/d3d12.h"

#include <cstddef>
#include <cstdint>

/// The carried container `number` (3: basic textured pixel stage with its alpha-test variant,
/// 4: its vertex stage), or null with size 0 for a number not carried yet.
const uint8_t* Dx12Gl_EmbeddedContainer(uint32_t number, uint32_t* size);

/// True when `size` bytes at `data` form a container the layer may read: header, version, every
/// region inside the data, and each reflection block's records and names inside the block.
bool Dx12Gl_AcceptShaderBlob(const uint8_t* data, size_t size);

/// Stage 0's bytecode of an accepted container.
D3D12_SHADER_BYTECODE Dx12Gl_Stage0Bytecode(const uint8_t* data);
