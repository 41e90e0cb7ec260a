// Saturating addition of whole 16-bit blocks: every sum is limited to -32768..32767, never wraps.
#pragma once

#include <cstdint>

/// Entry 55: dst[i] = saturate(dst[i] + src[i]) for `count` values; nothing for a null pointer.
/// The vector path where the build has one, else the scalar path.
void HostApi_MixSaturate16(int16_t* dst, const int16_t* src, uint32_t count);
/// The portable path.
void Audio_MixSaturate16Scalar(int16_t* dst, const int16_t* src, uint32_t count);
/// The SSE2 path (the scalar path on builds without SSE2); both give the same values.
void Audio_MixSaturate16Vector(int16_t* dst, const int16_t* src, uint32_t count);
