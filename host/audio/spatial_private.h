// The spatial engine's shared state: the listener and the registered sets, guarded by the audio
// lock, and the engine's steps the mixer calls.
#pragma once

#include "host/audio/audio_mixer_private.h"
#include "host/audio/spatial.h"

#include <map>
#include <memory>
#include <vector>

/// One registered set with the work storage every sound using it shares under the audio lock.
struct SAudioIRData
{
  SAudioIRSetHeader header;
  uint32_t fftSize = 0;                 ///< N: the smallest power of two above L
  uint64_t key = 0;                     ///< FNV-1a 64 of the blob; 0 for a derived set
  std::vector<float> table;             ///< L x A x E x 2
  std::vector<float> x, yl, yr;         ///< N each
  std::vector<float> pair;              ///< the interpolated pair, 2L
  std::vector<float> irBlock;           ///< N
  std::vector<TambComplex> left, right; ///< the pair's spectra, N
  std::vector<TambComplex> work, work2; ///< N
  std::map<uint32_t, int32_t> rateMap;  ///< rate -> index of the set derived for it

  const float* Pair(uint32_t e, uint32_t a) const
  {
    return table.data() + size_t(e * header.azimuthCount + a) * 2 * header.length;
  }
};

struct SSpatialState
{
  float position[3] = {0.0f, 0.0f, 0.0f};
  float axes[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  std::vector<std::shared_ptr<SAudioIRData>> sets;
};

/// Values of the mixer's spatial tail: room for the longest tail, 2 x (8192 - 4096).
inline constexpr uint32_t kSpatialTailCapacity = 32768;
/// Frames one call of entry 63 may convolve.
inline constexpr uint32_t kMaxSpatialFrames = 1u << 20;

/// Guarded by the audio lock.
SSpatialState& Spatial_State();
/// The built-in set's blob (made at build time), or null when the build has none.
void Spatial_BuiltInSet(const void** data, uint32_t* size);
/// The set at `index`, or null for a negative index or one beyond the list (audio lock held).
SAudioIRData* Spatial_Set(int32_t index);
/// Prepares a new set's work storage from its header.
void Spatial_AllocateWork(SAudioIRData& set);
/// The mixer's step on one source's rendered block (audio lock held): convolution with the set
/// that applies, adding the tail into the mixer's spatial tail, or panning.
void Spatial_ProcessBlock(SAudioMixState& mix, SAudioSpatialParam& params, int16_t* block, uint32_t frames);
/// Releases every set (shut-down; audio lock held).
void Spatial_ReleaseSets();
