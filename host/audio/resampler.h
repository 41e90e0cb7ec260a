// Stereo resamplers: interleaved int16 blocks stretched or squeezed to a requested length by the
// nearest, linear and four-point cubic block resamplers, or by a libsamplerate sinc converter
// for upsampling in modes 3 to 5; and a float curve resampler for impulse responses. Lengths are
// int16 values (two per stereo frame) unless said otherwise.
//
// Deliberate deviations from the single-converter design this follows:
// - Every stream of sound keeps its own converter state (`CResampleStream`), so the machine's
//   audio, the mixer, decoders and plug-in callers never continue each other's filter history.
// - A stream keeps the converter's output in a FIFO primed with the converter's delay, so every
//   block has its full length of fresh values instead of stale ones from an earlier call.
// - An output of one frame takes the first input frame, an input of fewer than two values gives
//   silence, and an odd count ends in a zero, instead of reading outside the block.
#pragma once

#include "base/lock_rank.h"

#include <cstdint>
#include <vector>

struct SRC_STATE_tag;

/// "AudioInterpolation" when it is not set: the cubic block resampler.
inline constexpr int32_t kDefaultAudioInterpolation = 2;

/// One stream's sinc converter state. Each caller that converts a continuing stream owns one;
/// `lock` guards it (the resampler lock).
class CResampleStream
{
public:
  CResampleStream() = default;
  CResampleStream(const CResampleStream&) = delete;
  CResampleStream& operator=(const CResampleStream&) = delete;
  ~CResampleStream();

  CRankedMutex lock{ELockRank::Resampler};

  // Everything below is guarded by `lock`.
  SRC_STATE_tag* converter = nullptr;
  int kind = -1;
  std::vector<float> input;
  std::vector<float> output;
  std::vector<float> fifo; ///< converted values not yet handed out, oldest first
  bool primed = false;
};

/// Block resamplers (no state, any thread).
void Audio_ResampleStereoNearest(int16_t* out, int outCount, const int16_t* in, int inCount);
void Audio_ResampleStereoLinear(int16_t* out, int outCount, const int16_t* in, int inCount);
void Audio_ResampleStereoCubic(int16_t* out, int outCount, const int16_t* in, int inCount);

/// Sinc conversion of one block of a stream (caller holds stream.lock). 0 on success, -1 when the
/// converter cannot be made or fails (output untouched).
int Audio_ResampleStereoSrc(CResampleStream& stream, int16_t* out, int outCount, const int16_t* in, int inCount,
                            bool best);

/// Frees the stream's converter, buffers and FIFO (caller holds stream.lock).
void Audio_ResetSrcState(CResampleStream& stream);

/// Mono float curve: out[0] = in[0], then positions i / outCount x inCount, clamped to -1..1.
void Audio_ResampleFloatLinear(float* out, int outCount, const float* in, int inCount);

/// The dispatch of "AudioInterpolation" mode 0-5 (clamped): sinc for upsampling in modes 3-5
/// (mode 5 not while frames run on the main thread), else the mode's block resampler. Writes
/// exactly outCount values.
void Audio_Resample(CResampleStream& stream, int32_t mode, bool framesOnMainThread, int16_t* out, uint32_t outCount,
                    const int16_t* in, uint32_t inCount);
