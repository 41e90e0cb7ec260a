// The Direct3D 12 build's own shader containers (assembled at build time from shaders_dxbc/),
// beside the layer's basic textured pair that the default program uses.
#pragma once

#include <cstdint>

/// The containers carried, by number.
enum : uint32_t
{
  kGfxD3D12FontPixel = 1,
  kGfxD3D12LinePixel,
  kGfxD3D12HdrPixel,
  kGfxD3D12MirrorVertex,
  kGfxD3D12MirrorPixel,
  kGfxD3D12RadialVertex,
  kGfxD3D12RadialPixel,
  kGfxD3D12EffectVertex,
  kGfxD3D12EffectPixel,
  kGfxD3D12CirclePixel,
  kGfxD3D12CryVertex,
  kGfxD3D12CryLookupPixel,
  kGfxD3D12CryWrapAddPixel,
  kGfxD3D12CrySaturateAddPixel,
};

/// Container `number`, or null with size 0 for a number not carried.
const uint8_t* GfxD3D12_EmbeddedShader(uint32_t number, uint32_t* size);
