// The Direct3D 12 build's own multisample calls: the sample count of a framebuffer (set once it
// is complete) and the resolve into its single-sampled twin, which stands in for a blit.
#pragma once

#include <cstdint>

void Dx12Gl_SetFramebufferSamples(uint32_t framebuffer, uint32_t samples);
void Dx12Gl_ResolveFramebuffer(uint32_t destinationFramebuffer, uint32_t sourceFramebuffer);
