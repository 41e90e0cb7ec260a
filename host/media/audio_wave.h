// Mono sample helpers for the built-in sounds: cubic resampling and canonical WAVE decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kHostSampleRate = 48000;

/// Resamples inCount mono samples to outCount with a cubic curve; out[0] = in[0]. Reads only
/// in[0 .. inCount-1]; nothing happens when either count is 0.
void Host_ResampleCubic16(int16_t* out, uint32_t outCount, const int16_t* in, uint32_t inCount);

/// Decodes a canonical 44-byte-header mono WAVE (8 or 16 bits) into 16-bit samples at 48 kHz that
/// replace `out`; `byteSize` is their size in bytes. The data size is bounded by the buffer; a rate
/// of 0, another channel count, another sample size or a header that does not fit gives false.
bool Host_DecodeWave(std::vector<int16_t>& out, uint32_t& byteSize, const void* data, size_t size);

/// A built-in asset getter: stored (zlib) bytes with the inflated and stored sizes.
using HostAssetGetter = const void* (*)(uint32_t* inflatedSize, uint32_t* storedSize);

/// Inflates a built-in WAVE asset and decodes it; false when the inflate fails or yields fewer
/// bytes than stated.
bool Host_LoadEmbeddedSound(std::vector<int16_t>& out, uint32_t& byteSize, HostAssetGetter getter);

/// Inflates a built-in zlib asset into `out` (replaced); false when it fails or yields fewer bytes
/// than its stated size.
bool Host_InflateAsset(std::vector<uint8_t>& out, HostAssetGetter getter);
