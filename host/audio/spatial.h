// Spatial audio: sounds placed around a listener by convolution with a head-related
// impulse-response pair chosen from a registered set's grid of directions, with a crossfade when
// the pair changes and a tail that outlives the block; sounds without a set are only panned.
//
// Set blobs (little-endian): a 76-byte header (magic 0xB19A5599, version 1, IR length L,
// azimuth count A, elevation count E, rate, reserved, azimuth and elevation ranges as floats,
// stored size and raw size as 64-bit counts, 16 reserved bytes), then the raw floats or one zlib
// stream of them, ordered elevation, azimuth, channel, sample.
//
// Deliberate deviations from the design this follows (all reject the blob with -1):
// - L = 0, A = 0 or E = 0; an empty, reversed or non-finite angle range; a stored size beyond the
//   blob; a raw size other than L x A x E x 8 or above kHrirMaxRawBytes; an inflate that fails or
//   comes up short. A derived set whose IR length would exceed 4096 (or be 0) is refused too, so
//   every tail fits the room callers of entry 63 reserve.
// - A set index at or beyond the registered sets names no set.
// - A non-finite position, axis or gain silences that block; cosines are limited to -1..1 before
//   the angles are taken, so axes that are not unit vectors cannot produce a non-number.
#pragma once

#include "host/audio/spatial_param.h"

#include <cstdint>

inline constexpr uint32_t kHrirMagic = 0xB19A5599;
inline constexpr uint32_t kHrirVersion = 1;
inline constexpr uint32_t kHrirHeaderBytes = 76;
inline constexpr uint32_t kHrirMaxLength = 4096;
/// 64 MiB of floats: far beyond any measured set.
inline constexpr uint64_t kHrirMaxRawBytes = uint64_t(64) << 20;
/// Values a caller of entry 63 reserves beyond 2 x count.
inline constexpr uint32_t kSpatialTailValues = 16384;

/// The header fields of a set blob.
struct SAudioIRSetHeader
{
  uint32_t magic = 0;
  uint32_t version = 0;
  uint32_t length = 0; ///< L, samples per impulse response
  uint32_t azimuthCount = 0;
  uint32_t elevationCount = 0;
  uint32_t sampleRate = 0;
  float azimuthMin = 0.0f, azimuthMax = 0.0f;
  float elevationMin = 0.0f, elevationMax = 0.0f;
  uint64_t storedSize = 0;
  uint64_t rawSize = 0;
};

/// Reads the header; false when the blob is shorter than it.
bool Hrir_ReadHeader(const void* blob, uint64_t size, SAudioIRSetHeader* header);
/// Writes the header (76 bytes) in the file layout.
void Hrir_WriteHeader(const SAudioIRSetHeader& header, uint8_t* out);

/// Registers a set (or finds it registered) and returns the index to use at `rate` (0: the set's
/// own); the default set for a null blob; -1 for an invalid blob. Takes the audio lock.
int32_t Audio_LoadHRIRSet(const void* blob, uint32_t size, uint32_t rate);
/// Entry 59: copies the listener's position and axes (facing, right, up). Nulls are ignored.
void Audio_SetListener(const float position[3], const float axis1[3], const float axis2[3], const float axis3[3]);
/// Entry 63: writes 2 x (count + N - L) values (the block, then the tail) and stores 2 x (N - L)
/// in *tailValues; for no set (or null arguments) writes nothing and stores 0.
void Audio_SpatializeMono(int16_t* stereoOut, int32_t* tailValues, SAudioSpatialParam* params, const int16_t* mono,
                          uint32_t count);
/// Entry 57.
uint32_t HostApi_GetSpatialTailLength();
/// Entry 58: "AudioSpatial" is 1.
bool HostApi_IsSpatialAudioEnabled();
/// Entries 60-62.
SAudioSpatialParam* HostApi_CreateSpatialParam();
void HostApi_DestroySpatialParam(SAudioSpatialParam* params);
void HostApi_SetSpatialParam(SAudioSpatialParam* params, const float position[3], int32_t setIndex, float radius,
                             float gain);

/// What a registered set looks like (tests, the about box); false for no such set.
struct SAudioIRInfo
{
  uint32_t length = 0;
  uint32_t fftSize = 0;
  uint32_t sampleRate = 0;
  uint64_t key = 0;
};
bool Spatial_GetSetInfo(int32_t index, SAudioIRInfo* info);
uint32_t Spatial_GetSetCount();

/// Azimuth (0..360, left side 0..180) and elevation in degrees of a unit direction from the sound
/// to the listener, against the listener's axes.
void Spatial_Angles(const float d[3], float* azimuth, float* elevation);
/// The distance gain of a placement at `distance` (fall-off by radius, squared when quadratic).
float Spatial_DistanceGain(const SAudioSpatialParam& params, float distance);
