// Script textures: the registry handles scripts hold for video-plug-in textures.
#pragma once

#include "host/script_host/vm_object.h"

#include <cstdint>

/// Handle kind of a texture in the VM's data registry (above the data-resource kinds, so the
/// resource release refuses it).
inline constexpr uint8_t kVMHandle_Texture = 7;

/// Video texture flags for script texture flags: bit 0 linear (else nearest), bit 1 repeat, bit 2
/// clamp to edge (wins over bit 1), bit 3 mipmaps.
uint32_t VMHost_TextureFlags(uint32_t scriptFlags);
/// The texture whose handle is in the u64 cell at VM address cell, or null.
SGfxTextureHandle* VMHost_TextureAt(SVMCpuState* s, uint32_t cell);
/// Retires the script handle of a texture that is being destroyed (nothing when it has none).
void VMHost_ForgetTexture(CZorvaneVM* vm, SGfxTextureHandle* texture);
