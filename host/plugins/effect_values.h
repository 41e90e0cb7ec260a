// The effect-value store: named byte values that scripts set and screen effects read every frame
// (host entry 43), so a script can drive a shader parameter. Safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

/// Stores `size` bytes under `name` (a new buffer when the size changes). Null data with a size
/// stores zeros.
void Host_SetEffectValue(std::string_view name, const void* data, uint32_t size);
/// Copies `size` bytes of the value to out when it holds at least that many; otherwise writes
/// min(size, 64) zero bytes and leaves the rest of out alone.
void Host_GetEffectValue(void* out, std::string_view name, uint32_t size);
/// Size in bytes of one value of a screen-effect data type 0..8 ("uint32" ... "float4x4"); 0 for
/// anything else.
uint32_t Host_EffectDataTypeSize(int32_t dataType);
/// Entry 43: the value read with the size of a screen-effect data type 0..8; any other type
/// writes nothing.
void HostApi_GetEffectValue(void* out, std::string_view name, uint32_t dataType);
/// Forgets every value (the scripts that set them were unloaded).
void Host_ClearEffectValues();
