// The FFT service: one shared real-input transform of any size, padded to a power of two and
// serialised by the FFT lock (taken inside the audio lock, never the reverse).
//
// Deliberate deviations from the design this follows:
// - A transform of fewer than 2 values is done without the library: n = 1 gives bin 0 = the
//   value (and back), n = 0 does nothing.
// - A size above kFftMaxSize does nothing: its padded size would not fit the library's int.
#pragma once

#include <cstdint>

/// One complex value of a spectrum.
struct TambComplex
{
  double re = 0.0;
  double im = 0.0;
};

inline constexpr uint32_t kFftMaxSize = 1u << 24;

/// Bins 0..M/2 of the DFT of n real values zero-padded to M, the smallest power of two not
/// below n; `out` holds at least M/2 + 1 values. Any thread.
void FFT_Forward(TambComplex* out, const float* in, uint32_t n);
/// The first n values of the inverse of bins 0..M/2, scaled by 1/M (inverse of FFT_Forward).
void FFT_Inverse(float* out, const TambComplex* in, uint32_t n);
/// Takes and releases the FFT lock (content change, plug-in re-initialisation); nothing else.
void Audio_ClearHelperCaches();
/// Drops the prepared transform (plug-in re-initialisation); the next transform prepares again.
void FFT_Release();
