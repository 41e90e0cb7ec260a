// The checksum of a Direct3D shader bytecode container ("DXBC"), which Direct3D checks before it
// takes the bytecode: written by the shader assembler, checked by the GL-on-D3D12 layer.
#pragma once

#include <cstddef>
#include <cstdint>

/// The checksum (a variant of MD5) over bytes 20 onwards of a container of `size` bytes (>= 20).
void Dxbc_Checksum(const uint8_t* dxbc, size_t size, uint32_t out[4]);
