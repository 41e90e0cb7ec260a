// Copies a texture resource's levels back to the CPU for tests: a copy into a read-back buffer at
// the end of the open frame, which is then presented and waited for.
#pragma once

#include "gl_on_d3d12/dx12gl_context.h"

#include <cstdint>
#include <vector>

using Dx12GlTestLevel = std::vector<uint8_t>; ///< tightly packed rows, first stored row first

/// Every level of `resource` (texels of `texelBytes`), which is in `state` and is left in it. The
/// open frame of `ctx` is presented; empty when the copy could not be made.
std::vector<Dx12GlTestLevel> Dx12GlTest_ReadLevels(CGlD3D12Context* ctx, ID3D12Resource* resource,
                                                   D3D12_RESOURCE_STATES state, uint32_t texelBytes);
