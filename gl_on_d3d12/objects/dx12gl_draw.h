// Indexed drawing and the flush's program step: every draw is a 16-bit triangle list from the
// bound element buffer, with the pipeline of the program in use.
#pragma once

#include "gl_on_d3d12/dx12gl_context.h"

void Dx12Gl_glDrawElements(uint32_t mode, int count, uint32_t type, const void* indices);

/// The component count of input element `elementIndex` of the program the next draw uses; false
/// when there is no such element or its format is not one of the four float formats.
bool Dx12Gl_GetProgramAttribComponents(uint32_t* components, uint32_t elementIndex);

/// The flush's pipeline step for the program in use (the default program when the current one is
/// missing or its shaders are gone). Sets `pipelineUnusable` when no pipeline could be made.
void Dx12Gl_ApplyProgramPipeline(CGlD3D12Context* ctx);
