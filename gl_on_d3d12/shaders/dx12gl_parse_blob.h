// One stage of an accepted shader data container into the stage tables of a shader object.
#pragma once

#include "gl_on_d3d12/objects/dx12gl_shader_records.h"

/// Replaces every stage table of `shader` with those of the stage whose bytecode and reflection
/// block are given. The container must have passed Dx12Gl_AcceptShaderBlob; nothing given is
/// referenced after the call.
void Dx12Gl_ParseShaderBlob(SDx12GlShader* shader, const uint8_t* bytecode, const uint8_t* reflection,
                            uint32_t bytecodeSize, uint32_t reflectionSize);
